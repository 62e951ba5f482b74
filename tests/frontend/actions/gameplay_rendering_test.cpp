// A gameplay rendering, headless (the loop runs on this thread; the render side's steps are made between
// frames as the frame loop makes them): a program whose border stripes move from frame to frame is
// recorded for some frames, the live machine runs on, and the recording is rendered as plain PNG. Frame
// file n holds the n-th frame of the replay, the n-th recorded frame: file 1 is the first replayed frame
// (not the frame that was showing when the rendering started), and no frame is left out or doubled.
#include <gtest/gtest.h>
#include <lodepng.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/config/settings.h"
#include "app/recording/file_bytes.h"
#include "app/recording/rendering.h"
#include "app/snapshot/gameplay.h"
#include "foundation/file_buffer.h"
#include "foundation/temp_folder.h"
#include "frontend/actions/recording_actions.h"
#include "frontend/actions/screenshot_actions.h"
#include "frontend/actions/snapshot_actions.h"
#include "frontend/ui/osd_message.h"
#include "platform/platform_time.h"
#include "machine/vic/palette.h"
#include "machine/input/input_events.h"
#include "machine/vic/frame_end.h"
#include "machine/vic/vic_ii.h"
#include "frontend/actions/recording_test_support.h"
#include "testbench/testbench.h"

namespace {

using Frame = std::vector<uint8_t>;  // 416 x 288 colour indexes

Frame finishedFrame() { return Frame(benchFrame(), benchFrame() + kVicFrameBytes); }

// The plain picture of a colour-index frame (384 x 264 RGBA from column 16, line 12).
std::vector<uint8_t> plainPicture(const Frame& frame) {
  std::vector<uint8_t> pixels;
  uint32_t w = 0, h = 0;
  screenshotKeepShownFrame(frame.data(), 288);
  EXPECT_TRUE(shownFramePixels(false, &pixels, &w, &h));
  EXPECT_EQ(w, 384u);
  EXPECT_EQ(h, 264u);
  return pixels;
}

TEST(GameplayRendering, FileOneIsTheFirstReplayedFrameAndNoneIsMissing) {
  TempFolder base;
  fileSetBaseFolder(base.path);
  settingsResetToDefaults();
  gVideoRenderingFileFormat = 1;  // PNG
  gVideoRenderingFullFeatured = 0;
  gVideoRenderingAudioSamplerate = 48000;
  buildVicPalette();
  uint16_t start = 0, end = 0;
  ASSERT_TRUE(benchStartOwnProgram(MORVEX_STRIPES_PRG, -1, 20, &start, &end));

  // Twelve frames recorded, a joystick press among them.
  ASSERT_TRUE(startGameplayRecording(false));
  std::vector<Frame> recorded;
  for (int f = 0; f < 12; ++f) {
    if (f == 3) benchPushInputEvent(InputEvent{kInputEventJoystick2, 0x10, kInputFlagPressed});
    benchRunFrames(1);
    recorded.push_back(finishedFrame());
  }
  stopGameplayRecording();
  benchRunFrames(5);
  const Frame live = finishedFrame();  // showing when the rendering starts
  // The stripes tell the frames apart (else the comparisons below would prove nothing).
  ASSERT_NE(plainPicture(live), plainPicture(recorded[0]));
  ASSERT_NE(plainPicture(recorded[0]), plainPicture(recorded[1]));

  gGameplayRenderActive = 1;
  actionToggleGameplayReplay();
  ASSERT_TRUE(gRendering.active);
  for (int f = 0; f < 100 && gRendering.active; ++f) {
    bool wrote = false;
    ASSERT_TRUE(benchRenderOneFrame(&wrote));
  }
  EXPECT_FALSE(gRendering.active);
  EXPECT_FALSE(gameplayIsReplaying());

  const std::vector<std::string> renderings = folderEntries(base.path + "MorvexData/Renderings");
  ASSERT_EQ(renderings.size(), 1u);
  const std::string folder = base.path + "MorvexData/Renderings/" + renderings[0] + "/";
  std::vector<std::string> files = folderEntries(folder);
  ASSERT_FALSE(files.empty());
  EXPECT_EQ(files.back(), "audio.wav");
  files.pop_back();
  // The end event falls in the last recorded frame: every frame before it became a file.
  ASSERT_GE(files.size(), recorded.size() - 1);
  ASSERT_LE(files.size(), recorded.size());
  for (size_t i = 0; i < files.size(); ++i) {
    char name[32];
    snprintf(name, sizeof(name), "%010zu.png", i + 1);
    ASSERT_EQ(files[i], name);
    if (i + 1 == recorded.size()) break;  // the last frame was cut short by the end
    std::vector<uint8_t> decoded;
    unsigned w = 0, h = 0;
    ASSERT_EQ(lodepng::decode(decoded, w, h, folder + files[i]), 0u) << files[i];
    ASSERT_EQ(w, 384u);
    ASSERT_EQ(h, 264u);
    EXPECT_TRUE(decoded == plainPicture(recorded[i])) << files[i] << " is not recorded frame " << i;
  }
  // The sound: as long as the frame files, within a frame (48000 Hz, mono).
  const std::vector<uint8_t> wav = readAll(folder + "audio.wav");
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(le16(wav, 22), 1u);
  const double seconds = le32(wav, 40) / (2.0 * 48000);
  const double frameSeconds = 312.0 * 63 / 985248;
  EXPECT_NEAR(seconds, files.size() * frameSeconds, frameSeconds);
  benchMachineDestroy();
  gGameplayRecorder = GameplayRecorder{};
  settingsResetToDefaults();
  fileSetBaseFolder("./");
}

// ALT+CTRL+R while replaying: "Gameplay replaying stopped" only once the machine from before the replay is
// back; when it does not load, the message says that instead.
TEST(GameplayRendering, StoppingAReplayShowsStoppedOnlyWhenTheMachineIsBack) {
  settingsResetToDefaults();
  gEnableOsdMessages = 1;
  uint16_t start = 0, end = 0;
  ASSERT_TRUE(benchStartOwnProgram(MORVEX_STRIPES_PRG, -1, 20, &start, &end));
  ASSERT_TRUE(startGameplayRecording(false));
  benchRunFrames(20);
  stopGameplayRecording();
  const struct {
    bool damaged;
    const char* message;
  } cases[] = {{false, "Gameplay replaying stopped"}, {true, "Cannot restore the machine from before the replay"}};
  for (const auto& c : cases) {
    actionToggleGameplayReplay();
    ASSERT_TRUE(gameplayIsReplaying());
    benchRunFrames(2);
    if (c.damaged) gGameplayRecorder.preReplaySnapshot.resize(100);
    actionToggleGameplayReplay();
    EXPECT_FALSE(gameplayIsReplaying());
    OsdMessageFrame shown;
    osdMessageTakeFrame(platformTickMs(), &shown);
    EXPECT_TRUE(shown.visible);
    EXPECT_STREQ(shown.text, c.message);
  }
}

}  // namespace
