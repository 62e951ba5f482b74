// VIC-II registers, raster counter and interrupt, frame geometry and the BA/AEC windows per chip.
#include <gtest/gtest.h>

#include <random>

#include "machine/vic/vic_harness.h"
#include "machine/vic/vic_internal.h"

namespace {

TEST(VicRegisters, ReadMasksAndSideEffects) {
  VicHarness vic(0);
  struct Case {
    uint8_t reg;
    uint8_t written;
    uint8_t expected;
  };
  const Case cases[] = {
      {0x00, 0xA5, 0xA5}, {0x10, 0xFF, 0xFF}, {0x15, 0x81, 0x81}, {0x16, 0x00, 0xC0}, {0x16, 0x17, 0xD7},
      {0x18, 0x14, 0x15}, {0x18, 0x00, 0x01}, {0x1A, 0x05, 0xF5}, {0x1B, 0x3C, 0x3C}, {0x20, 0x0E, 0xFE},
      {0x21, 0x06, 0xF6}, {0x2E, 0x01, 0xF1}, {0x2F, 0x00, 0xFF}, {0x30, 0x12, 0xFF}, {0x3F, 0x00, 0xFF},
  };
  for (const Case& c : cases) {
    vic.write(c.reg, c.written);
    EXPECT_EQ(vic.read(c.reg), c.expected) << "register $D0" << std::hex << int(c.reg);
  }
  // Nothing pending: $D019 reads $70.
  EXPECT_EQ(vic.read(0x19), 0x70);
  // The byte that crossed the bus stays visible to second-half reads of this cycle.
  EXPECT_EQ(gVic.accessData, 0x70);
  // $D011 bit 7 and $D012 show the raster counter, not what was written.
  vic.runUntil(0x123, 20);
  vic.write(0x11, 0x1B);
  vic.write(0x12, 0x40);
  EXPECT_EQ(vic.read(0x11), 0x9B);
  EXPECT_EQ(vic.read(0x12), 0x23);
  EXPECT_EQ(gVic.rasterCompare, 0x040);
  // Writes to the collision registers are ignored.
  gVic.regs[0x1E] = 0x05;
  vic.write(0x1E, 0xFF);
  EXPECT_EQ(vic.read(0x1E), 0x05);
}

TEST(VicRegisters, CollisionRegistersClearOnTheCycleAfterTheRead) {
  VicHarness vic(0);
  vic.runUntil(100, 30);
  gVic.regs[0x1E] = 0x03;
  gVic.regs[0x1F] = 0x80;
  EXPECT_EQ(vic.read(0x1E), 0x03);
  EXPECT_EQ(vic.read(0x1E), 0x03);  // twice in one cycle: the same value
  gVic.regs[0x1E] |= 0x04;          // the sprite step of this cycle adds a bit after the read
  vic.secondHalf();
  vic.firstHalf();
  EXPECT_EQ(vic.read(0x1E), 0x00);  // zero from the next cycle on, the late bit included
  EXPECT_EQ(vic.read(0x1F), 0x80);  // the other register was not read
  vic.secondHalf();
  vic.firstHalf();
  EXPECT_EQ(gVic.regs[0x1F], 0x00);
}

TEST(VicRegisters, ResetState) {
  VicHarness vic(0);
  EXPECT_EQ(gVic.rasterLine, 311);
  EXPECT_EQ(gVic.cycle, 1);
  EXPECT_EQ(gVic.irqOutput, 1);
  EXPECT_EQ(gVic.accessData, 255);
  EXPECT_EQ(gVic.xCounter, 400);
  for (int i = 0; i < 1024; i++) ASSERT_EQ(gColorRam[i] & 15, 15);
  // The first cycle is cycle 2 of the last line; the frame completes when that line ends.
  vic.firstHalf();
  EXPECT_EQ(gVic.rasterLine, 311);
  EXPECT_EQ(gVic.cycle, 2);
  int cycles = 1;
  vic.secondHalf();
  while (!gVic.frameComplete) {
    vic.firstHalf();
    if (gVic.frameComplete) break;
    vic.secondHalf();
    cycles++;
  }
  EXPECT_EQ(cycles, 62);
}

TEST(VicRegisters, BankSelectsCharacterRomOrRam) {
  VicHarness vic(0);
  gCharRom[0x123] = 0x5A;
  gRam[0x1123] = 0x11;
  gRam[0x5123] = 0x22;
  gRam[0x9123] = 0x33;
  gRam[0xD123] = 0x44;
  vicUpdateBank(3);  // bank 0
  EXPECT_EQ(vicBusRead(0x1123), 0x5A);
  vicUpdateBank(2);  // bank 1
  EXPECT_EQ(vicBusRead(0x5123), 0x22);
  vicUpdateBank(1);  // bank 2
  EXPECT_EQ(vicBusRead(0x9123), 0x5A);
  vicUpdateBank(0);  // bank 3
  EXPECT_EQ(vicBusRead(0xD123), 0x44);
  EXPECT_STREQ(vicBankAreaName(0xD123), "\x04[RAM]");
  // Bases follow $D018 within the bank.
  vic.write(0x18, 0x16);
  EXPECT_EQ(gVic.matrixBase, 0xC400);
  EXPECT_EQ(gVic.charBase, 0xD800);
  EXPECT_EQ(gVic.bitmapBase, 0xC000);
  gCharRom[0x123] = 0;
}

TEST(VicTiming, CyclesPerFrameForEveryChip) {
  struct Row {
    int standard;
    int lines;
    int cycles;
  };
  for (const Row& row : {Row{0, 312, 63}, Row{1, 263, 65}, Row{2, 262, 64}}) {
    VicHarness vic(row.standard);
    vic.runFrames(1);
    uint64_t cycles = 0;
    int maxLine = 0;
    int maxCycle = 0;
    const uint64_t target = vic.frames + 1;
    while (vic.frames < target) {
      vic.step();
      cycles++;
      maxLine = std::max<int>(maxLine, gVic.rasterLine);
      maxCycle = std::max<int>(maxCycle, gVic.cycle);
    }
    EXPECT_EQ(cycles, static_cast<uint64_t>(row.lines) * row.cycles) << "standard " << row.standard;
    EXPECT_EQ(maxLine, row.lines - 1);
    EXPECT_EQ(maxCycle, row.cycles);
  }
}

TEST(VicInterrupts, RasterInterruptCycle) {
  struct Case {
    int standard;
    int line;
    int expectedCycle;
  };
  const Case cases[] = {{0, 0, 2}, {0, 100, 1}, {0, 311, 1}, {1, 0, 2}, {1, 262, 1}, {2, 0, 2}, {2, 50, 1}};
  for (const Case& c : cases) {
    VicHarness vic(c.standard);
    vic.runFrames(1);
    vic.write(0x1A, 0x01);
    vic.write(0x12, static_cast<uint8_t>(c.line));
    vic.write(0x11, static_cast<uint8_t>(0x1B | ((c.line >> 1) & 0x80)));
    vic.write(0x19, 0x0F);  // acknowledge whatever the writes matched
    vic.secondHalf();
    int line = -1;
    int cycle = -1;
    for (int i = 0; i < 40000 && line < 0; i++) {
      vic.firstHalf();
      if (gVic.irqOutput == 0) {
        line = gVic.rasterLine;
        cycle = gVic.cycle;
      }
      vic.secondHalf();
    }
    EXPECT_EQ(line, c.line) << "standard " << c.standard;
    EXPECT_EQ(cycle, c.expectedCycle) << "standard " << c.standard << " line " << c.line;
    EXPECT_EQ(vic.read(0x19), 0xF1);
  }
}

TEST(VicInterrupts, WritingTheCurrentLineRaisesTheLatchAtOnceAndTheOutputOneCycleLater) {
  VicHarness vic(0);
  vic.write(0x1A, 0x01);
  vic.runUntil(120, 30);
  vic.write(0x19, 0x0F);  // the compare value 0 matched at line 0
  vic.write(0x12, 120);
  EXPECT_EQ(gVic.regs[0x19] & 1, 1);
  EXPECT_EQ(gVic.irqOutput, 1);
  vic.secondHalf();
  vic.firstHalf();
  EXPECT_EQ(gVic.irqOutput, 0);
  vic.write(0x19, 0x01);
  EXPECT_EQ(gVic.irqOutput, 1);
  // Writing the same compare value again changes nothing; a different one and back again matches again.
  vic.write(0x12, 121);
  vic.write(0x12, 120);
  EXPECT_EQ(gVic.regs[0x19] & 1, 1);
  vic.write(0x19, 0x01);
  // Not in the last cycle of a line.
  vic.secondHalf();
  vic.runUntil(120, 63);
  vic.write(0x12, 121);
  vic.write(0x12, 120);
  EXPECT_EQ(gVic.regs[0x19] & 1, 0);
}

// BA (RDY) and AEC as the processor sees them, cycle by cycle over one line.
struct BusWindow {
  std::vector<int> rdyLow;
  std::vector<int> aecLow;
};

BusWindow recordLine(VicHarness& vic, int line) {
  BusWindow window;
  const int cycles = kVideoStandardTiming[gVideoStandard].cyclesPerLine;
  vic.runUntil(line, 1);
  for (int c = 1; c <= cycles; c++) {
    if (c > 1) vic.firstHalf();
    if (!gC64Cpu.rdy) window.rdyLow.push_back(gVic.cycle);
    if (!gC64Cpu.aec) window.aecLow.push_back(gVic.cycle);
    vic.secondHalf();
  }
  return window;
}

std::vector<int> range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; i++) v.push_back(i);
  return v;
}

