// The feed from the SID engine: what each channel receives at every output step, against the reference
// model of the chips (tests/sid/sid_reference.h), with the filter's vector lanes on and off and with one
// to three chips; tones seen in the scopes; the input channel from the audio input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "app/audio/audio_output.h"
#include "frontend/visualizers/scope_buffer.h"
#include "frontend/visualizers/visualizers.h"
#include "machine/emulation/loop_hooks.h"
#include "sid/sid_chip.h"
#include "sid/sid_filter_step.h"
#include "sid/sid_settings.h"
#include "sid/sid_harness.h"
#include "sid/sid_reference.h"

namespace {

// Runs the engine as the emulation loop does: every 22nd cycle catch-up, the output step and the feed.
void runSteps(uint32_t steps) {
  for (uint32_t i = 0; i < steps * 22; ++i) {
    SidRun run;
    harnessRun(1, &run);
    if (!run.left.empty()) feedVisualizerScopes();
  }
}

void resetChannels() {
  for (ScopeChannel& c : gScopeChannels) visualizerChannelReset(&c.buffer);
}

// The samples of a channel's plane from the oldest to the newest pushed (the last `count`).
std::vector<float> lastSamples(uint32_t channel, uint32_t plane, uint32_t count) {
  const ScopeBuffer& b = gScopeChannels[channel].buffer;
  const uint32_t ring = b.columns * b.rows;
  std::vector<float> out(count);
  for (uint32_t k = 0; k < count; ++k) out[k] = b.planes[plane][(b.writePosition + ring - count + k) % ring];
  return out;
}

struct FeedGuard {
  FeedGuard(uint8_t mode) {
    gVisualizerFeedMode.store(mode);
    gVisualizerOutputScale.store(1.0);
    resetChannels();
  }
  ~FeedGuard() {
    gVisualizerFeedMode.store(0);
    gVisualizerOutputScale.store(1.0);
    gIsolateSidMasterVolumeDigi = 0;
    sidFilterUseLanes(true);
    harnessPowerOn(4);
  }
};

// ---- Against the reference model ----

// The values the feed must give each channel at a step, from the reference model's chips (the feed's
// definition: the output's mean x fade / 32767, the filter's planes / 32767 (the bands' quarters >> 2, at
// rest with the filter off), a voice's level / 255 (the filter output when routed alone) x volume / 15,
// the digi's term).
struct Oracle {
  ScopeBuffer channels[kScopeChannelCount];
  Oracle() {
    for (ScopeBuffer& b : channels) scopeBufferInit(&b, kScopeColumns, kScopeRows);
  }
  void push(uint32_t channel, const double values[5]) {
    float v[5];
    for (int i = 0; i < 5; ++i) v[i] = static_cast<float>(values[i]);
    scopePushFrame(&channels[channel], v, true);
  }
  void step(const RefMachine& m, int mode) {
    const double V = 1.0 / 32767.0;
    if (mode == 1 || mode == 3 || mode == 4) {
      const double out[5] = {std::floor((m.stereo[0] + m.stereo[1]) / 2.0) * V, 0, 0, 0, 0};
      push(kScopeChannelOutput, out);
    }
    if (mode == 4) {
      const RefChip& c = m.chips[0];
      const bool on = (c.board[0] & 0x80) != 0;
      const auto quarter = [](int32_t v) { return std::floor(v / 4.0); };
      const double filter[5] = {c.filterOutput * V, c.filterInput * V, on ? quarter(c.bandLp) * V : 0.0,
                                on ? quarter(c.bandBp) * V : 0.0, on ? quarter(c.bandHp) * V : 0.0};
      push(kScopeChannelFilter, filter);
    }
    if (mode == 2 || mode == 3) {
      for (int chip = 0; chip < m.present; ++chip) {
        const RefChip& c = m.chips[chip];
        const bool isolated = (c.modelFlags & 0x08) != 0;
        const int g = isolated ? 10 : (c.registers[24] & 15);
        const int routing = c.registers[23] & 15;
        for (int v = 0; v < 3; ++v) {
          const int level = routing == (1 << v) ? c.filterOutput : c.voiceLevel[v] / 255;
          const double value[5] = {std::trunc(static_cast<double>(level) * g / 15.0) * V, 0, 0, 0, 0};
          push(scopeVoiceChannel(chip, v), value);
        }
        const double digi[5] = {isolated ? c.digiLevel * V : 0.0, 0, 0, 0, 0};
        push(scopeVoiceChannel(chip, 3), digi);
      }
    }
  }
};

struct FeedWorkload {
  uint32_t seed;
  int model;
  int chips;
  int mode;
  bool lanes;
  bool isolatedDigi;
};

// Music-like register traffic: notes with envelopes, waveforms, filter routing, modes and volumes.
void randomAction(std::mt19937& random, int chips, RefMachine& ref) {
  const int chip = static_cast<int>(random() % chips);
  const uint32_t base = 7 * (random() % 3);
  auto write = [&](uint32_t reg, uint8_t value) {
    harnessWrite(chip, reg, value);
    refWrite(ref, chip, reg, value);
  };
  const uint32_t action = random() % 100;
  if (action < 25) {
    static const uint8_t kControls[] = {0x11, 0x21, 0x41, 0x81, 0x10, 0x20, 0x40, 0x51, 0x15, 0x23, 0x00};
    write(base + 4, kControls[random() % sizeof(kControls)]);
  } else if (action < 45) {
    write(base + random() % 2, static_cast<uint8_t>(random()));
  } else if (action < 55) {
    write(base + 2 + random() % 2, static_cast<uint8_t>(random()));
  } else if (action < 70) {
    write(base + 5 + random() % 2, static_cast<uint8_t>(random() & 0xF7));
  } else if (action < 85) {
    const uint32_t reg = 21 + random() % 3;
    uint8_t value = static_cast<uint8_t>(random());
    // Routing: a voice alone now and then (the scope shows the filter's output then).
    if (reg == 23 && random() % 2) value = static_cast<uint8_t>((value & 0xF0) | (1u << (random() % 3)));
    write(reg, value);
  } else {
    write(24, static_cast<uint8_t>(((random() % 8) << 4) | (random() % 2 ? 15 : 1 + random() % 15)));
  }
}

void runAgainstReference(const FeedWorkload& w) {
  SCOPED_TRACE(testing::Message() << "seed " << w.seed << " model " << w.model << " chips " << w.chips << " mode "
                                  << w.mode << (w.lanes ? " lanes" : " no lanes"));
  harnessPowerOn(w.model);
  FeedGuard guard(static_cast<uint8_t>(w.mode));
  // A build or processor without filter lanes plays a lanes workload chip by chip: the only step it has.
  const bool lanes = w.lanes && sidFilterUseLanes(true);
  if (!lanes) sidFilterUseLanes(false);
  gSid2Enabled = w.chips >= 2;
  gSid3Enabled = w.chips >= 3;
  gIsolateSidMasterVolumeDigi = w.isolatedDigi;
  sidApplyOverrides();
  uint8_t boards[3][256];
  for (int c = 0; c < 3; ++c) std::memcpy(boards[c], sidChip(c).config.bytes, 256);
  static RefMachine ref;
  refPowerOn(ref, w.chips, boards);
  for (int c = 0; c < 3; ++c) ref.chips[c].modelFlags = sidChip(c).modelFlags;
  static Oracle oracle;
  for (ScopeBuffer& b : oracle.channels) visualizerChannelReset(&b);
  std::mt19937 random(w.seed);
  // Every voice of every chip plays first, routed through the filter, so that the usual step runs.
  for (int c = 0; c < w.chips; ++c) {
    for (uint32_t reg : {0u, 7u, 14u}) {
      harnessWrite(c, reg + 1, static_cast<uint8_t>(8 + reg));
      refWrite(ref, c, reg + 1, static_cast<uint8_t>(8 + reg));
      harnessWrite(c, reg + 6, 0xF8);
      refWrite(ref, c, reg + 6, 0xF8);
      harnessWrite(c, reg + 4, 0x21);
      refWrite(ref, c, reg + 4, 0x21);
    }
    for (auto [reg, value] : {std::pair{22u, 0x40u}, {23u, 0xF7u}, {24u, 0x1Fu}}) {
      harnessWrite(c, reg, static_cast<uint8_t>(value));
      refWrite(ref, c, reg, static_cast<uint8_t>(value));
    }
  }
  bool laneInputsSeen = false;
  uint64_t nextAction = 3000;
  uint32_t steps = 0;
  for (uint64_t cycle = 0; cycle < 300000; ++cycle) {
    if (cycle == nextAction) {
      nextAction = cycle + 1 + random() % 700;
      randomAction(random, w.chips, ref);
    }
    SidRun run;
    harnessRun(1, &run);
    const bool step = refCycle(ref);
    ASSERT_EQ(step, !run.left.empty());
    if (!step) continue;
    feedVisualizerScopes();
    laneInputsSeen |= gSidLaneInputsCurrent && gSid2Enabled && gSid3Enabled;
    oracle.step(ref, w.mode);
    ++steps;
    // Compared as the steps go: the newest sample of every channel the mode feeds.
    for (uint32_t ch = 0; ch < kScopeChannelCount; ++ch) {
      const ScopeBuffer& mine = gScopeChannels[ch].buffer;
      const ScopeBuffer& want = oracle.channels[ch];
      ASSERT_EQ(mine.writePosition, want.writePosition) << "channel " << ch;
      const uint32_t at = (mine.writePosition + mine.columns * mine.rows - 1) % (mine.columns * mine.rows);
      for (uint32_t p = 0; p < kScopePlanes; ++p)
        ASSERT_NEAR(mine.planes[p][at], want.planes[p][at], 2e-6) << "channel " << ch << " plane " << p << " step " << steps;
    }
  }
  if (lanes && w.chips == 3 && w.model >= 4) {
    EXPECT_TRUE(laneInputsSeen) << "the three chips' lane step never ran";
  }
}

TEST(VisualizerFeed, MatchesTheReferenceModel) {
  const FeedWorkload workloads[] = {
      {11, 4, 1, 4, true, false},  {12, 4, 1, 4, false, false}, {13, 4, 3, 4, true, false},
      {14, 4, 3, 4, false, false}, {15, 4, 2, 4, true, false},  {16, 0, 1, 4, true, false},
      {17, 4, 3, 3, true, false},  {18, 4, 3, 3, false, false}, {19, 1, 2, 2, true, false},
      {20, 4, 1, 2, true, true},   {21, 4, 3, 1, true, false},  {22, 2, 3, 3, true, true},
  };
  for (const FeedWorkload& w : workloads) {
    runAgainstReference(w);
    if (HasFatalFailure()) return;
  }
}

// ---- Tones in the scopes ----

// Distances between successive rising crossings of the middle of a line.
std::vector<double> risingCrossings(const std::vector<float>& line) {
  const auto [lo, hi] = std::minmax_element(line.begin(), line.end());
  const float mid = (*lo + *hi) * 0.5f;
  std::vector<double> at;
  for (size_t i = 1; i < line.size(); ++i)
    if (line[i - 1] < mid && line[i] >= mid) at.push_back(i - 1 + (mid - line[i - 1]) / (line[i] - line[i - 1]));
  return at;
}

void playVoice(uint32_t chip, uint32_t voice, uint16_t frequency, uint8_t control) {
  const uint32_t base = voice * 7;
  harnessWrite(chip, base + 0, frequency & 0xFF);
  harnessWrite(chip, base + 1, frequency >> 8);
  harnessWrite(chip, base + 5, 0x00);
  harnessWrite(chip, base + 6, 0xF0);
  harnessWrite(chip, base + 4, control);
}

TEST(VisualizerFeed, OutputScopeShowsTheTonePeriod) {
  harnessPowerOn(4);
  FeedGuard guard(1);
  harnessWrite(0, 24, 15);
  // 1000 Hz: register 17028 at the PAL clock; one feed sample per SID step (44784 a second) gives a
  // period of 44.78 samples.
  playVoice(0, 0, 17028, 0x11);
  runSteps(512 * 8);
  ScopeChannel& output = gScopeChannels[kScopeChannelOutput];
  output.sampleRate = visualizerSidSampleRate(0);
  EXPECT_EQ(output.sampleRate, 44784);
  EXPECT_EQ(visualizerSidSampleRate(1), 46488);
  scopeExtractTriggeredFrame(&output.buffer, scopeTriggerWindow(output));
  const std::vector<double> crossings = risingCrossings(output.buffer.display[0]);
  ASSERT_GE(crossings.size(), 10u);
  const double period = (crossings.back() - crossings.front()) / (crossings.size() - 1);
  EXPECT_NEAR(period, 44.784, 0.1);
  // The spectrum at the rate the channel is fed puts the tone at the 1000 Hz band (linear: 20 + 22707 x
  // i / 511, band 22.05).
  spectrumAnalyze(&output, false);
  const int peak = static_cast<int>(std::max_element(output.buffer.bands.begin(), output.buffer.bands.end()) -
                                    output.buffer.bands.begin());
  EXPECT_NEAR(peak, 22, 1);
}

double peakToPeak(const std::vector<float>& v) {
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  return *hi - *lo;
}

TEST(VisualizerFeed, VoiceScopesShowTheirVoiceAndSilentOnesAreFlat) {
  const struct {
    const char* what;
    uint8_t volume;
    bool isolatedDigi;
    double relative;  // the triangle's size against volume 15
  } cases[] = {{"volume 15", 15, false, 1.0}, {"volume 14", 14, false, 14.0 / 15.0}, {"volume 1", 1, false, 1.0 / 15.0},
               {"isolated digi", 15, true, 10.0 / 15.0}};
  double full = 0.0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    harnessPowerOn(4);
    FeedGuard guard(2);
    gIsolateSidMasterVolumeDigi = c.isolatedDigi;
    sidApplyOverrides();
    harnessWrite(0, 24, c.volume);
    playVoice(0, 0, 17028, 0x11);  // triangle
    runSteps(512 * 12);
    const std::vector<float> voice1 = lastSamples(scopeVoiceChannel(0, 0), 0, 512);
    const double size = peakToPeak(voice1);
    if (full == 0.0) full = size;
    EXPECT_NEAR(size / full, c.relative, 0.02);
    EXPECT_GT(size, 0.005);
    // A triangle: straight between its turns (second differences small almost everywhere).
    int straight = 0;
    for (size_t i = 2; i < voice1.size(); ++i)
      straight += std::fabs(voice1[i] - 2 * voice1[i - 1] + voice1[i - 2]) < size * 0.02;
    EXPECT_GT(straight, 450);
    for (uint32_t v : {1u, 2u}) EXPECT_LT(peakToPeak(lastSamples(scopeVoiceChannel(0, v), 0, 512)), 1e-4) << v;
    // Chips 2 and 3 are absent: not fed.
    EXPECT_EQ(gScopeChannels[scopeVoiceChannel(1, 0)].buffer.frameFill, 0u);
    EXPECT_EQ(gScopeChannels[scopeVoiceChannel(1, 0)].buffer.writePosition, 3u * 512);
  }
}

