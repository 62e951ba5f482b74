// TAP tapes on the running machine (the free ROMs): the pulses as CIA 1 sees them through the cycle loop,
// the motor and the cassette sense on the processor port, and the KERNAL's LOAD from tape.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "machine/cia/cia6526.h"
#include "machine/cpu/cpu6502.h"
#include "machine/memory/memory_map.h"
#include "media/disk/d64_image.h"
#include "media/tape/kernal_tape.h"
#include "media/tape/tap_builder.h"
#include "media/tape/tape_image.h"
#include "testbench/testbench.h"

namespace {

constexpr const char* kMedia = MORVEX_SHARED_DIR "/media/open-roms/";
const std::string kOwnTape = MORVEX_OWN_PROGS_DIR "/tape/";

std::string screenText() {
  std::string text;
  for (int row = 0; row < 25; ++row) {
    for (int col = 0; col < 40; ++col) {
      const uint8_t c = benchPeek(uint16_t(0x0400 + row * 40 + col)) & 0x7F;
      text += c < 32 ? char(c + 64) : char(c);
    }
    text += "\n";
  }
  return text;
}

bool bootMachine(int32_t vicModel = 0) {
  ejectTape(&gTapeImage);
  BenchMachineOptions options;
  options.romDirectory = MORVEX_SHARED_DIR "/roms";
  options.vicModel = vicModel;
  std::string error;
  if (!benchMachineCreate(options, &error)) return false;
  return benchWaitForReady(20000000);
}

// ---- Pulses through the cycle loop --------------------------------------------------------------------

// A program at $C000 that masks every CIA interrupt, stops CIA 1's timers, and then keeps writing the byte
// at $FB to the processor port: the test turns the motor on ($07) and off ($27) through it.
constexpr uint16_t kPortLoop = 0xC014;      // LDA $FB
constexpr uint16_t kPortLoopStore = 0xC016; // STA $01
const std::vector<uint8_t> kPortProgram = {
    0x78,                    // SEI
    0xA9, 0x7F,              // LDA #$7F
    0x8D, 0x0D, 0xDC,        // STA $DC0D
    0x8D, 0x0D, 0xDD,        // STA $DD0D
    0xA9, 0x00,              // LDA #$00
    0x8D, 0x0E, 0xDC,        // STA $DC0E
    0x8D, 0x0F, 0xDC,        // STA $DC0F
    0xAD, 0x0D, 0xDC,        // LDA $DC0D
    0xA5, 0xFB,              // loop: LDA $FB
    0x85, 0x01,              // STA $01
    0x4C, 0x14, 0xC0,        // JMP loop
};

bool runTo(uint16_t pc) {
  EmulationRunLimits limits;
  limits.cycles = 10000000;
  limits.stopPc = pc;
  return benchRun(limits) == kEmulationStopPc;
}

// Boots, starts the port program and waits at its loop with the port written once from $FB.
bool startPortProgram(uint8_t port) {
  if (!bootMachine()) return false;
  for (size_t i = 0; i < kPortProgram.size(); ++i) benchPoke(uint16_t(0xC000 + i), kPortProgram[i]);
  benchPoke(0xFB, port);
  benchTypeText("SYS49152\n");
  return runTo(kPortLoop) && runTo(kPortLoop + 4) && runTo(kPortLoop);
}

// Runs cycle by cycle: the cycles (from the first one run) in which CIA 1 raised its FLAG bit, and the first
// cycle after which port bit 4 reads 1 (-1 when it never did).
struct Seen {
  std::vector<uint64_t> flags;
  int64_t senseReleased = -1;
};
Seen runCycles(uint64_t cycles) {
  Seen seen;
  for (uint64_t n = 0; n < cycles; ++n) {
    benchRunCycles(1);
    if (gCia1.state.icrFlags & 0x10) {
      seen.flags.push_back(n);
      gCia1.state.icrFlags &= ~0x10;
    }
    if (seen.senseReleased < 0 && (cpuGetPortPins(&gC64Cpu) & 0x10)) seen.senseReleased = int64_t(n);
  }
  return seen;
}

struct PulseCase {
  const char* name;
  std::vector<uint8_t> tap;
  std::vector<uint64_t> flags;  // FLAG cycles, the last as the tape stops
};

TEST(TapeOnMachine, FlagPulsesComeTheirLengthsApart) {
  ASSERT_TRUE(startPortProgram(0x07));
  const PulseCase cases[] = {
      {"empty tape", makeTap(0, {}), {0}},
      {"version 0: ordinary bytes", makeTap(0, {0x01, 0x30, 0xFF}), {0, 8, 392, 2432}},
      {"version 0: zeros are 2048 cycles", makeTap(0, {0x00, 0x02, 0x00}), {0, 2048, 2064, 4112}},
      {"version 1: 24-bit lengths, 0 counts as 1", makeTap(1, {0x00, 0x2C, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                              0x05, 0x00, 0x00, 0x00, 0x01}),
       {0, 300, 301, 341, 65877}},
      {"version 1: cut inside its length bytes", makeTap(1, {0x04, 0x00, 0x10, 0x00}), {0, 32}},
      {"bytes after the data are not played", makeTap(0, {0x03, 0x04, 0x05}, 2), {0, 24, 56}},
  };
  for (const PulseCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(mountTapImage(&gTapeImage, c.tap.data(), c.tap.size()));
    EXPECT_EQ(cpuGetPortPins(&gC64Cpu) & 0x10, 0x10);
    gCia1.state.icrFlags &= ~0x10;
    // PLAY pressed while the machine is parked: the next cycle run is the tape's first.
    ASSERT_EQ(tapeTogglePlay(&gTapeImage), 1);
    EXPECT_EQ(cpuGetPortPins(&gC64Cpu) & 0x10, 0);
    const Seen seen = runCycles(c.flags.back() + 3000);
    EXPECT_EQ(seen.flags, c.flags);
    // Port bit 4 reads 1 from the cycle the tape runs out.
    EXPECT_EQ(seen.senseReleased, int64_t(c.flags.back()));
    EXPECT_EQ(gTapeImage.playFlag, 0);
    EXPECT_EQ(gTapeRunning, 0);
  }
}

// With the motor pin high nothing moves, PLAY pressed or not; the sense follows PLAY alone.
TEST(TapeOnMachine, MotorOffNothingAdvances) {
  ASSERT_TRUE(startPortProgram(0x27));
  const std::vector<uint8_t> tap = makeTap(0, {0x01, 0x01, 0x01});
  ASSERT_TRUE(mountTapImage(&gTapeImage, tap.data(), tap.size()));
  for (bool play : {false, true}) {
    SCOPED_TRACE(play);
    if (play) tapeTogglePlay(&gTapeImage);
    gCia1.state.icrFlags &= ~0x10;
    const Seen seen = runCycles(5000);
    EXPECT_TRUE(seen.flags.empty());
    EXPECT_EQ(gTapeImage.position, 0u);
    EXPECT_EQ(gTapeImage.cycleCount, 0u);
    EXPECT_EQ(cpuGetPortPins(&gC64Cpu) & 0x10, play ? 0 : 0x10);
  }
}

// The port write that starts the motor inside a long pass of quiet cycles: the tape moves from the
// write's own cycle on, not from the next time the loop looks at what is armed.
TEST(TapeOnMachine, MotorStartedByAPortWriteInsideAPass) {
  ASSERT_TRUE(startPortProgram(0x27));
  const std::vector<uint8_t> tap = makeTap(0, {0x02, 0x03, 0x04, 0x05});
  ASSERT_TRUE(mountTapImage(&gTapeImage, tap.data(), tap.size()));
  tapeTogglePlay(&gTapeImage);
  benchRunCycles(5000);
  ASSERT_EQ(gTapeImage.cycleCount, 0u);
  benchPoke(0xFB, 0x07);
  ASSERT_TRUE(runTo(kPortLoopStore));
  // STA zero page writes in its third cycle: the tape moves in that cycle and every one after it.
  gCia1.state.icrFlags &= ~0x10;
  uint64_t ran = 0;
  EmulationRunLimits limits;
  limits.cycles = 50;
  benchRun(limits, &ran);
  ASSERT_EQ(ran, 50u);
  EXPECT_EQ(gTapeImage.cycleCount, 48u);
  // Pulses at cycles 0, 16 and 40 of the tape (2, 18, 42 of the pass): three read, the third counting.
  EXPECT_EQ(gTapeImage.position, 3u);
  // The third pulse (32 cycles) began at the tape's cycle 40: 8 of its cycles have run.
  EXPECT_EQ(gTapeImage.cyclesLeft, 24u);
}

// ---- The FLAG interrupt, timed by a program of our own ---------------------------------------------

std::vector<uint8_t> ownProgram(const char* name) {
  std::vector<uint8_t> prg;
  EXPECT_TRUE(benchReadFile(kOwnTape + name, &prg)) << name;
  return prg;
}

struct FlagTimingCase {
  const char* name;
  std::vector<uint8_t> tap;
  std::vector<uint32_t> lengths;  // of the pulses, in cycles, in tape order
};

// Pulses of 128 cycles and more (the interrupt handler's own length is about 70).
FlagTimingCase flagCase(uint8_t version) {
  FlagTimingCase c{version ? "version 1" : "version 0", {}, {}};
  std::vector<uint8_t> pulses;
  for (int i = 0; pulses.size() < 48 * 4; ++i) {
    if (version == 1 && i % 5 == 2) {
      const uint32_t length = 300 + uint32_t(i) * 777;  // 24-bit lengths up to ~40000
      pulses.insert(pulses.end(), {0, uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16)});
      c.lengths.push_back(length);
    } else if (version == 0 && i % 7 == 3) {
      pulses.push_back(0);  // 2048 cycles
      c.lengths.push_back(2048);
    } else {
      const uint8_t b = uint8_t(16 + (i * 53) % 240);
      pulses.push_back(b);
      c.lengths.push_back(uint32_t(b) * 8);
    }
  }
  c.tap = makeTap(version, pulses);
  return c;
}

