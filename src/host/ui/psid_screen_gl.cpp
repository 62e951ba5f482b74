// Drawing of the music player's screen (render thread, GL): the first block slides in from below as the
// tune fades in, the tune's lines, its progress bar and time, the playlist and the next item stand at the
// bottom; the SID-video scene adds the rolling STIL comment and the faint logo.
#include <GL/gl.h>

#include <string>

#include "frontend/render/embedded_assets.h"
#include "frontend/render/gl_layer.h"
#include "frontend/ui/overlay_draw.h"
#include "frontend/ui/psid_player.h"
#include "host/ui/ui_screens.h"

namespace {

using PsidLayout = PsidScreenLayout;

// The comment's picture: client-sized, made again when the client's size changes.
TextureRecord gCommentTexture;
// The framebuffer that renders into gCommentTexture; ensureCommentPicture compares its recorded
// width and height with the client size to decide whether to rebuild both records.
FramebufferRecord gCommentFramebuffer;

// Returns true once a framebuffer of exactly width by height exists, reusing it when it already
// matches; a zero or negative size returns false, so the comment is not drawn that frame.
bool ensureCommentPicture(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return false;
  if (gCommentFramebuffer.framebufferId && gCommentFramebuffer.width == width && gCommentFramebuffer.height == height)
    return true;
  // On a size change (say 800x600 to 1024x768), the old framebuffer and texture are released
  // before the records are filled again.
  releaseSidVideoScene();
  // framebufferCreate takes an array of texture attachments; the address of this one pointer
  // serves as the one-element array that matches the count of 1.
  TextureRecord* attachment = &gCommentTexture;
  // An empty RGBA texture, clamped at its edges, becomes the colour attachment, with a depth
  // component added. If the texture cannot be made, framebufferCreate is never reached.
  return textureCreateEmpty(&gCommentTexture, static_cast<uint32_t>(width), static_cast<uint32_t>(height), kGlRgba,
                            kGlClampToEdge, kGlRgba) &&
         framebufferCreate(&gCommentFramebuffer, 1, &attachment, kGlDepthComponent);
}

void drawLine(const UiDrawContext& ui, const PsidLayout& layout, float y, const std::string& text, float alpha) {
  const float yellow[4] = {1.0f, 1.0f, 0.0f, alpha};
  drawText(ui.font, 12.0f, y, layout.scale, yellow, text.c_str(), 0, ui.width - 24.0f);
}

}  // namespace

// Nothing is drawn once the fade reaches zero. The head sits at the top at half the fade, and the
// rest is stacked upward from the bottom edge.
void drawPsidScreen(const UiDrawContext& ui, const PsidScreen& s) {
  if (s.textFade <= 0.0f) return;
  const PsidLayout layout = psidScreenLayout(s, ui.height);
  // layout.slide moves every line together, so the whole screen slides in as one block.
  float y = layout.slide + 12.0f;
  for (const std::string& line : s.head) {
    drawLine(ui, layout, y, line, 0.5f * s.textFade);
    y += layout.step;
  }
  // Counts the bottom block: the body lines, one line for the bar if there is one, the time line
  // and the tail lines. For example, 3 body lines, a bar and 2 tail lines make 7 lines. With a
  // step of 20 and a height of 600, drawing starts at slide + 448, so the last line ends 12 pixels
  // above the bottom.
  const size_t lines = s.body.size() + (s.bar ? 1 : 0) + 1 + s.tail.size();
  y = layout.slide + ui.height - 12.0f - static_cast<float>(lines) * layout.step;
  for (const std::string& line : s.body) {
    drawLine(ui, layout, y, line, s.textFade);
    y += layout.step;
  }
  if (s.bar) {
    // The bar is 32 steps wide, centred horizontally, and sits 0.2 scale below its line's top.
    const float width = 32.0f * layout.step, height = 0.6f * layout.scale;
    const float left = (ui.width - width) * 0.5f, top = y + 0.2f * layout.scale;
    const float full[4] = {1.0f, 1.0f, 0.0f, 0.125f * s.textFade};
    const float played[4] = {1.0f, 1.0f, 0.0f, 0.25f * s.textFade};
    // The whole track is drawn at one eighth of the fade, then the played part goes over it at one
    // quarter, its width scaled by barPlayed.
    drawFilledRect(left, top, width, height, full, 0);
    drawFilledRect(left, top, width * s.barPlayed, height, played, 0);
    // The red part is anchored at the bar's right end and grows with barFaded while its alpha
    // falls. At 0.25 it covers the right quarter at an alpha of 0.1875.
    if (s.barFaded > 0.0f) {
      const float red[4] = {0.5f, 0.0f, 0.0f, 0.25f * (1.0f - s.barFaded)};
      drawFilledRect(left + width * (1.0f - s.barFaded), top, width * s.barFaded, height, red, 0);
    }
    // The bar uses one step, which matches the one line counted for it above.
    y += layout.step;
  }
  drawLine(ui, layout, y, s.timeLine, s.textFade);
  y += layout.step;
  for (const std::string& line : s.tail) {
    drawLine(ui, layout, y, line, s.textFade);
    y += layout.step;
  }
}

