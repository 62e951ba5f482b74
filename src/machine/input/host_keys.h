// The host keyboard: the key-state table the front end reads for hotkeys, and the translation of host keys
// into input events for the emulated keyboard and joysticks.
//
// Keys are identified by Windows virtual-key codes and set-1 scan codes (with $E000 for extended keys): the
// C64 key table below is laid out by scan code position, and the hotkey code names keys by virtual-key
// code. The window layer hands over USB HID keyboard usages (SDL scancodes are those numbers);
// hostKeyMapUsage turns them into both codes through one table.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "machine/input/input_events.h"

// ---- Virtual-key codes -------------------------------------------------------------------------------------
enum : uint8_t {
  kVkBack = 0x08, kVkTab = 0x09, kVkClear = 0x0C, kVkReturn = 0x0D,
  kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12, kVkPause = 0x13, kVkCapital = 0x14,
  kVkEscape = 0x1B, kVkSpace = 0x20, kVkPrior = 0x21, kVkNext = 0x22, kVkEnd = 0x23, kVkHome = 0x24,
  kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28, kVkSnapshot = 0x2C, kVkInsert = 0x2D,
  kVkDelete = 0x2E,
  kVk0 = 0x30, kVk9 = 0x39, kVkA = 0x41, kVkZ = 0x5A,  // digits and letters are their ASCII codes
  kVkLWin = 0x5B, kVkRWin = 0x5C, kVkApps = 0x5D,
  kVkNumpad0 = 0x60, kVkMultiply = 0x6A, kVkAdd = 0x6B, kVkSubtract = 0x6D, kVkDecimal = 0x6E,
  kVkDivide = 0x6F,
  kVkF1 = 0x70, kVkF12 = 0x7B, kVkF24 = 0x87,
  kVkNumLock = 0x90, kVkScroll = 0x91,
  kVkLShift = 0xA0, kVkRShift = 0xA1, kVkLControl = 0xA2, kVkRControl = 0xA3, kVkLMenu = 0xA4,
  kVkRMenu = 0xA5,
  kVkOem1 = 0xBA, kVkOemPlus = 0xBB, kVkOemComma = 0xBC, kVkOemMinus = 0xBD, kVkOemPeriod = 0xBE,
  kVkOem2 = 0xBF, kVkOem3 = 0xC0, kVkOem4 = 0xDB, kVkOem5 = 0xDC, kVkOem6 = 0xDD, kVkOem7 = 0xDE,
  kVkOem102 = 0xE2,
};

// ---- Keyboard messages of the window layer --------------------------------------------------------------
constexpr uint32_t kWmKillFocus = 0x0008;
constexpr uint32_t kWmKeyDown = 0x0100;
constexpr uint32_t kWmKeyUp = 0x0101;
constexpr uint32_t kWmSysKeyDown = 0x0104;
constexpr uint32_t kWmSysKeyUp = 0x0105;
constexpr uint32_t kWmSysCommand = 0x0112;
constexpr uint32_t kScKeyMenu = 0xF100;
// Key message lParam: bits 16-23 scan code, bit 24 extended key, bit 30 key was already down.
constexpr int64_t kKeyParamExtended = 1ll << 24;
constexpr int64_t kKeyParamWasDown = 1ll << 30;

constexpr uint16_t kScanCodeExtended = 0xE000;

// ---- Key-state table -----------------------------------------------------------------------------------------

// Called for every change of a host key: (virtual-key code, pressed, repeat, scan code).
using HostKeyCallback = void (*)(uint8_t virtualKey, uint8_t pressed, uint8_t repeat, uint16_t scanCode);

// The key callback: pushes the C64 event of a host key into gHostInputRing, presses and releases in the
// order the window thread gets them (presses only while no text is being typed). The emulation thread
// keeps each key's state for a whole keyboard scan (kHostKeyHoldCycles) before it takes the next change.
void queueHostKeyEvent(uint8_t virtualKey, uint8_t pressed, uint8_t repeat, uint16_t scanCode);

// Written by the window thread (messages) and the render thread (tick, takeKeyPress); every entry is
// read and written whole.
struct HostKeyState {
  std::atomic<uint8_t> down[256];          // 1 while the key is held
  std::atomic<uint8_t> pressed[256];       // from a key-down until taken or dropped (1 new, 2 seen by a pass)
  std::atomic<uint8_t> handled[256];       // taken by takeKeyPress in this pass
  std::atomic<uint32_t> releaseTimer[256]; // ticks until the key counts as released (0 = none)
  std::atomic<uint16_t> scanCode[256];     // last scan code seen ($E000 set for extended keys)
  HostKeyCallback keyCallback = queueHostKeyEvent;
};
extern HostKeyState gHostKeyState;  // keyCallback = queueHostKeyEvent

// The window layer's keyboard messages. Returns non-zero only for WM_SYSCOMMAND/SC_KEYMENU from the
// keyboard, which the caller then swallows (Alt opens no window menu).
int hostKeysHandleMessage(HostKeyState* keys, uint32_t message, uint64_t wParam, int64_t lParam,
                          uint8_t ignoreRepeats);
// Once per displayed frame (render thread): runs the release timers of the key table (a key released
// counts as down for two more frames; its C64 release went out at the key-up).
void hostKeysTick(HostKeyState* keys);
// The frame's input handling (render thread) is bracketed by these two. A press latch is dropped only
// after it survived one whole pass unhandled: the end of a pass drops the presses that stood at its
// begin and were not taken; a press that lands during a pass stays for the next one. So a letter typed
// to the C64 without ALT never acts in a later pass once ALT is down.
void hostKeysBeginPass(HostKeyState* keys);
void hostKeysEndPass(HostKeyState* keys);
// Returns and clears the pressed latch of a key and marks it handled.
uint8_t takeKeyPress(HostKeyState* keys, uint8_t virtualKey);
// Clears the whole table (no callbacks); for start-up and tests.
void hostKeysClear(HostKeyState* keys);

// The C64 key or joystick event of a set-1 scan code (type 0 when the key means nothing to the C64).
void hostKeyToInputEvent(InputEvent* event, uint16_t scanCode, uint8_t pressed);

// Whether an on-screen keyboard key (index 0-65) is down on the matrix.
bool osdKeyIsDown(int keyIndex);

// ---- USB HID usages (SDL scancodes) -------------------------------------------------------------------------

struct HostKeyMapping {
  uint8_t virtualKey;  // 0 = no key
  uint8_t scanCode;    // set 1
  uint8_t extended;    // 1 = extended (E0-prefixed) key
};
constexpr size_t kHostKeyUsageCount = 232;  // usages 0..231 (231 = right GUI)
// The virtual-key code, scan code and extended bit of a HID usage; virtualKey 0 for keys the program
// does not know.
HostKeyMapping hostKeyMapUsage(uint16_t usage);

// Translates a key event of the window layer (HID usage, down/up, auto-repeat) into the keyboard message
// hostKeysHandleMessage takes and hands it over. Unknown usages are ignored (returns 0).
int hostKeysHandleUsage(HostKeyState* keys, uint16_t usage, bool down, bool repeat, uint8_t ignoreRepeats);
// The window lost the keyboard focus (WM_KILLFOCUS).
void hostKeysFocusLost(HostKeyState* keys);
