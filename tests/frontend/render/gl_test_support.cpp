/*
 * Test helpers for the GL renderer: they open a hidden SDL window whose GL context the renderer
 * initialises, and build a synthetic power-on frame of colour indexes from the character ROM.
 * Index frames are converted to RGBA through the VIC palette, and the framebuffer can be read back
 * and saved as a PNG. paletteBytes builds the palette on first use, which is why frameToRgba calls
 * it before converting. glTestOpen must succeed before readPixelsTopDown, and glTestClose undoes
 * what it set up.
 */
#include "frontend/render/gl_test_support.h"

#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <lodepng.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "machine/vic/palette.h"

// Returns false if SDL, the window or the context fails; the viewport size is stored before
// glContextInit runs.
bool glTestOpen(GlTestWindow* w, int width, int height) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
  w->window = SDL_CreateWindow("Morvex GL test", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!w->window) return false;
  w->context.viewportWidth = width;
  w->context.viewportHeight = height;
  w->ok = glContextInit(&w->context, w->window, false);
  return w->ok;
}

// Releases the GL context before destroying the window it was created on, then shuts SDL down.
void glTestClose(GlTestWindow* w) {
  releaseGlContext(&w->context);
  if (w->window) SDL_DestroyWindow(w->window);
  w->window = nullptr;
  SDL_Quit();
}

const uint8_t* paletteBytes(int index) {
  static bool built = false;
  if (!built) {
    buildVicPalette();
    built = true;
  }
  // The index is masked to 0..15, so index 17 reads colour 1.
  return reinterpret_cast<const uint8_t*>(&gPalette[index & 15]);
}

std::vector<uint8_t> loadChargen() {
  std::vector<uint8_t> rom(4096, 0);
  if (FILE* f = std::fopen(MORVEX_SHARED_DIR "/roms/chargen.bin", "rb")) {
    // A missing file or a short read leaves the ROM all zeros.
    if (std::fread(rom.data(), 1, rom.size(), f) != rom.size()) rom.assign(4096, 0);
    std::fclose(f);
  }
  return rom;
}

namespace {

uint8_t screenCode(char c) {
  // Letters map to 1..26 ('R' becomes 18); other characters keep their ASCII value.
  if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c - 'A' + 1);
  return static_cast<uint8_t>(c);  // space, digits and punctuation keep their codes
}

}  // namespace

std::vector<uint8_t> readyFrameIndexes(const std::vector<uint8_t>& chargen) {
  std::vector<uint8_t> frame(kFrameWidth * kFrameLines, 14);
  uint8_t screen[25][40];
  for (auto& row : screen)
    for (uint8_t& c : row) c = 32;
  const char* lines[3] = {"    **** COMMODORE 64 BASIC V2 ****", " 64K RAM SYSTEM  38911 BASIC BYTES FREE",
                          "READY."};
  const int rows[3] = {1, 3, 5};
  for (int i = 0; i < 3; ++i)
    for (int x = 0; lines[i][x]; ++x) screen[rows[i]][x] = screenCode(lines[i][x]);
  screen[6][0] = 160;  // the cursor: a reversed space
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      // Each character cell is 8x8 pixels: pixel x=17, y=42 reads cell row 5, column 2, glyph byte
      // code*8+2 and bit 0x80>>1, since bit 7 is the leftmost pixel.
      const uint8_t code = screen[y / 8][x / 8];
      const uint8_t bits = chargen[code * 8 + (y % 8)];
      const bool ink = bits & (0x80 >> (x % 8));
      frame[(kTextTop + y) * kFrameWidth + kTextLeft + x] = ink ? 14 : 6;
    }
  }
  return frame;
}

std::vector<uint8_t> frameToRgba(const std::vector<uint8_t>& indexes, bool doubling) {
  paletteBytes(0);  // the palette is built
  const int rows = doubling ? kFrameLines * 2 : kFrameLines;
  // With doubling the buffer holds 576 rows; each uint32 pixel is copied out as four bytes in
  // memory order.
  std::vector<uint32_t> out(static_cast<size_t>(kFrameWidth) * rows);
  convertFrameToRgba(indexes.data(), out.data(), doubling, nullptr);
  std::vector<uint8_t> bytes(out.size() * 4);
  std::memcpy(bytes.data(), out.data(), bytes.size());
  return bytes;
}

std::vector<uint8_t> readPixelsTopDown(int width, int height) {
  std::vector<uint8_t> px(static_cast<size_t>(width) * height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  std::vector<uint8_t> flipped(px.size());
  const size_t row = static_cast<size_t>(width) * 4;
  // glReadPixels returns the bottom row first, so rows are reversed to put the top row at index 0.
  for (int y = 0; y < height; ++y)
    std::copy(&px[(height - 1 - y) * row], &px[(height - 1 - y) * row] + row, &flipped[y * row]);
  return flipped;
}

std::string saveArtifact(const std::string& name, const std::vector<uint8_t>& rgba, int width, int height) {
  std::string dir = MORVEX_ARTIFACT_DIR;
  // An optional tag from the environment places the artefacts in a subfolder; a directory creation
  // error is ignored.
  if (const char* tag = std::getenv("MORVEX_GL_TEST_TAG")) dir += std::string("/") + tag;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::vector<uint8_t> opaque = rgba;
  // Alpha is forced to 255, so the PNG is opaque whatever alpha the framebuffer held.
  for (size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
  const std::string path = dir + "/" + name + ".png";
  lodepng::encode(path, opaque, static_cast<unsigned>(width), static_cast<unsigned>(height));
  return path;
}
