// The video-file path of renderings. The program never has a video encoder (its flag is cleared at
// start-up), so these tests set the flag themselves to drive renderings in the video-file format: the
// encoder's sample blocks and console lines, the format and the menu cycle that depend on the flag, the
// frame size it is started with, a gameplay rendering and a SID video whose sound goes to the encoder
// instead of audio.wav and frame files, with the elapsed-time status line and the SID video's messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/config/settings.h"
#include "app/media/sid_start.h"
#include "app/recording/recording.h"
#include "app/recording/rendering.h"
#include "app/recording/video_encoder.h"
#include "app/snapshot/gameplay.h"
#include "foundation/console_lines.h"
#include "foundation/file_buffer.h"
#include "foundation/temp_folder.h"
#include "frontend/actions/recording_actions.h"
#include "frontend/actions/screenshot_actions.h"
#include "frontend/actions/snapshot_actions.h"
#include "frontend/ui/hotkeys.h"
#include "frontend/ui/menu.h"
#include "frontend/ui/osd_message.h"
#include "machine/input/input_events.h"
#include "machine/vic/frame_end.h"
#include "machine/vic/vic_ii.h"
#include "media/player/sid_tune.h"
#include "platform/platform_time.h"
#include "frontend/actions/recording_test_support.h"
#include "testbench/testbench.h"

