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