// CIA 2's timer A as the handler read it: the high byte read before or after the low byte, whichever
// belongs to it when a borrow fell between the reads.
uint16_t handlerTime(int n) {
  const uint8_t low = benchPeek(uint16_t(0xC000 + n));
  const uint8_t before = benchPeek(uint16_t(0xC100 + n)), after = benchPeek(uint16_t(0xC200 + n));
  return uint16_t((before == after || low >= 0x80 ? after : before) << 8 | low);
}

TEST(TapeOnMachine, FlagInterruptTimesThePulses) {
  const std::vector<uint8_t> prg = ownProgram("flag_timer.prg");
  ASSERT_FALSE(prg.empty());
  for (uint8_t version : {0, 1}) {
    const FlagTimingCase c = flagCase(version);
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(bootMachine());
    ASSERT_TRUE(benchLoadPrg(prg, nullptr, nullptr));
    benchTypeText("RUN\n");
    for (int frame = 0; frame < 200 && benchPeek(0xFC) != 0x5A; ++frame) benchRunFrames(1);
    ASSERT_EQ(benchPeek(0xFC), 0x5A);
    ASSERT_TRUE(mountTapImage(&gTapeImage, c.tap.data(), c.tap.size()));
    tapeTogglePlay(&gTapeImage);
    EmulationRunLimits limits;
    limits.cycles = 5000000;
    ASSERT_EQ(benchRun(limits), kEmulationStopDebugCart);
    ASSERT_EQ(benchDebugCartCode(), 0);
    ASSERT_EQ(benchPeek(0xFB), 40);
    // The timer counts down: pulse n + 1 came the n-th length after pulse n, within the interrupt's entry
    // jitter (the main loop is a 3-cycle JMP, the screen off).
    for (int n = 0; n + 1 < 40; ++n) {
      const int interval = uint16_t(handlerTime(n) - handlerTime(n + 1));
      EXPECT_NEAR(interval, int(c.lengths[size_t(n)]), 3) << "pulse " << n;
    }
    ejectTape(&gTapeImage);
  }
}

