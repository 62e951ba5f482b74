// Voice details: the noise LFSR countdown, the test bit, waveform combinations with noise, ring
// modulation, and the envelope's step timing, wrap and freeze.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "sid/sid_chip.h"
#include "sid/sid_tables.h"
#include "sid_harness.h"

namespace {

SidVoice& voice(int n) { return sidChip(0).voices[n]; }

TEST(SidNoise, CountdownFromTheFrequencyWrite) {
  // Accumulator 0 after a test-bit pulse, noise selected, frequency 0x2000 (f = 0x200000):
  // d = 0x7FFFFFF, q = 63, countdown 65. Bit 19 rises with the 64th step; the LFSR clocks at the start
  // of the 66th cycle after the write.
  harnessPowerOn(4);
  harnessWrite(0, 4, 0x88);  // noise + test
  harnessWrite(0, 4, 0x80);  // release the test bit: the LFSR clocks at the start of the 2nd cycle
  harnessRun(2);
  harnessWrite(0, 0, 0x00);
  voice(0).accumulator = 0;
  harnessWrite(0, 1, 0x20);
  EXPECT_EQ(voice(0).noiseCountdown, 65);
  const uint32_t lfsr = voice(0).lfsr;
  harnessRun(65);
  harnessSync();
  EXPECT_EQ(voice(0).lfsr, lfsr) << "65 cycles run with the present noise output";
  EXPECT_EQ(voice(0).accumulator, 65u * 0x200000u);
  EXPECT_TRUE(voice(0).accumulator & 0x8000000u) << "bit 19 of the phase has risen";
  harnessRun(1);
  harnessSync();
  EXPECT_NE(voice(0).lfsr, lfsr) << "clocked at the start of the 66th cycle";
}

TEST(SidNoise, CountdownTable) {
  struct Case {
    uint32_t accumulator;
    uint16_t frequencyRegister;
    int32_t countdown;
  };
  const Case cases[] = {
      {0x00000000, 0x2000, 65},       // the worked example: q = 63
      {0x07FFFF00, 0x1000, 1},        // q = 0: the rise comes with the very first step
      {0x00000000, 0x0000, -1},       // frequency 0: the LFSR never clocks
      {0x00000000, 0x0001, 0x80001},  // q = 0x7FFFF, not a multiple of f = 0x100
      {0x07FEFF00, 0x0001, 257},      // q = 0x100, a non-zero multiple of f: q + 1
      {0x07FFFE00, 0x0001, 3},        // q = 1
      {0x07F00000, 0x0100, 17},       // q = 15
      {0x00000000, 0xFFFF, 10},       // q = 8
  };
  for (const Case& c : cases) {
    harnessPowerOn(4);
    voice(0).accumulator = c.accumulator;
    harnessWrite(0, 0, uint8_t(c.frequencyRegister));
    harnessWrite(0, 1, uint8_t(c.frequencyRegister >> 8));
    const int32_t expected = c.countdown;
    EXPECT_EQ(voice(0).noiseCountdown, expected) << std::hex << c.accumulator << " " << c.frequencyRegister;
  }
}

TEST(SidNoise, TestBitFillsTheLfsrOneBitAtATime) {
  harnessPowerOn(4);
  harnessWrite(0, 4, 0x08);
  voice(0).lfsr = 0;
  voice(0).lfsr = 1u << 22;
  for (int bit = 0; bit < 4; bit++) {
    harnessRun(299776 - 1);
    harnessSync();
    EXPECT_EQ(voice(0).lfsr & 0x3FFFFF, (1u << bit) - 1) << "before fill " << bit;
    harnessRun(1);
    harnessSync();
    EXPECT_EQ(voice(0).lfsr & 0x3FFFFF, (2u << bit) - 1) << "after fill " << bit;
  }
}

TEST(SidNoise, NoiseWithALowPulseClearsEveryTap) {
  // The pulse low holds all twelve output lines low: every LFSR bit that feeds the output is pulled low
  // with them (the chips show no line that a combination with noise keeps high).
  harnessPowerOn(4);
  harnessWrite(0, 2, 0xFF);
  harnessWrite(0, 3, 0x0F);  // pulse width 0xFFF: the pulse is low, the combined output 0
  voice(0).lfsr = 0x7FFFFF;
  harnessWrite(0, 4, 0xC0);  // noise + pulse, frequency 0: the LFSR never clocks
  harnessRun(3);
  harnessSync();
  uint32_t expected = 0x7FFFFF;
  for (int bit : {0, 2, 5, 9, 11, 14, 18, 20}) expected &= ~(1u << bit);
  EXPECT_EQ(voice(0).lfsr, expected);
  EXPECT_EQ(voice(0).noiseOutput, 0u);
  EXPECT_EQ(harnessRead(0, 27), 0);
}

// The write-back suite's procedure on voice 3 at frequency 0 and pulse width 0 (accumulator 0): the LFSR
// all ones, noise + test, then waveform `from` with the test bit, then `to` without it (one shift), then
// ten times noise + test and noise alone (one shift each), reading OSC3 after each. Expected: the reads
// sampled from real chips (a 6581 and an 8580; both chips of each type agree on these).
TEST(SidNoise, WriteBackOfTheTestBitReleaseMatchesTheChips) {
  struct Case {
    int model;
    uint8_t from, to;
    uint8_t reads[10];
  };
  // No write-back: FE FC FC ...; written back after the release's shift: FE 6C D8 ...; written back into
  // the shift too (a waveform on the lines both before and after the write): 6C 48 91 ...
  constexpr uint8_t kNone[10] = {0xFE, 0xFC, 0xFC, 0xFC, 0xF8, 0xF8, 0xF8, 0xF8, 0xF0, 0xF0};
  constexpr uint8_t kAfter[10] = {0xFE, 0x6C, 0xD8, 0xB5, 0xD8, 0x6A, 0xB1, 0xF8, 0x07, 0xF0};
  constexpr uint8_t kBoth[10] = {0x6C, 0x48, 0x91, 0x91, 0x4A, 0x23, 0xB1, 0x07, 0x07, 0x62};
  struct Row {
    int model;
    uint8_t from, to;
    const uint8_t* reads;
  };
  const Row rows[] = {
      {0, 0x88, 0x80, kNone},  {0, 0x98, 0x80, kNone},  {0, 0x88, 0xC0, kNone},  {0, 0xD8, 0x80, kNone},
      {0, 0x88, 0x90, kAfter}, {0, 0x88, 0xF0, kAfter}, {0, 0x98, 0xA0, kAfter}, {0, 0xA8, 0x90, kAfter},
      {0, 0xC8, 0x90, kAfter}, {0, 0xD8, 0xA0, kAfter}, {0, 0x98, 0x90, kBoth},  {0, 0xA8, 0xE0, kBoth},
      {0, 0xB8, 0x90, kBoth},  {0, 0xF8, 0xD0, kBoth},  {4, 0x88, 0x80, kNone},  {4, 0x98, 0x80, kNone},
      {4, 0x88, 0xB0, kAfter}, {4, 0xC8, 0xA0, kAfter}, {4, 0x98, 0x90, kBoth},  {4, 0xF8, 0xE0, kBoth},
      // The 8580 alone: a sawtooth giving way to a triangle still drives the triangle's lines.
      {4, 0xA8, 0x90, kBoth},  {4, 0xE8, 0xD0, kBoth},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "model " << row.model << std::hex << " $" << int(row.from) << " -> $"
                                    << int(row.to));
    harnessPowerOn(row.model);
    harnessWrite(0, 14, 0);
    harnessWrite(0, 15, 0);
    harnessWrite(0, 16, 0);
    harnessWrite(0, 17, 0);
    harnessSync();
    sidChip(0).voices[2].lfsr = 0x7FFFFF;
    sidChip(0).voices[2].noiseOutput = 0xFF0;
    harnessWrite(0, 18, 0x88);
    harnessRun(10);
    ASSERT_EQ(harnessRead(0, 27), 0xFF);
    harnessWrite(0, 18, row.from);
    harnessRun(6);
    harnessWrite(0, 18, row.to);
    harnessRun(6);
    for (int k = 0; k < 10; k++) {
      harnessWrite(0, 18, 0x88);
      harnessRun(6);
      harnessWrite(0, 18, 0x80);
      harnessRun(6);
      EXPECT_EQ(harnessRead(0, 27), row.reads[k]) << "read " << k;
    }
  }
}

