// The text input field, the slider maps, the on-screen keyboard's hit test and the text screens' rows.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/window/text_input.h"
#include "app/window/window_input.h"
#include "frontend/ui/text_screens.h"
#include "frontend/ui/virtual_keyboard.h"
#include "machine/input/host_keys.h"
#include "machine/input/input_events.h"

namespace {

// Both helpers read through a fresh TextInputView, the copy that the render side also takes, so
// each check sees what a drawer would see rather than the field's own state.
std::string textOf(TextInputField* field) {
  TextInputView view;
  textInputView(field, &view);
  return view.text;
}

size_t cursorOf(TextInputField* field) {
  TextInputView view;
  textInputView(field, &view);
  return view.cursor;
}

// key sends a key-down message and type sends one character message per byte, as the window
// delivers them; the uint8_t cast keeps bytes above 127 from turning negative.
void key(TextInputField* field, uint8_t vk) { textInputHandleMessageAt(field, kWmKeyDown, vk, 0); }
void type(TextInputField* field, const char* text) {
  for (const char* p = text; *p; ++p) textInputHandleMessageAt(field, kWmChar, static_cast<uint8_t>(*p), 0);
}

TEST(TextInput, Editing) {
  static TextInputField field;
  struct Case {
    const char* name;
    const char* start;
    size_t max;
    const char* allowed;
    std::vector<uint8_t> keys;  // before typing
    const char* typed;
    const char* expected;
    size_t cursor;
  } cases[] = {
      {"a fifth hex digit", "12ab", 4, "0123456789abcdefABCDEF", {}, "5", "12ab", 4},
      {"the letter g", "", 4, "0123456789abcdefABCDEF", {}, "g1", "1", 1},
      {"BACKSPACE at the start", "abc", 10, nullptr, {kVkHome, kVkBack}, "", "abc", 0},
      {"DELETE at the end", "abc", 10, nullptr, {kVkDelete}, "", "abc", 3},
      {"DELETE inside", "abc", 10, nullptr, {kVkHome, kVkDelete}, "", "bc", 0},
      {"insert in the middle", "ac", 10, nullptr, {kVkLeft}, "b", "abc", 2},
      {"a burst one character at a time", "", 256, nullptr, {}, "hello world", "hello world", 11},
      {"a burst past the maximum", "", 5, nullptr, {}, "abcdefgh", "abcde", 5},
      {"a text longer than the maximum takes nothing", "0123456789", 4, nullptr, {}, "x", "0123456789", 10},
      {"control characters are not typed", "", 10, nullptr, {}, "a\tb", "ab", 2},
      {"RIGHT stops at the end", "ab", 10, nullptr, {kVkRight, kVkRight}, "", "ab", 2},
  };
  // Each case re-attaches the field with its own start text, maximum and allowed set, so nothing
  // carries over between cases. Keys run before typing: in "insert in the middle", LEFT moves the
  // cursor from 2 to 1, 'b' lands between 'a' and 'c', and the cursor ends at 2.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    textInputAttach(&field, c.start, c.max, kPromptTargetKeywords, c.allowed, 0);
    for (uint8_t k : c.keys) key(&field, k);
    type(&field, c.typed);
    EXPECT_EQ(textOf(&field), c.expected);
    EXPECT_EQ(cursorOf(&field), c.cursor);
  }
  // RETURN and ESCAPE are consumed (the handler returns 1) and raise the field's enter and escape
  // flags.
  EXPECT_EQ(textInputHandleMessageAt(&field, kWmKeyDown, kVkReturn, 0), 1);
  EXPECT_EQ(field.enter.load(), 1);
  EXPECT_EQ(textInputHandleMessageAt(&field, kWmKeyDown, kVkEscape, 0), 1);
  EXPECT_EQ(field.escape.load(), 1);
  // Attaching with no text and kPromptTargetNone detaches the field: typing then changes nothing
  // and RETURN is no longer consumed.
  textInputAttach(&field, nullptr, 0, kPromptTargetNone, nullptr, 0);
  type(&field, "x");  // detached: nothing happens
  EXPECT_EQ(textOf(&field), "");
  EXPECT_EQ(textInputHandleMessageAt(&field, kWmKeyDown, kVkReturn, 0), 0);
}

