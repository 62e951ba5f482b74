// State of the main window that its event handling (main thread) writes and the render/UI and emulation
// threads read.
#pragma once

#include <atomic>
#include <cstdint>

extern void* gMainWindow;  // SDL_Window*, created by the main thread
extern std::atomic<int32_t> gClientWidth;
extern std::atomic<int32_t> gClientHeight;
extern std::atomic<int32_t> gMouseX;  // client coordinates; -1 after the mouse left the window
extern std::atomic<int32_t> gMouseY;
extern std::atomic<uint8_t> gMouseButtonLeft;
extern std::atomic<uint8_t> gMouseButtonRight;
extern std::atomic<uint8_t> gWindowActive;
extern std::atomic<uint8_t> gFullscreenChanged;  // set by every switch; the render thread clears it
extern std::atomic<uint32_t> gCursorCountdownStart;  // tick of the last mouse move
constexpr uint32_t kCursorCountdownMs = 3000;
