#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "frontend/ui/overlay_draw.h"

namespace {

TEST(OverlayAlign, RectanglesPerFlag) {
  struct Case {
    uint32_t flags;
    float left, top;
  } cases[] = {
      {0, 100, 50},
      {kAlignRight, 60, 50},
      {kAlignCenterX, 80, 50},
      {kAlignRight | kAlignCenterX, 60, 50},  // right edge wins over centre
      {kAlignBottom, 100, 30},
      {kAlignCenterY, 100, 40},
      {kAlignBottom | kAlignCenterY, 100, 30},
      {kAlignCenterX | kAlignCenterY, 80, 40},
      {kAlignRight | kAlignBottom, 60, 30},
      {kAlignCenterBlock, 100, 50},  // text-only flag: no effect on quads
  };
  for (const Case& c : cases) {
    const OverlayRect r = overlayAlignRect(100, 50, 40, 20, c.flags);
    EXPECT_FLOAT_EQ(r.left, c.left) << c.flags;
    EXPECT_FLOAT_EQ(r.top, c.top) << c.flags;
    EXPECT_FLOAT_EQ(r.width, 40);
    EXPECT_FLOAT_EQ(r.height, 20);
  }
}

// A font whose glyphs advance 24 pixels of a 48-pixel cell, "." 12: at scale 48 one character is 24.
struct TestFont {
  BitmapFontMetrics metrics{};
  BitmapFont font;
  TestFont() {
    for (int i = 0; i < 256; ++i) metrics.advance[i] = 24.0f;
    metrics.advance['.'] = 12.0f;
    metrics.cellWidth = 24;
    metrics.cellHeight = 48;
    metrics.textureWidth = 416;
    metrics.textureHeight = 800;
    font.metrics = &metrics;
  }
};

TEST(FitTextToWidth, ShortensWithEllipsis) {
  TestFont f;
  struct Case {
    float maxWidth;
    const char* want;
  } cases[] = {
      {192, "ABCDEFGH"}, {500, "ABCDEFGH"}, {191, "ABCDEF..."}, {100, "AB..."}, {84, "AB..."}, {83, "A..."},
      {36, "..."},       {35, ".."},        {24, ".."},       {23, "."},      {12, "."},     {11, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fitTextToWidth(&f.font, 48.0f, "ABCDEFGH", c.maxWidth), c.want) << c.maxWidth;
  }
  // The result never exceeds the width.
  for (float w = 0; w < 200; w += 1.0f) {
    const std::string s = fitTextToWidth(&f.font, 48.0f, "ABCDEFGH", w);
    EXPECT_LE(textWidth(&f.font, 48.0f, s.c_str(), s.size()), w) << w;
  }
}

TEST(TextMeasure, WidthsLinesAndBlockHeight) {
  TestFont f;
  f.font.scaleX = 2.0f;  // advance x line height / (cell height x horizontal scale)
  EXPECT_FLOAT_EQ(textWidth(&f.font, 48.0f, "AB", 2), 24.0f);
  float w = 0;
  int lines = 0;
  measureTextLines(&f.font, 48.0f, "A\nABCD\n", &w, &lines);
  EXPECT_FLOAT_EQ(w, 48.0f);
  EXPECT_EQ(lines, 3);
  // ((lines - 1) x (spacing - 1) + lines) x scale x line height
  EXPECT_FLOAT_EQ(textBlockHeight(&f.font, 10.0f, 3, 1.2f), (2 * 0.2f + 3) * 10.0f);
}

// A synthetic 20 x 4 strip: markers at x = 0, 5, 12, 19 in row 0 and one stray marker elsewhere.
TEST(GlyphCells, CollectedFromMarkersInRowZero) {
  const uint32_t w = 20, h = 4;
  std::vector<uint8_t> img(w * h * 4, 0x40);
  auto marker = [&](uint32_t x, uint32_t y) {
    uint8_t* p = &img[(y * w + x) * 4];
    p[0] = 255;
    p[1] = 0;
    p[2] = 255;
    p[3] = 255;
  };
  for (uint32_t x : {0u, 5u, 12u, 19u}) marker(x, 0);
  marker(7, 2);
  std::vector<GlyphCell> table;
  setGlyphCellTarget(&table);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) collectGlyphCell(&img[(y * w + x) * 4], w, h, 32, x, y);
  glyphCellsFinish();
  ASSERT_EQ(table.size(), 3u);
  EXPECT_FLOAT_EQ(table[0].u0, 1.0f / 20);
  EXPECT_FLOAT_EQ(table[0].u1, 5.0f / 20);
  EXPECT_FLOAT_EQ(table[0].aspect, 1.0f);
  EXPECT_FLOAT_EQ(table[1].u0, 6.0f / 20);
  EXPECT_FLOAT_EQ(table[1].u1, 12.0f / 20);
  EXPECT_FLOAT_EQ(table[1].aspect, 1.5f);
  EXPECT_FLOAT_EQ(table[2].aspect, 1.5f);
  EXPECT_FLOAT_EQ(gMeanGlyphAspect, 0.75f * 4.0f / 3.0f);
  // Every marker became transparent; other pixels untouched.
  for (uint32_t x : {0u, 5u, 12u, 19u}) EXPECT_EQ(img[x * 4 + 3], 0);
  EXPECT_EQ(img[(2 * w + 7) * 4 + 3], 0);
  EXPECT_EQ(img[(1 * w + 7) * 4 + 3], 0x40);
  // "!" is the first glyph; characters it lacks (the space) advance by the mean aspect.
  EXPECT_FLOAT_EQ(stripTextWidth(table, 10.0f, "!", false), 10.0f);
  EXPECT_FLOAT_EQ(stripTextWidth(table, 10.0f, " ", false), gMeanGlyphAspect * 10.0f);
  EXPECT_FLOAT_EQ(stripTextWidth(table, 10.0f, "!\"#", false), 40.0f);
}