namespace {

std::string consoleText() {
  std::string text;
  for (int i = 0; i < logBufferCountLines(&gConsoleLines); ++i) text += logBufferGetLine(&gConsoleLines, i) + "\n";
  return text;
}

std::string shownMessage() {
  OsdMessageFrame frame;
  osdMessageTakeFrame(platformTickMs(), &frame);
  return frame.visible ? frame.text : "";
}

TEST(VideoEncoder, SampleBlocksAndConsoleLines) {
  consoleClear(&gConsoleLines);
  VideoEncoder e;
  startVideoEncoding(&e, 384, 264, 985248, 19656, 48000, 2, "x.avi", 4);
  EXPECT_EQ(consoleText(),
            "Start video encoding...\nVideo encoding just began (384x264, 985248/19656 fps, 48000 Hz, frame size: 4).\n");
  EXPECT_EQ(e.running.load(), 1);
  ASSERT_EQ(e.samples.size(), 2u);
  struct Step {
    int32_t channel;
    bool block;  // the result: a whole block consumed
  };
  // Channels outside 0..1 are refused; a block is whole when the last channel holds 4 samples.
  const Step steps[] = {{-1, false}, {2, false}, {0, false}, {1, false}, {0, false}, {1, false}, {0, false},
                        {1, false},  {0, false}, {1, true},  {0, false}, {1, false}};
  for (const Step& s : steps) EXPECT_EQ(videoEncoderPushSample(&e, s.channel, 100), s.block) << s.channel;
  EXPECT_EQ(e.samples[0].size(), 1u);  // the block was emptied; one pair since
  EXPECT_EQ(e.samples[1].size(), 1u);

  // The last channel full while the first list is empty: no block. Not running: no block either.
  VideoEncoder f;
  startVideoEncoding(&f, 1, 1, 1, 1, 8000, 2, "y.avi", 2);
  EXPECT_FALSE(videoEncoderPushSample(&f, 1, 1));
  EXPECT_FALSE(videoEncoderPushSample(&f, 1, 1));
  EXPECT_EQ(f.samples[1].size(), 2u);
  f.running.store(0);
  EXPECT_FALSE(videoEncoderPushSample(&f, 0, 1));
  EXPECT_FALSE(videoEncoderPushSample(&f, 1, 1));
  EXPECT_EQ(f.samples[0].size(), 1u);  // kept: nothing consumed them

  // Starting again ends the running encoding first.
  consoleClear(&gConsoleLines);
  startVideoEncoding(&e, 416, 288, 1022727, 17095, 44100, 1, "z.avi", 1024);
  EXPECT_EQ(consoleText(), "Start video encoding...\nVideo encoding completed.\n"
                           "Video encoding just began (416x288, 1022727/17095 fps, 44100 Hz, frame size: 1024).\n");
  EXPECT_EQ(e.samples.size(), 1u);
  EXPECT_TRUE(e.samples[0].empty());
  EXPECT_EQ(e.name, "z.avi");

  // Ended: the sizes cleared, the block size 1024 again, no channel takes a sample; said once.
  e.frameSize = 7;
  consoleClear(&gConsoleLines);
  endVideoEncoding(&e);
  endVideoEncoding(&e);
  EXPECT_EQ(consoleText(), "Video encoding completed.\n");
  EXPECT_EQ(e.running.load(), 0);
  EXPECT_EQ(e.frameSize, 1024u);
  EXPECT_EQ(e.width, 0u);
  EXPECT_EQ(e.height, 0u);
  EXPECT_EQ(e.audioRate, 0u);
  EXPECT_EQ(e.channels, 0);
  EXPECT_TRUE(e.samples.empty());
  EXPECT_TRUE(e.name.empty());
  EXPECT_FALSE(videoEncoderPushSample(&e, 0, 1));
  endVideoEncoding(&f);
}

TEST(VideoEncoder, TheVideoFileFormatNeedsTheEncoder) {
  struct Case {
    int32_t configured;
    bool available;
    int32_t used;
  };
  const Case cases[] = {{3, false, 1}, {3, true, 3}, {0, false, 0}, {2, false, 2},
                        {2, true, 2},  {4, true, 1}, {-1, false, 1}};
  for (const Case& c : cases) {
    gVideoEncoderAvailable = c.available;
    EXPECT_EQ(renderingAvailableFormat(c.configured), c.used) << c.configured << " " << c.available;
  }
  // The format item of the menu steps through 3 only with the encoder.
  struct Cycle {
    bool available;
    std::vector<int32_t> values;  // after each press, from 0
  };
  const Cycle cycles[] = {{false, {1, 2, 0, 1}}, {true, {1, 2, 3, 0}}};
  for (const Cycle& c : cycles) {
    settingsResetToDefaults();
    gVideoEncoderAvailable = c.available;
    gVideoRenderingFileFormat = 0;
    for (int32_t expected : c.values) {
      menuHandleAction(27);
      EXPECT_EQ(gVideoRenderingFileFormat, expected) << c.available;
    }
  }
  gVideoEncoderAvailable = false;
  settingsResetToDefaults();
}

TEST(VideoEncoder, TheFrameSizeItIsStartedWith) {
  struct Case {
    uint8_t standard;
    int32_t fullFeatured, fullSize, height;
    uint32_t width, frameHeight;
  };
  const Case cases[] = {
      {0, 0, 0, 1080, 384, 264},   // the plain PAL picture
      {0, 0, 1, 1080, 416, 288},   // the whole PAL frame
      {1, 0, 0, 1080, 384, 220},   // the plain NTSC picture
      {0, 1, 0, 1080, 1440, 1080}, // the full-featured target: 4:3 of VIDEO_RENDERING_HEIGHT
      {0, 1, 0, 1081, 1440, 1080}, // rounded down to an even height
      {1, 1, 1, 288, 384, 288},
  };
  const uint8_t standard = gVideoStandard;
  for (const Case& c : cases) {
    gVideoStandard = c.standard;
    gVideoRenderingFullFeatured = c.fullFeatured;
    gFullVideoSize = static_cast<uint8_t>(c.fullSize);
    gVideoRenderingHeight = c.height;
    const RenderingFrameSize size = renderingFrameSize();
    EXPECT_EQ(size.width, c.width) << int(c.standard) << " " << c.fullFeatured << " " << c.fullSize << " " << c.height;
    EXPECT_EQ(size.height, c.frameHeight);
  }
  gVideoStandard = standard;
  settingsResetToDefaults();
}

// The render side of one frame; true when a frame file was written.
bool renderOneFrame() {
  bool wrote = false;
  EXPECT_TRUE(benchRenderOneFrame(&wrote));
  return wrote;
}

struct EncoderMachine : ::testing::Test {
  TempFolder base;
  void SetUp() override {
    fileSetBaseFolder(base.path);
    settingsResetToDefaults();
    gVideoEncoderAvailable = true;
    gVideoRenderingFileFormat = 3;
    gVideoRenderingFullFeatured = 0;
    gVideoRenderingAudioSamplerate = 48000;
    BenchMachineOptions options;
    options.romDirectory = MORVEX_SHARED_DIR "/roms";
    std::string error;
    ASSERT_TRUE(benchMachineCreate(options, &error)) << error;
    ASSERT_TRUE(benchWaitForReady(10000000));
    consoleClear(&gConsoleLines);
  }
  void TearDown() override {
    if (gRendering.active) renderingFinish();
    gGameplayRenderActive = 0;
    gSidVideoActive = 0;
    benchMachineDestroy();
    gGameplayRecorder = GameplayRecorder{};
    gVideoEncoderAvailable = false;
    settingsResetToDefaults();
    fileSetBaseFolder("./");
  }
  // Nothing written into "Renderings": no frame folder, no audio.wav, no video file.
  void expectNoRenderingFiles() {
    EXPECT_TRUE(folderEntries(base.path + "MorvexData/Renderings").empty());
  }
};

TEST_F(EncoderMachine, AGameplayRenderingFeedsTheEncoderInsteadOfFiles) {
  ASSERT_TRUE(startGameplayRecording(false));
  for (int f = 0; f < 30; ++f) {
    if (f == 2) benchPushInputEvent(InputEvent{kInputEventJoystick2, 0x10, kInputFlagPressed});
    benchRunFrames(1);
  }
  stopGameplayRecording();
  gGameplayRenderActive = 1;
  actionToggleGameplayReplay();
  ASSERT_TRUE(gRendering.active);
  EXPECT_EQ(gRendering.format, kRenderingVideoFile);
  ASSERT_EQ(gVideoEncoder.running.load(), 1);
  EXPECT_EQ(gVideoEncoder.width, 384u);
  EXPECT_EQ(gVideoEncoder.height, 264u);
  EXPECT_EQ(gVideoEncoder.rateNumerator, 985248u);  // PAL: the clock over 312 lines of 63 cycles
  EXPECT_EQ(gVideoEncoder.rateDenominator, 19656u);
  EXPECT_EQ(gVideoEncoder.audioRate, 48000u);
  EXPECT_EQ(gVideoEncoder.channels, 1);
  EXPECT_EQ(gVideoEncoder.frameSize, 1024u);
  EXPECT_EQ(gVideoEncoder.name, base.path + "MorvexData/Renderings/" + gRendering.name + ".avi");
  EXPECT_NE(consoleText().find("Video encoding just began (384x264, 985248/19656 fps, 48000 Hz, frame size: 1024).\n"),
            std::string::npos)
      << consoleText();
  EXPECT_EQ(renderingEncoderStatusLine(), "Elapsed time: 0.0 sec");

  // Every frame counts without a file; the sound goes to the encoder block by block.
  uint32_t slots = 0;
  int frames = 0;
  for (; frames < 100 && gRendering.active; ++frames) {
    slots += renderOneFrame();
    if (frames == 20) {
      ASSERT_EQ(gVideoEncoder.running.load(), 1);
      EXPECT_EQ(gRendering.frameCounter, 21u);
      EXPECT_LT(gVideoEncoder.samples[0].size(), 1024u);  // blocks are consumed, never piled up
      // 20 frames of 48000 Hz on the PAL clock: 0.4 s.
      EXPECT_EQ(renderingEncoderStatusLine(), "Elapsed time: 0.4 sec");
    }
  }
  EXPECT_EQ(slots, 0u);
  EXPECT_FALSE(gRendering.active);
  EXPECT_FALSE(gameplayIsReplaying());
  EXPECT_EQ(gVideoEncoder.running.load(), 0);
  EXPECT_EQ(renderingEncoderStatusLine(), "");
  EXPECT_NE(consoleText().find("Video encoding completed.\n"), std::string::npos);
  // The replay of 30 frames: about 30 frames of sound went to the encoder.
  EXPECT_NEAR(static_cast<double>(gRecordingFramesProduced.load()), 30 * 19656 * 48000.0 / 985248, 48000 / 50.0);
  expectNoRenderingFiles();
}

TEST_F(EncoderMachine, ASidVideoFadesAndStopsWithItsOwnMessages) {
  const std::string tune = MORVEX_SHARED_DIR "/media/psid/C64Music/TESTS/Synthetic/psid-v2-3songs-raster.sid";
  std::vector<uint8_t> bytes;
  if (!benchReadFile(tune, &bytes)) GTEST_SKIP() << "SKIPPED: " << tune << " missing";
  gPsidPlayerDefaultSonglengthInSeconds = 1.0f;  // no song database: the default length
  gPsidFadeoutInSeconds = 1.0f;
  benchMachineDestroy();  // made again for the tune
  ASSERT_TRUE(benchStartTune(tune));

  struct Case {
    int stopsAfter;            // frames before the first stop (0: none, it ends by itself)
    int secondStopAfter;       // frames after it before the second stop
    const char* fadeMessage;   // shown at the first stop
    const char* statusInFade;  // the status line's start during the fade
  };
  const Case cases[] = {
      {10, 10, "Fading out SID video recording...", "Elapsed time: 0.4 sec (fading out 0.8 sec)"},
      {0, 0, nullptr, "Elapsed time: 1.2 sec (fading out 0.8 sec)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stopsAfter);
    for (int f = 0; f < 400 && !gPsidTuneStarted.load(); ++f) benchRunFrames(1);  // restarted by the last one
    sidVideoRecordingToggle();
    ASSERT_EQ(sidVideoRecordingState(), 1);
    ASSERT_EQ(gVideoEncoder.running.load(), 1);
    EXPECT_EQ(gVideoEncoder.width, 384u);
    EXPECT_EQ(gVideoEncoder.height, 264u);
    int frames = 0;
    if (c.stopsAfter > 0) {
      for (; frames < c.stopsAfter; ++frames) EXPECT_FALSE(renderOneFrame());
      sidVideoRecordingToggle();
      EXPECT_EQ(sidVideoRecordingState(), 2);
      EXPECT_EQ(shownMessage(), c.fadeMessage);
      for (int f = 0; f < c.secondStopAfter; ++f) EXPECT_FALSE(renderOneFrame());
      EXPECT_EQ(renderingEncoderStatusLine(), c.statusInFade);
      // Under the banner.
      const StatusBanners b = hotkeysStatusBanners(50.0, 50.0, false);
      EXPECT_STREQ(b.topLeft.text, "Rendering SID video...");
      EXPECT_STREQ(b.topLeft.detail, c.statusInFade);
      sidVideoRecordingToggle();
    } else {
      // 1 s of song and 1 s of fade, then it ends by itself.
      for (; frames < 200 && gRendering.active; ++frames) {
        EXPECT_FALSE(renderOneFrame());
        if (frames == 60) {
          EXPECT_EQ(renderingEncoderStatusLine(), c.statusInFade);
        }
      }
      EXPECT_NEAR(frames, 2.0 * 985248 / 19656, 3.0);
      renderingFollowUp();
    }
    EXPECT_EQ(sidVideoRecordingState(), 0);
    EXPECT_FALSE(gRendering.active);
    EXPECT_EQ(gVideoEncoder.running.load(), 0);
    EXPECT_EQ(shownMessage(), "SID video recording stopped");
    EXPECT_EQ(consoleText().find("Sound recording stopped"), std::string::npos);
  }
  expectNoRenderingFiles();
}

}  // namespace
