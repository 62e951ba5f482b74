// The scope rings: push, wrap, reset and the running mean; the trigger; the Goertzel spectrum against
// synthetic sines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "frontend/visualizers/scope_buffer.h"

namespace {

void pushOne(ScopeBuffer* b, float v, bool removeDc = false) {
  const float values[5] = {v, 0, 0, 0, 0};
  scopePushFrame(b, values, removeDc);
}

TEST(ScopeBuffer, ResetPushAndWrap) {
  ScopeBuffer b;
  scopeBufferInit(&b, 512, 32);
  EXPECT_EQ(b.writePosition, 3u * 512);
  EXPECT_EQ(b.framePosition, 0u);
  EXPECT_EQ(b.frameFill, 0u);
  for (int i = 0; i < 511; ++i) pushOne(&b, 0.25f);
  EXPECT_EQ(b.frameFill, 511u);
  EXPECT_EQ(b.framePosition, 0u);
  pushOne(&b, 0.25f);
  EXPECT_EQ(b.frameFill, 0u);
  EXPECT_EQ(b.framePosition, 512u);
  EXPECT_EQ(b.writePosition, 4u * 512);
  // The first sample landed at the write position after the reset.
  EXPECT_EQ(b.planes[0][3 * 512], 0.25f);
  EXPECT_EQ(b.planes[0][3 * 512 - 1], 0.0f);
  // The ring wraps at 512 x 32 samples, and the frame position with it.
  for (int i = 0; i < 28 * 512; ++i) pushOne(&b, -0.5f);
  EXPECT_EQ(b.writePosition, 0u);
  EXPECT_EQ(b.framePosition, 29u * 512);
  for (int i = 0; i < 3 * 512 + 7; ++i) pushOne(&b, 0.5f);
  EXPECT_EQ(b.writePosition, 3u * 512 + 7);
  EXPECT_EQ(b.framePosition, 0u);
  EXPECT_EQ(b.frameFill, 7u);
  // Values are clamped to -1..1.
  pushOne(&b, 3.0f);
  pushOne(&b, -7.0f);
  EXPECT_EQ(b.planes[0][3 * 512 + 7], 1.0f);
  EXPECT_EQ(b.planes[0][3 * 512 + 8], -1.0f);
  // A reset clears everything and starts over.
  b.display[2][5] = 1.0f;
  visualizerChannelReset(&b);
  EXPECT_EQ(b.writePosition, 3u * 512);
  EXPECT_EQ(b.framePosition, 0u);
  EXPECT_EQ(b.frameFill, 0u);
  EXPECT_EQ(b.dcMean, 0.0f);
  EXPECT_EQ(b.display[2][5], 0.0f);
  for (int p = 0; p < 5; ++p)
    EXPECT_TRUE(std::all_of(b.planes[p].begin(), b.planes[p].end(), [](float v) { return v == 0.0f; }));
}

TEST(ScopeBuffer, RunningMeanFollowsTheDcSource) {
  ScopeBuffer b;
  scopeBufferInit(&b, 512, 32);
  // A constant 1: the mean after n samples is 1 - 0.999^n, and each stored value is 1 less the mean.
  pushOne(&b, 1.0f, true);
  EXPECT_NEAR(b.dcMean, 0.001f, 1e-7);
  EXPECT_NEAR(b.planes[0][1536], 0.999f, 1e-6);
  for (int i = 1; i < 1000; ++i) pushOne(&b, 1.0f, true);
  EXPECT_NEAR(b.dcMean, 0.632305f, 2e-5);  // 1 - 0.999^1000
  EXPECT_NEAR(b.planes[0][1536 + 999], 1.0f - 0.632305f, 2e-5);
  // Without removal the values go in as they are, the mean still follows.
  pushOne(&b, 0.5f, false);
  EXPECT_EQ(b.planes[0][1536 + 1000], 0.5f);
  // Another plane as source: plane 0 alone no longer moves it.
  b.dcSource = 2;
  const float before = b.dcMean;
  pushOne(&b, 1.0f, true);
  EXPECT_NEAR(b.dcMean, before * 0.999f, 1e-6);
  b.dcSource = 7;  // none
  pushOne(&b, 1.0f, true);
  EXPECT_NEAR(b.dcMean, before * 0.999f, 1e-6);
}

// A small ring (16 columns x 4 rows) whose most recent complete frame is samples 0..15.
struct TriggerCase {
  const char* what;
  std::vector<float> samples;  // samples 0..15 of plane 0 (the window)
  int expected;                // the trigger sample (16: none, the frame end)
};

TEST(ScopeBuffer, TriggerPicksTheSteepestRisingCrossing) {
  // Minimum 0, maximum 1 in every case: the level is 0.9.
  const TriggerCase cases[] = {
      {"steep early, gentle late", {0, 0, 0.95f, 1, 0, 0, 0, 0, 0.85f, 0.91f, 0, 0, 0, 0, 0, 0}, 2},
      {"gentle early, steep late", {0, 0.85f, 0.91f, 0, 0, 0, 0, 0, 0, 0, 0.2f, 1, 0, 0, 0, 0}, 11},
      {"equal rises: the most recent", {0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0}, 12},
      {"level reached exactly counts", {0, 0, 0, 0, 0.9f, 0, 0, 0, 0, 0.5f, 1, 1, 1, 1, 1, 1}, 4},
      {"falling crossings do not count", {1, 0.95f, 0.1f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 16},
      {"only the first sample high: frame end", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 16},
  };
  for (const TriggerCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScopeBuffer b;
    scopeBufferInit(&b, 16, 4);
    b.framePosition = 0;
    // Markers around the window show which samples a display line took.
    for (int i = 0; i < 64; ++i) b.planes[1][i] = static_cast<float>(i) / 64.0f;
    for (int i = 0; i < 16; ++i) b.planes[0][i] = c.samples[i];
    scopeExtractTriggeredFrame(&b, 16);
    // The display lines start half a frame before the trigger (wrapping).
    const int first = (c.expected - 8 + 64) % 64;
    EXPECT_EQ(b.display[1][0], static_cast<float>(first) / 64.0f);
    EXPECT_EQ(b.display[1][8], static_cast<float>(c.expected % 64) / 64.0f);
    EXPECT_FLOAT_EQ(b.centre, 0.5f);
  }
}

// A sine of the given period in samples, pushed frame by frame.
struct SinePusher {
  double period, amplitude, phase = 0.0;
  void push(ScopeBuffer* b, int count) {
    for (int i = 0; i < count; ++i) {
      pushOne(b, static_cast<float>(amplitude * std::sin(2.0 * M_PI * phase / period)));
      phase += 1.0;
    }
  }
};

TEST(ScopeBuffer, TriggerHoldsASineAtOnePhase) {
  ScopeChannel channel;
  channel.sampleRate = 44784;
  scopeBufferInit(&channel.buffer, 512, 32);
  // 100.3 samples: the period divides no frame, so the sine's phase at a frame's start wanders.
  SinePusher sine{100.3, 0.8};
  sine.push(&channel.buffer, 512 * 8);
  std::vector<float> previous;
  for (int frame = 0; frame < 20; ++frame) {
    sine.push(&channel.buffer, 512);
    scopeExtractTriggeredFrame(&channel.buffer, scopeTriggerWindow(channel));
    const std::vector<float>& line = channel.buffer.display[0];
    // The trigger sits in the middle: the crossing of 0.64 (90 % from -0.8 to 0.8), rising.
    EXPECT_LT(line[255], 0.64f);
    EXPECT_GE(line[256], 0.64f);
    if (!previous.empty()) {
      float worst = 0.0f;
      for (int i = 0; i < 512; ++i) worst = std::max(worst, std::fabs(line[i] - previous[i]));
      // At most one sample of phase apart: 2 pi / 100.3 x 0.8.
      EXPECT_LT(worst, 0.051f) << "frame " << frame;
    }
    previous = line;
  }
}

TEST(ScopeBuffer, TriggerWindow) {
  ScopeChannel channel;
  scopeBufferInit(&channel.buffer, 512, 32);
  channel.sampleRate = 44784;
  EXPECT_EQ(scopeTriggerWindow(channel), 2239u);  // 44784 / 20
  channel.bottomHz = 1000.0;
  EXPECT_EQ(scopeTriggerWindow(channel), 512u);   // at least a frame
  channel.bottomHz = 1.0;
  EXPECT_EQ(scopeTriggerWindow(channel), 16384u);  // at most the ring
}

int largestBand(const std::vector<float>& bands) {
  return static_cast<int>(std::max_element(bands.begin(), bands.end()) - bands.begin());
}

TEST(Spectrum, A440SinePeaksAtTheBandNearest440) {
  // Band i of 512 lies at 20 x (22727 / 20)^(i / 511) Hz (logarithmic) or 20 + 22707 x i / 511 Hz
  // (linear): 440 Hz falls between bands 224 and 225 (log) and nearest band 9 (linear).
  const struct {
    bool logarithmic;
    int32_t sampleRate;
    int low, high;
  } cases[] = {{true, 44784, 223, 226}, {false, 44784, 8, 10}, {true, 45454, 223, 226}, {false, 45454, 8, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.logarithmic ? "log " : "linear ") << c.sampleRate);
    ScopeChannel channel;
    channel.sampleRate = c.sampleRate;
    scopeBufferInit(&channel.buffer, 512, 32);
    SinePusher sine{c.sampleRate / 440.0, 0.5};
    sine.push(&channel.buffer, 512 * 10);
    spectrumAnalyze(&channel, c.logarithmic);
    const int peak = largestBand(channel.buffer.bands);
    EXPECT_GE(peak, c.low);
    EXPECT_LE(peak, c.high);
    EXPECT_GT(channel.buffer.bands[peak], 0.5f);
  }
}

TEST(Spectrum, BandsAtHalfTheSampleRateAndAboveStayZero) {
  // Linear bands: band 504 lies at 22415.9 Hz, above half of 44784; band 503 at 22371.5 Hz below it. At
  // 45454 samples per second only the top band (22727 Hz) is at half the rate.
  const struct {
    int32_t sampleRate;
    int firstZero;
  } cases[] = {{44784, 504}, {45454, 511}};
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-0.9f, 0.9f);
  for (const auto& c : cases) {
    ScopeChannel channel;
    channel.sampleRate = c.sampleRate;
    scopeBufferInit(&channel.buffer, 512, 32);
    for (int i = 0; i < 512 * 8; ++i) pushOne(&channel.buffer, noise(random));
    spectrumAnalyze(&channel, false);
    for (int i = c.firstZero; i < 512; ++i) EXPECT_EQ(channel.buffer.bands[i], 0.0f) << i;
    EXPECT_GT(channel.buffer.bands[c.firstZero - 1], 0.0f);
  }
}

TEST(Spectrum, NoBandIsEverNaN) {
  // A constant input with its mean being taken off: the frame is a tiny slow drift, where the lowest
  // bands' power comes out a little below zero by rounding.
  const float levels[] = {0.0f, 0.3f, -1.0f, 1.0f};
  for (float level : levels) {
    ScopeChannel channel;
    channel.sampleRate = 44784;
    scopeBufferInit(&channel.buffer, 512, 32);
    for (int i = 0; i < 512 * 40; ++i) pushOne(&channel.buffer, level, true);
    for (bool logarithmic : {true, false}) {
      spectrumAnalyze(&channel, logarithmic);
      for (float band : channel.buffer.bands) {
        EXPECT_FALSE(std::isnan(band)) << level;
        EXPECT_GE(band, 0.0f);
      }
    }
  }
}

}  // namespace
