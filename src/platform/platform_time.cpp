/*
 * Supplies host time and the 15-bit random generator on POSIX. Every clock reading is
 * CLOCK_MONOTONIC in nanoseconds, so a platformCounter value can be handed straight to
 * platformSleepUntil as an absolute deadline. The generator state is one atomic shared by all
 * threads, and platformForceRandSeed overrides the seeds that platformSeedRand is given later.
 */
#include "platform/platform_time.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <sched.h>

namespace {

uint64_t monotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// Linear congruential generator with the classic 15-bit output (multiplier 214013, increment 2531011).
std::atomic<uint32_t> gRandState{1};
std::atomic<bool> gRandSeedForced{false};
std::atomic<uint32_t> gRandForcedSeed{0};

}  // namespace

uint32_t platformTickMs() { return static_cast<uint32_t>(monotonicNs() / 1000000ull); }

uint64_t platformCounter() { return monotonicNs(); }

uint64_t platformCounterFrequency() { return 1000000000ull; }

void platformYield() { sched_yield(); }

void platformSleepMs(uint32_t ms) {
  if (ms == 0) {
    sched_yield();
    return;
  }
  timespec ts;
  ts.tv_sec = ms / 1000;
  ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  // When a signal interrupts it, nanosleep writes the time still left into ts, so the loop sleeps
  // only the remainder.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

void platformSleepUntil(uint64_t counter) {
  // The counter is CLOCK_MONOTONIC in nanoseconds: an absolute sleep on that clock.
  timespec ts;
  ts.tv_sec = static_cast<time_t>(counter / 1000000000ull);
  ts.tv_nsec = static_cast<long>(counter % 1000000000ull);
  // clock_nanosleep returns the error number instead of setting errno; only EINTR retries, and a
  // deadline already past returns at once.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

int platformRand() {
  uint32_t state = gRandState.load(std::memory_order_relaxed);
  uint32_t next;
  do {
    next = state * 214013u + 2531011u;
  } while (!gRandState.compare_exchange_weak(state, next, std::memory_order_relaxed));
  // Bits 16 to 30 of the new state give the range 0 to 32767.
  return static_cast<int>((next >> 16) & 0x7FFFu);
}

void platformSeedRand(uint32_t seed) {
  if (gRandSeedForced.load(std::memory_order_acquire)) {
    seed = gRandForcedSeed.load(std::memory_order_relaxed);
  }
  gRandState.store(seed, std::memory_order_relaxed);
}

void platformForceRandSeed(bool enabled, uint32_t seed) {
  gRandForcedSeed.store(seed, std::memory_order_relaxed);
  // Release store after the seed: a platformSeedRand that sees the flag set (acquire load) also
  // sees this seed.
  gRandSeedForced.store(enabled, std::memory_order_release);
  if (enabled) {
    gRandState.store(seed, std::memory_order_relaxed);
  }
}
