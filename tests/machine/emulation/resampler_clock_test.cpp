// The resamplers' sample clock against the count it replaces: an accumulator counted up by one every
// cycle that takes a sample (and the rate off itself) whenever it reaches the rate.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "machine/emulation/resampler_clock.h"

namespace {

// The cycle of each sample and the accumulator it leaves.
template <typename T>
using Instants = std::vector<std::pair<uint32_t, T>>;

template <typename T>
Instants<T> countedInstants(T start, T rate, uint32_t cycles) {
  Instants<T> instants;
  T acc = start;
  for (uint32_t cycle = 0; cycle < cycles; ++cycle) {
    acc += T(1);
    if (acc >= rate) {
      acc -= rate;
      instants.emplace_back(cycle, acc);
    }
  }
  return instants;
}

template <typename T>
Instants<T> plannedInstants(T start, T rate, uint32_t cycles) {
  Instants<T> instants;
  Resampler<T> r;
  r.accumulator = start;
  resamplerPlan(&r, rate);
  uint64_t cycle = 0;
  while (r.in != kResamplerNever && (cycle += r.in) <= cycles) {
    r.accumulator = r.reached - r.cyclesPerSample;
    instants.emplace_back(static_cast<uint32_t>(cycle - 1), r.accumulator);
    resamplerPlan(&r, rate);
  }
  return instants;
}

template <typename T>
void expectSameInstants(T start, T rate, uint32_t cycles = 300000) {
  EXPECT_EQ(countedInstants(start, rate, cycles), plannedInstants(start, rate, cycles))
      << "start " << start << " rate " << rate;
}

TEST(ResamplerClock, SameInstantsAsThePerCycleCount) {
  // Usual output rates, rates whose accumulator crosses a power of two (the count rounds there), rates
  // below one cycle, and starts that are no multiple of the rate's spacing (after a rate change).
  const float floatRates[] = {985248.0f / 44100.0f, 985248.0f / 48000.0f, 1022727.0f / 44100.0f, 15.99f, 16.0f,
                              31.7f, 7.999f, 1.0f, 0.75f, 1000.3f, 22.0f, 3.1f};
  // 2^-20 + 2^-30: counted one by one it loses its low bit early and meets a tie at 16; in one sum it
  // rounds up at the end.
  const float floatStarts[] = {0.0f, 0.3f, 1e-7f, 5.5f, 0x1p-20f + 0x1p-30f};
  for (float rate : floatRates)
    for (float start : floatStarts) expectSameInstants(start, rate);
  const double doubleRates[] = {985248.0 / 45454.0, 1022727.0 / 45454.0, 21.67, 31.999, 63.5, 2.0, 0.4, 4096.01};
  const double doubleStarts[] = {0.0, 0.123456789, 1e-12, 40.0};
  for (double rate : doubleRates)
    for (double start : doubleStarts) expectSameInstants(start, rate);
}

TEST(ResamplerClock, AnyStartAfterARateChange) {
  // A start that is not on the rate's grid is counted the slow way until the count is back on it; the
  // sums it rounds on the way are where a shortcut would go wrong.
  uint32_t seed = 12345;
  for (int i = 0; i < 4000; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const float start = static_cast<float>(seed) / 4294967296.0f * 4.0f;
    expectSameInstants(start, i % 2 ? 985248.0f / 44100.0f : 7.3f, 200);
    expectSameInstants(static_cast<double>(start) / 3.0, 985248.0 / 45454.0, 200);
  }
}

TEST(ResamplerClock, UnreachableRateNeverSamples) {
  float acc = 0.0f;
  EXPECT_EQ(resamplerSteps(&acc, 1e30f), kResamplerNever);
  double nan = std::numeric_limits<double>::quiet_NaN(), dacc = 0.0;
  EXPECT_EQ(resamplerSteps(&dacc, nan), kResamplerNever);
}

}  // namespace
