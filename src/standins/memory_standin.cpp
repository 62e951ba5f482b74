// Stand-in for the memory map's interrupt combiners; replaced by the memory map (src/machine/memory/).
#include "machine/memory/memory_map.h"

void cpuUpdateIrqInput() {}
void cpuUpdateNmiInput() {}