TEST(VicBusStealing, BadLineWindowIsTheSameOnEveryChip) {
  for (int standard = 0; standard < 3; standard++) {
    VicHarness vic(standard);
    vic.write(0x11, 0x1B);  // DEN, 25 rows, YSCROLL 3: lines 51, 59, ... are bad lines
    vic.runFrames(1);
    const BusWindow bad = recordLine(vic, 59);
    EXPECT_EQ(bad.rdyLow, range(12, 54)) << "standard " << standard;
    EXPECT_EQ(bad.aecLow, range(15, 54)) << "standard " << standard;
    const BusWindow normal = recordLine(vic, 60);
    EXPECT_TRUE(normal.rdyLow.empty());
    EXPECT_TRUE(normal.aecLow.empty());
  }
}

TEST(VicBusStealing, SpriteZeroWindowPerChip) {
  struct Case {
    int standard;
    std::vector<int> rdyLow;
    std::vector<int> aecLow;
  };
  const Case cases[] = {
      {0, range(55, 59), range(58, 59)},
      {1, range(56, 60), range(59, 60)},
      {2, range(56, 60), range(59, 60)},
  };
  for (const Case& c : cases) {
    VicHarness vic(c.standard);
    vic.write(0x11, 0x0B);  // display off: no bad lines
    vic.write(0x15, 0x01);
    vic.write(0x01, 100);
    vic.runFrames(1);
    const BusWindow first = recordLine(vic, 100);
    EXPECT_EQ(first.rdyLow, c.rdyLow) << "standard " << c.standard;
    EXPECT_EQ(first.aecLow, c.aecLow) << "standard " << c.standard;
    const BusWindow next = recordLine(vic, 101);
    EXPECT_EQ(next.rdyLow, c.rdyLow);
    EXPECT_EQ(next.aecLow, c.aecLow);
  }
}

