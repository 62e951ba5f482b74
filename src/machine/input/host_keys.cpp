// Host key state, the C64 key table by scan code, and the translation of window-layer key events.
#include "machine/input/host_keys.h"

#include <atomic>

#include "machine/emulation/emulation_thread.h"

HostKeyState gHostKeyState;

namespace {

// The release timer while the tick clears the down flag of a key whose delay ran out.
constexpr uint32_t kReleaseEnding = 0xFFFFFFFFu;

// What each host key's press gave the C64 (window thread only): its release releases the same, even when
// the shift or a joystick option changed in between (xdotool lets SHIFT go before the key itself).
InputEvent gHostKeyPressEvents[256];


// MapVirtualKey(scan code, VSC_TO_VK_EX) for the one case the key state needs: which shift key.
uint8_t hostKeyShiftFromScan(uint16_t scanCode) {
  return (scanCode & 0xFF) == 0x36 ? kVkRShift : kVkLShift;
}

// The left/right code of a generic modifier; other codes stay.
uint8_t hostKeyRefine(uint8_t virtualKey, uint16_t scanCode, int64_t lParam) {
  const bool extended = (lParam & kKeyParamExtended) != 0;
  switch (virtualKey) {
    case kVkShift: return hostKeyShiftFromScan(scanCode);
    case kVkControl: return extended ? kVkRControl : kVkLControl;
    case kVkMenu: return extended ? kVkRMenu : kVkLMenu;
    default: return virtualKey;
  }
}

inline void hostKeyCall(HostKeyState* keys, uint8_t virtualKey, uint8_t pressed, uint8_t repeat,
                        uint16_t scanCode) {
  if (keys->keyCallback) keys->keyCallback(virtualKey, pressed, repeat, scanCode);
}

// A key going down: cancels a release still pending for it (a key pressed again within the release delay
// must stay down), marks it down and pressed, keeps its scan code and reports it.
void hostKeyDown(HostKeyState* keys, uint8_t virtualKey, uint8_t repeat, uint16_t scanCode) {
  // Timer first, then the flag (the tick's last step relies on this order).
  keys->releaseTimer[virtualKey].store(0);
  keys->down[virtualKey].store(1);
  if (scanCode != 0) keys->scanCode[virtualKey].store(scanCode, std::memory_order_relaxed);
  keys->pressed[virtualKey].store(1, std::memory_order_relaxed);
  hostKeyCall(keys, virtualKey, 1, repeat, scanCode);
}

// A key going up: the C64 gets its release now, in order with the presses around it (the emulation
// thread keeps every key on the matrix for a whole keyboard scan, whatever the frame rate); the key table
// counts it as held for two more displayed frames (the hotkeys' view). A key whose release is already
// on its way is not released twice.
void hostKeyUp(HostKeyState* keys, uint8_t virtualKey, uint32_t ticks) {
  if (keys->releaseTimer[virtualKey].exchange(ticks) != 0) return;
  hostKeyCall(keys, virtualKey, 0, 0, keys->scanCode[virtualKey].load(std::memory_order_relaxed));
}

}  // namespace

int hostKeysHandleMessage(HostKeyState* keys, uint32_t message, uint64_t wParam, int64_t lParam,
                          uint8_t ignoreRepeats) {
  switch (message) {
    case kWmSysCommand: {
      const int16_t high = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
      return ((wParam & 0xFFF0) == kScKeyMenu && high < 1) ? 1 : 0;
    }
    case kWmKeyDown:
    case kWmSysKeyDown: {
      const uint8_t repeat = (lParam & kKeyParamWasDown) ? 1 : 0;
      if (ignoreRepeats && repeat) return 0;
      uint16_t scanCode = static_cast<uint16_t>((lParam >> 16) & 0xFF);
      if (lParam & kKeyParamExtended) scanCode |= kScanCodeExtended;
      const uint8_t virtualKey = static_cast<uint8_t>(wParam);
      const uint8_t refined = hostKeyRefine(virtualKey, scanCode, lParam);
      if (refined != virtualKey) {
        hostKeyDown(keys, virtualKey, repeat, 0);
        hostKeyDown(keys, refined, repeat, scanCode);
      } else {
        hostKeyDown(keys, virtualKey, repeat, scanCode);
      }
      return 0;
    }
    case kWmKeyUp:
    case kWmSysKeyUp: {
      const uint16_t scanCode = static_cast<uint16_t>((lParam >> 16) & 0xFF);
      const uint8_t virtualKey = static_cast<uint8_t>(wParam);
      hostKeyUp(keys, virtualKey, 2);
      if (virtualKey == kVkShift) {
        // Releasing a shift key releases both: a lost shift release would shift every key after it.
        hostKeyUp(keys, kVkLShift, 2);
        hostKeyUp(keys, kVkRShift, 2);
      } else {
        const uint8_t refined = hostKeyRefine(virtualKey, scanCode, lParam);
        if (refined != virtualKey) hostKeyUp(keys, refined, 2);
      }
      return 0;
    }
    case kWmKillFocus:
      for (int k = 0; k < 256; ++k) {
        if (keys->down[k].load(std::memory_order_relaxed)) hostKeyUp(keys, static_cast<uint8_t>(k), 1);
      }
      return 0;
    default:
      return 0;
  }
}

