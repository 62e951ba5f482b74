// What the benchmarks share: this thread's processor time, the PAL clock and frame, and (with the test
// bench linked) the machine powered up on the free ROMs.
#pragma once

#include <time.h>

#include <cstdint>
#include <cstdio>
#include <string>

constexpr double kBenchPalClock = 985248.0;
constexpr uint32_t kBenchPalFrameCycles = 312 * 63;

// Processor time of this thread: on a shared host it leaves out the time other work holds the core.
inline double benchThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

#if defined(MORVEX_SHARED_DIR) && __has_include("testbench/testbench.h")
#include "testbench/testbench.h"

// Powers the machine up on the free ROMs of the shared folder; with `cyclesToReady` it then runs until
// BASIC shows READY (at most that many cycles). Prints the reason and returns false when either fails.
inline bool benchFreeRomMachine(uint64_t cyclesToReady) {
  BenchMachineOptions options;
  options.romDirectory = MORVEX_SHARED_DIR "/roms";
  std::string error;
  if (!benchMachineCreate(options, &error)) {
    std::fprintf(stderr, "machine: %s\n", error.c_str());
    return false;
  }
  if (cyclesToReady && !benchWaitForReady(cyclesToReady)) {
    std::fprintf(stderr, "machine: BASIC did not reach READY\n");
    return false;
  }
  return true;
}
#endif