TEST(SidNoise, CombinedWaveformWritesBackWhileItPlays) {
  // The LFSR all ones, the test bit released into noise + triangle at frequency 0: after the release's
  // shift the triangle's zero output clears every tap, so OSC3 reads 0. A clock then shifts ones into the
  // taps (from the bits beside them), and the rising triangle shows through them: at frequency 0xFFFF,
  // 14 cycles after the release the triangle is at 0x140 (6581: taken after the step) or 0x120 (8580).
  for (int model : {0, 4}) {
    SCOPED_TRACE(model);
    harnessPowerOn(model);
    harnessSync();
    sidChip(0).voices[2].lfsr = 0x7FFFFF;
    sidChip(0).voices[2].noiseOutput = 0xFF0;
    harnessWrite(0, 18, 0x08);
    harnessRun(10);
    harnessWrite(0, 18, 0x90);
    harnessRun(4);
    EXPECT_EQ(harnessRead(0, 27), 0x00);
    harnessWrite(0, 14, 0xFF);
    harnessRun(4);
    harnessWrite(0, 15, 0xFF);
    harnessRun(10);
    EXPECT_EQ(harnessRead(0, 27), model == 0 ? 0x14 : 0x12);
  }
}

TEST(SidWaveform, RingModulationOnlyAffectsTriangles) {
  for (uint8_t wave : {0x20, 0x40, 0x80, 0x10, 0x50}) {
    SCOPED_TRACE(int(wave));
    uint32_t outputs[2][64];
    for (int ring = 0; ring < 2; ring++) {
      harnessPowerOn(4);
      harnessWrite(0, 15, 0x10);  // voice 3 runs: its top bit changes
      harnessWrite(0, 18, 0x20);
      harnessWrite(0, 1, 0x07);
      harnessWrite(0, 3, 0x08);
      harnessWrite(0, 4, uint8_t(wave | (ring ? 0x04 : 0)));
      for (int i = 0; i < 64; i++) {
        harnessRun(22 * 37);
        harnessSync();
        outputs[ring][i] = voice(0).output;
      }
    }
    bool same = std::equal(std::begin(outputs[0]), std::end(outputs[0]), std::begin(outputs[1]));
    EXPECT_EQ(same, !(wave & 0x10));
  }
}

