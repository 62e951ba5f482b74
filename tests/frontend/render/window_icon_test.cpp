// The window's icon as the program embeds it: a 64 x 64 RGBA picture of the striped badge on a
// transparent ground.
#include <gtest/gtest.h>

#include <lodepng.h>

#include <cstdlib>
#include <vector>

#include "frontend/render/embedded_assets.h"

namespace {

TEST(WindowIcon, ASquareBadgeWithItsStripesOnATransparentGround) {
  unsigned char* raw = nullptr;
  unsigned width = 0, height = 0;
  ASSERT_EQ(lodepng_decode32(&raw, &width, &height, kWindowIconImage.bytes, kWindowIconImage.size), 0u);
  std::vector<unsigned char> pixels(raw, raw + static_cast<size_t>(width) * height * 4);
  std::free(raw);
  ASSERT_EQ(width, kWindowIconSize);
  ASSERT_EQ(height, kWindowIconSize);
  auto at = [&](unsigned x, unsigned y) { return &pixels[(static_cast<size_t>(y) * width + x) * 4]; };
  // The corners are clear, the middle is covered.
  for (unsigned corner : {0u, width - 1}) {
    EXPECT_EQ(at(corner, 0)[3], 0);
    EXPECT_EQ(at(corner, height - 1)[3], 0);
  }
  EXPECT_EQ(at(width / 2, height / 2)[3], 255);
  // The five stripes' colours (red, orange, yellow, teal, blue) each fill a part of the badge.
  struct Stripe {
    int r, g, b;
  };
  const Stripe stripes[] = {{230, 57, 70}, {247, 127, 0}, {252, 191, 73}, {42, 157, 143}, {69, 123, 157}};
  for (const Stripe& s : stripes) {
    int found = 0;
    for (unsigned y = 0; y < height; ++y)
      for (unsigned x = 0; x < width; ++x) {
        const unsigned char* p = at(x, y);
        if (p[3] == 255 && std::abs(p[0] - s.r) < 8 && std::abs(p[1] - s.g) < 8 && std::abs(p[2] - s.b) < 8) ++found;
      }
    EXPECT_GT(found, 40) << s.r << "," << s.g << "," << s.b;
  }
}

}  // namespace
