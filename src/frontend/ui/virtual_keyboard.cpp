/*
 * Holds the fixed table of keys in unit coordinates and scales it to the client from the window
 * width. Hit tests run through the table, and a click types the key hovered in the previous
 * drawing. The hover index is stored by the frame loop and read here when a click is served, so
 * the keys must be drawn before the click is served.
 */
#include "frontend/ui/virtual_keyboard.h"

#include "machine/input/input_events.h"

// Centres and widths in units; control codes are those of the typed-text queue.
const VirtualKey kVirtualKeys[kVirtualKeyCount] = {
    {"<-", 0.875f, 0.45f, 0.9f, "PgDn", "_"},
    {"1", 1.875f, 0.45f, 0.9f, "", "1"},
    {"2", 2.875f, 0.45f, 0.9f, "", "2"},
    {"3", 3.875f, 0.45f, 0.9f, "", "3"},
    {"4", 4.875f, 0.45f, 0.9f, "", "4"},
    {"5", 5.875f, 0.45f, 0.9f, "", "5"},
    {"6", 6.875f, 0.45f, 0.9f, "", "6"},
    {"7", 7.875f, 0.45f, 0.9f, "", "7"},
    {"8", 8.875f, 0.45f, 0.9f, "", "8"},
    {"9", 9.875f, 0.45f, 0.9f, "", "9"},
    {"0", 10.875f, 0.45f, 0.9f, "", "0"},
    {"+", 11.875f, 0.45f, 0.9f, "", "+"},
    {"-", 12.875f, 0.45f, 0.9f, "", "-"},
    {"POUND", 13.875f, 0.45f, 0.9f, "Del", "~"},
    {"CLR/HOME", 14.875f, 0.45f, 0.9f, "", "\x02"},
    {"INST/DEL", 15.875f, 0.45f, 0.9f, "", "\x08"},
    {"CTRL", 1.125f, 1.45f, 1.4f, "Left Ctrl", ""},
    {"Q", 2.375f, 1.45f, 0.9f, "", "Q"},
    {"W", 3.375f, 1.45f, 0.9f, "", "W"},
    {"E", 4.375f, 1.45f, 0.9f, "", "E"},
    {"R", 5.375f, 1.45f, 0.9f, "", "R"},
    {"T", 6.375f, 1.45f, 0.9f, "", "T"},
    {"Y", 7.375f, 1.45f, 0.9f, "", "Y"},
    {"U", 8.375f, 1.45f, 0.9f, "", "U"},
    {"I", 9.375f, 1.45f, 0.9f, "", "I"},
    {"O", 10.375f, 1.45f, 0.9f, "", "O"},
    {"P", 11.375f, 1.45f, 0.9f, "", "P"},
    {"@", 12.375f, 1.45f, 0.9f, "", "@"},
    {"*", 13.375f, 1.45f, 0.9f, "", "*"},
    {"^", 14.375f, 1.45f, 0.9f, "PgUp", "^"},
    {"RESTORE", 15.625f, 1.45f, 1.4f, "F12", "\x06"},
    {"RUN/STOP", 0.5f, 2.45f, 0.9f, "Tab", "\x09"},
    {"SHIFT LOCK", 1.5f, 2.45f, 0.9f, "", "\x04"},
    {"A", 2.5f, 2.45f, 0.9f, "", "A"},
    {"S", 3.5f, 2.45f, 0.9f, "", "S"},
    {"D", 4.5f, 2.45f, 0.9f, "", "D"},
    {"F", 5.5f, 2.45f, 0.9f, "", "F"},
    {"G", 6.5f, 2.45f, 0.9f, "", "G"},
    {"H", 7.5f, 2.45f, 0.9f, "", "H"},
    {"J", 8.5f, 2.45f, 0.9f, "", "J"},
    {"K", 9.5f, 2.45f, 0.9f, "", "K"},
    {"L", 10.5f, 2.45f, 0.9f, "", "L"},
    {":", 11.5f, 2.45f, 0.9f, "", ":"},
    {";", 12.5f, 2.45f, 0.9f, "", ";"},
    {"=", 13.5f, 2.45f, 0.9f, "", "="},
    {"RETURN", 15.0f, 2.45f, 1.9f, "", "\x0A"},
    {"C=", 0.5f, 3.45f, 0.9f, "End", ""},
    {"SHIFT", 1.75f, 3.45f, 1.4f, "", ""},
    {"Z", 3.0f, 3.45f, 0.9f, "", "Z"},
    {"X", 4.0f, 3.45f, 0.9f, "", "X"},
    {"C", 5.0f, 3.45f, 0.9f, "", "C"},
    {"V", 6.0f, 3.45f, 0.9f, "", "V"},
    {"B", 7.0f, 3.45f, 0.9f, "", "B"},
    {"N", 8.0f, 3.45f, 0.9f, "", "N"},
    {"M", 9.0f, 3.45f, 0.9f, "", "M"},
    {",", 10.0f, 3.45f, 0.9f, "", ","},
    {".", 11.0f, 3.45f, 0.9f, "", "."},
    {"/", 12.0f, 3.45f, 0.9f, "", "/"},
    {"SHIFT", 13.25f, 3.45f, 1.4f, "", ""},
    {"CRSR UD", 14.5f, 3.45f, 0.9f, "", ""},
    {"CRSR LR", 15.5f, 3.45f, 0.9f, "", ""},
    {"F1", 18.125f, 0.45f, 1.4f, "", "\x01"},
    {"F3", 18.125f, 1.45f, 1.4f, "", "\x03"},
    {"F5", 18.125f, 2.45f, 1.4f, "", "\x05"},
    {"F7", 18.125f, 3.45f, 1.4f, "", "\x07"},
    {"SPACE", 7.25f, 4.45f, 8.65f, "", " "},
};

