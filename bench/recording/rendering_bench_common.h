// What the rendering benchmarks share: a wall-clock stopwatch and the gameplay they render.
#pragma once

#include <chrono>
#include <cstdint>

#include "bench_common.h"
#include "app/snapshot/gameplay.h"
#include "testbench/testbench.h"

using BenchClock = std::chrono::steady_clock;
inline double secondsSince(BenchClock::time_point start) {
  return std::chrono::duration<double>(BenchClock::now() - start).count();
}

// The machine on the free ROMs running a BASIC line that prints "MORVEX " without end (the screen
// scrolls every few frames), recorded as a gameplay of `frames` frames. False when the machine fails.
inline bool recordPrintingGameplay(uint64_t frames) {
  if (!benchFreeRomMachine(20000000)) return false;
  benchTypeText("10 PRINT \"MORVEX \";:GOTO 10\nRUN\n");
  benchRunFrames(100);
  if (!startGameplayRecording(false)) return false;
  benchRunFrames(frames);
  stopGameplayRecording();
  return true;
}
