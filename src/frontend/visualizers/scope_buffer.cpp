#include "frontend/visualizers/scope_buffer.h"

#include <algorithm>
#include <cmath>

namespace {

inline void storeRelaxed(float& slot, float value) {
  std::atomic_ref<float>(slot).store(value, std::memory_order_relaxed);
}
inline void storeRelaxed(uint32_t& slot, uint32_t value) {
  std::atomic_ref<uint32_t>(slot).store(value, std::memory_order_relaxed);
}

// Bit 0: the SID-fed channels wait to be cleared; bit 1: the input channel.
std::atomic<uint32_t> gScopeResetPending{0};

struct ChannelsBuilt {
  ChannelsBuilt(ScopeChannel* channels) {
    for (uint32_t i = 0; i < kScopeChannelCount; ++i) scopeBufferInit(&channels[i].buffer, kScopeColumns, kScopeRows);
  }
};

}  // namespace

ScopeChannel gScopeChannels[kScopeChannelCount];
static ChannelsBuilt gChannelsBuilt(gScopeChannels);

void scopeBufferInit(ScopeBuffer* b, int32_t columns, int32_t rows) {
  b->columns = columns;
  b->rows = rows;
  const size_t ring = static_cast<size_t>(columns) * rows;
  for (uint32_t p = 0; p < kScopePlanes; ++p) {
    b->planes[p].assign(ring, 0.0f);
    b->display[p].assign(columns, 0.0f);
  }
  b->bands.assign(columns, 0.0f);
  b->vertices.assign(4 * static_cast<size_t>(columns) + 2, 0.0f);
  b->scratch.assign(ring, 0.0f);
  b->centre = 0.0f;
  visualizerChannelReset(b);
}

void scopePushFrame(ScopeBuffer* b, const float values[5], bool removeDc) {
  if (!b || b->columns <= 0) return;
  float v[kScopePlanes];
  for (uint32_t p = 0; p < kScopePlanes; ++p) v[p] = values[p];
  if (b->dcSource < kScopePlanes) b->dcMean = b->dcMean * 0.999f + v[b->dcSource] * 0.001f;
  if (removeDc)
    for (uint32_t p = 0; p < kScopePlanes; ++p) v[p] -= b->dcMean;
  const uint32_t ring = static_cast<uint32_t>(b->columns) * static_cast<uint32_t>(b->rows);
  const uint32_t position = b->writePosition;  // this thread is the only writer
  for (uint32_t p = 0; p < kScopePlanes; ++p) storeRelaxed(b->planes[p][position], std::clamp(v[p], -1.0f, 1.0f));
  storeRelaxed(b->writePosition, position + 1 == ring ? 0 : position + 1);
  const uint32_t fill = b->frameFill + 1;
  if (fill == static_cast<uint32_t>(b->columns)) {
    storeRelaxed(b->frameFill, 0);
    storeRelaxed(b->framePosition, (b->framePosition + b->columns) % ring);
  } else {
    storeRelaxed(b->frameFill, fill);
  }
}

namespace {

// The writer's part of a reset: the rings, the positions and the mean.
void scopeRingReset(ScopeBuffer* b) {
  for (uint32_t p = 0; p < kScopePlanes; ++p)
    for (float& sample : b->planes[p]) storeRelaxed(sample, 0.0f);
  b->dcMean = 0.0f;
  storeRelaxed(b->framePosition, 0);
  storeRelaxed(b->frameFill, 0);
  const uint32_t ring = static_cast<uint32_t>(b->columns) * static_cast<uint32_t>(b->rows);
  storeRelaxed(b->writePosition, ring ? (3u * static_cast<uint32_t>(b->columns)) % ring : 0);
}

// The reader's part: the display lines and bands.
void scopeDisplayReset(ScopeBuffer* b) {
  for (uint32_t p = 0; p < kScopePlanes; ++p) std::fill(b->display[p].begin(), b->display[p].end(), 0.0f);
  std::fill(b->bands.begin(), b->bands.end(), 0.0f);
}

}  // namespace

void visualizerChannelReset(ScopeBuffer* b) {
  scopeRingReset(b);
  scopeDisplayReset(b);
}

void visualizersReset() {
  for (ScopeChannel& channel : gScopeChannels) scopeDisplayReset(&channel.buffer);
  gScopeResetPending.fetch_or(3, std::memory_order_acq_rel);
}

void visualizersServeReset() {
  if (!(gScopeResetPending.load(std::memory_order_acquire) & 1)) return;
  gScopeResetPending.fetch_and(~1u, std::memory_order_acq_rel);
  for (uint32_t i = 0; i < kScopeChannelCount; ++i)
    if (i != kScopeChannelInput) scopeRingReset(&gScopeChannels[i].buffer);
}

ScopeBuffer* scopeInputChannelForFeed() {
  ScopeBuffer* input = &gScopeChannels[kScopeChannelInput].buffer;
  if (gScopeResetPending.load(std::memory_order_relaxed) & 2) {
    gScopeResetPending.fetch_and(~2u, std::memory_order_acq_rel);
    scopeRingReset(input);
  }
  return input;
}

