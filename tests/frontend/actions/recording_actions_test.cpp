// The front end's recording and screenshot decisions that need no window: the plain picture's crop, the
// frame through the palette, the file names and the full-featured rendering's place in the window.
#include <gtest/gtest.h>

#include <lodepng.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/config/settings.h"
#include "app/recording/screenshot.h"
#include "foundation/file_buffer.h"
#include "foundation/temp_folder.h"
#include "frontend/actions/recording_actions.h"
#include "frontend/actions/screenshot_actions.h"
#include "machine/vic/palette.h"
#include "media/autostart/prg_autostart.h"

namespace {

TEST(PlainPicture, CropTable) {
  struct Case {
    uint32_t lines;
    bool full;
    PictureCrop crop;
  };
  const Case cases[] = {
      {288, false, {16, 12, 384, 264}},  // PAL
      {240, false, {16, 10, 384, 220}},  // NTSC
      {288, true, {0, 0, 416, 288}},     // FULL_VIDEO_SIZE
      {240, true, {0, 0, 416, 240}},
  };
  for (const Case& c : cases) {
    const PictureCrop got = plainPictureCrop(c.lines, c.full);
    EXPECT_EQ(got.x, c.crop.x) << c.lines << c.full;
    EXPECT_EQ(got.y, c.crop.y) << c.lines << c.full;
    EXPECT_EQ(got.width, c.crop.width) << c.lines << c.full;
    EXPECT_EQ(got.height, c.crop.height) << c.lines << c.full;
  }
}

TEST(PlainPicture, TheKeptFrameThroughThePalette) {
  buildVicPalette();
  // Each line's colour index is its number mod 16, and column 16 + line is colour 1 (white) marked.
  std::vector<uint8_t> frame(416 * 288);
  for (uint32_t y = 0; y < 288; ++y)
    for (uint32_t x = 0; x < 416; ++x) frame[y * 416 + x] = (x == 16 + y) ? 1 : static_cast<uint8_t>(y % 16);
  screenshotKeepShownFrame(frame.data(), 288);
  struct Case {
    bool full;
    uint32_t width, height, firstLine, firstColumn;
  };
  const Case cases[] = {{false, 384, 264, 12, 16}, {true, 416, 288, 0, 0}};
  for (const Case& c : cases) {
    std::vector<uint8_t> pixels;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(shownFramePixels(c.full, &pixels, &w, &h));
    ASSERT_EQ(w, c.width);
    ASSERT_EQ(h, c.height);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const uint32_t line = y + c.firstLine, column = x + c.firstColumn;
        const uint32_t index = column == 16 + line ? 1 : line % 16;
        uint32_t pixel;
        memcpy(&pixel, &pixels[(y * w + x) * 4], 4);
        ASSERT_EQ(pixel, gPalette[index]) << x << "," << y;
      }
  }
  // Later frames replace it (the NTSC frame's 240 lines).
  std::vector<uint8_t> ntsc(416 * 240, 6);
  screenshotKeepShownFrame(ntsc.data(), 240);
  std::vector<uint8_t> pixels;
  uint32_t w = 0, h = 0;
  ASSERT_TRUE(shownFramePixels(false, &pixels, &w, &h));
  EXPECT_EQ(w, 384u);
  EXPECT_EQ(h, 220u);
  uint32_t pixel;
  memcpy(&pixel, pixels.data(), 4);
  EXPECT_EQ(pixel, gPalette[6]);
  ASSERT_TRUE(shownFrameDoubledPixels(&pixels, &w, &h));
  EXPECT_EQ(w, 416u);
  EXPECT_EQ(h, 480u);
}

