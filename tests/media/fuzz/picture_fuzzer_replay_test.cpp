// Replays fixed inputs through the picture fuzz target (every input decoded as a JPEG and as a PNG), so
// the target builds with every compiler and inputs that once broke it stay fixed. The target traps where
// a decoding breaks its rules (pixels left by a failure, a picture beyond the accepted sizes or of another
// size than its pixels, a second decoding that differs); this test also checks which inputs decode.
#include <gtest/gtest.h>
#include <lodepng.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/recording/screenshot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> gradient(uint32_t width, uint32_t height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 37 + (i >> 2));
  for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
  return pixels;
}

std::vector<uint8_t> pngOf(uint32_t width, uint32_t height) {
  const std::vector<uint8_t> pixels = gradient(width, height);
  unsigned char* png = nullptr;
  size_t size = 0;
  EXPECT_EQ(lodepng_encode32(&png, &size, pixels.data(), width, height), 0u);
  std::vector<uint8_t> bytes(png, png + size);
  free(png);
  return bytes;
}

std::vector<uint8_t> jpegOf(uint32_t width, uint32_t height) {
  const std::vector<uint8_t> pixels = gradient(width, height);
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(encodeJpeg(&bytes, pixels.data(), width, height, 90));
  return bytes;
}

// A PNG signature and header chunk (with its CRC) claiming a picture of width x height, and no data.
std::vector<uint8_t> pngHeaderOnly(uint32_t width, uint32_t height) {
  std::vector<uint8_t> bytes = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (const uint32_t v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(v >> shift));
  }
  bytes.insert(bytes.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace
  const uint32_t crc = lodepng_crc32(bytes.data() + 12, 17);
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(crc >> shift));
  return bytes;
}

std::vector<uint8_t> cut(std::vector<uint8_t> bytes, size_t keep) {
  bytes.resize(std::min(keep, bytes.size()));
  return bytes;
}

TEST(PictureFuzzerReplay, SeedsRunWithoutATrapAndDecodeAsExpected) {
  const std::vector<uint8_t> png = pngOf(5, 3);
  const std::vector<uint8_t> jpeg = jpegOf(16, 8);
  std::vector<uint8_t> pngBadCrc = png;
  pngBadCrc[30] ^= 0x40;  // inside the header chunk's CRC or its fields
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool pngDecodes, jpegDecodes;
    uint32_t width, height;
  };
  const std::vector<Case> cases = {
      {"empty", {}, false, false, 0, 0},
      {"one byte", {0xFF}, false, false, 0, 0},
      {"png 5 x 3", png, true, false, 5, 3},
      {"jpeg 16 x 8", jpeg, false, true, 16, 8},
      {"png cut in its data", cut(png, png.size() - 20), false, false, 0, 0},
      {"png cut after its header", cut(png, 33), false, false, 0, 0},
      {"png with a damaged header", pngBadCrc, false, false, 0, 0},
      {"jpeg cut in half", cut(jpeg, jpeg.size() / 2), false, false, 0, 0},
      {"jpeg markers only", {0xFF, 0xD8, 0xFF, 0xD9}, false, false, 0, 0},
      {"png header 16385 wide", pngHeaderOnly(kPictureMaxSide + 1, 1), false, false, 0, 0},
      {"png header 16384 x 16384", pngHeaderOnly(kPictureMaxSide, kPictureMaxSide), false, false, 0, 0},
      {"png header 0 x 0", pngHeaderOnly(0, 0), false, false, 0, 0},
      {"png header 4 x 4 without data", pngHeaderOnly(4, 4), false, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LLVMFuzzerTestOneInput(c.bytes.data(), c.bytes.size()), 0);
    for (const bool asJpeg : {false, true}) {
      std::vector<uint8_t> rgba;
      uint32_t width = 0, height = 0;
      const bool decoded = decodePictureFile(c.bytes.data(), c.bytes.size(), asJpeg, &rgba, &width, &height);
      EXPECT_EQ(decoded, asJpeg ? c.jpegDecodes : c.pngDecodes) << (asJpeg ? "as JPEG" : "as PNG");
      if (decoded) {
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
      }
    }
  }
}

}  // namespace
