// The cycle loop on a whole machine with the free ROMs: booting and running a program, the input path
// (one event per cycle, the front end's key filter, typed text), RESTORE and the fresh-start point.
#include <gtest/gtest.h>

#include "machine/cpu/cpu6502.h"
#include "machine/emulation/debug_cart.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/input/host_keys.h"
#include "machine/input/input_events.h"
#include "machine/vic/vic_ii.h"
#include "standins/standins.h"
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

}  // namespace
