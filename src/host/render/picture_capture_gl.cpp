/*
 * Reads pictures back from GL framebuffers. Screenshots get CRT pictures drawn through the machine
 * screen's CRT program into a temporary framebuffer. Full renderings use an offscreen target that
 * is resized on demand and then drawn into the window. renderCrtPicture depends on the context and
 * screen pointers that pictureCaptureInstall stores, and it returns false until then or after
 * pictureCaptureRelease clears them. Both picture paths copy pixels out through
 * readFramebufferPixels.
 */
#include "host/render/picture_capture_gl.h"

#include <GL/gl.h>

#include <cstring>
#include <new>

#include "frontend/actions/screenshot_actions.h"
#include "frontend/render/crt_view.h"
#include "frontend/ui/overlay_draw.h"
#include "app/config/settings.h"
#include "frontend/actions/recording_actions.h"
#include "machine/vic/vic_ii.h"

namespace {

// Set by pictureCaptureInstall and cleared by pictureCaptureRelease; renderCrtPicture will not
// draw while either is null.
GlContext* gCaptureContext = nullptr;
MachineScreenResources* gCaptureScreen = nullptr;

bool renderCrtPicture(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t factor, uint32_t lines,
                      std::vector<uint8_t>* out, uint32_t* outWidth, uint32_t* outHeight) {
  if (!gCaptureContext || !gCaptureScreen || !pixels || width == 0 || height == 0) return false;
  // The output is factor times 416 wide and factor times lines tall, so factor 2 with 312 lines
  // gives 832 x 624.
  const uint32_t w = factor * 416, h = factor * lines;
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  // Sizes too large for one texture are refused; a driver that reports 0 skips this check.
  if (maxSize > 0 && (w > static_cast<uint32_t>(maxSize) || h > static_cast<uint32_t>(maxSize))) return false;
  TextureRecord input, target;
  FramebufferRecord framebuffer;
  TextureRecord* attachment = &target;
  // Each creation step runs only if the previous one succeeded, and the releases below run either
  // way, so partly built records are still freed.
  bool ok = textureUpload(&input, width, height, width, pixels, kMipmapNone, kGlRgba, kGlClamp, kGlRgba, kGlUnsignedByte) &&
            textureCreateEmpty(&target, w, h, kGlRgba, kGlClampToEdge, kGlRgba) &&
            framebufferCreate(&framebuffer, 1, &attachment, kGlDepthComponent) && framebufferBind(&framebuffer);
  if (ok) {
    const bool ntsc = gVideoStandard != 0;
    ok = machineScreenDrawCrtPicture(gCaptureScreen, &input, ntsc, gMonochromeCrt != 0, static_cast<int32_t>(w),
                                     static_cast<int32_t>(h)) &&
         readFramebufferPixels(&framebuffer, out);
  }
  // The window's framebuffer is bound again before this one is deleted, on failure too.
  bindDefaultFramebuffer(gCaptureContext);
  framebufferRelease(&framebuffer);
  releaseTexture(&target);
  releaseTexture(&input);
  // The out-sizes are written only on success.
  if (!ok) return false;
  *outWidth = w;
  *outHeight = h;
  return true;
}

}  // namespace

bool readFramebufferPixels(const FramebufferRecord* framebuffer, std::vector<uint8_t>* pixels) {
  if (!framebuffer || !framebuffer->framebufferId || framebuffer->width <= 0 || framebuffer->height <= 0) return false;
  const size_t row = static_cast<size_t>(framebuffer->width) * 4;
  const size_t rows = static_cast<size_t>(framebuffer->height);
  std::vector<uint8_t> raw;
  try {
    // A failed allocation returns false instead of throwing out of the render thread.
    raw.resize(row * rows);
    pixels->resize(row * rows);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!framebufferBind(framebuffer)) return false;
  // Tight packing makes each returned row exactly width times 4 bytes, which the row flip below
  // relies on.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, framebuffer->width, framebuffer->height, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
  // GL's first row is the bottom one.
  for (size_t y = 0; y < rows; ++y) memcpy(pixels->data() + y * row, raw.data() + (rows - 1 - y) * row, row);
  return true;
}

void pictureCaptureInstall(GlContext* context, MachineScreenResources* screen) {
  gCaptureContext = context;
  gCaptureScreen = screen;
  gCrtPictureRenderer = renderCrtPicture;
}

void pictureCaptureRelease() {
  gCrtPictureRenderer = nullptr;
  gCaptureContext = nullptr;
  gCaptureScreen = nullptr;
}

bool renderingTargetEnsure(RenderingTarget* target, int32_t height) {
  // Clearing the low bit makes the height even, so 601 becomes 600 with a width of 800.
  const int32_t h = height & ~1;
  const int32_t w = h * 4 / 3;
  // The check comes after rounding, so a height of 1 becomes 0 and fails.
  if (h <= 0) return false;
  // An existing target of the same size is kept, so calling this every frame costs nothing until
  // the height changes.
  if (target->framebuffer.framebufferId && target->framebuffer.width == w && target->framebuffer.height == h) return true;
  renderingTargetRelease(target);
  TextureRecord* attachment = &target->texture;
  return textureCreateEmpty(&target->texture, static_cast<uint32_t>(w), static_cast<uint32_t>(h), kGlRgba,
                            kGlClampToEdge, kGlRgba) &&
         framebufferCreate(&target->framebuffer, 1, &attachment, kGlDepthComponent);
}

void renderingTargetRelease(RenderingTarget* target) {
  framebufferRelease(&target->framebuffer);
  releaseTexture(&target->texture);
}

void renderingTargetShow(GlContext* context, const RenderingTarget* target, int32_t clientWidth, int32_t clientHeight) {
  bindDefaultFramebuffer(context);
  setViewport(context, 0, 0, clientWidth, clientHeight);
  const RenderingBlit blit = renderingBlitRect(clientWidth, clientHeight);
  const float white[4] = {1, 1, 1, 1};
  // Blending is off during the copy so the target's alpha cannot mix with what the window held,
  // and it is turned back on afterwards.
  glDisable(GL_BLEND);
  drawTexturedQuad(&target->texture, blit.x, blit.y, blit.width, blit.height, white, 0, true, 0);
  glEnable(GL_BLEND);
}
