// On-screen messages: one short line over the top right of the window, fully visible for two seconds and
// fading out during its third. A new post replaces the current message and restarts its time.
//
// Posts come from the render/UI thread and from the emulation thread, and the render thread reads the
// message once per frame. The text lives in a fixed buffer guarded by a small lock, so a post never frees
// memory the render thread is still reading (no per-cycle path posts messages).
#pragma once

#include <cstdint>

enum class OsdMessageKind : uint32_t {
  Plain = 0,       // the text only
  ForcedVsync = 1, // the text, rewritten every frame with the measured display rate
  Screenshot = 2,  // the text plus a thumbnail of the screenshot just taken
};

constexpr uint32_t kOsdMessageDurationMs = 3000;
constexpr uint32_t kOsdMessageMaxText = 256; // bytes of the text buffer, terminator included

// Posts a message (dropped entirely while ENABLE_OSD_MESSAGES is 0). The text is copied (cut to 255 bytes).
void postOsdMessage(const char* text, OsdMessageKind kind = OsdMessageKind::Plain);
// Replaces the text of the current message without restarting its time (the "Forced VSync to %d Hz"
// refresh). Does nothing when no message is shown.
void osdMessageReplaceText(const char* text);

// What the render thread draws this frame.
struct OsdMessageFrame {
  bool visible = false;
  OsdMessageKind kind = OsdMessageKind::Plain;
  float alpha = 0.0f;   // min(1, remaining ms x 0.001)
  uint32_t remainingMs = 0;
  char text[kOsdMessageMaxText] = {};
};
// Advances the message to the tick nowMs: when its time has run out it becomes idle and its kind returns
// to Plain. Fills the frame's view and stores the alpha in gOsdMessageAlpha.
void osdMessageTakeFrame(uint32_t nowMs, OsdMessageFrame* out);
// The hotkey pass's refresh of a "Forced VSync" message: while it still has time left, VSync is in
// effect and frame blending is not, its text becomes "Forced VSync to %d Hz" with the measured display
// rate (rounded to a step of 1.0, cut to an integer). The countdown is not restarted. True when rewritten.
bool osdMessageRefreshForcedVsync(uint32_t nowMs, double displayRate, bool vsyncEffective, bool blending);
// The current kind and whether a message is alive, without advancing (hotkey pass of the same frame).
OsdMessageKind osdMessageCurrentKind(uint32_t nowMs, bool* alive);
// Clears the message (start-up, tests).
void osdMessageReset();

extern float gOsdMessageAlpha; // opacity of the current frame's message, 0..1 (render thread)

struct BitmapFont;
struct TextureRecord;
// Draws this frame's message (render thread, GL): the text twice, a black shadow at half its opacity
// and the text in white, right-aligned at the top right; a Screenshot message also shows the thumbnail.
void osdMessageDraw(const BitmapFont* font, int32_t clientWidth, int32_t clientHeight,
                    const TextureRecord* screenshot, uint32_t visibleLines);
