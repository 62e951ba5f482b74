// What the drive code needs of the C64 side, for the stand-alone fuzzer build (run_drive_bus.sh): the
// bus trace switch (off), and the C64's memory peek that the disassembler's other forms use.
#include <atomic>
#include <cstdint>

#include "machine/bus/c64_bus.h"
#include "machine/debug/memory_inspect.h"

std::atomic<uint8_t> gTraceMode{kTraceOff};

uint8_t peekMemory(uint16_t, bool, uint8_t, int32_t) { return 0; }