TEST(SidWaveform, RingModulatedTriangleWithStoppedSourceReadsInverted) {
  // Voice 3's triangle ring-modulated by voice 2, both at frequency 0: OSC3 reads 0xFF.
  harnessPowerOn(4);
  sidChip(0).voices[1].accumulator = 0;
  sidChip(0).voices[2].accumulator = 0;
  harnessWrite(0, 18, 0x14);
  harnessRun(22);
  EXPECT_EQ(harnessRead(0, 27), 0xFF);
}

TEST(SidWaveform, OscillatorsStartAtTheirPowerUpPhase) {
  harnessPowerOn(4);
  harnessWrite(0, 18, 0x20);  // saw, frequency 0
  harnessRun(22);
  EXPECT_EQ(harnessRead(0, 27), 0x55);
}

// --- Envelope ---------------------------------------------------------------------------------------

// Runs single cycles and records the cycle on which each envelope step of voice 1 happens.
std::vector<uint64_t> envelopeStepCycles(int steps, uint64_t limit) {
  std::vector<uint64_t> at;
  uint8_t last = voice(0).env.envelope;
  for (uint64_t c = 1; c <= limit && int(at.size()) < steps; c++) {
    gSidCyclesOwed = 1;
    harnessSync();
    if (voice(0).env.envelope != last) {
      at.push_back(c);
      last = voice(0).env.envelope;
    }
  }
  return at;
}

TEST(SidEnvelope, AttackAndDecayStepTiming) {
  // Steps come every period + 1 cycles; the first one after gate-on waits for the counter to reach the
  // period once (it counts from where it stood), plus the two-cycle gate delay.
  for (int rate : {0, 1, 2, 5, 8}) {
    SCOPED_TRACE(rate);
    harnessPowerOn(4);
    harnessWrite(0, 5, uint8_t(rate << 4 | rate));
    harnessWrite(0, 6, 0x00);  // sustain 0
    sidChip(0).voices[0].env.rateCounter = 0;
    harnessWrite(0, 4, 0x01);
    const uint32_t period = kSidRatePeriods[rate];
    auto steps = envelopeStepCycles(300, 400000);
    ASSERT_GE(steps.size(), 255u);
    for (size_t i = 1; i < 255; i++) EXPECT_EQ(steps[i] - steps[i - 1], period + 1) << "attack step " << i;
    // Decay starts at 255 with exponential period 1: the next step is one rate period later.
    EXPECT_EQ(steps[255] - steps[254], period + 1);
  }
}

