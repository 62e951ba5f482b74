// Stand-in for the front end's state flags that the emulation loop reads (typing, the window's state, the
// debugger's information screen, raw mouse movement); replaced by the debugger and the window.
#include "standins/standins.h"

uint8_t gTypingPending = 0;
uint8_t gWindowMinimized = 0;
std::atomic<int32_t> gRawMouseDeltaX{0};
std::atomic<int32_t> gRawMouseDeltaY{0};
std::atomic<uint8_t> gRawMouseButtons{0};