TEST(VisualizerFeed, RoutedAloneTheVoiceShowsTheFilterOutput) {
  harnessPowerOn(4);
  FeedGuard guard(3);
  harnessWrite(0, 24, 0x1F);  // low-pass, volume 15
  harnessWrite(0, 22, 0x20);
  harnessWrite(0, 23, 0x01);  // voice 1 alone through the filter
  playVoice(0, 0, 17028, 0x21);  // sawtooth
  // The voice channel gets filterOutput x 15 / 15 / 32767 at each step; kept aside step by step.
  ScopeBuffer expected;
  scopeBufferInit(&expected, 512, 32);
  for (uint32_t i = 0; i < 512 * 4 * 22; ++i) {
    SidRun run;
    harnessRun(1, &run);
    if (run.left.empty()) continue;
    feedVisualizerScopes();
    const float values[5] = {static_cast<float>(gSidChip1.filterOutput / 32767.0), 0, 0, 0, 0};
    scopePushFrame(&expected, values, true);
  }
  const std::vector<float>& mine = gScopeChannels[scopeVoiceChannel(0, 0)].buffer.planes[0];
  for (size_t k = 0; k < mine.size(); ++k) ASSERT_NEAR(mine[k], expected.planes[0][k], 1e-6) << k;
  EXPECT_GT(peakToPeak(lastSamples(scopeVoiceChannel(0, 0), 0, 512)), 0.01);
}

