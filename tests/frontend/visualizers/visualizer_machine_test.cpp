// The visualizers fed by a running machine (headless, the free ROMs): our own tune
// (tests/testprogs/sid/triangle_notes.s, subtune 2) holds a 440 Hz triangle on voice 1. The output scope
// shows its period in feed samples (one per SID step) and its spectrum peaks at the 440 Hz band; in the
// oscillator mode voice 1 shows the triangle and the silent voices are flat; the frame end paints the
// history's A4 row in mode 5; the music player's fade-out before the next item scales the scopes; a SID-video
// rendering starts with empty scopes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/config/settings.h"
#include "app/media/music_player.h"
#include "app/recording/rendering.h"
#include "foundation/file_buffer.h"
#include "foundation/temp_folder.h"
#include "frontend/actions/recording_actions.h"
#include "frontend/visualizers/frequency_history.h"
#include "frontend/visualizers/scope_buffer.h"
#include "frontend/visualizers/visualizers.h"
#include "machine/emulation/loop_hooks.h"
#include "media/player/hvsc_database.h"
#include "media/player/sid_tune.h"
#include "testbench/testbench.h"

namespace {

// Feed samples a second at the PAL clock (985248 / 22) over the tune's 440.03 Hz (register 7493).
constexpr double kPeriodInFeedSamples = 44784.0 / (7493 * 985248.0 / 16777216.0);

std::vector<float> lastSamples(uint32_t channel, uint32_t count) {
  const ScopeBuffer& b = gScopeChannels[channel].buffer;
  const uint32_t ring = b.columns * b.rows;
  std::vector<float> out(count);
  for (uint32_t k = 0; k < count; ++k) out[k] = b.planes[0][(b.writePosition + ring - count + k) % ring];
  return out;
}

double peakToPeak(const std::vector<float>& v) {
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  return *hi - *lo;
}

// Rising crossings of the middle of a line (with fractions).
std::vector<double> risingCrossings(const std::vector<float>& line) {
  const auto [lo, hi] = std::minmax_element(line.begin(), line.end());
  const float mid = (*lo + *hi) * 0.5f;
  std::vector<double> at;
  for (size_t i = 1; i < line.size(); ++i)
    if (line[i - 1] < mid && line[i] >= mid) at.push_back(i - 1 + (mid - line[i - 1]) / (line[i] - line[i - 1]));
  return at;
}

class VisualizerMachine : public testing::Test {
 protected:
  void SetUp() override {
    BenchMachineOptions options;
    options.romDirectory = MORVEX_SHARED_DIR "/roms";
    std::string error;
    if (!benchMachineCreate(options, &error)) GTEST_SKIP() << "SKIPPED: " << error;
    created_ = true;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(benchReadFile(MORVEX_OWN_PROGS_DIR "/sid/triangle_notes.sid", &bytes));
    bytes[17] = 2;  // start song 2: 440 Hz
    folder_.write("notes.sid", std::string(bytes.begin(), bytes.end()));
    uint16_t driver = 0;
    ASSERT_TRUE(benchSidStart(folder_.file("notes.sid"), 4000000, &driver, &error)) << error;
    EmulationRunLimits limits;
    limits.cycles = 4000000;
    limits.stopPc = driver;
    ASSERT_EQ(benchRun(limits), kEmulationStopPc);
    benchRunFrames(25);  // the note settles
  }
  void TearDown() override {
    gVisualizerFeedMode.store(0);
    gPsidMode = 0;
    gHvscDatabase = HvscDatabase();
    if (created_) benchMachineDestroy();
  }
  // The render thread's hand-over while the machine is parked, with the channels cleared, then frames.
  static void feedFrames(int32_t mode, uint64_t frames) {
    for (ScopeChannel& c : gScopeChannels) visualizerChannelReset(&c.buffer);
    visualizersTakeWhileParked(mode, 0);
    EmulationRunLimits limits;
    limits.frames = frames;
    limits.stopOnDebugCart = false;
    limits.convertFrames = true;
    benchRun(limits);
  }
  bool created_ = false;
  TempFolder folder_;
};

TEST_F(VisualizerMachine, OutputScopeAndSpectrumShowTheTone) {
  feedFrames(1, 30);
  ScopeChannel& output = gScopeChannels[kScopeChannelOutput];
  EXPECT_EQ(output.sampleRate, 44784);
  scopeExtractTriggeredFrame(&output.buffer, scopeTriggerWindow(output));
  const std::vector<float>& line = output.buffer.display[0];
  ASSERT_GT(peakToPeak(line), 0.05) << "no tone in the output scope";
  const std::vector<double> crossings = risingCrossings(line);
  ASSERT_GE(crossings.size(), 4u);
  EXPECT_NEAR((crossings.back() - crossings.front()) / (crossings.size() - 1), kPeriodInFeedSamples, 0.3);
  // The tallest band is the one nearest 440 Hz, logarithmic (20 Hz x 1136.35^(i / 511): band 224.5) and
  // linear (20 + 22707 x i / 511: band 9.45).
  const struct {
    bool logarithmic;
    double band;
  } cases[] = {{true, 224.5}, {false, 9.45}};
  for (const auto& c : cases) {
    spectrumAnalyze(&output, c.logarithmic);
    const std::vector<float>& bands = output.buffer.bands;
    const long peak = std::max_element(bands.begin(), bands.end()) - bands.begin();
    EXPECT_NEAR(static_cast<double>(peak), c.band, 1.0) << (c.logarithmic ? "logarithmic" : "linear");
  }
  // The other channels of the other modes were not fed.
  EXPECT_EQ(gScopeChannels[scopeVoiceChannel(0, 0)].buffer.writePosition, 3u * 512);
  EXPECT_EQ(gScopeChannels[kScopeChannelFilter].buffer.writePosition, 3u * 512);
}

TEST_F(VisualizerMachine, VoiceOneShowsTheTriangleAndTheOthersAreFlat) {
  feedFrames(2, 20);
  const std::vector<float> voice1 = lastSamples(scopeVoiceChannel(0, 0), 512);
  const double size = peakToPeak(voice1);
  // Full envelope at volume 15: the voice's level spans most of its range.
  EXPECT_GT(size, 0.2);
  // A triangle: straight between its turns (second differences small almost everywhere), turning twice a
  // period.
  int straight = 0;
  for (size_t i = 2; i < voice1.size(); ++i) straight += std::fabs(voice1[i] - 2 * voice1[i - 1] + voice1[i - 2]) < size * 0.02;
  EXPECT_GT(straight, 450);
  const std::vector<double> crossings = risingCrossings(voice1);
  ASSERT_GE(crossings.size(), 4u);
  EXPECT_NEAR((crossings.back() - crossings.front()) / (crossings.size() - 1), kPeriodInFeedSamples, 0.3);
  for (uint32_t channel : {scopeVoiceChannel(0, 1), scopeVoiceChannel(0, 2), scopeVoiceChannel(0, 3)})
    EXPECT_LT(peakToPeak(lastSamples(channel, 512)), 1e-4) << "channel " << channel;
  // Mode 2 feeds no output scope.
  EXPECT_EQ(gScopeChannels[kScopeChannelOutput].buffer.writePosition, 3u * 512);
}

TEST_F(VisualizerMachine, HistoryPaintsTheA4RowAtEveryFrameEnd) {
  frequencyHistoryInit(&gFrequencyHistory, kHistoryColumns, kHistoryRows, kHistoryLowNote, kHistoryHighNote);
  feedFrames(5, 10);
  EXPECT_EQ(gFrequencyHistory.columnsAdded, 20u);
  // Note 69.0 (440.03 Hz): row truncate(972 - 69.5 x 9) = 346, two rows above and below it; every column
  // of both scrolls a frame is painted.
  for (int age = 0; age < 20; ++age) {
    for (int row = 345; row <= 347; ++row) EXPECT_GT(frequencyHistoryCell(gFrequencyHistory, row, age) >> 24, 200u) << age;
    EXPECT_EQ(frequencyHistoryCell(gFrequencyHistory, 346 - 9, age), 0u) << "A#4's row, age " << age;
    EXPECT_EQ(frequencyHistoryCell(gFrequencyHistory, 346 + 9, age), 0u) << "G#4's row, age " << age;
  }
  // The render side's copy takes the new columns while parked.
  visualizersTakeWhileParked(5, 0);
  EXPECT_EQ(gFrequencyHistoryMirror.columnsTaken, 20u);
  EXPECT_EQ(gFrequencyHistoryMirror.grid[346 * kHistoryColumns + gFrequencyHistoryMirror.head] >> 24,
            frequencyHistoryCell(gFrequencyHistory, 346, 0) >> 24);
  // The scopes are not fed in mode 5.
  for (const ScopeChannel& c : gScopeChannels) EXPECT_EQ(c.buffer.writePosition, 3u * 512);
}

TEST_F(VisualizerMachine, TheFadeBeforeTheNextItemScalesTheScopes) {
  feedFrames(3, 10);
  const double outputFull = peakToPeak(lastSamples(kScopeChannelOutput, 512));
  const double voiceFull = peakToPeak(lastSamples(scopeVoiceChannel(0, 0), 512));
  ASSERT_GT(outputFull, 0.05);
  ASSERT_GT(voiceFull, 0.2);
  // Auto-play with a next item: the song (the default length, 0.5 s here) fades out over 2 s after it.
  gPsidPlayerAutoPlayNext = 1;
  gPsidPlayerDefaultSonglengthInSeconds = 0.5f;
  gPsidFadeoutInSeconds = 2.0f;
  gHvscDatabase.displayName = "next tune";
  ASSERT_EQ(gPsidMode, 1);
  const struct {
    uint64_t frames;  // run on before looking
  } steps[] = {{25}, {50}};
  for (const auto& s : steps) {
    musicPlayerParkedStep();
    feedFrames(3, s.frames);
    const double elapsed = gPlaySeconds + gPlayCycles / 985248.0;
    const double fade = 1.0 - (elapsed - 0.5) / 2.0;  // at the last sample, within a frame
    SCOPED_TRACE(testing::Message() << "elapsed " << elapsed << " s, fade " << fade);
    ASSERT_GT(fade, 0.1);
    ASSERT_LT(fade, 0.9);
    EXPECT_NEAR(peakToPeak(lastSamples(kScopeChannelOutput, 512)) / outputFull, fade, 0.03);
    EXPECT_NEAR(peakToPeak(lastSamples(scopeVoiceChannel(0, 0), 512)) / voiceFull, fade, 0.03);
  }
}

TEST_F(VisualizerMachine, ASidVideoRenderingStartsWithEmptyScopes) {
  feedFrames(3, 10);
  ScopeChannel& output = gScopeChannels[kScopeChannelOutput];
  scopeExtractTriggeredFrame(&output.buffer, scopeTriggerWindow(output));
  ASSERT_GT(peakToPeak(output.buffer.display[0]), 0.05);
  ASSERT_TRUE(gPsidTuneStarted.load());
  TempFolder base;
  fileSetBaseFolder(base.path);
  sidVideoRecordingToggle();  // menu item 23
  ASSERT_TRUE(gRendering.active);
  // The lines the render thread draws are cleared at once, the rings it does not write at the next
  // hand-over while the emulation thread is parked.
  EXPECT_EQ(peakToPeak(output.buffer.display[0]), 0.0);
  visualizersTakeWhileParked(3, 0);
  for (uint32_t channel : {kScopeChannelOutput, scopeVoiceChannel(0, 0), scopeVoiceChannel(0, 1)}) {
    const ScopeBuffer& b = gScopeChannels[channel].buffer;
    EXPECT_EQ(b.writePosition, 3u * 512) << "channel " << channel;
    EXPECT_EQ(b.frameFill, 0u) << "channel " << channel;
    EXPECT_EQ(peakToPeak(lastSamples(channel, 512 * 32)), 0.0) << "channel " << channel;
  }
  renderingFinish();
  gSidVideoActive = 0;
  fileSetBaseFolder("./");
}

}  // namespace
