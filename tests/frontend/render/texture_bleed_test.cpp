#include <gtest/gtest.h>

#include <vector>

#include "frontend/render/gl_layer.h"

namespace {

using Image = std::vector<uint8_t>;

void put(Image& img, uint32_t w, uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  uint8_t* p = &img[(y * w + x) * 4];
  p[0] = r;
  p[1] = g;
  p[2] = b;
  p[3] = a;
}

// A transparent pixel at the end of a row must not see the next row's first pixel, and the first and
// last rows must not read outside the buffer (the vector is exactly the image, so ASan would catch it).
TEST(TextureColorBleed, SkipsNeighboursOutsideTheImage) {
  const uint32_t w = 3, h = 2;
  Image img(w * h * 4, 0);
  put(img, w, 0, 1, 200, 0, 0, 255);  // opaque red at the start of the second row
  textureColorBleed(img.data(), w, h);
  const uint8_t* endOfFirstRow = &img[(0 * w + 2) * 4];
  EXPECT_EQ(endOfFirstRow[0], 0);  // not a neighbour of (0,1)
  EXPECT_EQ(endOfFirstRow[3], 0);
  const uint8_t* above = &img[(0 * w + 0) * 4];
  EXPECT_EQ(above[0], 200);  // a real neighbour
  EXPECT_EQ(above[3], 0);    // alpha stays 0
  const uint8_t* diag = &img[(0 * w + 1) * 4];
  EXPECT_EQ(diag[0], 200);
  const uint8_t* right = &img[(1 * w + 1) * 4];
  EXPECT_EQ(right[0], 200);
  const uint8_t* far = &img[(1 * w + 2) * 4];
  EXPECT_EQ(far[0], 0);
}

TEST(TextureColorBleed, MeanOfOpaqueNeighboursOnly) {
  const uint32_t w = 3, h = 3;
  Image img(w * h * 4, 0);
  put(img, w, 0, 0, 100, 10, 0, 255);
  put(img, w, 2, 2, 201, 20, 9, 255);
  put(img, w, 1, 0, 50, 50, 50, 255);
  put(img, w, 2, 0, 255, 255, 255, 0);  // transparent: ignored as a neighbour
  textureColorBleed(img.data(), w, h);
  const uint8_t* c = &img[(1 * w + 1) * 4];
  EXPECT_EQ(c[0], (100 + 201 + 50) / 3);
  EXPECT_EQ(c[1], (10 + 20 + 50) / 3);
  EXPECT_EQ(c[2], (0 + 9 + 50) / 3);
  EXPECT_EQ(c[3], 0);
  // Opaque pixels never change.
  EXPECT_EQ(img[0], 100);
  // One-pixel images and empty input are harmless.
  Image one(4, 0);
  textureColorBleed(one.data(), 1, 1);
  EXPECT_EQ(one[0], 0);
  textureColorBleed(nullptr, 0, 0);
}

TEST(TgaDecode, BottomUpBgrBecomesTopDownRgba) {
  // 2 x 2, 24 bits: rows stored bottom-up.
  std::vector<uint8_t> tga(18 + 2 * 2 * 3, 0);
  tga[2] = 2;
  tga[12] = 2;
  tga[14] = 2;
  tga[16] = 24;
  const uint8_t bottom[6] = {1, 2, 3, 4, 5, 6}, top[6] = {7, 8, 9, 10, 11, 12};
  std::copy(bottom, bottom + 6, tga.begin() + 18);
  std::copy(top, top + 6, tga.begin() + 24);
  uint8_t* px = nullptr;
  uint32_t w = 0, h = 0;
  ASSERT_TRUE(tgaDecodeRgba(tga.data(), tga.size(), &px, &w, &h));
  const uint8_t want[16] = {9, 8, 7, 255, 12, 11, 10, 255, 3, 2, 1, 255, 6, 5, 4, 255};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(px[i], want[i]) << i;
  delete[] px;
  // Too short for its pixels, or for its header.
  EXPECT_FALSE(tgaDecodeRgba(tga.data(), tga.size() - 1, &px, &w, &h));
  EXPECT_FALSE(tgaDecodeRgba(tga.data(), 18, &px, &w, &h));
  EXPECT_EQ(px, nullptr);
}

}  // namespace
