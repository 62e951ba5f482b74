// Loading of the overlay font, the embedded images with their glyph strips, and the CHARGEN texture.
#include <GL/gl.h>
#include <GL/glu.h>
#include <lodepng.h>

#include <cstdlib>
#include <vector>

#include "frontend/render/embedded_assets.h"
#include "host/render/gl_entry_points.h"
#include "frontend/render/gl_layer.h"
#include "frontend/ui/overlay_draw.h"

// Every step runs even after a failure, and ok gathers the results, so one bad image does not stop
// the rest from loading. The call returns false if any decode or upload failed.
bool overlayResourcesLoad(TextureRecord* fontTexture, BitmapFont* font, TextureRecord images[15],
                          TextureRecord* chargen, const uint8_t* chargenRom) {
  bool ok = true;
  // The overlay font: white with the glyphs in alpha, trilinear mipmaps built by GLU.
  unsigned char* pixels = nullptr;
  unsigned w = 0, h = 0;
  // lodepng_decode32 returns 0 on success and hands back RGBA8 pixels that std::free releases
  // below in either case.
  if (lodepng_decode32(&pixels, &w, &h, kOverlayFontImage.bytes, kOverlayFontImage.size) == 0) {
    ok = textureUpload(fontTexture, w, h, w, pixels, kMipmapGlu, GL_RGBA, GL_CLAMP, GL_RGBA, GL_UNSIGNED_BYTE) && ok;
  } else {
    ok = false;
  }
  std::free(pixels);
  // The metrics and font fields are set even when the image failed. The font then has a texture id
  // of 0, and drawText draws nothing.
  overlayFontMetricsBuild(&gOverlayFontMetrics, kOverlayFontAdvances);
  font->metrics = &gOverlayFontMetrics;
  font->textureId = fontTexture->id;
  font->scaleX = 1.0f;
  font->scaleY = 1.0f;
  font->weight = 2.0f;

  for (int i = 0; i < kEmbeddedImageCount; ++i) {
    // Images from kImageStripLegendLarge on are glyph strips. Their cells go into gGlyphTables
    // entry i - kImageStripLegendLarge while they decode.
    const bool strip = i >= kImageStripLegendLarge;
    if (strip) setGlyphCellTarget(&gGlyphTables[i - kImageStripLegendLarge]);
    ok = textureFromPng(&images[i], kEmbeddedImages[i].bytes, kEmbeddedImages[i].size,
                        strip ? collectGlyphCell : nullptr) && ok;
    if (i == kImageStripOverlay) glyphCellsFinish();
  }

  // Without a ROM the chargen texture is left alone, and this does not count as a failure. The
  // glyph image has one alpha byte per texel.
  if (chargenRom) {
    std::vector<uint8_t> glyphs(kChargenTextureWidth * kChargenTextureHeight);
    chargenBuildGlyphImage(chargenRom, glyphs.data());
    ok = textureUpload(chargen, kChargenTextureWidth, kChargenTextureHeight, kChargenTextureWidth, glyphs.data(),
                       kMipmapGenerate, GL_ALPHA, GL_REPEAT, GL_ALPHA, GL_UNSIGNED_BYTE) && ok;
  }
  return ok;
}

void overlayResourcesRelease(TextureRecord* fontTexture, BitmapFont* font, TextureRecord images[15],
                             TextureRecord* chargen) {
  releaseTexture(fontTexture);
  // With textureId set to 0, drawText refuses to draw. The metrics pointer stays.
  font->textureId = 0;
  font->scaleX = font->scaleY = 1.0f;
  for (int i = 0; i < kEmbeddedImageCount; ++i) releaseTexture(&images[i]);
  releaseTexture(chargen);
}