// The screenshot messages' thumbnail: the whole kept frame (416 x its lines, whatever the crop or the
// quality), or a picture medium scaled to that size; each request a new generation.
TEST(ScreenshotThumbnail, TheFrameOrThePictureMedium) {
  buildVicPalette();
  TempFolder base;
  fileSetBaseFolder(base.path);
  settingsResetToDefaults();
  gScreenshotQuality = 0;
  gScreenshotFileFormat = 1;
  std::vector<uint8_t> frame(416 * 288, 2);
  frame[0] = 7;  // the top-left corner lies outside the cropped picture, not outside the thumbnail
  screenshotKeepShownFrame(frame.data(), 288);
  const uint64_t before = screenshotThumbnail().generation;
  ASSERT_TRUE(screenshotRequest());
  screenshotWaitIdle();
  const ScreenshotThumbnail& t = screenshotThumbnail();
  EXPECT_EQ(t.generation, before + 1);
  ASSERT_EQ(t.width, 416u);
  ASSERT_EQ(t.height, 288u);
  ASSERT_EQ(t.pixels.size(), 416u * 288 * 4);
  uint32_t pixel;
  memcpy(&pixel, t.pixels.data(), 4);
  EXPECT_EQ(pixel, gPalette[7]);
  memcpy(&pixel, &t.pixels[(288 * 416 - 1) * 4], 4);
  EXPECT_EQ(pixel, gPalette[2]);
  // A 4 x 2 green picture medium.
  std::vector<uint8_t> green;
  for (int i = 0; i < 4 * 2; ++i) green.insert(green.end(), {0, 255, 0, 255});
  unsigned char* png = nullptr;
  size_t pngSize = 0;
  ASSERT_EQ(lodepng_encode32(&png, &pngSize, green.data(), 4, 2), 0u);
  screenshotSetPendingPicture(std::vector<uint8_t>(png, png + pngSize), false, "green");
  free(png);
  ASSERT_TRUE(screenshotRequest());
  screenshotWaitIdle();
  EXPECT_EQ(t.generation, before + 2);
  ASSERT_EQ(t.width, 416u);
  ASSERT_EQ(t.height, 288u);
  const uint8_t middle[4] = {t.pixels[(144 * 416 + 208) * 4], t.pixels[(144 * 416 + 208) * 4 + 1],
                             t.pixels[(144 * 416 + 208) * 4 + 2], t.pixels[(144 * 416 + 208) * 4 + 3]};
  EXPECT_EQ(middle[0], 0);
  EXPECT_EQ(middle[1], 255);
  EXPECT_EQ(middle[2], 0);
  std::string path;
  bool saved = false;
  while (screenshotTakeResult(&path, &saved)) {
  }
  settingsResetToDefaults();
  fileSetBaseFolder("./");
}

TEST(RenderingBlit, LargestCentredFourByThree) {
  struct Case {
    int32_t width, height;
    RenderingBlit blit;
  };
  const Case cases[] = {
      {1920, 1080, {240, 0, 1440, 1080}},
      {1024, 768, {0, 0, 1024, 768}},
      {640, 1000, {0, 260, 640, 480}},
      {1000, 300, {300, 0, 400, 300}},
  };
  for (const Case& c : cases) {
    const RenderingBlit b = renderingBlitRect(c.width, c.height);
    EXPECT_FLOAT_EQ(b.x, c.blit.x) << c.width << "x" << c.height;
    EXPECT_FLOAT_EQ(b.y, c.blit.y) << c.width << "x" << c.height;
    EXPECT_FLOAT_EQ(b.width, c.blit.width) << c.width << "x" << c.height;
    EXPECT_FLOAT_EQ(b.height, c.blit.height) << c.width << "x" << c.height;
  }
}

