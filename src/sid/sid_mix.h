// The level a voice adds to its chip's mix at a sample: the mean of its 22-cycle box averages since the last
// sample, through the chip's DACs. Inline in the output step (sid_chip.cpp) and in sid_voice.cpp; with the
// chip's sample at the master volume, also taken by the filter's lanes (sid_filter.cpp).
#pragma once

#include <algorithm>
#include <cstdint>

#include "sid/sid_chip.h"
#include "sid/sid_tables.h"

// The level of a voice that does not rest, on the chip's DAC path (kNonlinear: chip.dacNonlinear); its
// sample sums restart.
template <bool kNonlinear>
inline __attribute__((always_inline)) int32_t sidAwakeVoiceLevel(const SidChip& chip, SidVoice& v) {
  // Samples come every 22 cycles: that divisor is a constant the compiler turns into a multiplication.
  uint32_t avg = __builtin_expect(v.sampleCycles == 22, 1) ? v.sampleSum / (22u * 22u)
                 : v.sampleCycles   ? v.sampleSum / (v.sampleCycles * 22u)
                                    : 0u;
  v.sampleSum = 0;
  v.sampleCycles = 0;
  if (kNonlinear) {
    // A pulse alone (control 0x40) skips the waveform DAC's curve.
    if ((v.control & 0xF0) != 0x40) avg = kSidWaveformDac[avg & 4095];
    return int32_t(kSidEnvelopeDac[v.env.envelope]) * 4 * (int32_t(avg) - chip.waveformBias);
  }
  return int32_t(v.env.envelope) * 4 * (int32_t(avg) - chip.waveformBias);
}

// The same on the DAC path the chip has.
inline int32_t sidAwakeVoiceOutput(SidChip& chip, SidVoice& v) {
  // The default model has the linear DACs.
  if (__builtin_expect(chip.dacNonlinear, 0)) return sidAwakeVoiceLevel<true>(chip, v);
  return sidAwakeVoiceLevel<false>(chip, v);
}

// The level a held voice adds (SidChip::heldLevel), from its kept envelope and wave DAC values: the rule
// of sidAwakeVoiceOutput.
inline int32_t sidHeldLevel(const SidChip& chip, int n) {
  return chip.cache.heldEnvelope[n] * 4 * (chip.cache.heldWave[n] - chip.waveformBias);
}

// The sample from the direct sum and the filter's output, at the master volume (register 24 bits 0-3).
inline __attribute__((always_inline)) int32_t sidVolumeSample(SidChip& chip) {
  const int64_t volume = chip.registers[24] & 15;
  const int64_t mixed = int64_t(chip.directInput) + chip.filterOutput;
  int64_t s;
  if (chip.modelFlags & kSidFlagIsolatedDigi) {
    chip.digiLevel = int32_t((volume * chip.mixerBias * 12) / 15);
    s = chip.digiLevel + (mixed * chip.digiGain) / 15;
    s = (s * chip.masterGain) / 100;
  } else {
    s = (volume * mixed * chip.masterGain) / 1500;
  }
  chip.sample = int32_t(std::clamp<int64_t>(s, kSidSampleLow, kSidSampleHigh));
  return chip.sample;
}