// ---- The KERNAL's LOAD from tape --------------------------------------------------------------------

// Runs frames until "READY." shows on a row below the one holding `after`.
bool waitForReadyBelow(const char* after, uint64_t maxFrames) {
  for (uint64_t frame = 0; frame < maxFrames; frame += 10) {
    benchRunFrames(10);
    const std::string text = screenText();
    const size_t at = text.find(after);
    if (at == std::string::npos) continue;
    if (text.find("\nREADY.", at) != std::string::npos) return true;
  }
  return false;
}

std::vector<uint8_t> fileFromTestDisk(const char* name) {
  std::vector<uint8_t> bytes;
  if (!benchReadFile(std::string(kMedia) + "testdisk.d64", &bytes)) return {};
  DiskImage disk;
  if (!mountD64Image(&disk, bytes.data(), bytes.size(), false)) return {};
  uint32_t index = 0;
  if (!d64FindEntryByName(&disk, reinterpret_cast<const uint8_t*>(name), strlen(name), &index)) return {};
  return d64ReadFile(&disk, index);
}

// The standard-format copies (PAL, PAL with its first data copy damaged, NTSC on the NTSC machine) and the
// turbo copy, which is not in the standard format: the free KERNAL reads that one too (in about a tenth of
// the time).
struct KernalLoadCase {
  const char* tap;
  int32_t vicModel;
};