void hostKeysTick(HostKeyState* keys) {
  for (int k = 0; k < 256; ++k) {
    // The window thread may cancel the timer (a new key-down) at any moment: count down only if it is
    // still what was read. The last step parks the timer at kReleaseEnding while the down flag is cleared;
    // a key-down in between replaces the mark, and the flag is then set again (the key is held).
    uint32_t timer = keys->releaseTimer[k].load();
    while (timer != 0 && timer != kReleaseEnding) {
      if (timer > 1) {
        if (keys->releaseTimer[k].compare_exchange_weak(timer, timer - 1)) break;
        continue;
      }
      if (!keys->releaseTimer[k].compare_exchange_weak(timer, kReleaseEnding)) continue;
      keys->down[k].store(0);
      uint32_t ending = kReleaseEnding;
      if (!keys->releaseTimer[k].compare_exchange_strong(ending, 0)) keys->down[k].store(1);
      break;
    }
  }
}

// A latch is 1 from its key-down, 2 once a pass has begun with it standing, 0 when taken or dropped. A
// new key-down (window thread) sets it back to 1 at any moment, which the exchanges below never undo.
void hostKeysBeginPass(HostKeyState* keys) {
  for (int k = 0; k < 256; ++k) {
    uint8_t fresh = 1;
    keys->pressed[k].compare_exchange_strong(fresh, 2, std::memory_order_relaxed);
  }
}

void hostKeysEndPass(HostKeyState* keys) {
  for (int k = 0; k < 256; ++k) {
    keys->handled[k].store(0, std::memory_order_relaxed);
    uint8_t seen = 2;
    keys->pressed[k].compare_exchange_strong(seen, 0, std::memory_order_relaxed);
  }
}

uint8_t takeKeyPress(HostKeyState* keys, uint8_t virtualKey) {
  const uint8_t pressed = keys->pressed[virtualKey].exchange(0, std::memory_order_relaxed);
  keys->handled[virtualKey].store(1, std::memory_order_relaxed);
  return pressed ? 1 : 0;
}

void hostKeysClear(HostKeyState* keys) {
  for (int k = 0; k < 256; ++k) {
    keys->down[k].store(0, std::memory_order_relaxed);
    keys->pressed[k].store(0, std::memory_order_relaxed);
    keys->handled[k].store(0, std::memory_order_relaxed);
    keys->releaseTimer[k].store(0, std::memory_order_relaxed);
    keys->scanCode[k].store(0, std::memory_order_relaxed);
    gHostKeyPressEvents[k] = {kInputEventNone, 0, 0};
  }
}

namespace {

// Keys that a host keyboard (US layout) shifts to a character the C64 types with SHIFT on another key:
// with the host's shift held they press that key, so that what the host shows on the key is what the
// C64 types (" ' & ( ): shift + ' 7 9 0). The key table stays positional otherwise.
uint8_t hostShiftedCharacterKey(uint16_t scanCode) {
  switch (scanCode) {
    case 0x28: return 0x73;  // '  -> "  (C64 shift + 2)
    case 0x08: return 0x23;  // 7  -> &  (C64 shift + 6)
    case 0x0A: return 0x33;  // 9  -> (  (C64 shift + 8)
    case 0x0B: return 0x40;  // 0  -> )  (C64 shift + 9)
    default: return 0xFF;
  }
}

}  // namespace

