// The disk file selector's drawing: a backdrop, drive 8's directory listing (the picture the dispatch
// builds, kept in a texture while it is unchanged) with the highlighted entry, the disk name and id.
#include <algorithm>
#include <cmath>
#include <vector>

#include "frontend/media/media_dispatch.h"
#include "frontend/render/gl_layer.h"
#include "frontend/ui/overlay_draw.h"
#include "host/ui/ui_screens.h"

namespace {

TextureRecord gListingTexture;
uint32_t gListingGeneration = ~0u;

void uploadListing(const FileSelectorView& view) {
  if (gListingGeneration == view.generation && gListingTexture.id) return;
  gListingGeneration = view.generation;
  if (view.pixels.empty()) return;
  // Ink and paper in the C64's light blue on blue.
  std::vector<uint8_t> rgba(view.pixels.size() * 4);
  for (size_t i = 0; i < view.pixels.size(); ++i) {
    const bool ink = view.pixels[i] != 0;
    rgba[i * 4 + 0] = ink ? 0x6C : 0x35;
    rgba[i * 4 + 1] = ink ? 0x5E : 0x28;
    rgba[i * 4 + 2] = ink ? 0xB5 : 0x79;
    rgba[i * 4 + 3] = 255;
  }
  textureUpload(&gListingTexture, view.width, view.height, view.width, rgba.data(), kMipmapNone, kGlRgba, kGlClamp,
                kGlRgba, kGlUnsignedByte);
}

}  // namespace

void drawFileSelector(const UiDrawContext& ui) {
  const FileSelectorView& view = fileSelectorView();
  uploadListing(view);
  const float backdrop[4] = {0.0f, 0.0f, 0.0f, 0.75f};
  drawFilledRect(0.0f, 0.0f, ui.width, ui.height, backdrop, 0);
  if (view.entries == 0 || view.height < 4 || !gListingTexture.id) return;
  // Whole pixels of the listing; as many rows as fit in 80 % of the height, scrolled to the highlight.
  const float scale = std::max(1.0f, std::floor(std::min(ui.width * 0.7f / view.width, ui.height / 200.0f)));
  const float rowHeight = 8.0f * scale;
  const uint32_t fit = std::max<uint32_t>(1, static_cast<uint32_t>(ui.height * 0.7f / rowHeight));
  const uint32_t rows = std::min(view.entries, fit);
  const int32_t index = std::clamp<int32_t>(view.index, 0, static_cast<int32_t>(view.entries) - 1);
  const uint32_t first = static_cast<uint32_t>(std::clamp<int32_t>(index - static_cast<int32_t>(rows / 2), 0,
                                                                   static_cast<int32_t>(view.entries - rows)));
  const float width = view.width * scale;
  const float height = rows * rowHeight + 4.0f * scale;
  const float left = (ui.width - width) * 0.5f;
  const float top = (ui.height - height) * 0.5f;
  const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  const float v0 = static_cast<float>(first * 8) / view.height;
  const float v1 = static_cast<float>(first * 8 + rows * 8 + 4) / view.height;
  drawTexturedQuadRegion(&gListingTexture, left, top, width, height, 0.0f, v0, 1.0f, v1, white, 0);
  const float highlight[4] = {1.0f, 1.0f, 1.0f, 0.35f};
  drawFilledRect(left, top + 2.0f * scale + (index - static_cast<int32_t>(first)) * rowHeight, width, rowHeight,
                 highlight, 0);
  const float textScale = std::max(12.0f, rowHeight * 1.5f);
  const float gap = textScale * 0.3f;
  drawText(ui.font, left, top - gap, textScale, white, view.diskName, kAlignBottom);
  drawText(ui.font, left + width, top - gap, textScale, white, view.diskId, kAlignBottom | kAlignRight);
}

void releaseFileSelector() {
  releaseTexture(&gListingTexture);
  gListingGeneration = ~0u;
}