TEST(SidEnvelope, DecayUsesTheExponentialPeriods) {
  harnessPowerOn(4);
  harnessWrite(0, 5, 0x00);
  harnessWrite(0, 6, 0x00);
  harnessWrite(0, 4, 0x01);
  auto steps = envelopeStepCycles(600, 400000);
  ASSERT_GE(steps.size(), 255u + 255u);
  // After the peak each decay step takes (period + 1) x the exponential period in force, which changes
  // as the envelope passes 93, 54, 26, 14 and 6. Where the new period is not 1 the counter's reset
  // travels one pipeline position further (bit 11 instead of 10): the first step after the period
  // leaves 1 is a cycle longer.
  const int expected[][2] = {{254, 9},  {200, 9},  {94, 9},  {93, 9},  {92, 19}, {80, 18}, {54, 18},
                             {53, 36},  {40, 36},  {26, 36}, {25, 72}, {20, 72}, {14, 72}, {13, 144},
                             {10, 144}, {6, 144},  {5, 270}, {3, 270}, {1, 270}, {0, 270}};
  for (const auto& e : expected) {
    int value = e[0];
    size_t index = size_t(509 - value);  // the step that produced this envelope value
    uint64_t gap = steps[index] - steps[index - 1];
    EXPECT_EQ(gap, uint64_t(e[1])) << "step to envelope " << value;
  }
  EXPECT_EQ(voice(0).env.envelope, 0);
  EXPECT_TRUE(voice(0).env.flags & 4) << "frozen at zero";
}

TEST(SidEnvelope, GateOnAt255InAttackWrapsToZeroAndFreezes) {
  harnessPowerOn(4);
  SidVoice& v = voice(0);
  harnessWrite(0, 5, 0x00);
  harnessWrite(0, 6, 0xF0);
  harnessWrite(0, 4, 0x01);
  harnessRun(22 * 10);
  harnessSync();
  // Put the voice in attack with the envelope at 255 (as after a gate toggled right at the peak).
  v.env.envelope = 255;
  v.env.flags |= 1;
  v.env.currentPeriod = v.env.attackPeriod;
  auto steps = envelopeStepCycles(1, 100);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(v.env.envelope, 0);
  EXPECT_TRUE(v.env.flags & 4);
  harnessRun(22 * 500);
  harnessSync();
  EXPECT_EQ(v.env.envelope, 0) << "stays frozen";
  harnessWrite(0, 4, 0x00);
  harnessRun(100);
  harnessWrite(0, 4, 0x01);  // the next gate-on releases it
  harnessRun(200);
  harnessSync();
  EXPECT_GT(v.env.envelope, 0);
}

TEST(SidEnvelope, LoweredPeriodWaitsForTheCounterToWrap) {
  harnessPowerOn(4);
  harnessWrite(0, 5, 0x0F);  // decay rate 15 (31250)
  harnessWrite(0, 6, 0x00);
  SidVoice& v = voice(0);
  v.env.envelope = 200;
  v.env.flags = 2;  // gate on, not in attack, not frozen
  v.control = 0x01;
  v.env.currentPeriod = v.env.decayPeriod;
  v.env.rateCounter = 20000;
  v.env.expPeriod = 1;
  harnessWrite(0, 5, 0x00);  // decay rate 0 (8): the counter is far above it
  EXPECT_EQ(v.env.currentPeriod, 8);
  auto steps = envelopeStepCycles(1, 40000);
  ASSERT_EQ(steps.size(), 1u);
  // From 20000 up to 0x7FFF (12767 increments), then 1 (one more), up to 8 (7 more), the event cycle,
  // the pipeline to the step.
  EXPECT_GT(steps[0], uint64_t(0x7FFF - 20000 + 8));
  EXPECT_LT(steps[0], uint64_t(0x7FFF - 20000 + 8 + 8));
}