void queueHostKeyEvent(uint8_t virtualKey, uint8_t pressed, uint8_t repeat, uint16_t scanCode) {
  if (pressed && repeat) return;
  InputEvent& pressEvent = gHostKeyPressEvents[virtualKey];
  InputEvent event;
  if (!pressed && pressEvent.type != kInputEventNone) {
    event = {pressEvent.type, pressEvent.value, static_cast<uint8_t>(pressEvent.flags & ~kInputFlagPressed)};
    pressEvent = {kInputEventNone, 0, 0};
  } else {
    hostKeyToInputEvent(&event, scanCode, pressed);
    const bool hostShift = gHostKeyState.down[kVkLShift].load(std::memory_order_relaxed) ||
                           gHostKeyState.down[kVkRShift].load(std::memory_order_relaxed);
    const uint8_t shifted = hostShiftedCharacterKey(scanCode);
    if (pressed && hostShift && event.type == kInputEventKey && shifted != 0xFF) event.value = shifted;
  }
  // While text is typed the host's presses would mix into it; its releases still pass (a key held
  // before the typing began must not stay down).
  if (event.type == kInputEventNone || (pressed && !typedTextIsEmpty())) return;
  if (pressed) pressEvent = event;
  pushInputEvent(&gHostInputRing, event);
}

void hostKeyToInputEvent(InputEvent* event, uint16_t scanCode, uint8_t pressed) {
  const uint8_t flags = pressed ? kInputFlagPressed : 0;
  const bool extended = (scanCode & kScanCodeExtended) != 0;
  const uint8_t scan = static_cast<uint8_t>(scanCode);
  // The joystick options change on the render thread (menus, hotkeys) while the window thread translates.
  auto option = [](uint8_t& flag) { return std::atomic_ref<uint8_t>(flag).load(std::memory_order_relaxed) != 0; };
  const bool swap = option(gJoystickSwap);
  const uint8_t wasdPort = swap ? kInputEventJoystick2 : kInputEventJoystick1;
  const uint8_t cursorPort = swap ? kInputEventJoystick1 : kInputEventJoystick2;
  const bool wasd = option(gJoystickKeysWasd);
  const bool cursorKeysAsKeys = extended && !option(gJoystickKeysCursor);

  auto key = [&](uint8_t code) { *event = {kInputEventKey, code, flags}; };
  auto shiftedKey = [&](uint8_t code) {
    *event = {kInputEventKey, code, static_cast<uint8_t>(flags | kInputFlagShifted)};
  };
  auto joystick = [&](uint8_t port, uint8_t bits) { *event = {port, bits, flags}; };
  auto keyOrWasd = [&](uint8_t code, uint8_t bits) {
    if (wasd) {
      joystick(wasdPort, bits);
    } else {
      key(code);
    }
  };

  *event = {kInputEventNone, 0, 0};
  // Scan codes 2..83 by position: digits, letters and punctuation rows, function keys, the navigation block.
  static constexpr uint8_t kRowKeys[84] = {
      0xFF, 0xFF, 0x70, 0x73, 0x10, 0x13, 0x20, 0x23, 0x30, 0x33, 0x40, 0x43, 0x50, 0x53, 0x00, 0xFF,  // 0-15
      0x76, 0x11, 0x16, 0x21, 0x26, 0x31, 0x36, 0x41, 0x46, 0x51, 0x56, 0x61, 0x01, 0xFF, 0x12, 0x15,  // 16-31
      0x22, 0x25, 0x32, 0x35, 0x42, 0x45, 0x52, 0x55, 0x62, 0x65, 0x17, 0x65, 0x14, 0x27, 0x24, 0x37,  // 32-47
      0x34, 0x47, 0x44, 0x57, 0x54, 0x67, 0x64, 0xFF, 0xFF, 0x74, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // 48-63
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x63, 0xFF, 0x66, 0x53, 0xFF, 0xFF, 0xFF, 0x50, 0x75,  // 64-79
      0xFF, 0x71, 0xFF, 0x60};                                                                        // 80-83
  switch (scan) {
    case 15: keyOrWasd(0x77, kJoystickFire); return;  // Tab
    case 17: keyOrWasd(0x11, kJoystickUp); return;    // W
    case 29:                                          // Ctrl
      if (extended) {
        joystick(cursorPort, kJoystickFire);
      } else {
        key(0x72);
      }
      return;
    case 30: keyOrWasd(0x12, kJoystickLeft); return;   // A
    case 31: keyOrWasd(0x15, kJoystickDown); return;   // S
    case 32: keyOrWasd(0x22, kJoystickRight); return;  // D
    case 45: keyOrWasd(0x27, kJoystickDown); return;   // X
    case 59: key(0x04); return;                        // F1-F8: f1, f2 = shift f1, ...
    case 60: shiftedKey(0x04); return;
    case 61: key(0x05); return;
    case 62: shiftedKey(0x05); return;
    case 63: key(0x06); return;
    case 64: shiftedKey(0x06); return;
    case 65: key(0x03); return;
    case 66: shiftedKey(0x03); return;
    case 72:  // Up / keypad 8
      if (cursorKeysAsKeys) {
        shiftedKey(0x07);
      } else {
        joystick(cursorPort, kJoystickUp);
      }
      return;
    case 80:  // Down / keypad 2
      if (cursorKeysAsKeys) {
        key(0x07);
      } else {
        joystick(cursorPort, kJoystickDown);
      }
      return;
    case 75:  // Left / keypad 4
      if (cursorKeysAsKeys) {
        shiftedKey(0x02);
      } else {
        joystick(cursorPort, kJoystickLeft);
      }
      return;
    case 77:  // Right / keypad 6
      if (cursorKeysAsKeys) {
        key(0x02);
      } else {
        joystick(cursorPort, kJoystickRight);
      }
      return;
    case 82:  // Insert / keypad 0
      if (extended) {
        shiftedKey(0x00);
      } else {
        joystick(cursorPort, kJoystickFire);
      }
      return;
    default:
      if (scan >= 2 && scan <= 83 && kRowKeys[scan] != 0xFF) key(kRowKeys[scan]);
      return;
  }
}

