// The level a voice adds to its chip's mix at a sample: the mean of its 22-cycle box averages since the last
// sample, through the chip's DACs. Inline in the output step (sid_chip.cpp) and in sid_voice.cpp.
#pragma once

#include <cstdint>

#include "sid/sid_chip.h"
#include "sid/sid_tables.h"

// The level of a voice that does not rest; its sample sums restart.
inline int32_t sidAwakeVoiceOutput(SidChip& chip, SidVoice& v) {
  // Samples come every 22 cycles: that divisor is a constant the compiler turns into a multiplication.
  uint32_t avg = v.sampleCycles == 22 ? v.sampleSum / (22u * 22u)
                 : v.sampleCycles   ? v.sampleSum / (v.sampleCycles * 22u)
                                    : 0u;
  v.sampleSum = 0;
  v.sampleCycles = 0;
  int32_t out;
  if (chip.dacNonlinear) {
    // A pulse alone (control 0x40) skips the waveform DAC's curve.
    if ((v.control & 0xF0) != 0x40) avg = kSidWaveformDac[avg & 4095];
    out = int32_t(kSidEnvelopeDac[v.env.envelope]) * 4 * (int32_t(avg) - chip.waveformBias);
  } else {
    out = int32_t(v.env.envelope) * 4 * (int32_t(avg) - chip.waveformBias);
  }
  return out;
}
