// Colour bleeding for transparent texels and the TGA decoder: pure pixel work behind the image loaders.
#include <cstring>

#include "frontend/render/gl_layer.h"

void textureColorBleed(uint8_t* pixels, uint32_t width, uint32_t height) {
  // A null buffer or an empty image leaves the buffer as it is.
  if (!pixels || width == 0 || height == 0) return;
  // Reads only opaque neighbours, which the pass never changes, so it can work in place.
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // Four bytes per pixel, indexed in size_t.
      uint8_t* p = pixels + (static_cast<size_t>(y) * width + x) * 4;
      if (p[3] != 0) continue;
      uint32_t sum[3] = {0, 0, 0};
      uint32_t count = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        // Signed 64-bit coordinates let y − 1 at row 0 be tested as negative instead of wrapping.
        const int64_t ny = static_cast<int64_t>(y) + dy;
        if (ny < 0 || ny >= static_cast<int64_t>(height)) continue;
        for (int dx = -1; dx <= 1; ++dx) {
          const int64_t nx = static_cast<int64_t>(x) + dx;
          if (nx < 0 || nx >= static_cast<int64_t>(width)) continue;
          const uint8_t* q = pixels + (static_cast<size_t>(ny) * width + static_cast<size_t>(nx)) * 4;
          // Transparent neighbours, the pixel itself included, add nothing to the sum or the
          // count.
          if (q[3] == 0) continue;
          sum[0] += q[0];
          sum[1] += q[1];
          sum[2] += q[2];
          ++count;
        }
      }
      // A transparent pixel with no opaque neighbour keeps its colour.
      if (count == 0) continue;
      // The mean truncates. Example: neighbours of red 10 and 11 give 10.
      p[0] = static_cast<uint8_t>(sum[0] / count);
      p[1] = static_cast<uint8_t>(sum[1] / count);
      p[2] = static_cast<uint8_t>(sum[2] / count);
    }
  }
}

bool tgaDecodeRgba(const uint8_t* bytes, size_t size, uint8_t** outPixels, uint32_t* outWidth,
                   uint32_t* outHeight) {
  *outPixels = nullptr;
  *outWidth = *outHeight = 0;
  // The 18-byte header must be followed by at least one byte.
  if (!bytes || size < 19) return false;
  // Width and height are little-endian 16-bit fields at bytes 12-13 and 14-15; byte 16 is the bit
  // depth.
  const uint32_t width = bytes[12] | (bytes[13] << 8);
  const uint32_t height = bytes[14] | (bytes[15] << 8);
  const uint32_t bits = bytes[16];
  if (width == 0 || height == 0 || (bits != 24 && bits != 32)) return false;
  const size_t count = static_cast<size_t>(width) * height;
  const size_t bytesPerPixel = bits / 8;
  // The pixel data must fit in the buffer after the header. Otherwise the call fails with nothing
  // allocated.
  if (size < 18 + count * bytesPerPixel) return false;
  // The buffer passes to the caller through outPixels.
  uint8_t* out = new uint8_t[count * 4];
  const uint8_t* src = bytes + 18;
  for (uint32_t y = 0; y < height; ++y) {
    // Stored bottom-up.
    const uint8_t* row = src + static_cast<size_t>(height - 1 - y) * width * bytesPerPixel;
    uint8_t* dst = out + static_cast<size_t>(y) * width * 4;
    for (uint32_t x = 0; x < width; ++x) {
      // Source bytes are B, G, R (and A); 24-bit pixels get alpha 255.
      dst[x * 4 + 0] = row[x * bytesPerPixel + 2];
      dst[x * 4 + 1] = row[x * bytesPerPixel + 1];
      dst[x * 4 + 2] = row[x * bytesPerPixel + 0];
      dst[x * 4 + 3] = bits == 32 ? row[x * bytesPerPixel + 3] : 255;
    }
  }
  *outPixels = out;
  *outWidth = width;
  *outHeight = height;
  return true;
}