TEST(VicBusStealing, LateBadLineReadsFfWhileTheProcessorHoldsTheBus) {
  VicHarness vic(0);
  vic.write(0x11, 0x1B);
  vic.write(0x18, 0x14);  // matrix at $0400
  auto pattern = [](int k) { return static_cast<uint8_t>((k * 7 + 1) & 0x7F); };
  for (int k = 0; k < 1000; k++) gRam[0x400 + k] = pattern(k);
  vic.runFrames(1);
  // Line 100 is the second line of text row 6 (VCBASE 240). YSCROLL 4, written in cycle 19, makes it a
  // bad line from cycle 20: BA falls there and the processor keeps the bus in cycles 20-22.
  vic.runUntil(100, 19);
  vic.write(0x11, 0x1C);
  vic.secondHalf();
  vic.runUntil(100, 60);
  vic.secondHalf();
  for (int i = 0; i < 5; i++) EXPECT_EQ(gVic.matrixLine[i], pattern(240 + i)) << i;
  for (int i = 5; i < 8; i++) EXPECT_EQ(gVic.matrixLine[i], 0xFF) << i;
  for (int i = 8; i < 40; i++) EXPECT_EQ(gVic.matrixLine[i], pattern(240 + i)) << i;
}

// The FLI bug's colours: in the three cycles after a late bad line pulls BA low the processor still drives
// the bus, and each c-access takes its colour nibble from the byte on the data bus: the one the processor
// read or wrote in that cycle, or, while a read waits for RDY, what its own memory map holds at the
// address it puts out (its view, not the VIC-II's bank). Not the colour RAM, not the VIC-II's bank at
// that address.
TEST(VicBusStealing, LateBadLineColourComesFromTheProcessorsDataBus) {
  struct Cycle {
    uint8_t halted;
    uint16_t address;
    uint8_t latch;
    uint8_t nibble;
  };
  // The processor's memory: $2100 RAM holds $A7 (the VIC-II's bank 0 shows the character ROM there);
  // $E010 the KERNAL ROM ($4D put there for the test).
  const Cycle cycles[3] = {{1, 0x2100, 0x35, 0x7}, {0, 0x2100, 0x3C, 0xC}, {1, 0xE010, 0x00, 0xD}};
  VicHarness vic(0);
  plaBuildTable();  // the processor's map: RAM, BASIC, I/O, KERNAL
  vic.write(0x11, 0x1B);
  vic.write(0x18, 0x14);  // matrix at $0400, characters from the ROM
  gRam[0x2100] = 0xA7;
  const uint8_t kernalByte = gKernalRom[0x0010];
  gKernalRom[0x0010] = 0x4D;
  for (int i = 0; i < 1000; i++) gColorRam[i] = 1;
  vic.runFrames(1);
  vic.runUntil(100, 19);
  vic.write(0x11, 0x1C);
  vic.secondHalf();
  for (const Cycle& c : cycles) {
    vic.firstHalf();
    ASSERT_EQ(gC64Cpu.aec, 1);
    gC64Cpu.halted = c.halted;
    gC64Cpu.addressHigh = static_cast<uint8_t>(c.address >> 8);
    gC64Cpu.addressLow = static_cast<uint8_t>(c.address);
    gC64Cpu.dataLatch = c.latch;
    vic.secondHalf();
  }
  gC64Cpu.halted = 0;
  vic.runUntil(100, 60);
  vic.secondHalf();
  gKernalRom[0x0010] = kernalByte;
  for (int i = 0; i < 3; i++) EXPECT_EQ(gVic.colorLine[5 + i], cycles[i].nibble) << i;
  EXPECT_EQ(gVic.colorLine[4], 1);
  EXPECT_EQ(gVic.colorLine[8], 1);
}

}  // namespace

