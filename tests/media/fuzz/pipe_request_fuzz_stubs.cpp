// What the single-instance socket needs of the rest of the program, for the stand-alone fuzzer build
// (run_pipe_request.sh): the debug cartridge off, its result never awaited.
#include <atomic>
#include <cstdint>

#include "machine/emulation/debug_cart.h"
#include "machine/machine_settings.h"

uint8_t gDebugCartEnabled = 0;
std::atomic<int32_t> gDebugCartExitCode{0};
std::atomic<uint8_t> gDebugCartEvent{0};
void debugCartClearEvent() { gDebugCartEvent.store(0); }