bool osdKeyIsDown(int keyIndex) {
  static constexpr uint8_t kOsdKeys[66] = {
      0x71, 0x70, 0x73, 0x10, 0x13, 0x20, 0x23, 0x30, 0x33, 0x40, 0x43, 0x50, 0x53, 0x60, 0x63, 0x00,  // 0-15
      0x72, 0x76, 0x11, 0x16, 0x21, 0x26, 0x31, 0x36, 0x41, 0x46, 0x51, 0x56, 0x61, 0x66, 0xFF, 0x77,  // 16-31
      0x17, 0x12, 0x15, 0x22, 0x25, 0x32, 0x35, 0x42, 0x45, 0x52, 0x55, 0x62, 0x65, 0x01, 0x75, 0x17,  // 32-47
      0x14, 0x27, 0x24, 0x37, 0x34, 0x47, 0x44, 0x57, 0x54, 0x67, 0x64, 0x07, 0x02, 0x04, 0x05, 0x06,  // 48-63
      0x03, 0x74};                                                                                    // 64-65
  if (keyIndex < 0 || keyIndex > 65) return false;
  if (keyIndex == 30) return gRestoreKeyDown != 0;
  const uint8_t code = kOsdKeys[keyIndex];
  return !(gKeyMatrix.portBBitsByColumn[(code >> 4) & 7] & (1u << (code & 7)));
}

// ---- USB HID usages -----------------------------------------------------------------------------------------