// Holds the index of the key under the mouse, or -1 when there is none.
int32_t gHoveredVirtualKey = -1;

VirtualKeyboardLayout virtualKeyboardLayout(float width, float height) {
  VirtualKeyboardLayout layout;
  // With a width of 1000: unit 47.7, left edge 50. At a height of 800 the top is 800 - 50 - 238.5
  // = 511.5.
  layout.unit = 0.9f * width * 0.265f * 0.2f;
  layout.left = 0.05f * width;
  layout.top = height - 0.05f * width - 5.0f * layout.unit;
  return layout;
}

void virtualKeyRect(const VirtualKeyboardLayout& layout, int index, float* x, float* y, float* w, float* h) {
  // The rectangle is centred on the key's point. For key "1" with unit 47.7: w = 42.93, x = 50 +
  // 89.44 - 21.47 = 117.97, and y = 511.5 + 21.47 - 21.47 = 511.5, which is the block's top.
  const VirtualKey& key = kVirtualKeys[index];
  *w = key.width * layout.unit;
  *h = 0.9f * layout.unit;
  *x = layout.left + key.x * layout.unit - *w * 0.5f;
  *y = layout.top + key.y * layout.unit - *h * 0.5f;
}

int virtualKeyboardHitTest(const VirtualKeyboardLayout& layout, float mouseX, float mouseY, bool cursorShown) {
  if (!cursorShown) return -1;
  // Returns the first key in table order whose rectangle holds the point. Right and bottom edges
  // are excluded, so a point on a shared edge belongs to the next key.
  for (int i = 0; i < kVirtualKeyCount; ++i) {
    float x, y, w, h;
    virtualKeyRect(layout, i, &x, &y, &w, &h);
    if (mouseX >= x && mouseX < x + w && mouseY >= y && mouseY < y + h) return i;
  }
  return -1;
}

void virtualKeyboardTypeKey(int index) {
  // Indexes outside the table and keys with an empty string, such as CTRL, both SHIFTs, C= and the
  // cursor keys, type nothing.
  if (index < 0 || index >= kVirtualKeyCount || !kVirtualKeys[index].types[0]) return;
  typedTextAppend(kVirtualKeys[index].types);
}

int virtualKeyboardServeClick(bool clicked, bool visible) {
  // With the keyboard hidden, no click, or no hovered key, nothing is typed and -1 comes back. The
  // click is not kept for later.
  if (!clicked || !visible || gHoveredVirtualKey < 0) return -1;
  const int key = gHoveredVirtualKey;
  virtualKeyboardTypeKey(key);
  return key;
}
