// A SID-video rendering with the music player, headless (the loop runs on this thread; the render side's
// steps are made between frames as the frame loop makes them): a tune from the shared media starts, menu
// item 23 renders it from its beginning, and the rendering ends by itself after the song length and the
// fade, with a gap-free row of frame files and an audio.wav of exactly that length.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/config/settings.h"
#include "app/media/sid_start.h"
#include "app/recording/recording.h"
#include "app/recording/rendering.h"
#include "app/recording/file_bytes.h"
#include "foundation/file_buffer.h"
#include "foundation/temp_folder.h"
#include "frontend/actions/recording_actions.h"
#include "frontend/actions/screenshot_actions.h"
#include "machine/vic/frame_end.h"
#include "media/player/sid_tune.h"
#include "frontend/actions/recording_test_support.h"
#include "testbench/testbench.h"

namespace {

TEST(SidVideo, ATuneRendersAndEndsByItself) {
  const std::string tune = MORVEX_SHARED_DIR "/media/psid/C64Music/TESTS/Synthetic/psid-v2-3songs-raster.sid";
  std::vector<uint8_t> bytes;
  if (!benchReadFile(tune, &bytes)) GTEST_SKIP() << "SKIPPED: " << tune << " missing";
  TempFolder base;
  fileSetBaseFolder(base.path);
  settingsResetToDefaults();
  gPsidPlayerDefaultSonglengthInSeconds = 10.0f;  // the song database is not loaded: the default length
  gPsidFadeoutInSeconds = 1.0f;
  gVideoRenderingFileFormat = 0;
  gVideoRenderingAudioSamplerate = 48000;
  ASSERT_TRUE(benchStartTune(tune));
  sidVideoRecordingToggle();
  ASSERT_EQ(sidVideoRecordingState(), 1);
  ASSERT_TRUE(gRendering.active);
  const uint32_t channels = gRendering.channels;
  uint32_t frames = 0;
  for (int f = 0; f < 2000 && gRendering.active; ++f) {
    bool wrote = false;
    ASSERT_TRUE(benchRenderOneFrame(&wrote));
    frames += wrote;
  }
  EXPECT_FALSE(gRendering.active);
  EXPECT_EQ(gSidVideoActive.load(), 0);
  EXPECT_EQ(sidVideoRecordingState(), 0);
  const std::vector<std::string> renderings = folderEntries(base.path + "MorvexData/Renderings");
  ASSERT_EQ(renderings.size(), 1u);
  const std::string folder = base.path + "MorvexData/Renderings/" + renderings[0] + "/";
  const std::vector<std::string> files = folderEntries(folder);
  ASSERT_EQ(files.size(), frames + 1);
  for (uint32_t i = 0; i < frames; ++i) {
    char name[32];
    snprintf(name, sizeof(name), "%010u.bmp", i + 1);
    ASSERT_EQ(files[i], name);
  }
  EXPECT_EQ(files.back(), "audio.wav");
  // 11 seconds: the length and the fade.
  EXPECT_NEAR(frames, 11.0 * 985248 / (312 * 63), 2.0);
  const std::vector<uint8_t> wav = readAll(folder + "audio.wav");
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(le32(wav, 24), 48000u);
  EXPECT_EQ(le32(wav, 40), 11u * 48000 * 2 * channels);
  EXPECT_EQ(wav.size(), 44u + 11u * 48000 * 2 * channels);
  benchMachineDestroy();
  settingsResetToDefaults();
  fileSetBaseFolder("./");
}

}  // namespace
