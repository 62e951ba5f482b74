// The two prompts of the text input field: the PSID filter keywords (menu item 14) and the debugger's
// address. Render thread.
#pragma once

#include <cstddef>
#include <cstdint>

// The keyword prompt: PSID_FILTER_KEYWORDS, at most 256 characters, any characters.
void promptOpenKeywords();
// Once per frame after the text screens: RETURN hands the text to its target (the keywords become
// PSID_FILTER_KEYWORDS and the playlist is built again) and detaches; ESC detaches without a change.
// Returns the target completed with RETURN (kPromptTargetNone otherwise) and its text in *text.
uint64_t promptServe(char* text, size_t size);

// Where the prompt is drawn: left x, centre y, width and text height. The menu panel stores its
// highlighted line every frame; the debugger stores its own when it opens the address prompt.
struct PromptRect {
  float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
};
extern PromptRect gPromptRect;