namespace {

constexpr HostKeyMapping kNoKey = {0, 0, 0};

struct HostKeyUsageTable {
  HostKeyMapping map[kHostKeyUsageCount]{};
};

constexpr HostKeyUsageTable buildHostKeyUsageTable() {
  HostKeyUsageTable t{};
  HostKeyMapping* m = t.map;
  auto set = [&](int usage, uint8_t vk, uint8_t scan, uint8_t extended = 0) { m[usage] = {vk, scan, extended}; };
  // Letters a..z (usages 4..29).
  const uint8_t letterScans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                   0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  for (int i = 0; i < 26; ++i) set(4 + i, static_cast<uint8_t>(kVkA + i), letterScans[i]);
  // Digits 1..9, 0 (usages 30..39).
  for (int i = 0; i < 9; ++i) set(30 + i, static_cast<uint8_t>('1' + i), static_cast<uint8_t>(0x02 + i));
  set(39, kVk0, 0x0B);
  set(40, kVkReturn, 0x1C);
  set(41, kVkEscape, 0x01);
  set(42, kVkBack, 0x0E);
  set(43, kVkTab, 0x0F);
  set(44, kVkSpace, 0x39);
  set(45, kVkOemMinus, 0x0C);
  set(46, kVkOemPlus, 0x0D);
  set(47, kVkOem4, 0x1A);   // [
  set(48, kVkOem6, 0x1B);   // ]
  set(49, kVkOem5, 0x2B);   // backslash
  set(50, kVkOem5, 0x2B);   // non-US # (same position)
  set(51, kVkOem1, 0x27);   // ;
  set(52, kVkOem7, 0x28);   // '
  set(53, kVkOem3, 0x29);   // `
  set(54, kVkOemComma, 0x33);
  set(55, kVkOemPeriod, 0x34);
  set(56, kVkOem2, 0x35);   // /
  set(57, kVkCapital, 0x3A);
  for (int i = 0; i < 10; ++i) set(58 + i, static_cast<uint8_t>(kVkF1 + i), static_cast<uint8_t>(0x3B + i));
  set(68, static_cast<uint8_t>(kVkF1 + 10), 0x57);  // F11
  set(69, kVkF12, 0x58);
  set(70, kVkSnapshot, 0x37, 1);
  set(71, kVkScroll, 0x46);
  set(72, kVkPause, 0x45);
  set(73, kVkInsert, 0x52, 1);
  set(74, kVkHome, 0x47, 1);
  set(75, kVkPrior, 0x49, 1);
  set(76, kVkDelete, 0x53, 1);
  set(77, kVkEnd, 0x4F, 1);
  set(78, kVkNext, 0x51, 1);
  set(79, kVkRight, 0x4D, 1);
  set(80, kVkLeft, 0x4B, 1);
  set(81, kVkDown, 0x50, 1);
  set(82, kVkUp, 0x48, 1);
  set(83, kVkNumLock, 0x45, 1);
  set(84, kVkDivide, 0x35, 1);
  set(85, kVkMultiply, 0x37);
  set(86, kVkSubtract, 0x4A);
  set(87, kVkAdd, 0x4E);
  set(88, kVkReturn, 0x1C, 1);  // keypad Enter
  // Keypad 1..9, 0 and the decimal point (usages 89..99).
  const uint8_t keypadScans[9] = {0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
  for (int i = 0; i < 9; ++i) set(89 + i, static_cast<uint8_t>(kVkNumpad0 + 1 + i), keypadScans[i]);
  set(98, kVkNumpad0, 0x52);
  set(99, kVkDecimal, 0x53);
  set(100, kVkOem102, 0x56);  // the extra key beside left shift
  set(101, kVkApps, 0x5D, 1);
  // F13..F24 (usages 104..115).
  const uint8_t highFunctionScans[12] = {0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x76};
  for (int i = 0; i < 12; ++i) set(104 + i, static_cast<uint8_t>(kVkF12 + 1 + i), highFunctionScans[i]);
  // Modifiers (usages 224..231): the generic code; the key state splits left and right.
  set(224, kVkControl, 0x1D);
  set(225, kVkShift, 0x2A);
  set(226, kVkMenu, 0x38);
  set(227, kVkLWin, 0x5B, 1);
  set(228, kVkControl, 0x1D, 1);
  set(229, kVkShift, 0x36);
  set(230, kVkMenu, 0x38, 1);
  set(231, kVkRWin, 0x5C, 1);
  return t;
}

constexpr HostKeyUsageTable kHostKeyUsageTable = buildHostKeyUsageTable();

}  // namespace

HostKeyMapping hostKeyMapUsage(uint16_t usage) {
  return usage < kHostKeyUsageCount ? kHostKeyUsageTable.map[usage] : kNoKey;
}

int hostKeysHandleUsage(HostKeyState* keys, uint16_t usage, bool down, bool repeat, uint8_t ignoreRepeats) {
  const HostKeyMapping mapping = hostKeyMapUsage(usage);
  if (mapping.virtualKey == 0) return 0;
  int64_t lParam = 1 | static_cast<int64_t>(mapping.scanCode) << 16;
  if (mapping.extended) lParam |= kKeyParamExtended;
  if (!down) {
    lParam |= kKeyParamWasDown | (1ll << 31);
  } else if (repeat) {
    lParam |= kKeyParamWasDown;
  }
  return hostKeysHandleMessage(keys, down ? kWmKeyDown : kWmKeyUp, mapping.virtualKey, lParam, ignoreRepeats);
}

void hostKeysFocusLost(HostKeyState* keys) { hostKeysHandleMessage(keys, kWmKillFocus, 0, 0, 0); }
