/*
 * Turns window-layer events into shared state. A drop of one file becomes a media request, and
 * pointer motion and buttons go into the atomics the render and emulation threads read. Keys,
 * typed text and focus changes go to the prompt's text field first, and key presses are held back
 * from the host key table while a prompt is active.
 */
#include "app/window/window_input.h"

#include <vector>

#include "app/window/media_request.h"
#include "app/window/text_input.h"
#include "app/window/window_state.h"
#include "foundation/console_lines.h"
#include "machine/emulation/front_end_flags.h"
#include "machine/input/host_keys.h"
#include "platform/platform_time.h"

// The mouse buttons as the emulation loop reads them (declared with the loop), written here.
std::atomic<uint8_t> gRawMouseButtons{0};

namespace {
// Main thread only.
bool gDropOpen = false;
std::vector<std::string> gDropFiles;

// Echoes to stdout and the console, then may block in postMediaRequest, sleeping until the
// previous request is taken or the program stops.
bool postDroppedFile(const std::string& path) {
  consoleEcho(&gConsoleLines, "New file requested: \"%s\"\n", path.c_str());
  return postMediaRequest(path.c_str());
}
}  // namespace

void windowDropBegin() {
  gDropOpen = true;
  gDropFiles.clear();
}

void windowDropFile(const char* path) {
  if (!path) return;
  if (gDropOpen) {
    gDropFiles.push_back(path);
  } else {
    postDroppedFile(path);
  }
}

bool windowDropComplete() {
  // A completion without windowDropBegin posts nothing because gDropOpen is false; two or more
  // collected files are discarded unposted.
  const bool single = gDropOpen && gDropFiles.size() == 1;
  gDropOpen = false;
  const bool posted = single && postDroppedFile(gDropFiles[0]);
  gDropFiles.clear();
  return posted;
}

void windowSetMinimized(bool minimized) { gWindowMinimized.store(minimized ? 1 : 0, std::memory_order_relaxed); }

void windowMouseMotion(int32_t x, int32_t y, int32_t dx, int32_t dy, bool captured) {
  // Every motion restarts the cursor countdown, captured or not.
  gCursorCountdownStart.store(platformTickMs(), std::memory_order_relaxed);
  gMouseX.store(x, std::memory_order_relaxed);
  gMouseY.store(y, std::memory_order_relaxed);
  if (!captured) return;
  // fetch_add accumulates movement between the emulation thread's looks instead of overwriting it.
  gRawMouseDeltaX.fetch_add(dx, std::memory_order_relaxed);
  gRawMouseDeltaY.fetch_add(dy, std::memory_order_relaxed);
}

void windowMouseButton(uint32_t button, bool down, uint32_t clicks, int32_t x, int32_t y) {
  // Only left (0) and right (1) have records; other buttons are ignored.
  if (button > 1) return;
  MouseButtonRecord& record = gMouseButtonRecords[button];
  if (down) {
    if (clicks >= 2) {
      record.doubleClickX.store(x, std::memory_order_relaxed);
      record.doubleClickY.store(y, std::memory_order_relaxed);
      // Each flag is stored with release after its coordinates, so a reader that sees the flag
      // with acquire also sees the position.
      record.doubleClicked.store(1, std::memory_order_release);
    }
  } else {
    record.releaseX.store(x, std::memory_order_relaxed);
    record.releaseY.store(y, std::memory_order_relaxed);
    record.released.store(1, std::memory_order_release);
  }
  // The button is held from every press (the second press of a double click too) until its release.
  (button == 0 ? gMouseButtonLeft : gMouseButtonRight).store(down ? 1 : 0, std::memory_order_relaxed);
  // Bit 0 left, bit 1 right: left held while right is pressed gives 1 | 2 = 3.
  gRawMouseButtons.store(static_cast<uint8_t>(gMouseButtonLeft.load(std::memory_order_relaxed) |
                                              gMouseButtonRight.load(std::memory_order_relaxed) << 1),
                         std::memory_order_relaxed);
}

void windowRouteKey(uint16_t usage, bool down, bool repeat) {
  const HostKeyMapping mapping = hostKeyMapUsage(usage);
  // Key presses reach the text field even with no prompt attached, where only lastKey is recorded;
  // usages without a virtual key skip it.
  if (down && mapping.virtualKey != 0) textInputHandleMessage(&gTextInput, kWmKeyDown, mapping.virtualKey);
  // An active prompt keeps key presses to itself; releases still reach the table, so that no key stays
  // held when the prompt closes.
  if (down && gTextInputActive) return;
  hostKeysHandleUsage(&gHostKeyState, usage, down, repeat, 0);
}

void windowRouteText(const char* utf8) {
  for (const char c : windowTextToCharacters(utf8)) {
    // The cast keeps bytes 0x80-0xFF as 128..255 instead of sign-extending them into wParam.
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
    // Example: "é" is C3 A9; the lead gives follow 1 and code 0x03, then 0x03 << 6 | 0x29 = 0xE9,
    // one byte kept.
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
      // A missing continuation byte, the terminator included, ends the sequence without being
      // consumed, so it is read again as a lead and the loop never passes the end.
      if ((*p & 0xC0) != 0x80) {
        complete = false;
        break;
      }
      code = code << 6 | (*p++ & 0x3F);
    }
    // Code points below 0x80 here are overlong encodings and are dropped, as is anything above
    // 0xFF, such as the three-byte 0x20AC.
    if (complete && code >= 0x80 && code <= 0xFF) out += static_cast<char>(code);
  }
  return out;
}
