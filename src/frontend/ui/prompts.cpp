/*
 * Opens the shared text input field as the keywords prompt and, once per frame, checks its RETURN
 * and ESC flags. RETURN takes the field's view, detaches the field, applies the text when it was
 * meant for the keywords, and copies it out. ESC only detaches.
 */
#include "frontend/ui/prompts.h"

#include <cstdio>

#include "app/config/settings.h"
#include "app/window/text_input.h"
#include "frontend/ui/menu.h"
#include "platform/platform_time.h"

PromptRect gPromptRect;

void promptOpenKeywords() {
  textInputAttach(&gTextInput, gPsidFilterKeywords.c_str(), 256, kPromptTargetKeywords, nullptr, platformTickMs());
}

uint64_t promptServe(char* text, size_t size) {
  TextInputField* field = &gTextInput;
  // exchange clears the flag as it reads it, so one RETURN is handled once. The view is read
  // before the field is detached.
  if (field->enter.exchange(0, std::memory_order_acq_rel)) {
    TextInputView view;
    textInputView(field, &view);
    textInputAttach(field, nullptr, 0, kPromptTargetNone, nullptr, 0);
    if (!view.attached) return kPromptTargetNone;
    if (view.target == kPromptTargetKeywords) menuApplyKeywords(view.text);
    // The copy is skipped when no buffer is given, and snprintf cuts the text to size - 1
    // characters.
    if (text && size) snprintf(text, size, "%s", view.text);
    return view.target;
  }
  if (field->escape.exchange(0, std::memory_order_acq_rel)) {
    textInputAttach(field, nullptr, 0, kPromptTargetNone, nullptr, 0);
  }
  return kPromptTargetNone;
}
