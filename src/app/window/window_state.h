// State of the main window that its event handling (main thread) writes and the render/UI and emulation
// threads read.
#pragma once

#include <atomic>
#include <cstdint>

// The minimised flag, the raw mouse movement and the buttons the emulation loop reads are the window's
// too: declared with the loop, defined with this state (window_state.cpp, window_input.cpp).
#include "machine/emulation/loop_hooks.h"

extern void* gMainWindow;  // SDL_Window*, created by the main thread
extern std::atomic<int32_t> gClientWidth;
extern std::atomic<int32_t> gClientHeight;
extern std::atomic<int32_t> gMouseX;  // client coordinates; -1 after the mouse left the window
extern std::atomic<int32_t> gMouseY;
extern std::atomic<uint8_t> gMouseButtonLeft;
extern std::atomic<uint8_t> gMouseButtonRight;
// Per button (0 left, 1 right): the position of the last release and of the last double click, each with
// a flag set when it happens (the reader clears it).
struct MouseButtonRecord {
  std::atomic<int32_t> releaseX{0}, releaseY{0};
  std::atomic<uint8_t> released{0};
  std::atomic<int32_t> doubleClickX{0}, doubleClickY{0};
  std::atomic<uint8_t> doubleClicked{0};
};
extern MouseButtonRecord gMouseButtonRecords[2];
extern std::atomic<uint8_t> gWindowActive;
extern std::atomic<uint8_t> gFullscreenChanged;  // set by every switch; the render thread clears it
extern std::atomic<uint32_t> gCursorCountdownStart;  // tick of the last mouse move
constexpr uint32_t kCursorCountdownMs = 3000;
// The cursor's countdown (kCursorCountdownMs from the last mouse move) still runs at nowMs.
bool cursorCountdownRunning(uint32_t nowMs);
