// Under ThreadSanitizer: sound recordings and gameplay renderings started and stopped, and screenshots
// requested, from a render-side thread while the emulation thread runs frames. The writer opens and
// closes and a rendering starts and ends only while the emulation thread is parked; the frames and the
// screenshots come from the frame kept at the hand-off; the worker is joined at the end.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/config/settings.h"
#include "app/recording/recording.h"
#include "app/recording/rendering.h"
#include "app/recording/screenshot.h"
#include "app/snapshot/gameplay.h"
#include "foundation/file_buffer.h"
#include "foundation/temp_folder.h"
#include "frontend/actions/recording_actions.h"
#include "frontend/actions/screenshot_actions.h"
#include "frontend/actions/snapshot_actions.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/input/input_events.h"
#include "machine/vic/frame_end.h"
#include "frontend/actions/recording_test_support.h"
#include "testbench/testbench.h"

namespace {

// The render thread's side of one frame: parked, it follows up what the loop ended, keeps the finished
// frame and takes the rendering's slot; then it requests the next frame and writes the file meanwhile.
void renderFrame() {
  waitEmulationParked();
  renderingFollowUp();
  screenshotKeepShownFrame(gFrameIndexFinished, 288);
  uint32_t number = 0;
  const bool slot = renderingTakeFrameSlot(&number);
  emulationRequestFrame();
  if (slot) {
    std::vector<uint8_t> pixels;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(shownFramePixels(false, &pixels, &w, &h));
    ASSERT_TRUE(renderingWriteFrame(number, pixels.data(), w, h));
  }
}

TEST(RecordingThreads, RecordingsRenderingsAndScreenshotsWhileFramesRun) {
  TempFolder base;
  fileSetBaseFolder(base.path);
  BenchMachineOptions options;
  options.romDirectory = MORVEX_SHARED_DIR "/roms";
  std::string error;
  ASSERT_TRUE(benchMachineCreate(options, &error)) << error;
  benchMachineDestroy();
  settingsResetToDefaults();
  gVideoRenderingFileFormat = 0;  // BMP: quick to write
  gPsidFadeoutInSeconds = 0.0f;   // a stop closes at once
  restartEmulationThread();
  int saved = 0;
  std::thread render([&saved] {
    for (int round = 0; round < 3; ++round) {
      // A sound recording over some frames, with a screenshot asked for meanwhile. The previous round's
      // screenshot may still be written (a request then is refused, at most one is in flight): it is
      // waited for and its result taken first, so every round's request is taken.
      soundRecordingToggle();
      ASSERT_EQ(soundRecordingState(), 1);
      for (int f = 0; f < 6; ++f) {
        renderFrame();
        if (f == 2) {
          screenshotWaitIdle();
          std::string path;
          bool ok = false;
          if (screenshotTakeResult(&path, &ok)) {
            EXPECT_TRUE(ok) << path;
            saved += ok;
          }
          EXPECT_TRUE(screenshotRequest());
        }
      }
      soundRecordingToggle();
      EXPECT_EQ(soundRecordingState(), 0);
      // A gameplay recorded and rendered.
      waitEmulationParked();
      ASSERT_TRUE(startGameplayRecording(false));
      pushInputEvent(&gHostReleaseRing, InputEvent{kInputEventJoystick2, 0x10, kInputFlagPressed});
      for (int f = 0; f < 4; ++f) renderFrame();
      waitEmulationParked();
      stopGameplayRecording();
      gGameplayRenderActive = 1;
      actionToggleGameplayReplay();
      ASSERT_TRUE(gRendering.active);
      for (int f = 0; f < 8; ++f) renderFrame();  // past the replay's end: the rendering ends with it
      waitEmulationParked();
      EXPECT_FALSE(gameplayIsReplaying());
      EXPECT_FALSE(gRendering.active);
      EXPECT_EQ(gGameplayRenderActive.load(), 0);
      EXPECT_FALSE(wavWriterOpen(gWavWriter));
    }
  });
  render.join();
  waitEmulationParked();
  stopEmulationThread();
  screenshotWaitIdle();
  std::string path;
  bool ok = false;
  ASSERT_TRUE(screenshotTakeResult(&path, &ok));  // the last round's
  EXPECT_TRUE(ok) << path;
  saved += ok;
  EXPECT_EQ(saved, 3);
  EXPECT_EQ(folderEntries(base.path + "MorvexData/Recordings").size(), 3u);
  EXPECT_EQ(folderEntries(base.path + "MorvexData/Renderings").size(), 3u);
  EXPECT_EQ(folderEntries(base.path + "MorvexData/Screenshots").size(), 3u);
  settingsResetToDefaults();
  fileSetBaseFolder("./");
}

}  // namespace
