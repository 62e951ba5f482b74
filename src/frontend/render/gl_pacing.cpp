// Frame-pacing meters and the VSync trust rule: pure arithmetic on the performance counter.
#include <algorithm>
#include <cmath>

#include "platform/platform_time.h"
#include "frontend/render/gl_layer.h"

// Fills drawBuffers so that entry i holds the enumerant of colour attachment point i, counting up
// from GL_COLOR_ATTACHMENT0; the other fields keep their zero initialisers.
FramebufferRecord::FramebufferRecord() {
  constexpr uint32_t kGlColorAttachment0 = 0x8CE0;
  for (uint32_t i = 0; i < 32; ++i) drawBuffers[i] = kGlColorAttachment0 + i;
}

double pacingNow() {
  // The counter frequency is read once, on the first call, and kept for every later call.
  static const double frequency = static_cast<double>(platformCounterFrequency());
  return static_cast<double>(platformCounter()) / frequency;
}

void measureSwapInterval(PacingMeter* meter, double now) {
  meter->lastInterval = now - meter->lastTime;
  meter->lastTime = now;
  // The mean halves the weight of older intervals at each step, and the smoothed value moves 5%
  // toward it. Example: mean 1/60 and a 1/30 s interval give a mean of 0.025, so the smoothed
  // value goes from 0.016667 to 0.016667 × 0.95 + 0.025 × 0.05 = 0.017083.
  meter->meanInterval = (meter->lastInterval + meter->meanInterval) / 2.0;
  meter->smoothedInterval = meter->smoothedInterval * 0.95 + meter->meanInterval * 0.05;
}

void resetPacingMeters(GlContext* context, double fps) {
  const double now = pacingNow();
  const double interval = 1.0 / fps;
  for (PacingMeter* m : {&context->swapMeter, &context->frameMeter}) {
    m->lastTime = now;
    m->deadline = now;
    m->lastInterval = interval;
    m->smoothedInterval = interval;
    m->meanInterval = interval;
  }
  // Marks no frame as measured, so the next pacingMeasureFrame measures unless framesShown happens
  // to equal ~0.
  context->meteredFrame = ~0ull;
}

bool pacingMeasureFrame(GlContext* context, double now) {
  if (context->meteredFrame == context->framesShown) return false;
  context->meteredFrame = context->framesShown;
  measureSwapInterval(&context->swapMeter, now);
  measureSwapInterval(&context->frameMeter, now);
  return true;
}

void pacingFrameShown(GlContext* context) { ++context->framesShown; }

void pacingWaitUntil(double deadline) {
  // Sleep on the monotonic clock to half a millisecond before the deadline (the kernel wakes sleepers a
  // little late), then yield the rest away so that the period keeps its precision.
  constexpr double kSpinSeconds = 0.0005;
  const double frequency = static_cast<double>(platformCounterFrequency());
  // Sleeps only when more than the spin margin is left. The sleep target is the deadline, less the
  // margin, converted back to counter ticks.
  if (deadline - pacingNow() > kSpinSeconds) {
    platformSleepUntil(static_cast<uint64_t>((deadline - kSpinSeconds) * frequency));
  }
  while (pacingNow() < deadline) platformYield();
}

double displayFrameRate(const GlContext* context, double step) {
  const double interval = context->frameMeter.smoothedInterval;
  if (interval == 0.0) return 0.0;
  double rate = 1.0 / interval;
  if (step > 0.0) rate = std::round(rate / step) * step;  // std::round: halves away from zero
  return rate;
}

int pacedSwapCount(double targetFps, double swapInterval) {
  if (targetFps <= 0.0 || swapInterval <= 0.0) return 1;
  const double n = std::round((1.0 / targetFps) / swapInterval);
  // The negated test also catches a NaN quotient. Example: 50 fps on a 144 Hz display gives 0.02 /
  // 0.006944 = 2.88, which rounds to 3 swaps; the result is capped at 16.
  if (!(n >= 1.0)) return 1;
  return static_cast<int>(std::min(n, 16.0));
}

bool vsyncSwapsBlock(const double* intervals, int count, double displayHz) {
  if (count <= 0 || displayHz <= 0.0) return false;
  double sorted[64];
  const int n = std::min(count, 64);
  // Only the first 64 intervals are used. For an even count the median is the upper of the two
  // middle values. At 60 Hz the threshold is 0.5 / 60 = 0.00833 s.
  std::copy(intervals, intervals + n, sorted);
  std::sort(sorted, sorted + n);
  const double median = sorted[n / 2];
  return median >= 0.5 / displayHz;
}
