/*
 * Keeps one editable line of text in a fixed buffer under the field's mutex. The window thread
 * attaches it and feeds it key-down, character and activation messages that move the cursor,
 * insert filtered characters and raise the RETURN or ESC flags. The render thread draws a locked
 * copy with a blinking caret. Slider positions in 0..1 map to values linearly or on a log2 scale,
 * and back.
 */
#include "app/window/text_input.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <string>

#include "app/window/window_input.h"
#include "machine/emulation/front_end_flags.h"
#include "machine/input/host_keys.h"
#include "platform/platform_time.h"

TextInputField gTextInput;

// Holds the lock for the whole reset so a reader never sees a half-attached field; detaching also
// clears the allowed set and gTextInputActive, which lets key presses reach the host key table
// again.
void textInputAttach(TextInputField* field, const char* text, size_t maxLength, uint64_t target,
                     const char* allowed, uint32_t nowMs) {
  std::lock_guard<std::mutex> lock(field->guard);
  field->enter.store(0, std::memory_order_relaxed);
  field->escape.store(0, std::memory_order_relaxed);
  field->target = text ? target : kPromptTargetNone;
  snprintf(field->allowed, sizeof(field->allowed), "%s", allowed && text ? allowed : "");
  if (!text) {
    field->attached = false;
    field->text[0] = '\0';
    field->length = field->cursor = field->maxLength = 0;
    gTextInputActive = 0;
    return;
  }
  // At most kTextInputCapacity - 1 bytes are copied, so the terminator always fits.
  field->length = std::min(std::strlen(text), kTextInputCapacity - 1);
  std::memcpy(field->text, text, field->length);
  field->text[field->length] = '\0';
  field->maxLength = std::min(maxLength, kTextInputCapacity - 1);
  field->cursor = field->length;
  field->editTick = nowMs;
  field->attached = true;
  gTextInputActive = 1;
}

namespace {

// Caller holds the lock.
void insertLocked(TextInputField* field, const char* typed, uint32_t nowMs) {
  // Filters into a local buffer first, so lastCharacter reflects what passed the allowed set even
  // when the field is detached or full; with allowed empty every byte passes.
  char kept[kTextInputCapacity];
  size_t count = 0;
  for (const char* p = typed; *p && count < kTextInputCapacity - 1; ++p) {
    if (field->allowed[0] && !std::strchr(field->allowed, *p)) continue;
    kept[count++] = *p;
  }
  field->lastCharacter = count ? static_cast<uint8_t>(kept[count - 1]) : 0;
  if (!field->attached || count == 0) return;
  // A text already at or past the maximum (a longer value attached) takes nothing more.
  const size_t room = field->length < field->maxLength ? field->maxLength - field->length : 0;
  count = std::min(count, room);
  if (count == 0) return;
  // Shifts the tail, terminator included, right by count; length + count stays within maxLength,
  // below the capacity. Example: text "ab", cursor 1, typing "x" moves "b" and the terminator to
  // index 2 and gives "axb" with cursor 2.
  std::memmove(field->text + field->cursor + count, field->text + field->cursor, field->length - field->cursor + 1);
  std::memcpy(field->text + field->cursor, kept, count);
  field->length += count;
  field->cursor += count;
  field->editTick = nowMs;
}

// Moves the bytes after at, terminator included, one place left; both callers pass at < length.
void eraseLocked(TextInputField* field, size_t at) {
  std::memmove(field->text + at, field->text + at + 1, field->length - at);
  --field->length;
}

}  // namespace

void textInputInsert(TextInputField* field, const char* typed, uint32_t nowMs) {
  std::lock_guard<std::mutex> lock(field->guard);
  insertLocked(field, typed, nowMs);
}

int textInputHandleMessageAt(TextInputField* field, uint32_t message, uint64_t wParam, uint32_t nowMs) {
  std::lock_guard<std::mutex> lock(field->guard);
  // Only the low 16 bits of wParam tell activation; restarting editTick shows the caret steady on
  // regaining focus.
  if (message == kWmActivate) {
    if (wParam & 0xFFFF) field->editTick = nowMs;
    return 0;
  }
  if (message == kWmChar) {
    // Control bytes below 32 are dropped here; editing keys are handled through kWmKeyDown.
    if ((wParam & 0xFF) >= 32) {
      const char typed[2] = {static_cast<char>(wParam & 0xFF), '\0'};
      insertLocked(field, typed, nowMs);
    }
    return 0;
  }
  if (message != kWmKeyDown) return 0;
  // Recorded before the attached check, so the last key is known even with no prompt attached.
  field->lastKey = static_cast<uint32_t>(wParam);
  if (!field->attached) return 0;
  switch (wParam) {
    case kVkBack:
      if (field->cursor > 0) eraseLocked(field, --field->cursor);
      break;
    // RETURN and ESC only raise their flags, with release order for the render thread, and leave
    // editTick alone; they are the only keys that return 1.
    case kVkReturn:
      field->enter.store(1, std::memory_order_release);
      return 1;
    case kVkEscape:
      field->escape.store(1, std::memory_order_release);
      return 1;
    case kVkEnd: field->cursor = field->length; break;
    case kVkHome: field->cursor = 0; break;
    case kVkLeft:
      if (field->cursor > 0) --field->cursor;
      break;
    case kVkRight:
      if (field->cursor < field->length) ++field->cursor;
      break;
    case kVkDelete:
      if (field->cursor < field->length) eraseLocked(field, field->cursor);
      break;
    default:
      return 0;
  }
  field->editTick = nowMs;
  return 0;
}

int textInputHandleMessage(TextInputField* field, uint32_t message, uint64_t wParam) {
  return textInputHandleMessageAt(field, message, wParam, platformTickMs());
}

void textInputView(TextInputField* field, TextInputView* out) {
  std::lock_guard<std::mutex> lock(field->guard);
  out->attached = field->attached;
  // Copies length + 1 bytes so the view's text carries its terminator.
  std::memcpy(out->text, field->text, field->length + 1);
  out->cursor = field->cursor;
  out->editTick = field->editTick;
  out->target = field->target;
}

bool textInputCaretVisible(const TextInputView& view, uint32_t nowMs, bool foreground) {
  if (!view.attached || !foreground) return false;
  // Unsigned subtraction keeps the age right across tick wraparound. Example: 700 ms after an
  // edit, 700 / 500 = 1, odd, so hidden; at 1200 ms, 2, shown.
  return ((nowMs - view.editTick) / kTextInputBlinkMs) % 2 == 0;
}

double sliderPositionToValue(const SliderRange& range, double position) {
  if (range.logarithmic) {
    const double low = std::log2(range.min), high = std::log2(range.max);
    // Example: min 1, max 16, position 0.5 gives exp2(0 + 4 * 0.5) = 4.
    return std::exp2(low + (high - low) * position);
  }
  return range.min + (range.max - range.min) * position;
}

double sliderValueToPosition(const SliderRange& range, double value) {
  if (range.max == range.min) return 0.0;
  if (range.logarithmic) {
    const double v = std::clamp(value, range.min, range.max);
    return (std::log2(v) - std::log2(range.min)) / (std::log2(range.max) - std::log2(range.min));
  }
  // Not clamped: with min 0 and max 10, value 2.5 gives 0.25 and value 20 gives 2.
  return (value - range.min) / (range.max - range.min);
}
