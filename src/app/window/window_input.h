// The keyboard side of the main window's event handling (main thread): every key event and typed
// character goes first to the text input field of the prompts; while a prompt is active only key releases
// reach the host key table, so typing into a prompt does not reach the emulated keyboard.
#pragma once

#include <cstdint>
#include <string>

// Window messages as the text input field takes them (the key messages are in machine/input/host_keys.h).
constexpr uint32_t kWmActivate = 0x0006;
constexpr uint32_t kWmChar = 0x0102;

// A key of the window layer (HID usage, down/up, auto-repeat).
void windowRouteKey(uint16_t usage, bool down, bool repeat);
// Typed text (UTF-8) from the window layer: one character message per character.
void windowRouteText(const char* utf8);
// The window gained (true) or lost the keyboard focus.
void windowRouteActivate(bool active);

// The characters of UTF-8 text as the single-byte character set the field edits (Latin-1): code points
// up to 255 become their byte; others, and broken sequences, are dropped.
std::string windowTextToCharacters(const char* utf8);

// ---- Dropped files ---------------------------------------------------------------------------------------
// A drop of one file becomes the media request ("New file requested: ..."); a drop of several files is
// ignored. The window layer reports a drop as begin, one call per file, complete; a file reported outside
// such a bracket is a drop of its own.
void windowDropBegin();
void windowDropFile(const char* path);
// Ends the drop; true when it posted a request.
bool windowDropComplete();

// The window was minimised (true) or shown again (false): gWindowMinimized, read by the render and the
// emulation threads.
void windowSetMinimized(bool minimized);

// ---- Mouse movement ----------------------------------------------------------------------------------------
// A motion event: the pointer's client position (x, y) and, while the mouse is captured for the 1351
// emulation, its relative movement (dx, dy), added to gRawMouseDeltaX/Y: a mouse reports far more often
// than frames end, and the emulation thread takes (and zeroes) the sum of all reports since its last
// look at each frame end.
void windowMouseMotion(int32_t x, int32_t y, int32_t dx, int32_t dy, bool captured);

// ---- Mouse buttons ---------------------------------------------------------------------------------------
// button 0 left, 1 right; x, y in client coordinates. clicks 2 on the second press of a double click.
void windowMouseButton(uint32_t button, bool down, uint32_t clicks, int32_t x, int32_t y);
