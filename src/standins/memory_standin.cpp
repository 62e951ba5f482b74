// Stand-in for the memory map (src/machine/memory/); replaced by the memory map with its PLA table,
// RAM, ROM images and interrupt combiners: delete this file when that lands.
#include "machine/memory/memory_map.h"

uint8_t gRam[65536];
uint8_t gCharRom[4096];
uint8_t gUltimaxMode = 0;

void cpuUpdateIrqInput() {}
void cpuUpdateNmiInput() {}
