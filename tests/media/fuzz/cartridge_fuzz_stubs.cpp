// What the cartridge module needs of the machine, for the stand-alone fuzzer build (run_cartridge.sh): the
// lines and pins it drives, the frame hand-off word (parked), the loop's attention and the VIC-II's bus.
#include <atomic>
#include <cstdint>

#include "machine/cpu/cpu6502.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/memory/memory_map.h"
#include "machine/vic/vic_ii.h"

Cpu6502 gC64Cpu;
VicState gVic;
uint8_t gGameLine = 1;
uint8_t gExromLine = 1;
uint8_t gCartridgeIrqLine = 1;
uint8_t gCartridgeNmiLine = 1;
std::atomic<uint32_t> gEmulationSync{kEmulationParked};
std::atomic<uint8_t> gEmulationAttention{0};
thread_local bool tEmulationLoopRunning = false;
uint32_t gStretchLeft = 0;

uint64_t cpuGetCycleCount(const Cpu6502*) { return 0; }
void cpuRefreshPortPins(Cpu6502*) {}
void cpuUpdateIrqInput() {}
void cpuUpdateNmiInput() {}
void loopClockCutStretch() {}