TEST(TextInput, Caret) {
  static TextInputField field;
  // Attached at 1000 ms, the caret shows for the first 500 ms, hides for the next 500 and shows
  // again at 1000 ms after attaching. Example: since = 500 gives hidden. It never shows in the
  // background.
  textInputAttach(&field, "x", 4, kPromptTargetAddress, nullptr, 1000);
  TextInputView view;
  textInputView(&field, &view);
  struct Case {
    uint32_t since;
    bool foreground, visible;
  } cases[] = {{0, true, true}, {499, true, true}, {500, true, false}, {1000, true, true}, {0, false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(textInputCaretVisible(view, 1000 + c.since, c.foreground), c.visible) << c.since << " " << c.foreground;
  }
  // A detached field's view shows no caret even in the foreground at the attach time.
  textInputAttach(&field, nullptr, 0, kPromptTargetNone, nullptr, 0);
  textInputView(&field, &view);
  EXPECT_FALSE(textInputCaretVisible(view, 1000, true));
}

TEST(Slider, Maps) {
  // On a logarithmic range of 20 to 20000, position 0.5 is the geometric mean, sqrt(20 x 20000) =
  // 632.46. A value below the range gives position 0 here, while the linear map below is not
  // clamped: 5 on a range of 2 to 4 gives 1.5.
  const SliderRange log{20.0, 20000.0, 0.0, true};
  EXPECT_NEAR(sliderPositionToValue(log, 0.5), 632.46, 0.005);
  EXPECT_EQ(sliderValueToPosition(log, 10.0), 0.0);
  EXPECT_NEAR(sliderValueToPosition(log, 632.4555), 0.5, 1e-6);
  const SliderRange linear{2.0, 4.0, 0.0, false};
  EXPECT_EQ(sliderPositionToValue(linear, 0.25), 2.5);
  EXPECT_EQ(sliderValueToPosition(linear, 5.0), 1.5);  // unclamped
  // A range whose minimum equals its maximum gives its one value at every position, and position 0
  // for that value.
  const SliderRange flat{3.0, 3.0, 0.0, false};
  EXPECT_EQ(sliderPositionToValue(flat, 0.7), 3.0);
  EXPECT_EQ(sliderValueToPosition(flat, 3.0), 0.0);
}

TEST(VirtualKeyboard, HitTest) {
  // For a 1000 x 800 client the key unit is about 4.77% of the width. The hit test reports a key
  // only while the cursor is shown. A point 0.05 units past Q's right edge falls in the gap before
  // W and hits nothing.
  const VirtualKeyboardLayout layout = virtualKeyboardLayout(1000.0f, 800.0f);
  float x, y, w, h;
  virtualKeyRect(layout, 17, &x, &y, &w, &h);  // Q
  EXPECT_EQ(virtualKeyboardHitTest(layout, x + w / 2, y + h / 2, true), 17);
  EXPECT_EQ(virtualKeyboardHitTest(layout, x + w / 2, y + h / 2, false), -1);  // hidden cursor: no hover
  // Between Q and W.
  EXPECT_EQ(virtualKeyboardHitTest(layout, x + w + 0.05f * layout.unit, y + h / 2, true), -1);
  virtualKeyRect(layout, 65, &x, &y, &w, &h);  // SPACE
  EXPECT_EQ(virtualKeyboardHitTest(layout, x + 1.0f, y + 1.0f, true), 65);
  EXPECT_NEAR(layout.unit, 0.0477f * 1000.0f, 0.1f);
}

TEST(VirtualKeyboard, ClicksType) {
  struct Case {
    int key;
    bool clicked, visible;
    bool types;
  } cases[] = {
      {17, true, true, true},      // Q
      {45, true, true, true},      // RETURN
      {16, true, true, false},     // CTRL
      {47, true, true, false},     // left SHIFT
      {46, true, true, false},     // Commodore
      {59, true, true, false},     // cursor down/up
      {-1, true, true, false},     // between keys
      {17, true, false, false},    // a click while the keyboard is hidden is dropped
      {17, false, true, false},    // no click
  };
  // Each case empties the typed text, sets the hovered key and serves one click. Only a click on a
  // visible keyboard over a typing key (Q or RETURN) leaves text; the modifiers, the cursor key
  // and the gap between keys leave none.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    typedTextReplace("");
    gHoveredVirtualKey = c.key;
    virtualKeyboardServeClick(c.clicked, c.visible);
    EXPECT_EQ(!typedTextIsEmpty(), c.types);
  }
  typedTextReplace("");
  gHoveredVirtualKey = -1;
}

TEST(TextScreens, RowsToLines) {
  struct Case {
    const char* name;
    int row, rows, count;
    bool fullPage;
    int line;
  } cases[] = {
      {"empty buffer", 62, 63, 0, true, -1},
      {"fewer lines than rows: last row", 62, 63, 5, true, 4},
      {"fewer lines than rows: above them blank", 57, 63, 5, true, -1},
      {"fewer lines than rows: first line", 58, 63, 5, true, 0},
      {"many lines, full page, top row", 0, 63, 1000, true, 937},
      {"last 20 only: row 42 blank", 42, 63, 1000, false, -1},
      {"last 20 only: row 43", 43, 63, 1000, false, 980},
      {"NTSC rows", 64, 65, 10, true, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(textScreenLineForRow(c.row, c.rows, c.count, c.fullPage), c.line);
  }
  // The row count is fixed at start: switching the machine later does not change it.
  textScreensInit(63);
  EXPECT_EQ(gTextRows, 63u);
}

}  // namespace
