// What the tape module needs of the machine, for the stand-alone fuzzer build (run_tape.sh): the
// processor port as the memory map leaves it after power-up with the motor running, and the loop's
// attention.
#include <atomic>
#include <cstdint>

#include "machine/cpu/cpu6502.h"

Cpu6502 gC64Cpu;
uint8_t gCpuPortValue = 0;  // pin 5 low: the motor runs
std::atomic<uint8_t> gEmulationAttention{0};
thread_local bool tEmulationLoopRunning = false;
uint32_t gStretchLeft = 0;
uint32_t gStretchMark = 0;
uint32_t gStretchLength = 0;

void cpuRefreshPortPins(Cpu6502*) {}
void loopClockCutStretch() {}
