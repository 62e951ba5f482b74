#include "frontend/render/shadow_mask.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct Rgba {
  int r, g, b, a;
};

Rgba pixelAt(const uint8_t* p, uint32_t width, uint32_t x, uint32_t y) {
  const uint8_t* q = p + (static_cast<size_t>(y) * width + x) * 4;
  return {q[0], q[1], q[2], q[3]};
}

// One red phosphor at (0, 0) of a 4 x 4 cell, radius 1.5 (so n = 2 and the reach wraps across the cell).
// Values worked out by hand from the glow rule:
//   (0,0): g = 255 once: a = (383*255)>>8 -> 255, r = 255, g = b = 127; times alpha: 254, 126, 126.
//   (1,0): g = 255 - int(170) = 85 once: a = r = 212, g = b = 127; times 212: 175, 105, 105.
//   (3,0): reached by dx = -1 through the wrap: the same as (1,0).
//   (2,0): reached twice with g = 0 (dx = +2 and -2): a and r,g,b go 128 -> 127 -> 126; 126*126>>8 = 62.
//   (1,1): g = 255 - int(1.41421*170 = 240.4) = 15: a = r = 142, g = b = 127; times 142: 78, 70, 70.
TEST(ShadowMask, GlowValuesWorkedOutByHand) {
  uint8_t pattern[16] = {};
  pattern[0] = kMaskRed;
  uint32_t w = 0, h = 0;
  uint8_t* px = crtMaskGenerate(pattern, 4, 4, 1.5f, 1, 1, &w, &h);
  ASSERT_EQ(w, 4u);
  ASSERT_EQ(h, 4u);
  struct Case {
    uint32_t x, y;
    Rgba want;
  } cases[] = {
      {0, 0, {254, 126, 126, 255}}, {1, 0, {175, 105, 105, 255}}, {3, 0, {175, 105, 105, 255}},
      {0, 1, {175, 105, 105, 255}}, {0, 3, {175, 105, 105, 255}}, {2, 0, {62, 62, 62, 255}},
      {1, 1, {78, 70, 70, 255}},    {3, 3, {78, 70, 70, 255}},
  };
  for (const Case& c : cases) {
    const Rgba got = pixelAt(px, w, c.x, c.y);
    EXPECT_EQ(got.r, c.want.r) << c.x << "," << c.y;
    EXPECT_EQ(got.g, c.want.g) << c.x << "," << c.y;
    EXPECT_EQ(got.b, c.want.b) << c.x << "," << c.y;
    EXPECT_EQ(got.a, c.want.a) << c.x << "," << c.y;
  }
  delete[] px;
}

TEST(ShadowMask, UntouchedPixelKeepsGroundTimesGround) {
  uint8_t pattern[64] = {};
  pattern[0] = kMaskWhite;
  uint32_t w = 0, h = 0;
  uint8_t* px = crtMaskGenerate(pattern, 8, 8, 1.5f, 2, 3, &w, &h);
  ASSERT_EQ(w, 16u);
  ASSERT_EQ(h, 24u);
  const Rgba far = pixelAt(px, w, 4, 4);
  EXPECT_EQ(far.r, 64);
  EXPECT_EQ(far.g, 64);
  EXPECT_EQ(far.b, 64);
  EXPECT_EQ(far.a, 255);
  // White glows equally in every channel.
  const Rgba centre = pixelAt(px, w, 0, 0);
  EXPECT_EQ(centre.r, 254);
  EXPECT_EQ(centre.g, 254);
  EXPECT_EQ(centre.b, 254);
  // Tiles are plain copies of the cell.
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      ASSERT_EQ(std::memcmp(px + (y * w + x) * 4, px + ((y % 8) * w + (x % 8)) * 4, 4), 0) << x << "," << y;
  delete[] px;
}

TEST(ShadowMask, TextureSizesPerLineCount) {
  struct Case {
    bool triads;
    uint32_t lines, w, h;
  } cases[] = {{true, 288, 2880, 2304}, {true, 240, 2880, 1920}, {false, 288, 1440, 1152}, {false, 240, 1440, 960}};
  for (const Case& c : cases) {
    uint32_t w = 0, h = 0;
    uint8_t* px = c.triads ? crtMaskTriads(&w, &h, c.lines) : crtMaskBricks(&w, &h, c.lines);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    delete[] px;
  }
}

TEST(ShadowMask, TriadsCarryTheirPhosphorColours) {
  uint32_t w = 0, h = 0;
  uint8_t* px = crtMaskTriads(&w, &h, 240);
  // Row 0 is R G B _ R G B _: each phosphor is strongest in its own channel, the gap is darker.
  const Rgba r = pixelAt(px, w, 0, 0), g = pixelAt(px, w, 1, 0), b = pixelAt(px, w, 2, 0), gap = pixelAt(px, w, 3, 0);
  EXPECT_GT(r.r, r.g);
  EXPECT_GT(r.r, r.b);
  EXPECT_GT(g.g, g.r);
  EXPECT_GT(g.g, g.b);
  EXPECT_GT(b.b, b.r);
  EXPECT_GT(b.b, b.g);
  EXPECT_LT(gap.r + gap.g + gap.b, g.r + g.g + g.b);
  delete[] px;
  EXPECT_STREQ(kCaptureQualityNames[4], "CRT Ultra (16X)");
  EXPECT_STREQ(kCaptureQualityTags[2], "CRT(4X)");
}

}  // namespace