TEST(SidEnvelope, ReleaseAndAttackDelays) {
  // Release: the pipeline schedules the change two (or three) cycles after the gate-off write.
  harnessPowerOn(4);
  harnessWrite(0, 5, 0x00);
  harnessWrite(0, 6, 0xF0);
  harnessWrite(0, 4, 0x01);
  harnessRun(22 * 200);
  harnessSync();
  EXPECT_EQ(voice(0).env.envelope, 255);
  harnessWrite(0, 6, 0xF0);  // release 0
  harnessWrite(0, 4, 0x00);
  auto steps = envelopeStepCycles(3, 100);
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(voice(0).env.envelope, 252);
  EXPECT_EQ(steps[2] - steps[1], 9u);
}

TEST(SidEnvelope, Env3ReadsVoiceThreesEnvelope) {
  harnessPowerOn(4);
  harnessWrite(0, 19, 0x00);
  harnessWrite(0, 20, 0xF0);
  harnessWrite(0, 18, 0x01);
  harnessRun(22 * 200);
  EXPECT_EQ(harnessRead(0, 28), 255);
  EXPECT_EQ(sidChip(0).busValue, 255);
}

}  // namespace

namespace {

struct ScriptWrite {
  uint32_t cycle, reg;
  uint8_t value;
};

// The engine runs owed cycles in batches (spans between noise clocks, idle envelope stretches, steady and
// fading outputs taken at once). Clocked one cycle at a time, the same chip must end in the same state.
void checkBatching(int model, const ScriptWrite* script, size_t count, std::initializer_list<uint32_t> ends) {
  harnessPowerOn(model);
  gSid2Enabled = 1;
  SidChip& single = sidChip(0);
  SidChip& batched = sidChip(1);
  uint32_t seed = 12345;
  uint32_t now = 0, batchedAt = 0;
  auto clockBatched = [&](uint32_t until) {
    while (batchedAt < until) {
      seed = seed * 1103515245u + 12345u;
      uint32_t n = std::min<uint32_t>(1 + (seed >> 16) % 40, until - batchedAt);
      sidClock(batched, n);
      batchedAt += n;
    }
  };
  auto compare = [&](uint32_t at) {
    sidSyncVoices(single);
    sidSyncVoices(batched);
    for (int v = 0; v < 3; v++) {
      const SidVoice& a = single.voices[v];
      const SidVoice& b = batched.voices[v];
      ASSERT_EQ(std::memcmp(&a.env, &b.env, sizeof(SidEnvelope)), 0) << "envelope of voice " << v << " at " << at << " flags " << a.env.flags << "/" << b.env.flags << " rc " << a.env.rateCounter << "/" << b.env.rateCounter << " per " << a.env.currentPeriod << "/" << b.env.currentPeriod << " exp " << int(a.env.expCounter) << "/" << int(b.env.expCounter) << " " << int(a.env.expPeriod) << "/" << int(b.env.expPeriod) << " env " << int(a.env.envelope) << "/" << int(b.env.envelope) << " pipe " << a.env.pipeline << "/" << b.env.pipeline << " pend " << a.env.pendingCycles << "/" << b.env.pendingCycles;
      ASSERT_EQ(a.accumulator, b.accumulator) << v << " at " << at;
      ASSERT_EQ(a.lfsr, b.lfsr) << v << " at " << at;
      ASSERT_EQ(a.output, b.output) << v << " at " << at;
      ASSERT_EQ(a.runningSum, b.runningSum) << v << " at " << at;
      ASSERT_EQ(a.sampleSum, b.sampleSum) << v << " at " << at;
      ASSERT_EQ(a.noiseCountdown, b.noiseCountdown) << v << " at " << at;
      ASSERT_EQ(std::memcmp(a.history, b.history, sizeof(a.history)), 0) << v << " at " << at;
    }
    ASSERT_EQ(uint8_t(single.registers[27]), uint8_t(batched.registers[27])) << at;
    ASSERT_EQ(uint8_t(single.registers[28]), uint8_t(batched.registers[28])) << at;
  };
  size_t next = 0;
  for (uint32_t end : ends) {
    while (now < end) {
      while (next < count && script[next].cycle == now) {
        clockBatched(now);
        sidWriteRegister(single, script[next].reg, script[next].value);
        sidWriteRegister(batched, script[next].reg, script[next].value);
        next++;
      }
      sidClock(single, 1);
      now++;
    }
    clockBatched(now);
    compare(now);
    // Samples taken at the same cycle average the same history.
    sidVoiceOutput(single, single.voices[0]);
    sidVoiceOutput(batched, batched.voices[0]);
  }
}

TEST(SidBatching, BatchSizesDoNotChangeTheResult) {
  const ScriptWrite script[] = {
      {0, 0, 0x34},     {0, 1, 0x12},   {0, 5, 0x21},     {0, 6, 0x84},    {5, 4, 0x21},    // saw
      {10, 7, 0x00},    {10, 8, 0x30},  {10, 12, 0x00},   {10, 13, 0xF2},  {11, 11, 0x81},  // noise
      {12, 14, 0x55},   {12, 15, 0x07}, {12, 16, 0x00},   {12, 17, 0x09},  {13, 19, 0x4A},
      {13, 20, 0x6A},   {14, 18, 0x51}, {3000, 4, 0x20},  {3100, 11, 0x80}, {3101, 11, 0x89},  // test bit
      {5000, 11, 0xC1}, {5200, 4, 0x31}, {9000, 4, 0x10}, {9000, 18, 0x10}, {20000, 18, 0x00},  // silent
      {23000, 19, 0xF0}, {23010, 4, 0x21}, {60000, 4, 0x20}, {60001, 5, 0x00},
  };
  checkBatching(4, script, std::size(script), {100u, 3050u, 5100u, 9500u, 30000u, 90000u});
}

// The 6581's combined sawtooth pulling the accumulator's top bit, and voices
// whose held output fades bit by bit with no waveform selected (the fade's steps fall inside batches).
TEST(SidBatching, BatchSizesDoNotChangeTheResultOnThe6581) {
  const ScriptWrite script[] = {
      {0, 0, 0x00},      {0, 1, 0x40},     {0, 2, 0x00},    {0, 3, 0x08},    {0, 4, 0x61},   // pulse + saw
      {0, 5, 0x00},      {0, 6, 0xF0},     {1, 7, 0x00},    {1, 8, 0x31},    {1, 11, 0x31},  // saw + tri
      {1, 12, 0x00},     {1, 13, 0xF0},    {2, 14, 0x77},   {2, 15, 0x05},   {2, 18, 0x31},  // saw + tri
      {4000, 18, 0xA1},  {6000, 18, 0x71}, {8000, 18, 0x41}, {8001, 16, 0x00}, {8001, 17, 0x00},  // pulse high
      {9000, 18, 0x01},  {9000, 11, 0x40}, {9500, 11, 0x00}, {20000, 4, 0x01},  // waveforms off
  };
  checkBatching(0, script, std::size(script), {3000u, 5000u, 8500u, 30000u, 1200000u, 2200000u});
  // By now every held output has faded to 0.
  for (int v = 0; v < 3; v++) EXPECT_EQ(sidChip(0).voices[v].output, 0u) << v;
}

// With no waveform selected the held output stays for a while, then its bits drop from bit 0 up, one every
// interval, until OSC3 reads 0; the 8580 holds much longer than the 6581.
TEST(SidFloatingOutput, HeldOutputFadesBitByBit) {
  struct Case {
    int model;
    uint32_t hold, interval;
  };
  for (const Case& c : {Case{0, 1000000, 100000}, Case{2, 1000000, 100000}, Case{4, 6000000, 600000}}) {
    SCOPED_TRACE(c.model);
    harnessPowerOn(c.model);
    SidVoice& v = voice(2);
    harnessWrite(0, 18, 0x40);  // pulse, width 0: the output is 0xFFF
    EXPECT_EQ(harnessRead(0, 27), 0x00);
    harnessRun(10);
    EXPECT_EQ(harnessRead(0, 27), 0xFF);
    harnessWrite(0, 18, 0x00);  // no waveform
    // Bit n drops in the cycle that starts hold + n x interval cycles after the write.
    uint64_t ran = 0;
    auto runTo = [&](uint64_t cycles) {
      harnessRun(cycles - ran);
      harnessSync();
      ran = cycles;
    };
    runTo(1);
    EXPECT_EQ(v.output, 0xFFFu);
    EXPECT_EQ(harnessRead(0, 27), 0xFF);
    runTo(c.hold);
    EXPECT_EQ(v.output, 0xFFFu);
    runTo(c.hold + 1);
    EXPECT_EQ(v.output, 0xFFEu);
    runTo(c.hold + 4 * c.interval);
    EXPECT_EQ(harnessRead(0, 27), 0xFF);
    runTo(c.hold + 4 * c.interval + 1);
    EXPECT_EQ(harnessRead(0, 27), 0xFE);
    runTo(c.hold + 11 * c.interval);
    EXPECT_EQ(harnessRead(0, 27), 0x80);
    runTo(c.hold + 11 * c.interval + 1);
    EXPECT_EQ(harnessRead(0, 27), 0x00);
    EXPECT_EQ(v.output, 0u);
    // The voice's share of the mix follows the faded output: its running sum settles at 0.
    runTo(c.hold + 11 * c.interval + 100);
    EXPECT_EQ(v.runningSum, 0u);
    // Selecting a waveform ends the fade; switching off again holds the new output afresh.
    harnessWrite(0, 18, 0x40);
    harnessRun(5);
    harnessWrite(0, 18, 0x00);
    ran = 0;
    runTo(c.hold);
    EXPECT_EQ(harnessRead(0, 27), 0xFF);
    EXPECT_EQ(v.output, 0xFFFu);
  }
}

// On the 6581 the sawtooth combined with any other waveform pulls the accumulator's top bit to 0 in the
// next cycle; the 8580 buffers the bit and keeps counting. Without the sawtooth nothing is pulled.
TEST(SidTopBit, CombinedSawtoothClearsTheTopBitOnlyOnThe6581) {
  struct Case {
    uint8_t control;
    bool pulledOn6581;
  };
  const Case cases[] = {
      {0x30, true},   // saw + triangle
      {0x60, true},   // pulse (low) + saw
      {0x70, true},   // pulse + saw + triangle
      {0xA0, true},   // noise + saw
      {0x50, false},  // pulse + triangle: the sawtooth switch is open
      {0x90, false},  // noise + triangle
      {0x20, false},  // saw alone drives the line with the bit itself
  };
  for (int model : {0, 1, 3, 4}) {
    const bool is6581 = model != 4;
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "model " << model << " control " << int(c.control));
      harnessPowerOn(model);
      harnessWrite(0, 14, 0x01);  // a slow oscillator: the top bit changes only by the pull
      harnessWrite(0, 16, 0xFF);
      harnessWrite(0, 17, 0x0F);  // pulse width 0xFFF: the pulse is low
      harnessWrite(0, 18, 0x20);
      harnessSync();
      voice(2).accumulator = 0x80000000u;  // upper half, saw output 0x800
      harnessWrite(0, 18, c.control);
      harnessRun(6);
      harnessWrite(0, 18, 0x20);
      harnessRun(4);
      const bool pulled = is6581 && c.pulledOn6581;
      EXPECT_EQ(harnessRead(0, 27) & 0x80, pulled ? 0 : 0x80);
      EXPECT_EQ(voice(2).accumulator & 0x80000000u, pulled ? 0u : 0x80000000u);
    }
  }
}

