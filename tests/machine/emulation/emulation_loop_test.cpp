// The cycle loop on a whole machine with the free ROMs: booting and running a program, the input path
// (one event per cycle, the front end's key filter, typed text), RESTORE, the fresh-start point and the
// stops armed inside a cycle.
#include <gtest/gtest.h>

#include "machine/bus/c64_bus.h"
#include "machine/cpu/cpu6502.h"
#include "machine/emulation/debug_cart.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/input/host_keys.h"
#include "machine/input/input_events.h"
#include "machine/vic/vic_ii.h"
#include "machine/emulation/front_end_flags.h"
#include "testbench/testbench.h"

namespace {

constexpr uint32_t kPalCyclesPerFrame = 312 * 63;

struct MachineFixture : ::testing::Test {
  void SetUp() override {
    BenchMachineOptions options;
    options.romDirectory = MORVEX_SHARED_DIR "/roms";
    std::string error;
    ASSERT_TRUE(benchMachineCreate(options, &error)) << error;
  }
  void TearDown() override {
    gMenuOpen = 0;
    gHostKeyState.down[kVkF12].store(0);
    benchMachineDestroy();
  }
};

// The selftest programs report through $D7FF: the machine must boot to BASIC, take the program and RUN.
TEST_F(MachineFixture, BootsToBasicAndRunsTheSelftestPrograms) {
  struct Case {
    const char* prg;
    bool pass;
  } cases[] = {{"c64-pass.prg", true}, {"c64-fail.prg", false}};
  for (const Case& c : cases) {
    SetUp();
    ASSERT_TRUE(benchWaitForReady(10000000)) << "no READY prompt, PC=" << std::hex << benchPc();
    std::vector<uint8_t> prg;
    ASSERT_TRUE(benchReadFile(std::string(MORVEX_SHARED_DIR "/testprogs/testbench/selftest/") + c.prg, &prg));
    ASSERT_TRUE(benchLoadPrg(prg, nullptr, nullptr));
    benchTypeText("RUN\n");
    EmulationRunLimits limits;
    limits.cycles = 10000000;
    ASSERT_EQ(benchRun(limits), kEmulationStopDebugCart) << c.prg << " PC=" << std::hex << benchPc();
    EXPECT_EQ(benchDebugCartCode() == 0, c.pass) << c.prg << " code " << benchDebugCartCode();
    TearDown();
  }
}

// Only one input event is applied per cycle: a burst is spread over consecutive cycles.
TEST_F(MachineFixture, AppliesOneInputEventPerCycle) {
  benchRunFrames(2);
  const uint8_t keys[] = {0x12, 0x15, 0x22};  // A, S, D
  for (uint8_t key : keys) benchPushInputEvent({kInputEventKey, key, kInputFlagPressed});
  for (size_t i = 0; i < 3; ++i) {
    benchRunCycles(1);
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(keyMatrixIsDown(keys[k]), k <= i) << "cycle " << i << " key " << k;
  }
}

// While the menu is open, presses are dropped and releases still pass (no key stays stuck).
TEST_F(MachineFixture, MenuDropsKeyPressesButPassesReleases) {
  benchRunFrames(2);
  benchPushInputEvent({kInputEventKey, 0x12, kInputFlagPressed});
  benchRunCycles(1);
  ASSERT_TRUE(keyMatrixIsDown(0x12));
  gMenuOpen = 1;
  benchPushInputEvent({kInputEventKey, 0x15, kInputFlagPressed});
  benchPushInputEvent({kInputEventKey, 0x12, 0});
  benchRunCycles(2);
  EXPECT_FALSE(keyMatrixIsDown(0x15));
  // A host key stays down for a whole keyboard scan after its press before its release is taken.
  EXPECT_TRUE(keyMatrixIsDown(0x12));
  benchRunCycles(kHostKeyHoldCycles);
  EXPECT_FALSE(keyMatrixIsDown(0x15));
  EXPECT_FALSE(keyMatrixIsDown(0x12));
}

// Typed text presses each key for two frames and releases it for two; after the pump has idled for a
// while a new text starts at the next frame end (its countdown is signed and does not wrap below 0).
TEST_F(MachineFixture, TypedTextHoldsEachKeyForTwoFramesAlsoAfterIdling) {
  benchRunFrames(30);  // the pump idles with an empty queue
  benchTypeText("AB");
  const bool expectedA[] = {true, true, false, false, false, false, false, false};
  const bool expectedB[] = {false, false, false, false, true, true, false, false};
  for (size_t frame = 0; frame < 8; ++frame) {
    benchRunFrames(1);
    EXPECT_EQ(keyMatrixIsDown(0x12), expectedA[frame]) << "frame " << frame;
    EXPECT_EQ(keyMatrixIsDown(0x34), expectedB[frame]) << "frame " << frame;
  }
}

// RESTORE pulls the processor's NMI low for exactly one cycle, at a cycle of the frame after the key
// press drawn from the seeded random generator.
TEST_F(MachineFixture, RestorePullsNmiLowForOneCycleInTheNextFrame) {
  benchRunFrames(2);
  gHostKeyState.down[kVkF12].store(1);
  benchRunFrames(1);  // the press is seen at this frame end
  gHostKeyState.down[kVkF12].store(0);
  uint32_t lowCycles = 0;
  for (uint32_t cycle = 0; cycle < 2 * kPalCyclesPerFrame; ++cycle) {
    benchRunCycles(1);
    lowCycles += gRestoreNmiLine == 0;
    if (gRestoreNmiLine == 0) {
      EXPECT_LT(cycle, kPalCyclesPerFrame + 2) << "RESTORE not in the next frame";
    }
  }
  EXPECT_EQ(lowCycles, 1u);
}

// The fresh-start image point is processor cycle 2433600, once per run.
TEST_F(MachineFixture, FreshStartPointIsTakenOnceAtItsCycle) {
  gFreshStartTaken = 0;
  benchRunCycles(kFreshStartCycle - 1 - benchCycles());
  EXPECT_EQ(gFreshStartTaken, 0);
  benchRunCycles(1);
  EXPECT_EQ(benchCycles(), kFreshStartCycle);
  EXPECT_EQ(gFreshStartTaken, 1);
}

// A breakpoint halt and a debug-cart write, both armed by the processor's bus access inside a run of quiet
// cycles, stop the loop right after their own cycle, wherever that cycle falls in the run.
TEST_F(MachineFixture, StopsRightAfterTheCycleThatArmsTheStop) {
  struct Case {
    const char* name;
    bool breakpoint;              // a PC breakpoint at $C007, else the debug cartridge's $D7FF
    EmulationStop stop;
    uint16_t instructionAddress;  // the instruction whose cycle stopped the run
    uint16_t cycleState;          // the processor's state right after that cycle
  } cases[] = {
      {"breakpoint at the JMP's opcode fetch", true, kEmulationStopHalted, 0xC007,
       cpuStateOf(1, kClassJmpAbsolute)},
      {"debug-cart write, the STA's last cycle", false, kEmulationStopDebugCart, 0xC004, 0},
  };
  // SEI; loop: INC $D020; STA $D7FF; JMP loop
  const uint8_t program[] = {0x78, 0xEE, 0x20, 0xD0, 0x8D, 0xFF, 0xD7, 0x4C, 0x01, 0xC0};
  for (const Case& c : cases) {
    SetUp();
    ASSERT_TRUE(benchWaitForReady(10000000));
    for (size_t i = 0; i < sizeof(program); ++i) benchPoke(static_cast<uint16_t>(0xC000 + i), program[i]);
    for (int guard = 0; guard < 100 && !(gC64Cpu.cycleState == 0 && !gC64Cpu.irqTaken && !gC64Cpu.nmiTaken); guard++)
      benchRunCycles(1);
    gC64Cpu.pc = 0xC000;
    if (c.breakpoint) breakpointSet(0xC007, kBreakPc, 0, 0);
    EmulationRunLimits limits;
    limits.cycles = 100000;
    limits.stopOnDebugCart = !c.breakpoint;
    // Successive stops fall on different cycles of the loop's quiet runs.
    for (int stop = 0; stop < 12; ++stop) {
      debugCartClearEvent();
      ASSERT_EQ(benchRun(limits), c.stop) << c.name << " stop " << stop;
      EXPECT_EQ(gC64Cpu.instructionAddress, c.instructionAddress) << c.name << " stop " << stop;
      EXPECT_EQ(gC64Cpu.cycleState, c.cycleState) << c.name << " stop " << stop;
      gTraceMode = kTraceOff;
    }
    breakpointClearAll();
    TearDown();
  }
}

}  // namespace
