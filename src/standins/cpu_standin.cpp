// Stand-in for the 6510 processor core; replaced by the processor core (machine/cpu/).
#include "machine/cpu/cpu6502.h"

Cpu6502 gC64Cpu;

uint64_t cpuGetCycleCount(const Cpu6502* cpu) {
  return static_cast<uint64_t>(cpu->cycleCountHigh) << 32 | cpu->cycleCountLow;
}
