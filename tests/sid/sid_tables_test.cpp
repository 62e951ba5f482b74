// The generated tables meet the figures the chips are known by.
#include <gtest/gtest.h>

#include <algorithm>

#include "sid/sid_tables.h"

namespace {

// Largest entry of a 4096-entry table, indexed by the 12-bit value that the line check below also
// uses as the saw output.
int maxOf(const uint8_t* t) { return *std::max_element(t, t + 4096); }
int nonZero(const uint8_t* t) { return int(std::count_if(t, t + 4096, [](uint8_t v) { return v != 0; })); }

TEST(SidTables, CombinedWaveformAnchors) {
  EXPECT_LE(maxOf(kSidCombined6581[kSidSawTri]), 63);
  EXPECT_GT(maxOf(kSidCombined6581[kSidSawTri]), 0);
  EXPECT_LE(maxOf(kSidCombined6581[kSidPulseSaw]), 127);
  EXPECT_GT(maxOf(kSidCombined6581[kSidPulseSaw]), 0);
  // On the 6581, pulse+saw+triangle leaves only four indices with any output.
  EXPECT_EQ(nonZero(kSidCombined6581[kSidPulseSawTri]), 4);
  EXPECT_LE(maxOf(kSidCombined6581[kSidPulseTri]), 127);
  // The 8580 reaches full scale, and its saw+triangle drives bit 7 of OSC3 (the usual model detection).
  int top8580 = 0;
  for (int w = 0; w < 4; w++) top8580 = std::max(top8580, maxOf(kSidCombined8580[w]));
  EXPECT_EQ(top8580, 255);
  EXPECT_GE(maxOf(kSidCombined8580[kSidSawTri]), 0x80);
  // Combined outputs never exceed what the lines of the selected waveforms allow (a 0 line stays 0).
  for (unsigned i = 0; i < 4096; i++) {
    unsigned saw = i, triSaw = (i << 1) & 0xFFF;
    for (const uint8_t* const* set : {kSidCombined6581, kSidCombined8580}) {
      ASSERT_EQ((unsigned(set[kSidSawTri][i]) << 4) & ~(saw & triSaw), 0u) << i;
      // Pulse+saw entries are bounded only by the saw's lines.
      ASSERT_EQ((unsigned(set[kSidPulseSaw][i]) << 4) & ~saw, 0u) << i;
    }
  }
}

TEST(SidTables, DacAnchors) {
  const uint16_t waveformBits[12] = {0, 1, 2, 8, 19, 40, 81, 162, 320, 629, 1215, 2282};
  const uint16_t envelopeBits[8] = {0, 1, 2, 6, 15, 31, 63, 125};
  // Indexing with 1u << b isolates the weight of input bit b alone.
  for (int b = 0; b < 12; b++) EXPECT_EQ(kSidWaveformDac[1u << b], waveformBits[b]) << b;
  for (int b = 0; b < 8; b++) EXPECT_EQ(kSidEnvelopeDac[1u << b], envelopeBits[b]) << b;
  EXPECT_EQ(kSidWaveformDac[0], 0);
  EXPECT_EQ(kSidWaveformDac[4095], 4095);
  EXPECT_EQ(kSidEnvelopeDac[0], 0);
  EXPECT_EQ(kSidEnvelopeDac[255], 255);
  // Counts the adjacent pairs where the table falls; the test expects between 1 and 63 of them.
  int drops = 0;
  for (int i = 1; i < 4096; i++) drops += kSidWaveformDac[i] < kSidWaveformDac[i - 1];
  EXPECT_GT(drops, 0) << "a non-linear DAC has entries below the one before";
  EXPECT_LT(drops, 64);
  for (int i = 0; i < 4096; i++) ASSERT_LE(kSidWaveformDac[i], 4095);
}

TEST(SidTables, CutoffDacAnchors) {
  EXPECT_EQ(kSid6581Cutoff[0], 0);
  // The cutoff table falls across 1023 -> 1024 (1033, then 1012), yet every entry stays within
  // 2047.
  EXPECT_EQ(kSid6581Cutoff[1023], 1033);
  EXPECT_EQ(kSid6581Cutoff[1024], 1012);
  EXPECT_EQ(kSid6581Cutoff[2047], 2047);
  for (int i = 0; i < 2048; i++) ASSERT_LE(kSid6581Cutoff[i], 2047);
}

TEST(SidTables, RateAndExponentialTables) {
  const uint16_t rates[16] = {8, 31, 62, 94, 148, 219, 266, 312, 391, 976, 1953, 3125, 3906, 11719, 19531, 31250};
  // Indexed by the 4-bit rate value.
  for (int i = 0; i < 16; i++) EXPECT_EQ(kSidRatePeriods[i], rates[i]);
  int set = 0;
  // Only seven envelope values carry an exponential period; every other entry is 0.
  for (int i = 0; i < 256; i++) set += kSidExponentialPeriods[i] != 0;
  EXPECT_EQ(set, 7);
  EXPECT_EQ(kSidExponentialPeriods[93], 2);
  EXPECT_EQ(kSidExponentialPeriods[6], 30);
}

}  // namespace