class KernalTapeLoad : public ::testing::TestWithParam<KernalLoadCase> {};

TEST_P(KernalTapeLoad, LoadsRomeoAndJuliet) {
  const KernalLoadCase& c = GetParam();
  const std::vector<uint8_t> prg = fileFromTestDisk("ROMEO & JULIET");
  ASSERT_EQ(prg.size(), 2u + 0x0ABF - 0x0801);
  ASSERT_EQ(prg[0] | prg[1] << 8, 0x0801);
  ASSERT_TRUE(bootMachine(c.vicModel));
  std::vector<uint8_t> tap;
  ASSERT_TRUE(benchReadFile(std::string(kMedia) + c.tap, &tap));
  ASSERT_TRUE(mountTapImage(&gTapeImage, tap.data(), tap.size()));
  benchTypeText("LOAD\"\",1\n");
  benchRunFrames(100);
  ASSERT_NE(screenText().find("PRESS PLAY ON TAPE"), std::string::npos) << screenText();
  tapeTogglePlay(&gTapeImage);
  ASSERT_TRUE(waitForReadyBelow("PRESS PLAY ON TAPE", 3000)) << screenText();
  EXPECT_NE(screenText().find("FOUND ROMEO & JULIET"), std::string::npos) << screenText();
  EXPECT_EQ(screenText().find("ERROR"), std::string::npos) << screenText();
  for (size_t i = 2; i < prg.size(); ++i) ASSERT_EQ(benchPeek(uint16_t(0x0801 + i - 2)), prg[i]) << i;
  EXPECT_EQ(benchPeekWord(0xAE), 0x0ABF);
}

std::string kernalLoadName(const ::testing::TestParamInfo<KernalLoadCase>& info) {
  static const char* const kNames[] = {"PalNormal", "PalWithErrors", "NtscNormal", "PalTurbo"};
  return kNames[info.index];
}

INSTANTIATE_TEST_SUITE_P(FreeRoms, KernalTapeLoad,
                         ::testing::Values(KernalLoadCase{"testtape-c64-pal-normal.tap", 0},
                                           KernalLoadCase{"testtape-c64-pal-normal-errors.tap", 0},
                                           KernalLoadCase{"testtape-c64-ntsc-normal.tap", 1},
                                           KernalLoadCase{"testtape-c64-pal-turbo.tap", 0}),
                         kernalLoadName);

// ---- A program saved by the test in the KERNAL's format, loaded by the free KERNAL and run ----------------

TEST(TapeOnMachine, KernalLoadsAndRunsAProgramSavedInItsFormat) {
  const std::vector<uint8_t> prg = ownProgram("report_zero.prg");
  ASSERT_GE(prg.size(), 3u);
  for (uint8_t version : {0, 1}) {
    SCOPED_TRACE(version);
    // Half a second of silence between the blocks: zeros of 2048 cycles in version 0, one 24-bit length in
    // version 1.
    std::vector<uint8_t> gap;
    if (version == 0) {
      gap.assign(240, 0);
    } else {
      gap = {0, 0xA0, 0x86, 0x07};  // 493,216 cycles
    }
    const std::vector<uint8_t> tap = makeTap(version, kernal_tape::savePrg(prg, "REPORT ZERO", 1, gap));
    ASSERT_TRUE(bootMachine());
    ASSERT_TRUE(mountTapImage(&gTapeImage, tap.data(), tap.size()));
    benchTypeText("LOAD\"\",1\n");
    benchRunFrames(100);
    ASSERT_NE(screenText().find("PRESS PLAY ON TAPE"), std::string::npos) << screenText();
    tapeTogglePlay(&gTapeImage);
    ASSERT_TRUE(waitForReadyBelow("PRESS PLAY ON TAPE", 3000)) << screenText();
    EXPECT_NE(screenText().find("REPORT ZERO"), std::string::npos) << screenText();
    EXPECT_EQ(screenText().find("ERROR"), std::string::npos) << screenText();
    for (size_t i = 2; i < prg.size(); ++i) ASSERT_EQ(benchPeek(uint16_t(0x0801 + i - 2)), prg[i]) << i;
    benchTypeText("RUN\n");
    EmulationRunLimits limits;
    limits.cycles = 5000000;
    ASSERT_EQ(benchRun(limits), kEmulationStopDebugCart) << screenText();
    EXPECT_EQ(benchDebugCartCode(), 0);
    ejectTape(&gTapeImage);
  }
}

}  // namespace
