// Constant tables of the SID engine, shared by all chips: rate periods, sustain levels, the exponential
// periods, the combined-waveform tables of both chip types, the 6581 DAC curves and the 6581 cutoff DAC.
//
// The combined-waveform, DAC and cutoff tables are computed once at start-up by the small models in
// sid_tables.cpp (see the comments there); nothing here is sampled data.
#pragma once

#include <cstdint>

extern const uint16_t kSidRatePeriods[16];
extern const uint8_t kSidSustainLevels[16];
extern const uint8_t* const kSidExponentialPeriods;  // 256 entries by envelope value

// Combined waveforms, indexed by accumulator bits 20-31; output = entry << 4.
enum SidCombinedWave { kSidSawTri = 0, kSidPulseTri = 1, kSidPulseSaw = 2, kSidPulseSawTri = 3 };
extern const uint8_t* const kSidCombined6581[4];
extern const uint8_t* const kSidCombined8580[4];

// 6581 DAC transfer curves (the 8580 DACs are linear).
extern const uint16_t* const kSidWaveformDac;  // 4096 entries
extern const uint16_t* const kSidEnvelopeDac;  // 256 entries

// 6581 cutoff DAC: the 11-bit cutoff register with the bit-weight errors of the chip's cutoff DAC.
extern const uint16_t* const kSid6581Cutoff;   // 2048 entries
