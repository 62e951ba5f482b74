// Breakpoints, step triggers and trace lines of the C64 processor's bus callback.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/config/settings.h"
#include "foundation/console_lines.h"
#include "machine/bus/c64_bus.h"
#include "machine/cia/cia6526.h"
#include "machine/cpu/cpu6502.h"
#include "machine/memory/memory_map.h"
#include "machine/vic/vic_ii.h"

namespace {

struct BusFixture : ::testing::Test {
  void SetUp() override {
    gDisableRamInitRandomErrors = 1;
    gGameLine = gExromLine = 1;
    ramPowerUp();
    gCia1.state.interruptLine = gCia2.state.interruptLine = 1;
    breakpointClearAll();
    gTraceMode = kTraceOff;
    gStepOverActive = 0;
    consoleClear(&gBusTraceLog);
    cpuInit(&gC64Cpu, c64BusAccess, c64PortUpdate, nullptr);
    while (gC64Cpu.cycleState != 0) cpuStepCycle(&gC64Cpu);
    gC64Cpu.pc = 0x1000;
    gC64Cpu.s = 0xFF;
  }
  void TearDown() override {
    gTraceMode = kTraceOff;
    breakpointClearAll();
  }
  void program(std::initializer_list<uint8_t> bytes, uint16_t at = 0x1000) {
    std::copy(bytes.begin(), bytes.end(), &gRam[at]);
  }
  // Steps until the machine halts (gTraceMode 255); returns the cycles stepped, or -1.
  int runToHalt(int limit = 100) {
    for (int i = 1; i <= limit; i++) {
      cpuStepCycle(&gC64Cpu);
      if (gTraceMode == kTraceHalted) return i;
    }
    return -1;
  }
};

TEST_F(BusFixture, ChangeToHaltsOnTheMaskedBitsBecomingTheValueOnly) {
  // Border colour: 0 -> 1 (halts), then 1 -> 0 (does not), then 2 -> 3 (halts again: bit 0 becomes 1).
  program({0xA9, 0x00, 0x8D, 0x20, 0xD0, 0xA9, 0x01, 0x8D, 0x20, 0xD0, 0xA9, 0x00, 0x8D, 0x20, 0xD0,
           0xA9, 0x02, 0x8D, 0x20, 0xD0, 0xA9, 0x03, 0x8D, 0x20, 0xD0});
  gVic.regs[0x20] = 0x0E;
  breakpointSet(0xD020, kBreakChangeTo, 0x01, 0x01);
  EXPECT_EQ(runToHalt(), 2 + 4 + 2 + 4);
  EXPECT_EQ(gC64Cpu.instructionAddress, 0x1007);
  gTraceMode = kTraceOff;
  EXPECT_EQ(runToHalt(), 2 + 4 + 2 + 4 + 2 + 4);
  EXPECT_EQ(gC64Cpu.instructionAddress, 0x1016);
}

TEST_F(BusFixture, BreakpointKindsWithMaskAndValue) {
  struct Case {
    const char* name;
    uint16_t address;
    uint32_t kind;
    uint8_t mask, value;
    int haltCycle;  // -1: no halt
  };
  // LDA $2000 (value $7F); STA $2001 (A = $7F); INC $2002 ($FF -> $00); NOP at $1009.
  const Case cases[] = {
      {"read, mask 0: any read", 0x2000, kBreakRead, 0x00, 0x00, 4},
      {"read, masked value differs", 0x2000, kBreakRead, 0x80, 0x80, -1},
      {"read, masked value matches", 0x2000, kBreakRead, 0x81, 0x01, 4},
      {"write", 0x2001, kBreakWrite, 0x00, 0x00, 8},
      {"write is not a read", 0x2001, kBreakRead, 0x00, 0x00, -1},
      {"any access", 0x2002, kBreakAny, 0x00, 0x00, 12},
      {"change of a masked bit (the double write changes it on the second write)", 0x2002, kBreakChange, 0x01,
       0x00, 14},
      {"opcode fetch", 0x1009, kBreakPc, 0, 0, 15},
      {"PC breakpoint ignores operand fetches", 0x1008, kBreakPc, 0, 0, -1},
      {"PC breakpoint ignores data reads", 0x2000, kBreakPc, 0, 0, -1},
  };
  for (const Case& c : cases) {
    SetUp();
    program({0xAD, 0x00, 0x20, 0x8D, 0x01, 0x20, 0xEE, 0x02, 0x20, 0xEA, 0xEA});
    gRam[0x2000] = 0x7F;
    gRam[0x2002] = 0xFF;
    breakpointSet(c.address, c.kind, c.mask, c.value);
    EXPECT_EQ(runToHalt(16), c.haltCycle) << c.name;
  }
}

TEST_F(BusFixture, BreakpointIndexFollowsTheTable) {
  breakpointSet(0x1234, kBreakRead, 0, 0);
  breakpointSet(0x1235, kBreakWrite, 0, 0);
  breakpointSet(0x1234, kBreakAny, 0, 0);  // a change of kind is not a new breakpoint
  EXPECT_EQ(gBreakpointCount, 2u);
  EXPECT_TRUE(breakpointAt(0x1235));
  breakpointSet(0x1235, kBreakDisabled, 0, 0);
  EXPECT_EQ(gBreakpointCount, 1u);
  gBreakpointTable[0x4000].kind = kBreakAny;
  breakpointRebuildIndex();
  EXPECT_EQ(gBreakpointCount, 2u);
  program({0xAD, 0x00, 0x40});
  EXPECT_EQ(runToHalt(4), 4);
}

TEST_F(BusFixture, StepInstructionHaltsAtTheNextFetchButNotWhileRdyHoldsIt) {
  program({0xEE, 0x00, 0x20, 0xEA});  // INC $2000 (6 cycles), NOP
  cpuStepCycle(&gC64Cpu);  // fetch of INC
  gTraceMode = kStepInstruction;
  // The remaining five cycles of INC; RDY low during the two writes and the next fetch.
  for (int i = 0; i < 3; i++) cpuStepCycle(&gC64Cpu);
  cpuSetRdy(&gC64Cpu, 0);
  for (int i = 0; i < 5; i++) cpuStepCycle(&gC64Cpu);
  EXPECT_NE(gTraceMode, kTraceHalted);
  EXPECT_EQ(cpuIsHaltedByRdy(&gC64Cpu), 1);
  cpuSetRdy(&gC64Cpu, 1);
  cpuStepCycle(&gC64Cpu);
  EXPECT_EQ(gTraceMode, kTraceHalted);
  EXPECT_EQ(gC64Cpu.instructionAddress, 0x1003);
}

TEST_F(BusFixture, StepTriggersOfTheBusCallback) {
  // Mode 8: the fetch of RTS. Mode 9: an I/O access in $D000-$DFFF. Mode 6: IRQ pin low.
  program({0x20, 0x00, 0x30});       // JSR $3000
  program({0xEA, 0x60}, 0x3000);     // NOP, RTS
  gTraceMode = kStepReturn;
  EXPECT_EQ(runToHalt(), 6 + 2 + 1);
  gTraceMode = kTraceOff;

  SetUp();
  program({0xAD, 0x00, 0xC0, 0xAD, 0x00, 0xD0});  // LDA $C000 (RAM), LDA $D000 (VIC-II)
  gTraceMode = kStepIoAccess;
  EXPECT_EQ(runToHalt(), 8);

  SetUp();
  program({0xEA, 0xEA});
  gTraceMode = kStepIrq;
  cpuStepCycle(&gC64Cpu);
  EXPECT_NE(gTraceMode, kTraceHalted);
  cpuSetIrq(&gC64Cpu, 0);
  cpuStepCycle(&gC64Cpu);
  EXPECT_EQ(gTraceMode, kTraceHalted);
}

TEST_F(BusFixture, StepOverCountsOnlyAtTheSavedCallDepth) {
  program({0x20, 0x00, 0x30, 0xEA});  // JSR $3000; NOP
  program({0xEA, 0xEA, 0x60}, 0x3000);
  gStepOverActive = 1;
  gStepOverDepth = static_cast<uint32_t>(cpuGetCallDepth(&gC64Cpu));
  cpuStepCycle(&gC64Cpu);
  gTraceMode = kStepInstruction;
  // Fetches inside the subroutine do not count; the fetch of the NOP after it does.
  EXPECT_EQ(runToHalt(), 5 + 2 + 2 + 6 + 1);
  EXPECT_EQ(gC64Cpu.instructionAddress, 0x1003);
}

TEST_F(BusFixture, TraceLinesAndTheEmptyLineBetweenInstructions) {
  program({0xEA, 0xA9, 0x05, 0x85, 0x30});  // NOP; LDA #$05; STA $30
  gRam[0x30] = 0x07;
  gTraceMode = kStepCycle;  // the loop's trigger would halt every cycle; the callback only traces
  for (int i = 0; i < 2; i++) cpuStepCycle(&gC64Cpu);
  consoleClear(&gBusTraceLog);
  for (int i = 0; i < 5; i++) cpuStepCycle(&gC64Cpu);
  ASSERT_EQ(logBufferCountLines(&gBusTraceLog), 7);
  EXPECT_EQ(logBufferGetLine(&gBusTraceLog, 0), "");
  EXPECT_EQ(logBufferGetLine(&gBusTraceLog, 3), "");
  const std::string fetch = logBufferGetLine(&gBusTraceLog, 1);
  const std::string write = logBufferGetLine(&gBusTraceLog, 6);
  EXPECT_NE(fetch.find("[R] fetch opcode and increment PC"), std::string::npos) << fetch;
  EXPECT_NE(write.find("\x05[W] write register to effective address"), std::string::npos) << write;
  EXPECT_NE(write.find("\x04[RAM (ZP)] $07 -> $05;"), std::string::npos) << write;
  EXPECT_NE(write.find(" LO $0030 $05 T2 "), std::string::npos) << write;
}

TEST_F(BusFixture, TracedPortReadShowsThePortRegister) {
  program({0xA5, 0x01});  // LDA $01
  gC64Cpu.portDirection = 0x2F;
  gC64Cpu.portData = 0x37;
  cpuRefreshPortPins(&gC64Cpu);
  gTraceMode = kStepCycle;
  for (int i = 0; i < 3; i++) cpuStepCycle(&gC64Cpu);
  const int lines = logBufferCountLines(&gBusTraceLog);
  const std::string read = logBufferGetLine(&gBusTraceLog, lines - 1);
  EXPECT_NE(read.find(" HI $0001 $37 T2 "), std::string::npos) << read;
  EXPECT_EQ(gC64Cpu.a, 0x37);
}

TEST_F(BusFixture, TraceLineFields) {
  Cpu6502 cpu{};
  cpu.rdy = 1;
  cpu.aec = 1;
  cpu.irq = 0;
  cpu.nmi = 1;
  cpu.readWrite = 0;
  cpu.portPins = 0x37;
  cpu.pc = 0xC0DE;
  cpu.a = 0x01;
  cpu.x = 0x02;
  cpu.y = 0x03;
  cpu.s = 0xF4;
  cpu.nSource = 0x80;
  cpu.v = 0;
  cpu.b = 1;
  cpu.d = 0;
  cpu.i = 1;
  cpu.zSource = 0;
  cpu.c = 1;
  cpu.addressHigh = 0xD0;
  cpu.addressLow = 0x19;
  cpu.dataLatch = 0x81;
  cpu.cycleState = cpuStateOf(3, kClassAbsWrite);
  cpu.opcode = 0x8D;
  gVic.rasterLine = 300;
  gVic.cycle = 12;
  gVic.irqOutput = 0;
  gVic.lastBusValue = 0xAB;
  gCia1.state.interruptLine = 1;
  gCia2.state.interruptLine = 0;
  gCartridgeIrqLine = gCartridgeNmiLine = 1;
  gGameLine = 1;
  gExromLine = 0;
  char line[512];
  busFormatTraceLine(&cpu, " IRQ: 0 -> 1;", line, sizeof(line));
  const std::string expected =
      std::string("300($12c) 12($0c)  HI HI   LO  HI  HI  LO   LO  HI  HI    HI LO    $37 $c0de $01 $02 $03 "
                  "$01f4 Nv1BdIZC $ab  LO $d019 $81 T3  STA $nnnn ") +
      "\x05" "[W] write register to effective address \x04 IRQ: 0 -> 1;";
  EXPECT_EQ(std::string(line), expected);
  gGameLine = gExromLine = 1;
}

TEST_F(BusFixture, RasterTriggers) {
  gTraceMode = kStepRasterLine;
  gVic.cycle = 5;
  emulationCheckStepTrigger();
  EXPECT_EQ(gTraceMode, kStepRasterLine);
  gVic.cycle = 1;
  gVic.rasterLine = 77;
  emulationCheckStepTrigger();
  EXPECT_EQ(gTraceMode, kTraceHalted);
  EXPECT_EQ(gLastRasterLine, 77);
  gTraceMode = kStepRasterLine16;
  emulationCheckStepTrigger();
  EXPECT_EQ(gTraceMode, kStepRasterLine16);
  gVic.rasterLine = 80;
  emulationCheckStepTrigger();
  EXPECT_EQ(gTraceMode, kTraceHalted);
  gTraceMode = kStepCycle;
  emulationCheckStepTrigger();
  EXPECT_EQ(gTraceMode, kTraceHalted);
}

TEST_F(BusFixture, CompiledInStepMatchesTheCallbackStep) {
  // A loop that touches RAM, the port, the VIC-II and the stack; run once through the callback pointer
  // and once with the bus compiled in, from the same state: every cycle must agree.
  program({0xA2, 0x00, 0xBD, 0x00, 0x20, 0x9D, 0x00, 0x30, 0xE6, 0x01, 0xC6, 0x01, 0x8D, 0x20, 0xD0, 0x48,
           0x68, 0xE8, 0xD0, 0xEE, 0x4C, 0x00, 0x10});
  for (int i = 0; i < 256; i++) gRam[0x2000 + i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> ram(gRam, gRam + 65536);
  const Cpu6502 start = gC64Cpu;
  std::vector<uint8_t> viaCallback;
  for (int i = 0; i < 5000; i++) {
    cpuStepCycle(&gC64Cpu);
    viaCallback.insert(viaCallback.end(), cpuGetStateBlock(&gC64Cpu), cpuGetStateBlock(&gC64Cpu) + kCpuStateBlockSize);
  }
  std::vector<uint8_t> ramAfter(gRam, gRam + 65536);
  std::copy(ram.begin(), ram.end(), gRam);
  gC64Cpu = start;
  cpuRefreshPortPins(&gC64Cpu);
  std::vector<uint8_t> compiledIn;
  for (int i = 0; i < 5000; i++) {
    c64CpuStep();
    compiledIn.insert(compiledIn.end(), cpuGetStateBlock(&gC64Cpu), cpuGetStateBlock(&gC64Cpu) + kCpuStateBlockSize);
  }
  EXPECT_EQ(viaCallback, compiledIn);
  EXPECT_EQ(0, std::memcmp(ramAfter.data(), gRam, 65536));
}

}  // namespace

// Whole trace lines of four kinds of cycle: an opcode fetch (the form of the byte on the bus), an operand
// read, a write to the border colour (its label and the colour change) and a cycle of an interrupt sequence.
TEST_F(BusFixture, GoldenTraceLines) {
  program({0xA9, 0x01, 0x8D, 0x20, 0xD0, 0xEA, 0xEA});  // LDA #$01; STA $D020; NOP; NOP
  uint8_t colour = 0x0E;
  cpuMemoryAccess(0xD020, &colour, 0);
  gVic.rasterLine = 0x123;
  gVic.cycle = 7;
  gVic.lastBusValue = 0xFF;
  gC64Cpu.a = 0x00;
  gC64Cpu.x = 0x02;
  gC64Cpu.y = 0x03;
  gC64Cpu.i = 1;
  gTraceMode = kStepCycle;
  for (int i = 0; i < 6; i++) cpuStepCycle(&gC64Cpu);
  // (An earlier test's last traced cycle may put an empty line first.)
  const int first = logBufferGetLine(&gBusTraceLog, 0).empty() ? 1 : 0;
  ASSERT_EQ(logBufferCountLines(&gBusTraceLog), first + 7);  // an empty line before the STA's fetch
  const std::string fetch = logBufferGetLine(&gBusTraceLog, first);
  const std::string operand = logBufferGetLine(&gBusTraceLog, first + 1);
  const std::string write = logBufferGetLine(&gBusTraceLog, first + 6);
  const char* head = "291($123)  7($07)  HI HI   HI  HI  HI  HI   HI  HI  HI    HI HI    $17 ";
  EXPECT_EQ(fetch, std::string(head) + "$1000 $00 $02 $03 $01ff nv1bdIZc $ff  HI $1000 $a9 T0  LDA #$nn \x06"
                                       "[R] fetch opcode and increment PC \x04[RAM]");
  EXPECT_EQ(operand, std::string(head) + "$1001 $00 $02 $03 $01ff nv1bdIZc $ff  HI $1001 $01 T1  LDA #$nn \x06"
                                         "[R] fetch value, increment PC \x04[RAM]");
  EXPECT_EQ(write, std::string(head) + "$1005 $01 $02 $03 $01ff nv1bdIzc $ff  LO $d020 $01 T3  STA $nnnn \x05"
                                       "[W] write register to effective address \x04[VIC-II: border color] "
                                       "14 (light blue) -> 1 (white)");
  // An IRQ taken at the next instruction: its fetch and the sequence's cycles show "{INT}".
  gC64Cpu.i = 0;
  cpuSetIrq(&gC64Cpu, 0);
  consoleClear(&gBusTraceLog);
  for (int i = 0; i < 6; i++) cpuStepCycle(&gC64Cpu);
  int interrupt = 0;
  for (int n = 0; n < logBufferCountLines(&gBusTraceLog); n++) {
    const std::string traced = logBufferGetLine(&gBusTraceLog, n);
    if (traced.find(" {INT} \x06") != std::string::npos || traced.find(" {INT} \x05") != std::string::npos) interrupt++;
  }
  EXPECT_GE(interrupt, 3);
  cpuSetIrq(&gC64Cpu, 1);
}
