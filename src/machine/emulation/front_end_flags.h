// Front-end state that the emulation loop and the window thread read: declared at the loop's level,
// defined and written by the front end (frontend/ui/front_end_flags.cpp). Each is a byte that another
// thread reads while the render/UI thread may change it, hence atomic (relaxed loads are enough: each
// flag stands alone).
#pragma once

#include <atomic>
#include <cstdint>

extern std::atomic<uint8_t> gPaused;                  // emulation paused: no frame is requested
extern std::atomic<uint8_t> gWarpMode;                // the machine runs free
extern std::atomic<uint8_t> gSpeedOverride;           // slow motion or fast forward chosen
extern std::atomic<uint8_t> gMenuOpen;                // the menu panel is shown
extern std::atomic<uint8_t> gTextScreenOpen;          // a text screen is shown
extern std::atomic<uint8_t> gShowAboutText;           // the text screen shows the about page
extern std::atomic<uint8_t> gTextInputActive;         // a prompt has a text attached
extern std::atomic<uint8_t> gMouseEmulation;          // the host mouse drives the 1351
extern std::atomic<uint8_t> gVirtualKeyboardVisible;  // the on-screen keyboard is shown
// The two below are defined by the media dispatch (frontend/media/media_dispatch.cpp).
extern std::atomic<uint8_t> gFileSelectorOpen;        // the disk file selector is open
extern std::atomic<uint8_t> gMediaRequestPending;     // a media request waits to be served
