// Support for the GL tests: a hidden SDL window with the program's GL context, a synthetic READY
// frame, read-back of a framebuffer and saving it as a PNG artefact.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/render/gl_layer.h"

struct SDL_Window;

struct GlTestWindow {
  SDL_Window* window = nullptr;
  GlContext context;
  bool ok = false;
};
bool glTestOpen(GlTestWindow* w, int width, int height);
void glTestClose(GlTestWindow* w);

// The palette colour of a C64 colour index (R, G, B, A bytes), built with the default settings.
const uint8_t* paletteBytes(int index);
constexpr int kFrameWidth = 416;
constexpr int kFrameLines = 288;
// The power-on screen as colour indexes: border 14, background 6, text 14, in a 416 x 288 frame with the
// 320 x 200 text window at (48, 44), drawn with the character ROM.
std::vector<uint8_t> readyFrameIndexes(const std::vector<uint8_t>& chargen);
constexpr int kTextLeft = 48;
constexpr int kTextTop = 44;
// RGBA of an index frame through the palette conversion (PAL); with doubling each line becomes a bright
// row and a darker scanline row.
std::vector<uint8_t> frameToRgba(const std::vector<uint8_t>& indexes, bool doubling);
std::vector<uint8_t> loadChargen();

// Reads the bound framebuffer (width x height) top-down as RGBA.
std::vector<uint8_t> readPixelsTopDown(int width, int height);
// Writes an RGBA image into the test artefact folder; returns its path.
std::string saveArtifact(const std::string& name, const std::vector<uint8_t>& rgba, int width, int height);
