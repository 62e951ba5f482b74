// libFuzzer target for picture media (JPEG and PNG files given as a medium): every input is decoded both
// as a JPEG and as a PNG.
//
// The rules checked on every input: a decoding that fails leaves no pixels; one that succeeds gives a
// picture within the accepted sizes (at most kPictureMaxSide a side and kPictureMaxPixels in all) with
// exactly width x height RGBA pixels, and decoding the same bytes again gives the same picture.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/recording/screenshot.h"

namespace {

void checkOne(const uint8_t* data, size_t size, bool jpeg) {
  std::vector<uint8_t> rgba(3, 0xAA);  // a decoding leaves nothing of what the vector held
  uint32_t width = 0, height = 0;
  const bool decoded = decodePictureFile(data, size, jpeg, &rgba, &width, &height);
  if (!decoded) {
    if (!rgba.empty()) __builtin_trap();
    return;
  }
  if (width == 0 || height == 0 || width > kPictureMaxSide || height > kPictureMaxSide) __builtin_trap();
  if (static_cast<uint64_t>(width) * height > kPictureMaxPixels) __builtin_trap();
  if (rgba.size() != static_cast<size_t>(width) * height * 4) __builtin_trap();
  std::vector<uint8_t> again;
  uint32_t width2 = 0, height2 = 0;
  if (!decodePictureFile(data, size, jpeg, &again, &width2, &height2)) __builtin_trap();
  if (width2 != width || height2 != height || again != rgba) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkOne(data, size, true);
  checkOne(data, size, false);
  return 0;
}