TEST(VisualizerFeed, DisplayGainScalesTheScopes) {
  double sizes[2];
  const double gains[2] = {1.0, 0.5};
  for (int k = 0; k < 2; ++k) {
    harnessPowerOn(4);
    FeedGuard guard(3);
    gVisualizerOutputScale.store(gains[k]);
    harnessWrite(0, 24, 15);
    playVoice(0, 0, 17028, 0x11);
    runSteps(512 * 10);
    sizes[k] = peakToPeak(lastSamples(scopeVoiceChannel(0, 0), 0, 512)) + peakToPeak(lastSamples(kScopeChannelOutput, 0, 512));
  }
  EXPECT_NEAR(sizes[1] / sizes[0], 0.5, 0.01);
}

TEST(VisualizerFeed, ModesZeroAndFiveFeedNoScope) {
  for (uint8_t mode : {0, 5}) {
    harnessPowerOn(4);
    FeedGuard guard(mode);
    harnessWrite(0, 24, 15);
    playVoice(0, 0, 17028, 0x11);
    runSteps(600);
    for (const ScopeChannel& c : gScopeChannels) EXPECT_EQ(c.buffer.writePosition, 3u * 512) << int(mode);
  }
}

TEST(VisualizerFeed, AudioInputReachesTheInputChannel) {
  resetChannels();
  ScopeChannel& input = gScopeChannels[kScopeChannelInput];
  EXPECT_EQ(input.sampleRate, 45454);
  // A 1 kHz sine at the input's rate, in buffers of 480 frames.
  std::vector<double> buffer(480);
  double phase = 0.0;
  for (int b = 0; b < 40; ++b) {
    for (double& s : buffer) {
      s = 0.5 * std::sin(phase);
      phase += 2.0 * M_PI * 1000.0 / 45454.0;
    }
    audioInputFeed(buffer.data(), static_cast<uint32_t>(buffer.size()));
  }
  spectrumAnalyze(&input, true);
  // Logarithmic band of 1000 Hz: 511 x log(50) / log(1136.35) = 284.0.
  const int peak = static_cast<int>(std::max_element(input.buffer.bands.begin(), input.buffer.bands.end()) -
                                    input.buffer.bands.begin());
  EXPECT_NEAR(peak, 284, 1);
  const std::vector<double> crossings = risingCrossings(input.buffer.display[0]);
  ASSERT_GE(crossings.size(), 5u);
  EXPECT_NEAR((crossings.back() - crossings.front()) / (crossings.size() - 1), 45.454, 0.1);
  // A reset asked for reaches the input channel through its own callback.
  visualizersReset();
  EXPECT_NE(input.buffer.writePosition, 3u * 512);
  audioInputFeed(buffer.data(), 1);
  EXPECT_EQ(input.buffer.writePosition, 3u * 512 + 1);
  visualizersServeReset();
}

}  // namespace
