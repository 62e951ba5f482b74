// The on-screen C64 keyboard (ALT+V): 66 keys laid over the bottom of the window that show the keys down
// on the emulated matrix, and type a key into the C64 when clicked. The layout, hit test and click are
// GL-free; the frame loop draws the keys.
#pragma once

#include <cstdint>

struct VirtualKey {
  const char* name;   // the C64 key
  float x, y;         // centre in units from the block's top-left corner
  float width;        // in units (height 0.9)
  const char* hint;   // the host key that plays it, or ""
  const char* types;  // what a click types ("" nothing; control codes by their byte)
};
constexpr int kVirtualKeyCount = 66;
extern const VirtualKey kVirtualKeys[kVirtualKeyCount];

// The block's placement in a client area of width x height: unit u = 0.9 x W x 0.265 x 0.2, the block
// 0.9 W wide and 5 units high, its left edge at 0.05 W and its top at H - 0.05 W - 5 u.
struct VirtualKeyboardLayout {
  float unit, left, top;
};
VirtualKeyboardLayout virtualKeyboardLayout(float width, float height);
// The key's rectangle in client pixels.
void virtualKeyRect(const VirtualKeyboardLayout& layout, int index, float* x, float* y, float* w, float* h);
// The key under the mouse (-1 between keys, outside the block or with the cursor hidden).
int virtualKeyboardHitTest(const VirtualKeyboardLayout& layout, float mouseX, float mouseY, bool cursorShown);

// Appends the key's character to the typed-text queue; keys that type "" add nothing. SHIFT LOCK
// (code 4) latches the left SHIFT key through the queue.
void virtualKeyboardTypeKey(int index);

extern int32_t gHoveredVirtualKey;  // -1 = none
// Once per frame after the keys are drawn: a click made while the keyboard is shown types the hovered
// key. clicked: a left-button release happened since the last frame; visible: the keyboard is shown.
// Clicks made while it is hidden are dropped, so none is left over to type a key when it appears.
// Returns the key typed, or -1.
int virtualKeyboardServeClick(bool clicked, bool visible);
