// Host time, sleeping and the 15-bit random generator.
//
// The machine code was designed around a millisecond tick, a high-resolution counter, Sleep(0)/Sleep(1)
// and a C library rand() with RAND_MAX = 32767. These are their POSIX equivalents.
#pragma once

#include <cstdint>

// Milliseconds on a monotonic clock; wraps at 2^32 like any 32-bit tick count.
uint32_t platformTickMs();

// High-resolution monotonic counter and its frequency (counts per second).
uint64_t platformCounter();
uint64_t platformCounterFrequency();

// Sleep(0): give up the rest of the time slice.
void platformYield();
// Sleep(ms): block for at least the given number of milliseconds.
void platformSleepMs(uint32_t ms);
// Blocks until the high-resolution counter reaches `counter` (returns at once when it has). The kernel
// wakes a sleeper a little late; callers that need the exact moment sleep to shortly before it and spin
// the rest.
void platformSleepUntil(uint64_t counter);

// The random generator the machine uses: values 0..32767 (kPlatformRandMax).
constexpr int kPlatformRandMax = 32767;
int platformRand();
void platformSeedRand(uint32_t seed);

// Test hook: while set, platformSeedRand ignores its argument and seeds with this value instead, so
// code that seeds from the clock (RAM power-up) becomes repeatable.
void platformForceRandSeed(bool enabled, uint32_t seed);
