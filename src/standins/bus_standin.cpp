// Stand-in for the processor's bus callback; replaced by the bus callback with its trace log, breakpoints
// and stepping triggers (src/machine/bus/). It only forwards each access to the memory map.
#include "machine/bus/c64_bus.h"
#include "machine/cpu/cpu6502.h"
#include "machine/memory/memory_map.h"

uint8_t gTraceMode = 0;

void c64BusAccess(Cpu6502* cpu) {
  cpuMemoryAccess(static_cast<uint16_t>(cpu->addressHigh << 8 | cpu->addressLow), &cpu->dataLatch, cpu->readWrite);
}

void emulationCheckStepTrigger() {}
