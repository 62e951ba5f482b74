// The debugger's step modes on the whole machine (the free ROMs): each F-key mode runs to its trigger and
// halts there, wherever the loop's quiet runs stand.
#include <gtest/gtest.h>

#include "machine/bus/c64_bus.h"
#include "machine/cpu/cpu6502.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/vic/vic_ii.h"
#include "testbench/testbench.h"

namespace {

struct Stepping : ::testing::Test {
  void SetUp() override {
    BenchMachineOptions options;
    options.romDirectory = MORVEX_SHARED_DIR "/roms";
    std::string error;
    ASSERT_TRUE(benchMachineCreate(options, &error)) << error;
    ASSERT_TRUE(benchWaitForReady(10000000));
  }
  void TearDown() override {
    gTraceMode = kTraceOff;
    benchMachineDestroy();
  }
  EmulationStop step(uint8_t mode) {
    gTraceMode = mode;
    EmulationRunLimits limits;
    limits.cycles = 100000;
    const EmulationStop stop = benchRun(limits);
    return stop;
  }
};

}  // namespace

TEST_F(Stepping, NextCycleRunsExactlyOneCycle) {
  for (int i = 0; i < 300; ++i) {
    const uint64_t before = cpuGetCycleCount(&gC64Cpu);
    ASSERT_EQ(step(kStepCycle), kEmulationStopHalted) << i;
    ASSERT_EQ(cpuGetCycleCount(&gC64Cpu) - before, 1u) << "step " << i;
  }
}

TEST_F(Stepping, NextInstructionStopsOnTheOpcodeFetch) {
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(step(kStepInstruction), kEmulationStopHalted) << i;
    // The halt comes in the fetch cycle: the instruction's first cycle has run.
    EXPECT_EQ(cpuGetInstructionCycle(&gC64Cpu), 1u) << i;
  }
}

TEST_F(Stepping, NextFrameStopsAtCycleOneOfTheFrame) {
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(step(kStepFrame), kEmulationStopHalted) << i;
    EXPECT_EQ(gLastRasterCycle, 1) << i;
    EXPECT_EQ(gLastRasterLine, 311) << i;
  }
}
