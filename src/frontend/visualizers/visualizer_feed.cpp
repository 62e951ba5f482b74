// The visualizers' feed on the emulation thread: after every SID output step the channels of the mode
// get one frame of values, read where the SID engine holds them at that step (its fast paths keep some
// outside the chip records: sid_filter_step.h).
#include <atomic>

#include "frontend/visualizers/scope_buffer.h"
#include "frontend/visualizers/visualizers.h"
#include "machine/emulation/loop_hooks.h"
#include "sid/sid_chip.h"
#include "sid/sid_filter_step.h"

std::atomic<uint8_t> gVisualizerFeedMode{0};
std::atomic<double> gVisualizerOutputScale{1.0};

namespace {

inline void push(uint32_t channel, float v0, float v1 = 0.0f, float v2 = 0.0f, float v3 = 0.0f, float v4 = 0.0f) {
  const float values[5] = {v0, v1, v2, v3, v4};
  scopePushFrame(&gScopeChannels[channel].buffer, values, true);
}

// A chip's voices and digi (modes 2 and 3). V: the fade over 32767 with the display gain.
inline void feedChipVoices(uint32_t index, float V) {
  const SidChip& chip = sidChip(index);
  const uint32_t routing = chip.registers[23] & 15;
  const bool isolated = (chip.modelFlags & kSidFlagIsolatedDigi) != 0;
  // The master volume, or the voices' weight with the isolated digi; multiplied before the division by
  // 15 (as a whole number g / 15 would be 0 for every volume below 15).
  const int32_t g = isolated ? chip.digiGain : int32_t(chip.registers[24] & 15);
  for (uint32_t v = 0; v < 3; ++v) {
    // A voice routed alone through the filter shows the filter's output.
    const int32_t level = routing == (1u << v) ? chip.filterOutput : chip.voiceLevel[v] / 255;
    push(scopeVoiceChannel(index, v), float(int64_t(level) * g / 15) * V);
  }
  push(scopeVoiceChannel(index, 3), isolated ? float(chip.digiLevel) * V : 0.0f);
}

}  // namespace

void feedVisualizerScopesOn() {
  const uint32_t mode = gVisualizerFeedMode.load(std::memory_order_relaxed);
  if (mode == 0 || mode == 5) return;
  const double scale = gVisualizerOutputScale.load(std::memory_order_relaxed);
  const float V = float(tuneFadeFactor() / 32767.0 * scale);
  if (mode != 2) push(kScopeChannelOutput, float((int32_t(gSidStereoOut[0]) + gSidStereoOut[1]) >> 1) * V);
  if (mode == 4) {
    const SidChip& chip = gSidChip1;
    const float k = float(scale / 32767.0);
    int32_t bands[3] = {0, 0, 0};
    // With the filter off the chip's output is its input and the bands stand at rest.
    const bool filterOn = (chip.config.bytes[0] & 0x80) != 0;
    if (filterOn) sidFilterBands(chip, bands);
    push(kScopeChannelFilter, float(chip.filterOutput) * k, float(sidLastFilterInput(chip)) * k,
         float(bands[0] >> 2) * k, float(bands[1] >> 2) * k, float(bands[2] >> 2) * k);
  }
  if (mode == 2 || mode == 3) {
    feedChipVoices(0, V);
    if (gSid2Enabled) feedChipVoices(1, V);
    if (gSid3Enabled) feedChipVoices(2, V);
  }
}
