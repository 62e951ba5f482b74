/*
 * Defines the window state shared between threads, with start values until the window reports: a
 * 640 by 480 client area and the pointer at -1, outside the window.
 */
#include "app/window/window_state.h"

#include "foundation/text_utils.h"

void* gMainWindow = nullptr;
std::atomic<int32_t> gClientWidth{640};
std::atomic<int32_t> gClientHeight{480};
std::atomic<int32_t> gMouseX{-1};
std::atomic<int32_t> gMouseY{-1};
std::atomic<uint8_t> gMouseButtonLeft{0};
std::atomic<uint8_t> gMouseButtonRight{0};
MouseButtonRecord gMouseButtonRecords[2];
std::atomic<uint8_t> gWindowActive{0};
std::atomic<uint8_t> gFullscreenChanged{0};
std::atomic<uint32_t> gCursorCountdownStart{0};

bool cursorCountdownRunning(uint32_t nowMs) {
  // Built anew on each call from the tick of the last mouse move, so windowMouseMotion restarts it
  // just by storing a new tick.
  const Countdown countdown{kCursorCountdownMs, kCursorCountdownMs, gCursorCountdownStart.load(std::memory_order_relaxed)};
  return countdownRunningAt(countdown, nowMs);
}
// The window's state that the emulation loop reads (declared with the loop).
std::atomic<uint8_t> gWindowMinimized{0};
std::atomic<int32_t> gRawMouseDeltaX{0};
std::atomic<int32_t> gRawMouseDeltaY{0};
