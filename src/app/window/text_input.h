// The text input field of the prompts (the PSID filter keywords, the debugger's address) and the value
// mapping of slider ranges.
//
// The window thread edits the field (every key-down and typed character of the window goes to
// textInputHandleMessage first) while the render thread draws it and acts on RETURN and ESC: the text
// lives in a fixed buffer under a small lock, and the render thread draws a copy (textInputView).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

constexpr size_t kTextInputCapacity = 4096;  // bytes of the text buffer, terminator included
constexpr uint32_t kTextInputBlinkMs = 500;

// What the attached text is for.
constexpr uint64_t kPromptTargetNone = 0;
constexpr uint64_t kPromptTargetKeywords = 1;  // PSID_FILTER_KEYWORDS
constexpr uint64_t kPromptTargetAddress = 2;   // the debugger's memory view address

struct TextInputField {
  std::mutex guard;
  bool attached = false;
  char text[kTextInputCapacity] = {};
  size_t length = 0;
  size_t maxLength = 0;     // characters
  size_t cursor = 0;        // insertion position, 0..length
  uint32_t editTick = 0;    // ms of the last edit or window activation
  uint64_t target = kPromptTargetNone;
  uint32_t lastKey = 0;     // virtual-key code of the last key-down
  uint8_t lastCharacter = 0;  // last character the filter let through (0 when none)
  char allowed[64] = {};    // when not empty, only these characters can be typed
  std::atomic<uint8_t> enter{0};   // RETURN pressed (the render thread takes it)
  std::atomic<uint8_t> escape{0};  // ESC pressed
};
extern TextInputField gTextInput;

// Attaches a copy of the text (cut to the buffer) with its maximum length, target and allowed characters
// (null or "" = any), the cursor at its end; null detaches the field. The enter and escape flags start
// clear.
void textInputAttach(TextInputField* field, const char* text, size_t maxLength, uint64_t target,
                     const char* allowed, uint32_t nowMs);
// Window messages (kWmKeyDown with a virtual-key code, kWmChar with a character byte, kWmActivate with a
// non-zero wParam when activated); 1 when RETURN or ESC completed the prompt.
int textInputHandleMessage(TextInputField* field, uint32_t message, uint64_t wParam);
int textInputHandleMessageAt(TextInputField* field, uint32_t message, uint64_t wParam, uint32_t nowMs);
// Typed text inserted at the cursor: only allowed characters; nothing beyond the maximum length.
void textInputInsert(TextInputField* field, const char* typed, uint32_t nowMs);

// A copy of the field for drawing and completion.
struct TextInputView {
  bool attached = false;
  char text[kTextInputCapacity] = {};
  size_t cursor = 0;
  uint32_t editTick = 0;
  uint64_t target = kPromptTargetNone;
};
void textInputView(TextInputField* field, TextInputView* out);
// Steady for 500 ms after every edit, then blinking with a period of a second; never while detached or
// with the window in the background.
bool textInputCaretVisible(const TextInputView& view, uint32_t nowMs, bool foreground);

// ---- Sliders -------------------------------------------------------------------------------------------
struct SliderRange {
  double min = 0.0, max = 1.0;
  double position = 0.0;  // 0..1
  bool logarithmic = false;
};
double sliderPositionToValue(const SliderRange& range, double position);
// Logarithmic: the value clamped into the range first. A range with min = max gives position 0.
double sliderValueToPosition(const SliderRange& range, double value);
