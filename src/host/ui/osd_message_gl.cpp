// Drawing of the on-screen message: right-aligned at the top right, with a soft shadow.
#include <GL/gl.h>

#include "platform/platform_time.h"
#include "frontend/render/gl_layer.h"
#include "frontend/ui/osd_message.h"
#include "frontend/ui/overlay_draw.h"

// The text is drawn twice: first in half-transparent black, moved down by 0.25 % of the width as a
// shadow, then in white over it. Both fade with the frame's alpha. The text height is 3 % of the
// width, and the right edge sits 5 % of the height in from the right.
void osdMessageDraw(const BitmapFont* font, int32_t clientWidth, int32_t clientHeight,
                    const TextureRecord* screenshot, uint32_t visibleLines) {
  OsdMessageFrame frame;
  osdMessageTakeFrame(platformTickMs(), &frame);
  if (!frame.visible) return;
  const float w = static_cast<float>(clientWidth), h = static_cast<float>(clientHeight);
  const float size = 0.03f * w;
  const float x = w - 0.05f * h;
  const float shadow[4] = {0, 0, 0, frame.alpha * 0.5f};
  const float white[4] = {1, 1, 1, frame.alpha};
  drawTextLines(font, x, 0.05f * h + 0.0025f * w, size, shadow, frame.text, kAlignRight, 1.2f);
  drawTextLines(font, x, 0.05f * h, size, white, frame.text, kAlignRight, 1.2f);
  if (frame.kind == OsdMessageKind::Screenshot && screenshot && screenshot->id && visibleLines) {
    const float th = 0.2f * h;
    // The thumbnail's width follows its height in the ratio 416 to visibleLines. For example, h =
    // 600 gives th = 120, and with visibleLines = 272 that makes tw about 183.5.
    const float tw = 416.0f * (th / static_cast<float>(visibleLines));
    drawTexturedQuad(screenshot, x, 0.13f * h, tw, th, white, kAlignRight);
  }
}
