// The palette model and the frame conversion.
#include <gtest/gtest.h>

#include <vector>

#include "app/config/settings.h"
#include "machine/vic/palette.h"
#include "machine/vic/vic_ii.h"

namespace {

uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16 | 0xFF000000u; }

struct PaletteSettings {
  PaletteSettings(int model, double brightness = 60, double contrast = 90, double saturation = 70) {
    gVicIiModel = model;
    gBrightness = brightness;
    gContrast = contrast;
    gSaturation = saturation;
    buildVicPalette();
  }
  ~PaletteSettings() {
    gVicIiModel = 0;
    gBrightness = 60;
    gContrast = 90;
    gSaturation = 70;
    buildVicPalette();
  }
};

// Worked by hand for the defaults (brightness 60, contrast 90, saturation 70), factor = 0.9 + 0.2 = 1.1:
//   black: Y = (0 x 8 + 10) x 1.1 = 11; 255 x (11/255)^(2.8/2.2) = 4.67 -> 5.
//   red (luma 10, step 4): Y = 90 x 1.1 = 99; angle 101.25 deg, chroma 56 x 1.1 = 61.6:
//   U = -12.018, V = 60.416; R = g(167.88) = 150, G = g(68.66) = 48, B = g(74.62) = 53.
TEST(Palette, DefaultPalValuesFromTheSignalModel) {
  PaletteSettings settings(0);
  struct Case {
    int color;
    uint32_t expected;
  };
  const Case cases[] = {
      {0, rgb(5, 5, 5)},       {1, rgb(255, 255, 255)}, {2, rgb(150, 48, 53)},   {6, rgb(47, 44, 192)},
      {7, rgb(231, 235, 77)},  {9, rgb(98, 60, 0)},     {11, rgb(76, 76, 76)},   {14, rgb(107, 104, 255)},
  };
  for (const Case& c : cases) EXPECT_EQ(gPalette[c.color], c.expected) << "colour " << c.color;
}

TEST(Palette, NtscRotatesTheChromaAngle) {
  PaletteSettings settings(1);
  EXPECT_EQ(gPalette[2], rgb(151, 42, 85));
  EXPECT_EQ(gPalette[6], rgb(32, 54, 179));
  EXPECT_EQ(gPalette[12], rgb(122, 122, 122));
  // Every pair is the scaled colour whatever the line above holds.
  for (int a = 0; a < 16; a++) EXPECT_EQ(gPalettePairs[2 * 16 + a][0], gPalettePairs[2 * 16][0]);
}

TEST(Palette, EdgeValues) {
  {
    PaletteSettings settings(0, 50, 140);
    EXPECT_EQ(gPalette[0], rgb(0, 0, 0));
  }
  PaletteSettings settings(0);
  const uint32_t white = gPalette[1];
  EXPECT_EQ(white & 0xFF, (white >> 8) & 0xFF);
  EXPECT_EQ(white & 0xFF, (white >> 16) & 0xFF);
  EXPECT_EQ(gammaCorrect(-4.0), 0);
  EXPECT_EQ(gammaCorrect(300.0), 255);
  // PAL pair (c, c) is the colour at 255/256; the scanline at 112/256.
  EXPECT_EQ(gPalettePairs[2 * 16 + 2][0], rgb(150 * 255 >> 8, 48 * 255 >> 8, 53 * 255 >> 8));
  EXPECT_EQ(gPalettePairs[2 * 16 + 2][1], rgb(150 * 112 >> 8, 48 * 112 >> 8, 53 * 112 >> 8));
  // PAL pair (red below blue) averages the chroma: (105, 54, 128) before scaling.
  EXPECT_EQ(gPalettePairs[2 * 16 + 6][0], rgb(104, 53, 127));
  EXPECT_EQ(gPalettePairs[2 * 16 + 6][1], rgb(45, 23, 56));
}

TEST(Palette, SelectModel) {
  PaletteSettings settings(0);
  gVideoStandard = 0;
  EXPECT_FALSE(selectVicModel(0, true));
  EXPECT_FALSE(selectVicModel(5, true)) << "models above 1 count as 0";
  EXPECT_EQ(gVideoStandard, 0);
  EXPECT_TRUE(selectVicModel(1, true));
  EXPECT_EQ(gVicIiModel, 1);
  EXPECT_EQ(gVideoStandard, 1);
  EXPECT_EQ(gPalette[2], rgb(151, 42, 85));
  gVideoStandard = 0;
}

