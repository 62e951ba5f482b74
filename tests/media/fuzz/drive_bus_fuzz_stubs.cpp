// What the drive code needs of the C64 side, for the stand-alone fuzzer build (run_drive_bus.sh): the
// bus trace switch (off).
#include <atomic>
#include <cstdint>

#include "machine/bus/c64_bus.h"

std::atomic<uint8_t> gTraceMode{kTraceOff};