#include "foundation/console_lines.h"
#include "machine/bus/c64_bus.h"

namespace {

TEST(VicTrace, CAccessAndSpriteDataLinesGoToTheBusTrace) {
  VicHarness vic(0);
  vic.write(0x11, 0x1B);
  vic.write(0x18, 0x14);
  vic.write(0x15, 0x01);
  vic.write(0x01, 59);
  gRam[0x07F8] = 13;
  vic.runFrames(1);
  vic.runUntil(59, 1);
  consoleClear(&gBusTraceLog);
  gTraceMode = kStepCycle;
  vic.secondHalf();
  for (int i = 0; i < 62; i++) vic.step();
  gTraceMode = kTraceOff;
  int cAccesses = 0;
  int spriteAccesses = 0;
  std::string first;
  for (int i = 0; i < logBufferCountLines(&gBusTraceLog); i++) {
    const std::string line = logBufferGetLine(&gBusTraceLog, i);
    if (line.find("VIC-II C-ACCESS") != std::string::npos) {
      if (!cAccesses) first = line;
      cAccesses++;
    }
    spriteAccesses += line.find("VIC-II SPRITE 0 DATA ACCESS") != std::string::npos;
  }
  EXPECT_EQ(cAccesses, 40);
  EXPECT_EQ(spriteAccesses, 2) << "the two second-half s-accesses of sprite 0";
  // Line 59 ($03b), cycle 15 ($0f); the first access reads the matrix at $0400 + VCBASE (40).
  EXPECT_EQ(first.rfind(" 59($03b) 15($0f)  ", 0), 0u) << first;
  EXPECT_NE(first.find("$0428"), std::string::npos) << first;
  EXPECT_NE(first.find("\x06[R] VIC-II C-ACCESS \x04[RAM]"), std::string::npos) << first;
  consoleClear(&gBusTraceLog);
}

// The video leak sums the pixels' levels in runs, from the frame, with a vector way where the processor has
// one. Every way must give the scalar sum, and the sums between two averages must not depend on where the
// runs end: flushed after every cycle (each pixel summed as it is drawn) or only when the average is taken,
// with the border's hand-over drawing a pixel again in between.
TEST(VicVideoLeak, SumsDoNotDependOnTheWayOrWhereTheRunsEnd) {
  VicHarness vic(0);
  std::mt19937 random(1234);
  std::vector<uint8_t> bytes(1024);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  for (int way = 1; way <= 2; way++) {
    if (!vicLeakWayAvailable(way)) continue;
    for (int trial = 0; trial < 400; trial++) {
      const uint32_t from = random() % 64;
      // Every short length (the partial windows), then any.
      const uint32_t length = trial < 100 ? trial : random() % (bytes.size() - 64);
      ASSERT_EQ(vicLeakSum(way, bytes.data() + from, length), vicLeakSum(0, bytes.data() + from, length))
          << "way " << way << " from " << from << " length " << length;
    }
  }

  struct Run {
    int flushEvery;  // cycles; the sums are taken every 22 cycles
  };
  const Run runs[] = {{1}, {22}, {5}};
  std::vector<int32_t> reference;
  for (const Run& run : runs) {
    VicHarness machine(0);
    // Open the display in 38 columns (the hand-over redraws a pixel at both sides), border and background
    // levels apart, characters of several colours.
    machine.write(0x11, 0x1B);
    machine.write(0x16, 0x00);
    machine.write(0x18, 0x14);
    machine.write(0x20, 14);
    machine.write(0x21, 6);
    for (int i = 0; i < 1000; i++) {
      gRam[0x400 + i] = static_cast<uint8_t>(i * 7);
      gColorRam[i] = static_cast<uint8_t>(i % 15 + 1);
    }
    gVideoLeakSum = 0;
    std::vector<int32_t> sums;
    for (int cycle = 1; cycle <= 2 * 19656; cycle++) {
      machine.step();
      if (cycle % run.flushEvery == 0) vicLeakFlush();
      if (cycle % 22 == 0) {
        vicLeakFlush();
        sums.push_back(gVideoLeakSum);
        gVideoLeakSum = 0;
      }
    }
    if (reference.empty()) reference = sums;
    else EXPECT_EQ(sums, reference) << "flushed every " << run.flushEvery << " cycles";
  }
}

}  // namespace
