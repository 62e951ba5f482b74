// The debug-cartridge register at $D7FF: a test program ends its run by writing a result code there.
//
// The SID register access calls debugCartWrite first for every processor write to $D400-$D7FF; when it
// returns true the write has been taken by the debug cartridge and must not reach the chip.
#pragma once

#include <atomic>
#include <cstdint>

// The result code of the first $D7FF write (0 when no test reported one); the program's exit code.
extern std::atomic<int32_t> gDebugCartExitCode;
// Set when a result code was recorded; while set, further $D7FF writes are ordinary SID writes.
// Cleared by whoever starts a new test (a new file request, the pipe after reporting the code).
extern std::atomic<uint8_t> gDebugCartEvent;
// The front end takes a screenshot of the final picture before quitting while this is set.
extern std::atomic<uint8_t> gDebugCartScreenshotRequest;

// Processor write of `value` to `address` (in $D400-$D7FF). Returns true when the debug cartridge took
// the write (DEBUG_CART_ENABLED, address exactly $D7FF, no result recorded yet).
bool debugCartWrite(uint16_t address, uint8_t value);

// Forgets the recorded result so that the next $D7FF write counts again (the event and the screenshot
// request are cleared; the exit code keeps its value until then).
void debugCartClearEvent();
