#include "app/window/window_input.h"

#include "machine/input/host_keys.h"
#include "standins/standins.h"

void windowRouteKey(uint16_t usage, bool down, bool repeat) {
  const HostKeyMapping mapping = hostKeyMapUsage(usage);
  if (down && mapping.virtualKey != 0) textInputHandleMessage(&gTextInput, kWmKeyDown, mapping.virtualKey);
  // An active prompt keeps key presses to itself; releases still reach the table, so that no key stays
  // held when the prompt closes.
  if (down && gTextInputActive) return;
  hostKeysHandleUsage(&gHostKeyState, usage, down, repeat, 0);
}

void windowRouteText(const char* utf8) {
  for (const char c : windowTextToCharacters(utf8)) {
    textInputHandleMessage(&gTextInput, kWmChar, static_cast<uint8_t>(c));
  }
}

void windowRouteActivate(bool active) { textInputHandleMessage(&gTextInput, kWmActivate, active ? 1 : 0); }

std::string windowTextToCharacters(const char* utf8) {
  std::string out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
  while (p && *p) {
    const unsigned char lead = *p++;
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      continue;
    }
    int follow = 0;
    uint32_t code = 0;
    if ((lead & 0xE0) == 0xC0) {
      follow = 1;
      code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      follow = 2;
      code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      follow = 3;
      code = lead & 0x07;
    } else {
      continue;  // a stray continuation byte or an invalid lead
    }
    bool complete = true;
    for (int i = 0; i < follow; ++i) {
      if ((*p & 0xC0) != 0x80) {
        complete = false;
        break;
      }
      code = code << 6 | (*p++ & 0x3F);
    }
    if (complete && code >= 0x80 && code <= 0xFF) out += static_cast<char>(code);
  }
  return out;
}
