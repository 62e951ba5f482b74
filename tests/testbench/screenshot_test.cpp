#include "testbench/screenshot.h"

#include <gtest/gtest.h>
#include <lodepng.h>

#include <filesystem>
#include <vector>

#include "machine/vic/vic_ii.h"

namespace {

TEST(Screenshot, ColoursMapToTheNearestOfTheRecordedPicturesSixteen) {
  struct Case {
    uint8_t r, g, b;
    uint8_t index;
  } cases[] = {
      {0x00, 0x00, 0x00, 0},  {0xFF, 0xFF, 0xFF, 1},  {0x68, 0x37, 0x2B, 2},  {0x6C, 0x5E, 0xB5, 14},
      {0x35, 0x28, 0x79, 6},  {0x95, 0x95, 0x95, 15}, {0x44, 0x44, 0x44, 11}, {0x6C, 0x6C, 0x6C, 12},
      // Off by a few steps (a picture saved through another palette or a lossy path).
      {0x70, 0xA0, 0xB0, 3},  {0x50, 0x50, 0x50, 11}, {0x60, 0x60, 0x60, 12}, {0xF0, 0xF8, 0xF0, 1},
      {0x9C, 0xD0, 0x80, 13}, {0x40, 0x3A, 0x04, 9},
  };
  for (const Case& c : cases)
    EXPECT_EQ(screenshotNearestIndex(c.r, c.g, c.b), c.index) << int(c.r) << "," << int(c.g) << "," << int(c.b);
}

TEST(Screenshot, TheCharacterAreaStartsAtTheSameSpotInFrameAndPicture) {
  // The recorded pictures: x 32, y 35 (PAL) or y 23 (NTSC). The frame: cycle 17's column (48) and raster line
  // 51's row (first visible line 12 on the 6569, 34 on the NTSC chips).
  EXPECT_EQ(screenshotReferenceOrigin(0).x, 32);
  EXPECT_EQ(screenshotReferenceOrigin(0).y, 35);
  EXPECT_EQ(screenshotReferenceOrigin(1).y, 23);
  EXPECT_EQ(screenshotFrameOrigin(0).x, 48);
  EXPECT_EQ(screenshotFrameOrigin(0).y, 39);
  EXPECT_EQ(screenshotFrameOrigin(1).y, 17);
  EXPECT_EQ(screenshotFrameOrigin(2).y, 17);
}

// A 6 x 4 picture of index 6 with its origin at (2, 1), laid on a frame of index 6.
struct CompareCase {
  const char* name;
  ScreenshotOrigin frameOrigin;
  int frameRows;
  int pictureX, pictureY;  // a pixel of the picture set to 1 (-1: none)
  int frameX, frameY;      // a frame pixel set to 1 (-1: none)
  uint32_t compared, differing;
};

TEST(Screenshot, ComparesEveryPixelOfTheOverlap) {
  const CompareCase cases[] = {
      {"equal", {48, 39}, 288, -1, -1, -1, -1, 24, 0},
      {"one picture pixel differs", {48, 39}, 288, 5, 3, -1, -1, 24, 1},
      // Picture pixel (0, 0) lies on frame pixel (46, 38): the origins align, not the corners.
      {"frame pixel under the picture's corner", {48, 39}, 288, -1, -1, 46, 38, 24, 1},
      {"frame pixel beside the picture", {48, 39}, 288, -1, -1, 45, 38, 24, 0},
      {"same pixel set in both", {48, 39}, 288, 1, 1, 47, 39, 24, 0},
      // The picture reaches above the frame's first row: only the rows inside are compared.
      {"picture above the frame", {48, 0}, 288, 3, 0, -1, -1, 18, 0},
      {"picture below the frame's last row", {48, 287}, 288, 0, 2, -1, -1, 12, 0},
      {"picture left of the frame", {1, 39}, 288, -1, -1, 0, 38, 20, 1},
      {"picture past the frame's right edge", {kVicFrameWidth - 1, 39}, 288, -1, -1, kVicFrameWidth - 1, 40, 12, 1},
      // An NTSC frame has 240 rows: the picture's lower rows find no frame there.
      {"rows past an NTSC frame", {48, 239}, 240, 2, 3, -1, -1, 12, 0},
  };
  for (const CompareCase& c : cases) {
    std::vector<uint8_t> frame(kVicFrameBytes, 6);
    ScreenshotPicture picture;
    picture.width = 6;
    picture.height = 4;
    picture.indexes.assign(24, 6);
    if (c.pictureX >= 0) picture.indexes[c.pictureY * 6 + c.pictureX] = 1;
    if (c.frameX >= 0) frame[c.frameY * kVicFrameWidth + c.frameX] = 1;
    std::vector<uint8_t> differences;
    const ScreenshotComparison result =
        screenshotCompare(frame.data(), c.frameRows, c.frameOrigin, picture, {2, 1}, &differences);
    EXPECT_EQ(result.compared, c.compared) << c.name;
    EXPECT_EQ(result.differing, c.differing) << c.name;
    ASSERT_EQ(differences.size(), 24u) << c.name;
    uint32_t marked = 0, outside = 0;
    for (uint8_t d : differences) {
      marked += d == 1;
      outside += d == 2;
    }
    EXPECT_EQ(marked, c.differing) << c.name;
    EXPECT_EQ(outside, 24 - c.compared) << c.name;
  }
}

TEST(Screenshot, ReadsAPictureAsColourIndexesAndWritesItsDifferences) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "morvex_screenshot_test";
  std::filesystem::create_directories(dir);
  // Two by two: black, white / light blue, a reddish brown close to red.
  const unsigned char rgba[16] = {0, 0, 0, 255, 255, 255, 255, 255, 0x6C, 0x5E, 0xB5, 255, 0x6A, 0x35, 0x2A, 255};
  const std::string path = (dir / "picture.png").string();
  ASSERT_EQ(lodepng_encode32_file(path.c_str(), rgba, 2, 2), 0u);
  ScreenshotPicture picture;
  std::string error;
  ASSERT_TRUE(screenshotLoad(path, &picture, &error)) << error;
  EXPECT_EQ(picture.width, 2);
  EXPECT_EQ(picture.height, 2);
  EXPECT_EQ(picture.indexes, (std::vector<uint8_t>{0, 1, 14, 2}));

  const std::string diffPath = (dir / "diff.png").string();
  ASSERT_TRUE(screenshotWriteDifferences(diffPath, picture, {0, 1, 2, 0}, &error)) << error;
  unsigned char* out = nullptr;
  unsigned w = 0, h = 0;
  ASSERT_EQ(lodepng_decode32_file(&out, &w, &h, diffPath.c_str()), 0u);
  ASSERT_EQ(w * h, 4u);
  // Equal: the picture's colour dimmed; different: red; outside the overlap: black.
  EXPECT_EQ(out[4 * 1 + 0], 255);
  EXPECT_EQ(out[4 * 1 + 1], 0);
  EXPECT_EQ(out[4 * 2 + 0] | out[4 * 2 + 1] | out[4 * 2 + 2], 0);
  EXPECT_EQ(out[4 * 3 + 0], 0x68 / 4);
  free(out);

  EXPECT_FALSE(screenshotLoad((dir / "missing.png").string(), &picture, &error));
  EXPECT_NE(error.find("missing.png"), std::string::npos);
  std::filesystem::remove_all(dir);
}

}  // namespace
