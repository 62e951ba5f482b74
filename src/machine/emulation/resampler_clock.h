// The sample clock of the loop's resamplers (recording and live audio).
#pragma once

#include <bit>
#include <cstdint>
#include <limits>
#include <type_traits>

constexpr uint32_t kResamplerNever = UINT32_MAX;

// A resampler takes a sample whenever its accumulator, counted up by one every cycle in T's arithmetic,
// reaches the cycles per sample, and then takes that rate off it. Instead of counting every cycle the loop
// works out when that happens, with exactly the arithmetic the count would do.
template <typename T>
struct Resampler {
  bool running = false;
  T accumulator = 0;      // after the last sample (or reset), `since` counted cycles ago
  uint32_t since = 0;     // cycles counted since then (as of the last audio event)
  uint32_t in = kResamplerNever;  // cycles to the next sample (as of the last audio event)
  T reached = 0;          // the accumulator at that sample
  T cyclesPerSample = 0;  // the rate `in` was worked out for
};

// The cycles until `*acc`, counted up by 1 per cycle, is at least `limit` (at least one: the count comes
// before the compare); *acc becomes the value then. When acc is a multiple of the spacing u of the
// floating-point numbers at `limit` (limit >= 1), every sum below limit is a multiple of u below limit's
// next power of two, so exact: the count is the ceiling of limit - acc (exact too), and only the last
// addition may round, as acc + count rounds it. limit's own spacing makes the next acc (the sum minus
// limit, exact) a multiple of u again. Other values are added one by one, as the per-cycle count rounds
// them. kResamplerNever when the count never gets there (a rate it cannot reach).
template <typename T>
uint32_t resamplerSteps(T* acc, T limit) {
  using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
  constexpr int kMantissa = std::numeric_limits<T>::digits - 1;
  constexpr int kBias = std::numeric_limits<T>::max_exponent - 1;
  const auto powerOfTwo = [](int e) { return std::bit_cast<T>(static_cast<Bits>(e + kBias) << kMantissa); };
  const T v = *acc;
  if (limit >= T(1) && limit < T(1u << 31) && v >= T(0) && v < limit) {
    const int exponent = static_cast<int>(std::bit_cast<Bits>(limit) >> kMantissa) - kBias;
    const T scaled = v / powerOfTwo(exponent - kMantissa);
    if (scaled == static_cast<T>(static_cast<int64_t>(scaled))) {
      const T distance = limit - v;
      uint32_t n = static_cast<uint32_t>(distance);
      if (static_cast<T>(n) < distance) ++n;
      *acc = v + static_cast<T>(n);
      return n;
    }
  }
  if (!(limit == limit)) return kResamplerNever;
  T value = v;
  uint32_t n = 0;
  do {
    const T next = value + T(1);
    if (next == value || n == kResamplerNever - 1) return kResamplerNever;
    value = next;
    ++n;
  } while (!(value >= limit));
  *acc = value;
  return n;
}

// Works out the next sample from the accumulator as it stands now.
template <typename T>
void resamplerPlan(Resampler<T>* r, T cyclesPerSample) {
  r->since = 0;
  r->cyclesPerSample = cyclesPerSample;
  r->reached = r->accumulator;
  r->in = resamplerSteps(&r->reached, cyclesPerSample);
}

// The accumulator as the per-cycle count would hold it now.
template <typename T>
T resamplerNow(const Resampler<T>& r) {
  T value = r.accumulator;
  for (uint32_t i = 0; i < r.since; ++i) value += T(1);
  return value;
}

