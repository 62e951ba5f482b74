// Stand-in for the 6510 processor core; replaced by the processor core (Cpu6502 and its functions).
#include "standins/standins.h"

struct Cpu6502 {
  uint64_t cycleCount = 0;
};

Cpu6502 gC64Cpu;

uint64_t cpuGetCycleCount(const Cpu6502* cpu) { return cpu->cycleCount; }
