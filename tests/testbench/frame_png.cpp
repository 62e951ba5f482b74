/*
 * Converts the bench's current colour-index frame to RGBA with the current palette and writes it
 * as a PNG through lodepng, as tall as the current video standard's visible rows.
 */
#include "testbench/frame_png.h"

#include <lodepng.h>

#include <vector>

#include "machine/vic/palette.h"
#include "machine/vic/vic_ii.h"
#include "testbench/testbench.h"

bool benchWriteFramePng(const std::string& path, std::string* error) {
  const uint8_t* frame = benchFrame();
  if (!frame) {
    *error = "no frame";
    return false;
  }
  // An out-of-range standard falls back to entry 0.
  const unsigned lines = kVideoStandardTiming[gVideoStandard < kVideoStandardCount ? gVideoStandard : 0].visibleRows;
  // Sized for the full frame height; only the first `lines` rows go into the file.
  std::vector<uint32_t> rgba(static_cast<size_t>(kVicFrameWidth) * kVicFrameHeight);
  convertFrameToRgba(frame, rgba.data(), false, nullptr);
  const unsigned status = lodepng_encode32_file(path.c_str(), reinterpret_cast<const unsigned char*>(rgba.data()),
                                                kVicFrameWidth, lines);
  if (status != 0) {
    *error = std::string("PNG: ") + lodepng_error_text(status);
    return false;
  }
  return true;
}