// With pulse + saw running on the 6581 the accumulator never stays in its upper half: a carry into the top
// bit lasts one cycle, is pulled back, and still counts as a rising edge for hard sync.
TEST(SidTopBit, PulseSawOn6581StaysInTheLowerHalfAndStillSyncs) {
  harnessPowerOn(0);
  harnessWrite(0, 0, 0x00);
  harnessWrite(0, 1, 0x40);  // f = 0x4000: 512 cycles from 0 to the top bit
  harnessWrite(0, 2, 0x00);
  harnessWrite(0, 3, 0x00);  // width 0: the pulse is high
  harnessWrite(0, 4, 0x08);  // test bit: the accumulator starts at 0
  harnessWrite(0, 4, 0x60);
  harnessWrite(0, 7, 0x01);
  harnessWrite(0, 11, 0x22);  // voice 2: saw, synced by voice 1
  uint32_t highCycles = 0, syncs = 0, lastAcc = voice(1).accumulator;
  bool wasHigh = false;
  for (int i = 0; i < 4000; i++) {
    harnessRun(1);
    harnessSync();
    const bool high = voice(0).accumulator & 0x80000000u;
    EXPECT_FALSE(high && wasHigh) << i;
    highCycles += high;
    wasHigh = high;
    if (voice(1).accumulator < lastAcc) syncs++;
    lastAcc = voice(1).accumulator;
  }
  EXPECT_EQ(highCycles, 7u);  // the carries at 512, 1024, ... 3584 cycles, one cycle each
  EXPECT_EQ(syncs, 7u);
}

}  // namespace
