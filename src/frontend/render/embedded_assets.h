// The images built into the program: PNG bytes made by tools/assetgen at build time.
#pragma once

#include <cstddef>
#include <cstdint>

struct EmbeddedImage {
  const char* name;
  const uint8_t* bytes;
  size_t size;
};

// In start-up order: the 860 x 860 logo; the monitor body, glow layer and bezel lighting map (695 x 599);
// eight 103 x 33 SID model badges (model index 0-7); the three glyph strips (4272 x 128, 5014 x 64 and
// the overlay strip font 2112 x 54).
enum EmbeddedImageIndex : int {
  kImageLogo = 0,
  kImageMonitorBody = 1,
  kImageMonitorGlow = 2,
  kImageBezelMap = 3,
  kImageSidBadgeFirst = 4,
  kImageStripLegendLarge = 12,
  kImageStripLegendSmall = 13,
  kImageStripOverlay = 14,
  kEmbeddedImageCount = 15
};

extern const EmbeddedImage kEmbeddedImages[kEmbeddedImageCount];

// The overlay font: a 416 x 800 white image whose alpha carries 16 x 16 glyph cells of 26 x 50 pixels
// (glyph box 24 x 48 at each cell's top-left), and the advance of each character code in pixels.
extern const EmbeddedImage kOverlayFontImage;
extern const float* const kOverlayFontAdvances;

// The window's icon: 64 x 64 RGBA, the logo's striped badge on a transparent ground.
extern const EmbeddedImage kWindowIconImage;
constexpr unsigned kWindowIconSize = 64;

// The cells of the two key-legend strips: frontend/ui/key_legend_cells.h.