uint32_t scopeTriggerWindow(const ScopeChannel& channel) {
  const ScopeBuffer& b = channel.buffer;
  const uint32_t ring = static_cast<uint32_t>(b.columns) * static_cast<uint32_t>(b.rows);
  double samples = channel.bottomHz > 0.0 ? channel.sampleRate / channel.bottomHz : 0.0;
  samples = std::max(samples, static_cast<double>(b.columns));
  return static_cast<uint32_t>(std::min(samples, static_cast<double>(ring)));
}

void scopeExtractTriggeredFrame(ScopeBuffer* b, uint32_t window) {
  const uint32_t columns = static_cast<uint32_t>(b->columns);
  const uint32_t ring = columns * static_cast<uint32_t>(b->rows);
  if (ring == 0) return;
  window = std::clamp<uint32_t>(window, 2, ring);
  const uint32_t end = (scopeLoad(b->framePosition) + columns) % ring;  // one past the newest sample
  const uint32_t start = (end + ring - window) % ring;
  const uint32_t source = b->dcSource < kScopePlanes ? b->dcSource : 0;
  // Plane 0 and the trigger plane over the window (the scratch holds the trigger plane's copy).
  float min0 = 0.0f, max0 = 0.0f, minS = 0.0f, maxS = 0.0f;
  for (uint32_t i = 0; i < window; ++i) {
    const uint32_t at = (start + i) % ring;
    const float x0 = scopeSample(*b, 0, at);
    const float xs = source == 0 ? x0 : scopeSample(*b, source, at);
    b->scratch[i] = xs;
    if (i == 0) {
      min0 = max0 = x0;
      minS = maxS = xs;
    } else {
      min0 = std::min(min0, x0), max0 = std::max(max0, x0);
      minS = std::min(minS, xs), maxS = std::max(maxS, xs);
    }
  }
  b->centre = (max0 + min0) * 0.5f;
  const float level = maxS * 0.9f + minS * 0.1f;
  // Backwards from the newest sample: the steepest rising crossing, the most recent of equal ones.
  uint32_t trigger = window;  // none: the frame end
  float steepest = 0.0f;
  bool found = false;
  for (uint32_t i = window - 1; i >= 1; --i) {
    const float before = b->scratch[i - 1], at = b->scratch[i];
    if (before < level && level <= at) {
      const float rise = at - before;
      if (!found || rise > steepest) {
        steepest = rise;
        trigger = i;
        found = true;
      }
    }
  }
  const uint32_t first = (start + trigger + ring - columns / 2) % ring;
  for (uint32_t p = 0; p < kScopePlanes; ++p)
    for (uint32_t k = 0; k < columns; ++k) b->display[p][k] = scopeSample(*b, p, (first + k) % ring);
}

double spectrumBandHz(const ScopeChannel& channel, int32_t band, int32_t bands, bool logarithmic) {
  const double t = bands > 1 ? static_cast<double>(band) / (bands - 1) : 0.0;
  const double low = channel.bottomHz, high = channel.topHz;
  if (logarithmic) return std::exp2(t * (std::log2(high) - std::log2(low)) + std::log2(low));
  return low + (high - low) * t;
}

void goertzelBands(const float* samples, int32_t count, float centre, const double* w, int32_t bands,
                   float* magnitudes) {
  // The bands' recurrences are independent: they run side by side, a block of bands per pass over the
  // samples (the block's state stays in the first-level cache; the compiler takes the inner loop in
  // vector lanes).
  constexpr int32_t kBlock = 128;
  alignas(64) double c[kBlock], s1[kBlock], s2[kBlock];
  for (int32_t first = 0; first < bands; first += kBlock) {
    const int32_t n = std::min(kBlock, bands - first);
    for (int32_t j = 0; j < n; ++j) {
      c[j] = 2.0 * std::cos(2.0 * M_PI * w[first + j]);
      s1[j] = s2[j] = 0.0;
    }
    for (int32_t i = 0; i < count; ++i) {
      const double x = static_cast<double>(samples[i]) - centre;
      for (int32_t j = 0; j < n; ++j) {
        const double s = x + c[j] * s1[j] - s2[j];
        s2[j] = s1[j];
        s1[j] = s;
      }
    }
    for (int32_t j = 0; j < n; ++j) {
      if (!(w[first + j] < 0.5)) {
        magnitudes[first + j] = 0.0f;
        continue;
      }
      // Rounding leaves the power a little below zero in the lowest bands (c near 2): no square root of
      // a negative number.
      const double power = s2[j] * s2[j] + s1[j] * s1[j] - c[j] * s1[j] * s2[j];
      magnitudes[first + j] = static_cast<float>(std::sqrt(std::max(0.0, power)));
    }
  }
}

void spectrumAnalyze(ScopeChannel* channel, bool logarithmic) {
  ScopeBuffer* b = &channel->buffer;
  scopeExtractTriggeredFrame(b, scopeTriggerWindow(*channel));
  const int32_t bands = b->columns;
  std::vector<double> w(bands);
  for (int32_t i = 0; i < bands; ++i) w[i] = spectrumBandHz(*channel, i, bands, logarithmic) / channel->sampleRate;
  goertzelBands(b->display[0].data(), b->columns, b->centre, w.data(), bands, b->bands.data());
  const float scale = static_cast<float>(2.0 * 0.025 * channel->gain);
  for (int32_t i = 0; i < bands; ++i) b->bands[i] *= scale;
}
