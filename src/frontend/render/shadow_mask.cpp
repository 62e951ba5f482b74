/*
 * Builds CRT shadow-mask RGBA images. crtMaskGenerate renders each lit cell of a small code
 * pattern as a glow that fades linearly over a radius. The glow wraps inside the cell image so
 * that tiles join, then the image is premultiplied by its alpha and tiled into a larger buffer
 * that the caller owns. crtMaskTriads and crtMaskBricks feed it fixed 8 × 8 patterns, radii and
 * tile counts. The capture-quality name and tag tables are also defined here.
 */
#include "frontend/render/shadow_mask.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Both tables have five entries, index 0-4, in the same order.
const char* const kCaptureQualityNames[5] = {"Plain", "CRT Low (2X)", "CRT Normal (4X)", "CRT High (8X)",
                                             "CRT Ultra (16X)"};
const char* const kCaptureQualityTags[5] = {"Plain", "CRT(2X)", "CRT(4X)", "CRT(8X)", "CRT(16X)"};

namespace {

// Indexed by cell code: dark (unused, since dark cells are skipped), red, green, blue, white.
constexpr uint8_t kMaskCellColor[5][3] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

constexpr uint8_t R = kMaskRed, G = kMaskGreen, B = kMaskBlue, W = kMaskWhite, _ = kMaskDark;

// Staggered triads: two triads on the first and third rows, one on the second, the other half-step on
// the fourth.
constexpr uint8_t kTriadsPattern[64] = {
    R, G, B, _, R, G, B, _,  //
    R, G, B, _, _, _, _, _,  //
    R, G, B, _, R, G, B, _,  //
    _, _, _, _, R, G, B, _,  //
    R, G, B, _, R, G, B, _,  //
    R, G, B, _, _, _, _, _,  //
    R, G, B, _, R, G, B, _,  //
    _, _, _, _, R, G, B, _,  //
};

// Running-bond bricks of white phosphor.
constexpr uint8_t kBricksPattern[64] = {
    W, _, W, W, W, _, W, W,  //
    W, _, W, W, W, _, W, W,  //
    W, _, W, W, W, _, W, W,  //
    _, _, _, _, _, _, _, _,  //
    W, W, W, _, W, W, W, _,  //
    W, W, W, _, W, W, W, _,  //
    W, W, W, _, W, W, W, _,  //
    _, _, _, _, _, _, _, _,  //
};

}  // namespace

uint8_t* crtMaskGenerate(const uint8_t* pattern, uint32_t width, uint32_t height, float radius,
                         uint32_t tilesAcross, uint32_t tilesDown, uint32_t* outWidth, uint32_t* outHeight) {
  const uint32_t cellPixels = width * height;
  uint8_t* cell = new uint8_t[cellPixels * 4];
  // Every channel, alpha included, starts at 128, so unlit areas stay grey until the premultiply
  // pass.
  std::memset(cell, 128, cellPixels * 4);

  // The loops reach one cell beyond the radius. Example: radius 1.5 gives n = 2, a 5 × 5
  // neighbourhood.
  const int n = static_cast<int>(radius) + 1;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t code = pattern[y * width + x];
      if (code < kMaskRed || code > kMaskWhite) continue;
      const uint8_t* c = kMaskCellColor[code];
      for (int dy = -n; dy <= n; ++dy) {
        for (int dx = -n; dx <= n; ++dx) {
          // Wrap into the cell image so that tiles join without seams.
          const int tx = ((static_cast<int>(x) + dx) % static_cast<int>(width) + static_cast<int>(width)) %
                         static_cast<int>(width);
          const int ty = ((static_cast<int>(y) + dy) % static_cast<int>(height) + static_cast<int>(height)) %
                         static_cast<int>(height);
          // The glow falls linearly from 255 at the cell to 0 at the radius. Example: a diagonal
          // neighbour at radius 1.5 gets 255 − 1.414 × 170 = 15.
          const int g = std::max(255 - static_cast<int>(std::sqrt(static_cast<double>(dx * dx + dy * dy)) * 255.0 /
                                                        radius),
                                 0);
          uint8_t* p = cell + (static_cast<uint32_t>(ty) * width + static_cast<uint32_t>(tx)) * 4;
          // Alpha accumulates every glow that reaches a pixel, each step scaled by 255 / 256.
          // Example: 128 + 255 gives 381, which clamps to 255.
          p[3] = static_cast<uint8_t>(std::min(((p[3] + g) * 255) >> 8, 255));
          // The old colour fades by 255 / 256 and the cell colour is added at weight g / 256,
          // clamped to 255.
          for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(std::min((p[k] * 255 + c[k] * g) >> 8, 255));
        }
      }
    }
  }
  for (uint32_t i = 0; i < cellPixels; ++i) {
    uint8_t* p = cell + i * 4;
    // Premultiplies colour by the accumulated alpha, then makes the pixel opaque.
    for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>((p[k] * p[3]) >> 8);
    p[3] = 255;
  }

  const uint32_t w = width * tilesAcross;
  const uint32_t h = height * tilesDown;
  // The tiled size is computed in size_t for the allocation.
  uint8_t* out = new uint8_t[static_cast<size_t>(w) * h * 4];
  for (uint32_t y = 0; y < h; ++y) {
    // Output row y repeats cell row y % height across every tile.
    const uint8_t* src = cell + (y % height) * width * 4;
    uint8_t* dst = out + static_cast<size_t>(y) * w * 4;
    for (uint32_t t = 0; t < tilesAcross; ++t) std::memcpy(dst + t * width * 4, src, width * 4);
  }
  delete[] cell;
  *outWidth = w;
  *outHeight = h;
  return out;
}

uint8_t* crtMaskTriads(uint32_t* outWidth, uint32_t* outHeight, uint32_t lines) {
  // 8 × 8 cells, 360 across and one per line, give a 2880 × (8 × lines) image.
  return crtMaskGenerate(kTriadsPattern, 8, 8, 1.5f, 360, lines, outWidth, outHeight);
}

uint8_t* crtMaskBricks(uint32_t* outWidth, uint32_t* outHeight, uint32_t lines) {
  // 180 tiles across give 1440 pixels. lines / 2 tile rows give 4 × lines pixels of height, one
  // row fewer when lines is odd.
  return crtMaskGenerate(kBricksPattern, 8, 8, 1.1f, 180, lines / 2, outWidth, outHeight);
}