TEST(RecordingNames, SoundRecordingAndPrefix) {
  struct Case {
    std::string prefix;
    uint32_t model;
    bool surround;
    std::string name;
  };
  const Case cases[] = {
      {"Morvex", 4, false, "R/Morvex_TulvanR5_(mono)_T.wav"},
      {"game", 0, true, "R/game_TulvanR2_(fake_stereo)_T.wav"},
      {"x", 3, false, "R/x_TulvanR4AR_(mono)_T.wav"},
      {"y", 7, true, "R/y_TulvanCustom3_(fake_stereo)_T.wav"},
  };
  for (const Case& c : cases) EXPECT_EQ(soundRecordingPath("R/", c.prefix, 0, c.model, c.surround, "_T"), c.name);
  // A tune's recording carries its subtune.
  EXPECT_EQ(soundRecordingPath("R/", "Commando", 3, 4, false, "_T"), "R/Commando_T003_TulvanR5_(mono)_T.wav");
  EXPECT_EQ(soundRecordingPath("R/", "Tune", 12, 1, true, "_T"), "R/Tune_T012_TulvanR3_(fake_stereo)_T.wav");
  // Without a medium the output files are named "Morvex", never a hidden ".png".
  const std::string kept = gOutputNamePrefix;
  gOutputNamePrefix.clear();
  EXPECT_EQ(outputNamePrefixOrDefault(), "Morvex");
  gOutputNamePrefix = "disk_name";
  EXPECT_EQ(outputNamePrefixOrDefault(), "disk_name");
  gOutputNamePrefix = kept;
  // The time stamp: "_YYYY-MM-DD_hh-mm-ss_mmm".
  const std::string stamp = outputTimeStamp();
  ASSERT_EQ(stamp.size(), 24u) << stamp;
  EXPECT_EQ(stamp[0], '_');
  EXPECT_EQ(stamp[5], '-');
  EXPECT_EQ(stamp[11], '_');
  EXPECT_EQ(stamp[20], '_');
}

TEST(RecordingNames, ScaledPictureKeepsCornersAndFlatColours) {
  // A flat picture scales to the same flat colour; corners keep their colour.
  std::vector<uint8_t> flat(40 * 30 * 4);
  for (size_t i = 0; i < flat.size(); i += 4) {
    flat[i] = 10;
    flat[i + 1] = 200;
    flat[i + 2] = 99;
    flat[i + 3] = 255;
  }
  const std::vector<uint8_t> scaled = scalePicture(flat.data(), 40, 30, 416, 576);
  ASSERT_EQ(scaled.size(), 416u * 576 * 4);
  for (size_t i = 0; i < scaled.size(); i += 4) {
    ASSERT_EQ(scaled[i], 10);
    ASSERT_EQ(scaled[i + 1], 200);
    ASSERT_EQ(scaled[i + 2], 99);
  }
  const uint8_t two[8] = {0, 0, 0, 255, 255, 255, 255, 255};  // black, white
  const std::vector<uint8_t> wide = scalePicture(two, 2, 1, 8, 1);
  EXPECT_EQ(wide[0], 0);
  EXPECT_EQ(wide[7 * 4], 255);
  for (int x = 1; x < 8; ++x) EXPECT_GE(wide[x * 4], wide[(x - 1) * 4]);
}

}  // namespace

namespace {

TEST(SidVideo, StilRollTable) {
  struct Case {
    double t, lines, room, song, position;
  };
  const Case cases[] = {
      // 3 lines in a room of 10 on a 180-second tune: in during the first 10 s, out from second 177.
      {0, 3, 10, 180, 0},     {5, 3, 10, 180, 5},     {10, 3, 10, 180, 10},  {100, 3, 10, 180, 10},
      {177, 3, 10, 180, 10},  {178, 3, 10, 180, 11},  {180, 3, 10, 180, 13},
      // A song too short to roll out (L <= N + V + 1) keeps the comment in.
      {11, 3, 10, 14, 10},    {13.5, 3, 10, 14, 10},
      // 20 lines in a room of 10: rolling through with a period of 30 s.
      {0, 20, 10, 180, 0},    {25, 20, 10, 180, 25},  {30, 20, 10, 180, 0},  {31, 20, 10, 180, 1},
      {9, 9, 10, 180, 9},     {19, 9, 10, 180, 0},    // V - 1 = N rolls too
      {50, 0, 10, 180, 0},    // no comment
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(sidVideoRollPosition(c.t, c.lines, c.room, c.song), c.position)
        << "t " << c.t << " N " << c.lines << " V " << c.room << " L " << c.song;
  }
}

}  // namespace
