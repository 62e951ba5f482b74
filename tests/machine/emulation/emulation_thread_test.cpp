// The frame hand-off between the render thread and the emulation thread (also run under ThreadSanitizer).
#include <gtest/gtest.h>

#include "app/config/settings.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/memory/memory_map.h"
#include "machine/cpu/cpu6502.h"
#include "machine/vic/vic_ii.h"
#include "machine/emulation/front_end_flags.h"
#include "testbench/testbench.h"

namespace {

struct ThreadFixture : ::testing::Test {
  void SetUp() override {
    // ROM images only; the thread powers the machine up itself.
    BenchMachineOptions options;
    options.romDirectory = MORVEX_SHARED_DIR "/roms";
    std::string error;
    ASSERT_TRUE(benchMachineCreate(options, &error)) << error;
    benchMachineDestroy();
    restartEmulationThread();
  }
  void TearDown() override {
    stopEmulationThread();
    gVsync = 1;
    gWarpMode = 0;
  }

  // The render thread's side: wait for the parked thread, request, wait for the frame to finish.
  static void runOneRequest() {
    waitEmulationParked();
    emulationRequestFrame();
    while (gEmulationSync.load(std::memory_order_acquire) == kEmulationRequested) {
    }
    waitEmulationParked();
  }
};

TEST_F(ThreadFixture, RestartReturnsParkedAndFrameModeRunsToTheNextFrameEnd) {
  EXPECT_EQ(gEmulationSync.load(), kEmulationParked);
  gWarpMode = 1;  // frame mode
  runOneRequest();
  const uint32_t frame = gVic.frameCounter;
  const uint64_t cycles = cpuGetCycleCount(&gC64Cpu);
  for (int i = 0; i < 3; ++i) runOneRequest();
  EXPECT_EQ(gVic.frameCounter, frame + 3);
  EXPECT_EQ(cpuGetCycleCount(&gC64Cpu) - cycles, 3u * 312 * 63);
}

// A request while cycles are still owed uses them up before the new budget is loaded.
TEST_F(ThreadFixture, BudgetModeCarriesOwedCyclesOver) {
  gVsync = 1;
  gWarpMode = 0;
  emulationSetCycleBudget(50.0, 100.0, 1);  // half a PAL frame per request
  EXPECT_EQ(gCyclesPerFrame.load(), 312u * 63 * 50 / 100);
  runOneRequest();
  EXPECT_EQ(gCyclesLeft, 0);
  waitEmulationParked();
  gCyclesLeft = 100;
  uint64_t before = cpuGetCycleCount(&gC64Cpu);
  runOneRequest();
  EXPECT_EQ(cpuGetCycleCount(&gC64Cpu) - before, 100u);
  before = cpuGetCycleCount(&gC64Cpu);
  runOneRequest();
  EXPECT_EQ(cpuGetCycleCount(&gC64Cpu) - before, gCyclesPerFrame.load());
}

TEST_F(ThreadFixture, PausedRendererRequestsNothing) {
  gPaused = 1;
  emulationRequestFrame();
  EXPECT_EQ(gEmulationSync.load(), kEmulationParked);
  gPaused = 0;
}

// With the thread stopped nothing would ever park it: waiting for it must not hang.
TEST_F(ThreadFixture, WaitingForAStoppedThreadReturns) {
  stopEmulationThread();
  gEmulationSync.store(kEmulationRequested);
  waitEmulationParked();
  emulationClearPendingLoad();
  SUCCEED();
}

}  // namespace