// The STIL comment is drawn into its own picture first and then laid over the frame in yellow at
// the text fade. The logo does not depend on the text fade.
void drawSidVideoScene(const UiDrawContext& ui, const PsidScreen& s, double t, GlContext* context,
                       const FramebufferRecord* frameTarget) {
  const SidVideoScene scene = sidVideoSceneLayout(s, ui.width, ui.height, t);
  const PsidLayout layout = psidScreenLayout(s, ui.height);
  const int32_t width = static_cast<int32_t>(ui.width), height = static_cast<int32_t>(ui.height);
  // Binding happens only after the picture is ensured. With no comment, no fade or an unusable
  // size, the framebuffer is never bound.
  if (scene.comment && s.textFade > 0.0f && ensureCommentPicture(width, height) &&
      framebufferBind(&gCommentFramebuffer)) {
    // The clear colour is saved, the picture is cleared to transparent black so only the glyphs
    // cover the frame, and the colour is then restored for later clears.
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // The text is drawn in opaque white; the yellow and the fade are passed when the picture is
    // drawn below.
    drawTextLines(ui.font, ui.width * 0.5f, scene.commentTop, layout.scale, white, s.stil.c_str(),
                  kAlignCenterX | kAlignCenterBlock, 1.25f);
    // The frame's own target (or the window) must be bound again before the picture is drawn, or
    // the quad would go into the comment framebuffer.
    if (frameTarget) {
      framebufferBind(frameTarget);
    } else {
      bindDefaultFramebuffer(context);
    }
    const float yellow[4] = {1.0f, 1.0f, 0.0f, s.textFade};
    drawTexturedQuad(&gCommentTexture, ui.width * 0.5f, scene.pictureTop, ui.width, ui.height, yellow, kAlignCenterX,
                     true);
  }
  const TextureRecord* logo = &ui.images[kImageLogo];
  if (scene.logoAlpha > 0.0f && logo->id) {
    // A logo with zero height falls back to an aspect of 1, which avoids dividing by zero.
    const float aspect = logo->height ? static_cast<float>(logo->width) / static_cast<float>(logo->height) : 1.0f;
    const float w = scene.logoSize * aspect, h = scene.logoSize;
    const float white[4] = {1.0f, 1.0f, 1.0f, scene.logoAlpha};
    const float shadow[4] = {0.15f, 0.10f, 0.0f, scene.shadowAlpha};
    drawTexturedQuad(logo, scene.logoX, scene.logoY, w, h, white, kAlignCenterX | kAlignCenterY);
    // The shadow is drawn after the logo, 0.75 percent of the logo's height lower.
    drawTexturedQuad(logo, scene.logoX, scene.logoY + 0.0075f * h, w, h, shadow, kAlignCenterX | kAlignCenterY);
  }
}

// Frees both comment records. ensureCommentPicture also calls this before rebuilding them at a new
// size.
void releaseSidVideoScene() {
  framebufferRelease(&gCommentFramebuffer);
  releaseTexture(&gCommentTexture);
}
