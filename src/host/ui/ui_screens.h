// Drawing of the menu panel, the status banners, the text screens, the prompt and the on-screen keyboard
// (render thread, GL). The decisions behind them are GL-free (frontend/ui).
#pragma once

#include <cstdint>

struct BitmapFont;
struct TextureRecord;
struct StatusBanners;

struct UiDrawContext {
  const BitmapFont* font = nullptr;
  const TextureRecord* images = nullptr;  // the 15 embedded images
  const TextureRecord* chargen = nullptr;  // the C64 character ROM's glyphs
  float width = 0.0f, height = 0.0f;      // client size in pixels
};

// The panel of the current menu level; stores the highlighted line as the prompt's rectangle.
void drawMenuPanel(const UiDrawContext& ui, const char* buildText);
void drawStatusBanners(const UiDrawContext& ui, const StatusBanners& banners);
// The open text screen (over all rows or the last 20).
void drawTextScreens(const UiDrawContext& ui);
// The debugger's single-cycle debug screen or the information screen, from the frame's copy.
void drawDebuggerScreens(const UiDrawContext& ui);
// The prompt of the text input field while a text is attached.
void drawPrompt(const UiDrawContext& ui, uint32_t nowMs, bool foreground);
// The on-screen keyboard; sets the hovered key. mouseX < 0: the mouse is outside or its cursor hidden.
void drawVirtualKeyboard(const UiDrawContext& ui, float mouseX, float mouseY, bool cursorShown);

struct PsidScreen;
// The music player's screen over the dimmed picture.
void drawPsidScreen(const UiDrawContext& ui, const PsidScreen& screen);
// The SID-video scene over it (PSID mode): the STIL comment rolling through its block at the elapsed time
// t and the faint logo. frameTarget is the framebuffer the frame draws into (null: the window); the
// comment is drawn into a picture of its own first.
struct GlContext;
struct FramebufferRecord;
void drawSidVideoScene(const UiDrawContext& ui, const PsidScreen& screen, double t, GlContext* context,
                       const FramebufferRecord* frameTarget);
void releaseSidVideoScene();
// The disk file selector (frontend/media/media_dispatch.h says when it is shown).
void drawFileSelector(const UiDrawContext& ui);
void releaseFileSelector();
