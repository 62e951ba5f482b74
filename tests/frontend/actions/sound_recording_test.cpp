// The sound recording of a running machine end to end (headless: the loop runs on this thread): a ca65
// program plays a 1000 Hz square wave, ALT+CTRL+SHIFT+S records it into "Recordings" under the medium's
// name, the SID model and the stereo word; a first stop fades the sound out over PSID_FADEOUT_IN_SECONDS,
// a second one closes the file at once. The file is read back by this test's own reader.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "app/config/settings.h"
#include "app/recording/recording.h"
#include "foundation/console_lines.h"
#include "foundation/file_buffer.h"
#include "foundation/temp_folder.h"
#include "frontend/actions/recording_actions.h"
#include "media/autostart/prg_autostart.h"
#include "sid/sid_chip.h"
#include "app/recording/file_bytes.h"
#include "frontend/actions/recording_test_support.h"
#include "testbench/testbench.h"

namespace {

// The mono samples of a 16-bit PCM file at 44100 Hz (the header checked on the way).
std::vector<int16_t> monoSamples(const std::string& path) {
  const std::vector<uint8_t> b = readAll(path);
  std::vector<int16_t> s;
  if (b.size() < 44 || le16(b, 22) != 1 || le32(b, 24) != 44100 || le16(b, 34) != 16) return s;
  EXPECT_EQ(le32(b, 40), b.size() - 44);
  EXPECT_EQ(le32(b, 4), b.size() - 8);
  for (size_t i = 44; i + 1 < b.size(); i += 2) s.push_back(static_cast<int16_t>(le16(b, i)));
  return s;
}

// Sign changes of the samples in [from, to), read as crossings of the mean.
uint32_t zeroCrossings(const std::vector<int16_t>& s, size_t from, size_t to) {
  double mean = 0;
  for (size_t i = from; i < to; ++i) mean += s[i];
  mean /= static_cast<double>(to - from);
  uint32_t n = 0;
  for (size_t i = from + 1; i < to; ++i) n += ((s[i - 1] - mean) < 0) != ((s[i] - mean) < 0);
  return n;
}

int32_t peak(const std::vector<int16_t>& s, size_t from, size_t to) {
  int32_t p = 0;
  for (size_t i = from; i < to && i < s.size(); ++i) p = std::max(p, std::abs(static_cast<int32_t>(s[i])));
  return p;
}

struct SoundRecording : ::testing::Test {
  TempFolder base;
  void SetUp() override {
    fileSetBaseFolder(base.path);
    settingsResetToDefaults();
    uint16_t start = 0, end = 0;
    ASSERT_TRUE(benchStartOwnProgram(MORVEX_SQUARE_PRG, 4, 50, &start, &end));  // on an 8580R5
    ASSERT_GE(benchPc(), start);  // the program waits in its loop
    ASSERT_LT(benchPc(), end);
    gOutputNamePrefix.clear();  // no medium: the file is named "Morvex"
  }
  void TearDown() override {
    if (soundRecordingState() != 0) recordingClose();
    gSoundRecordingOpen.store(0);
    benchMachineDestroy();
    settingsResetToDefaults();
    fileSetBaseFolder("./");
  }
  std::string recordingPath() {
    const std::vector<std::string> names = folderEntries(base.path + "MorvexData/Recordings");
    EXPECT_EQ(names.size(), 1u);
    if (names.size() != 1) return "";
    EXPECT_TRUE(std::regex_match(names[0], std::regex(
                    R"(Morvex_TulvanR5_\(mono\)_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d_\d{3}\.wav)")))
        << names[0];
    return base.path + "MorvexData/Recordings/" + names[0];
  }
};

constexpr double kFramesPerSecond = 985248.0 / (312 * 63);

TEST_F(SoundRecording, ASquareWaveFadesOutAndASecondStopCloses) {
  struct Case {
    float fade;            // PSID_FADEOUT_IN_SECONDS
    double beforeStop;     // seconds recorded before the first stop
    double afterStop;      // seconds run after it (then the second stop, unless it has ended by itself)
  };
  const Case c{1.0f, 2.0, 0.5};
  gPsidFadeoutInSeconds = c.fade;
  soundRecordingToggle();
  ASSERT_EQ(soundRecordingState(), 1);
  benchRunFrames(static_cast<uint64_t>(c.beforeStop * kFramesPerSecond));
  soundRecordingToggle();
  EXPECT_EQ(soundRecordingState(), 2);  // fading out
  benchRunFrames(static_cast<uint64_t>(c.afterStop * kFramesPerSecond));
  EXPECT_EQ(soundRecordingState(), 2);
  soundRecordingToggle();
  EXPECT_EQ(soundRecordingState(), 0);
  const std::vector<int16_t> s = monoSamples(recordingPath());
  const size_t stop = static_cast<size_t>(c.beforeStop * 44100);
  ASSERT_GT(s.size(), stop + 44100 / 4);
  // The tone: 1000 Hz, two crossings a period (over the second half second to the stop).
  const uint32_t crossings = zeroCrossings(s, stop - 44100 / 2 - 2000, stop - 2000);
  EXPECT_NEAR(crossings, 1000.0, 10.0);
  const int32_t full = peak(s, stop - 4410, stop - 2000);
  EXPECT_GT(full, 2000);
  // The fade: a quarter second in, three quarters of the level; half a second in, half of it.
  EXPECT_NEAR(peak(s, stop + 11025 - 441, stop + 11025), 0.75 * full, 0.06 * full);
  EXPECT_NEAR(peak(s, s.size() - 441, s.size()), 0.5 * full, 0.06 * full);
  EXPECT_NEAR(static_cast<double>(s.size()), (c.beforeStop + c.afterStop) * 44100, 44100 / 50.0);
}

TEST_F(SoundRecording, AFadeRunsOutToSilenceAndEndsTheFile) {
  gPsidFadeoutInSeconds = 0.5f;
  soundRecordingToggle();
  benchRunFrames(static_cast<uint64_t>(1.0 * kFramesPerSecond));
  soundRecordingToggle();
  benchRunFrames(static_cast<uint64_t>(1.0 * kFramesPerSecond));
  EXPECT_EQ(soundRecordingState(), 0);  // ended by itself
  const std::vector<int16_t> s = monoSamples(recordingPath());
  ASSERT_GT(s.size(), 44100u);
  EXPECT_NEAR(static_cast<double>(s.size()), 1.5 * 44100, 44100 / 50.0);
  EXPECT_LT(peak(s, s.size() - 100, s.size()), 100);
}

TEST_F(SoundRecording, WithoutAFadeTimeTheFirstStopCloses) {
  gPsidFadeoutInSeconds = 0.0f;
  soundRecordingToggle();
  benchRunFrames(25);
  soundRecordingToggle();
  EXPECT_EQ(soundRecordingState(), 0);
  const std::vector<int16_t> s = monoSamples(recordingPath());
  EXPECT_NEAR(static_cast<double>(s.size()), 25 / kFramesPerSecond * 44100, 44100 / 50.0);
  EXPECT_GT(peak(s, s.size() - 441, s.size()), 2000);  // not faded
}

// The console's text.
std::string consoleText() {
  std::string text;
  for (int n = 0; n < logBufferCountLines(&gConsoleLines); ++n) text += logBufferGetLine(&gConsoleLines, n) + "\n";
  return text;
}

TEST_F(SoundRecording, OnlyARealLimitIsReportedAsOne) {
  // A recording that ends by itself: the fade-out a stop started is the stop; a length set for the
  // recordings is a limit.
  struct Case {
    const char* name;
    float limitSeconds;  // SOUND_RECORDING_LIMIT_IN_SECONDS
    bool stop;           // a stop after half a second (with a fade of half a second)
    const char* said;
    const char* notSaid;
  };
  const Case cases[] = {
      {"stopped", 0.0f, true, "Sound recording stopped (0.", "limit reached"},
      {"length", 0.5f, false, "Sound recording file size limit reached (0.", "Sound recording stopped ("},
  };
  for (const Case& c : cases) {
    gPsidFadeoutInSeconds = c.stop ? 0.5f : 0.0f;
    gSoundRecordingLimitInSeconds = c.limitSeconds;
    soundRecordingToggle();
    ASSERT_EQ(soundRecordingState(), 1) << c.name;
    consoleClear(&gConsoleLines);
    benchRunFrames(static_cast<uint64_t>(0.6 * kFramesPerSecond));
    if (c.stop) soundRecordingToggle();
    benchRunFrames(static_cast<uint64_t>(1.0 * kFramesPerSecond));
    renderingFollowUp();
    EXPECT_EQ(soundRecordingState(), 0) << c.name << ": ended by itself";
    const std::string text = consoleText();
    EXPECT_NE(text.find(c.said), std::string::npos) << c.name << ":\n" << text;
    EXPECT_EQ(text.find(c.notSaid), std::string::npos) << c.name << ":\n" << text;
  }
  gSoundRecordingLimitInSeconds = 0.0f;
}

TEST_F(SoundRecording, SecondSidOrSurroundRecordsStereo) {
  gSid2Enabled = 1;
  soundRecordingToggle();
  benchRunFrames(10);
  gPsidFadeoutInSeconds = 0.0f;
  soundRecordingToggle();
  gSid2Enabled = 0;
  const std::vector<std::string> names = folderEntries(base.path + "MorvexData/Recordings");
  ASSERT_EQ(names.size(), 1u);
  const std::vector<uint8_t> b = readAll(base.path + "MorvexData/Recordings/" + names[0]);
  ASSERT_GE(b.size(), 44u);
  EXPECT_EQ(le16(b, 22), 2u);
  EXPECT_NE(names[0].find("_(mono)_"), std::string::npos);  // surround is off
}

}  // namespace