TEST(Palette, FrameConversion) {
  PaletteSettings settings(0);
  gVideoStandard = 0;
  std::vector<uint8_t> frame(kVicFrameBytes, 6);
  frame[0] = 2;
  frame[kVicFrameWidth] = 2;
  std::vector<uint32_t> out(kVicFrameWidth * 576, 0);
  convertFrameToRgba(frame.data(), out.data(), false, nullptr);
  EXPECT_EQ(out[0], gPalette[2]);
  EXPECT_EQ(out[1], gPalette[6]);
  EXPECT_EQ(out[287 * kVicFrameWidth + 415], gPalette[6]);
  convertFrameToRgba(frame.data(), out.data(), true, nullptr);
  EXPECT_EQ(out[0], gPalettePairs[2 * 16 + 0][0]) << "the first line has black above it";
  EXPECT_EQ(out[kVicFrameWidth], gPalettePairs[2 * 16 + 0][1]);
  EXPECT_EQ(out[2 * kVicFrameWidth], gPalettePairs[2 * 16 + 2][0]);
  EXPECT_EQ(out[575 * kVicFrameWidth + 3], gPalettePairs[6 * 16 + 6][1]);
  // Every pixel of a busy frame against the rule: row colour and scanline colour of (colour, colour above).
  for (int i = 0; i < kVicFrameBytes; i++) frame[i] = static_cast<uint8_t>((i * 7 + i / 416 * 3) & 15);
  convertFrameToRgba(frame.data(), out.data(), true, nullptr);
  for (int y = 0; y < 288; y++)
    for (int x = 0; x < kVicFrameWidth; x++) {
      const int above = y ? frame[(y - 1) * kVicFrameWidth + x] : 0;
      const uint32_t* pair = gPalettePairs[frame[y * kVicFrameWidth + x] * 16 + above];
      ASSERT_EQ(out[2 * y * kVicFrameWidth + x], pair[0]) << x << "," << y;
      ASSERT_EQ(out[(2 * y + 1) * kVicFrameWidth + x], pair[1]) << x << "," << y;
    }
  // Runs of one colour (aligned and not, across lines and with stray high bits) next to busy pixels:
  // both conversions, pixel by pixel.
  for (int i = 0; i < kVicFrameBytes; i++) {
    const int x = i % kVicFrameWidth, y = i / kVicFrameWidth;
    const int run = (x + (y & 3) * 3) / 13;
    frame[i] = static_cast<uint8_t>(((y / 5 + run * 5) & 15) | ((i * 37) & 0xF0));
    if ((run & 3) == 3) frame[i] = static_cast<uint8_t>(i * 11);
  }
  convertFrameToRgba(frame.data(), out.data(), true, nullptr);
  for (int y = 0; y < 288; y++)
    for (int x = 0; x < kVicFrameWidth; x++) {
      const int above = y ? frame[(y - 1) * kVicFrameWidth + x] & 15 : 0;
      const uint32_t* pair = gPalettePairs[(frame[y * kVicFrameWidth + x] & 15) * 16 + above];
      ASSERT_EQ(out[2 * y * kVicFrameWidth + x], pair[0]) << x << "," << y;
      ASSERT_EQ(out[(2 * y + 1) * kVicFrameWidth + x], pair[1]) << x << "," << y;
    }
  convertFrameToRgba(frame.data(), out.data(), false, nullptr);
  for (int i = 0; i < 288 * kVicFrameWidth; i++) ASSERT_EQ(out[i], gPalette[frame[i] & 15]) << i;
  std::vector<uint8_t> previous(kVicFrameBytes, 0);
  convertFrameToRgba(frame.data(), out.data(), false, previous.data());
  EXPECT_EQ(out[1], paletteBlend3(gPalette[frame[1] & 15], gPalette[0], 128, 127));
  EXPECT_EQ(out[1] >> 24, 255u);
}

}  // namespace
