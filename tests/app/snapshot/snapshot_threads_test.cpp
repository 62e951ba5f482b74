// Saves, loads, recordings and replays from a render-side thread while the emulation thread runs frames
// between them (also run under ThreadSanitizer): each waits for the parked thread, so none overlaps a pass.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/snapshot/gameplay.h"
#include "app/snapshot/state_snapshot.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/input/input_events.h"
#include "testbench/testbench.h"

namespace {

struct SnapshotThreads : ::testing::Test {
  void SetUp() override {
    BenchMachineOptions options;
    options.romDirectory = MORVEX_SHARED_DIR "/roms";
    std::string error;
    ASSERT_TRUE(benchMachineCreate(options, &error)) << error;
    benchMachineDestroy();
    restartEmulationThread();
  }
  void TearDown() override { stopEmulationThread(); }

  static void frame() {
    waitEmulationParked();
    emulationRequestFrame();
    while (gEmulationSync.load(std::memory_order_acquire) == kEmulationRequested) {
    }
    waitEmulationParked();
  }
};

TEST_F(SnapshotThreads, RenderSideSnapshotsAndRecordingsBetweenFrames) {
  std::thread render([] {
    std::vector<uint8_t> image;
    for (int round = 0; round < 3; ++round) {
      for (int f = 0; f < 5; ++f) frame();
      ASSERT_TRUE(snapshotStateToBuffer(&image, false, true, false, "", "", ""));
      frame();
      ASSERT_TRUE(loadStateWithRollback(image, false, false));
      ASSERT_TRUE(startGameplayRecording(false));
      // An input event from this thread, taken by the loop while recording.
      pushInputEvent(&gHostReleaseRing, InputEvent{kInputEventJoystick2, 0x10, kInputFlagPressed});
      for (int f = 0; f < 4; ++f) frame();
      stopGameplayRecording();
      const std::vector<uint8_t> file = buildGameplayFile();
      ASSERT_FALSE(file.empty());
      ASSERT_TRUE(startGameplayReplay(false));
      frame();
      stopGameplayReplay(false);
      ASSERT_TRUE(loadGameplayFile(file.data(), file.size()));
      ASSERT_TRUE(startGameplayReplay(false));
      for (int f = 0; f < 6; ++f) frame();  // runs past its end event on the emulation thread
      EXPECT_FALSE(gameplayIsReplaying());
    }
  });
  render.join();
}

}  // namespace