TEST(GlyphCells, EmptyStripGivesZeroMean) {
  std::vector<GlyphCell> table;
  setGlyphCellTarget(&table);
  glyphCellsFinish();
  EXPECT_TRUE(table.empty());
  EXPECT_FLOAT_EQ(gMeanGlyphAspect, 0.0f);
}

TEST(Chargen, GlyphTextureLayoutFromTheRom) {
  std::vector<uint8_t> rom(4096);
  FILE* f = std::fopen(MORVEX_SHARED_DIR "/roms/chargen.bin", "rb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fread(rom.data(), 1, rom.size(), f), rom.size());
  std::fclose(f);
  std::vector<uint8_t> tex(kChargenTextureWidth * kChargenTextureHeight, 0xAA);
  chargenBuildGlyphImage(rom.data(), tex.data());
  for (uint32_t g = 0; g < 512; ++g) {
    const uint32_t cx = (g % 16) * 10, cy = (g / 16) * 10;
    for (uint32_t y = 0; y < 10; ++y) {
      for (uint32_t x = 0; x < 10; ++x) {
        const uint8_t v = tex[(cy + y) * kChargenTextureWidth + cx + x];
        if (x == 0 || y == 0 || x == 9 || y == 9) {
          ASSERT_EQ(v, 0) << "cell border of glyph " << g;
        } else {
          const bool set = rom[g * 8 + (y - 1)] & (0x80 >> (x - 1));
          ASSERT_EQ(v, set ? 255 : 0) << "glyph " << g << " at " << x << "," << y;
        }
      }
    }
  }
  // Screen code 1 ("A") of the upper-case set is drawn: its cell is not empty.
  int lit = 0;
  for (uint32_t y = 1; y < 9; ++y)
    for (uint32_t x = 1; x < 9; ++x) lit += tex[y * kChargenTextureWidth + 10 + x] == 255;
  EXPECT_GT(lit, 8);
  float u0, v0, u1, v1;
  chargenGlyphTexRect(256 + 17, &u0, &v0, &u1, &v1);  // second set, code 17: cell (10, 170)
  EXPECT_FLOAT_EQ(u0, 11.0f / 160);
  EXPECT_FLOAT_EQ(u1, 19.0f / 160);
  EXPECT_FLOAT_EQ(v0, 171.0f / 320);
  EXPECT_FLOAT_EQ(v1, 179.0f / 320);
}

}  // namespace
