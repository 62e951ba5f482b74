// The SID engine's constant tables. The waveform-combination, DAC and cutoff tables are generated here at
// static initialisation from small models of the chip's circuits, tuned so that they meet the figures
// the chips are known by (maxima of the 6581 combinations, single-bit DAC levels, cutoff DAC errors).
#include "sid/sid_tables.h"

#include <cmath>

const uint16_t kSidRatePeriods[16] = {8,   31,   62,   94,   148,  219,   266,   312,
                                      391, 976, 1953, 3125, 3906, 11719, 19531, 31250};

const uint8_t kSidSustainLevels[16] = {0,   17,  34,  51,  68,  85,  102, 119,
                                       136, 153, 170, 187, 204, 221, 238, 255};

namespace {

// ---------------------------------------------------------------------------------------------------------
// Combined waveforms.
//
// When several waveforms are selected, their output transistors drive the same twelve DAC bit lines. A
// line that any selected waveform holds low is low. A line that all hold high is pulled towards the
// levels of its neighbours through the chip's resistive coupling: the bit survives only when the weighted
// mean level of all twelve lines, with weights falling off as exp(-decay x distance), reaches a threshold.
// The pulse waveform, where it is consulted at all (the pulse comparator is high or the test bit is set),
// holds every line high. With the sawtooth selected the triangle's XOR stage is off, so the triangle
// lines carry the accumulator shifted left by one in both halves of the cycle.
//
// The 6581 couples more strongly (smaller decay, higher threshold), and its top bit lines, which carry
// the most current, lose against the combination: saw+triangle keeps bits 4-9 at most, the pulse
// combinations bits 4-10 (the top bit also feeds the accumulator's adder), and of pulse+saw+triangle only
// the last four steps of the ramp survive.
struct CombinedModel {
  double decay;
  double threshold;
  bool saw, tri;
  unsigned keepMask;  // output bits the chip can drive high in this combination
};

uint8_t combinedValue(unsigned index, const CombinedModel& m) {
  unsigned saw = index;
  unsigned tri = (index << 1) & 0xFFF;
  if (!m.saw && (index & 0x800)) tri ^= 0xFFF;
  unsigned lines = 0xFFF;
  if (m.saw) lines &= saw;
  if (m.tri) lines &= tri;
  unsigned out = 0;
  for (int b = 0; b < 12; b++) {
    if (!((lines >> b) & 1)) continue;
    double num = 0, den = 0;
    for (int j = 0; j < 12; j++) {
      double w = std::exp(-m.decay * std::abs(b - j));
      num += w * ((lines >> j) & 1);
      den += w;
    }
    if (num / den >= m.threshold) out |= 1u << b;
  }
  return uint8_t((out & m.keepMask) >> 4);
}

struct Tables {
  uint8_t combined[2][4][4096];
  uint16_t waveformDac[4096];
  uint16_t envelopeDac[256];
  uint16_t cutoff6581[2048];
  uint8_t exponential[256] = {};

  Tables() {
    // Exponential decay periods by envelope value: the period changes only when the envelope passes one
    // of these values (0 means no change).
    exponential[255] = 1;
    exponential[93] = 2;
    exponential[54] = 4;
    exponential[26] = 8;
    exponential[14] = 16;
    exponential[6] = 30;
    exponential[0] = 1;

    static const CombinedModel models[2][4] = {
        {// 6581
         {0.3, 0.85, true, true, 0x3FF},
         {0.3, 0.80, false, true, 0x7FF},
         {0.3, 0.80, true, false, 0x7FF},
         {0.3, 0.84, true, true, 0x7FF}},
        {// 8580
         {0.5, 0.70, true, true, 0xFFF},
         {0.5, 0.70, false, true, 0xFFF},
         {0.5, 0.70, true, false, 0xFFF},
         {0.5, 0.70, true, true, 0xFFF}},
    };
    for (int type = 0; type < 2; type++)
      for (int w = 0; w < 4; w++)
        for (unsigned i = 0; i < 4096; i++) combined[type][w][i] = combinedValue(i, models[type][w]);
    for (unsigned i = 0; i < 4096; i++)
      if (i < 0xFFC) combined[0][kSidPulseSawTri][i] = 0;

    buildDac(waveformDac, 12, kWaveformBits, 4095);
    buildDac(envelopeDac, 8, kEnvelopeBits, 255);
    buildCutoff();
  }

  // 6581 DACs: an R-2R ladder whose 2R/R ratio is off, so each bit alone produces the level listed
  // below instead of 2^n. Levels add up to the largest single bit; above it the ladder's output stage
  // compresses (waveform DAC) or expands (envelope DAC) linearly so that the all-ones code still gives
  // the full-scale value. Because the single-bit levels do not double, codes just below a power of two
  // can come out above or below the next code.
  static constexpr uint16_t kWaveformBits[12] = {0, 1, 2, 8, 19, 40, 81, 162, 320, 629, 1215, 2282};
  static constexpr uint16_t kEnvelopeBits[8] = {0, 1, 2, 6, 15, 31, 63, 125};

  template <size_t N>
  static void buildDac(uint16_t (&dac)[N], int bits, const uint16_t* level, unsigned fullScale) {
    unsigned knee = level[bits - 1];
    unsigned rawMax = 0;
    for (int b = 0; b < bits; b++) rawMax += level[b];
    for (unsigned code = 0; code < N; code++) {
      unsigned raw = 0;
      for (int b = 0; b < bits; b++)
        if (code & (1u << b)) raw += level[b];
      if (raw <= knee) {
        dac[code] = uint16_t(raw);
      } else {
        double v = knee + double(raw - knee) * double(fullScale - knee) / double(rawMax - knee);
        dac[code] = uint16_t(std::lround(v));
      }
    }
  }

  // 6581 cutoff DAC: bit weights slightly above 2^n for bits 0-9 (together 1033 instead of 1023) and a
  // bit 10 short of 1024 (1012), so the register step 1023 -> 1024 goes down. The top half bows up by
  // up to 2 steps, so that full scale is 2047.
  void buildCutoff() {
    static constexpr uint16_t kLow[10] = {1, 2, 4, 8, 16, 32, 65, 129, 259, 517};
    constexpr unsigned kBit10 = 1012;
    for (unsigned code = 0; code < 2048; code++) {
      unsigned low = 0;
      for (int b = 0; b < 10; b++)
        if (code & (1u << b)) low += kLow[b];
      unsigned value = low;
      if (code & 0x400) value += kBit10 + (2 * low + 516) / 1033;
      cutoff6581[code] = uint16_t(value);
    }
  }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

}  // namespace

const uint8_t* const kSidCombined6581[4] = {tables().combined[0][0], tables().combined[0][1],
                                            tables().combined[0][2], tables().combined[0][3]};
const uint8_t* const kSidCombined8580[4] = {tables().combined[1][0], tables().combined[1][1],
                                            tables().combined[1][2], tables().combined[1][3]};
const uint16_t* const kSidWaveformDac = tables().waveformDac;
const uint16_t* const kSidEnvelopeDac = tables().envelopeDac;
const uint16_t* const kSid6581Cutoff = tables().cutoff6581;
const uint8_t* const kSidExponentialPeriods = tables().exponential;
