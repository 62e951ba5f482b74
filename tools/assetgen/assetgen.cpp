// Morvex asset generator: draws the program's embedded images at build time and writes them as PNG byte
// arrays into one C++ source file.
//
//   assetgen <font folder> <output .cpp>
//
// The overlay font and the glyph strips are rasterised from the DejaVu fonts with FreeType; the logo,
// the SID model badges and the monitor layers (body, glow, bezel lighting map) are drawn procedurally
// with anti-aliased signed-distance shapes. Every image is deterministic: the same inputs give the same
// bytes.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <lodepng.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/ui/key_legend_cells.h"

namespace {

// ---------------------------------------------------------------------------------------------------
// Canvas: straight (non-premultiplied) RGBA floats 0..1 with "over" compositing.

struct Color {
  float r, g, b, a;
};

struct Canvas {
  int width = 0, height = 0;
  std::vector<Color> px;
  Canvas(int w, int h, Color fill = {0, 0, 0, 0}) : width(w), height(h), px(static_cast<size_t>(w) * h, fill) {}
  Color& at(int x, int y) { return px[static_cast<size_t>(y) * width + x]; }
  const Color& at(int x, int y) const { return px[static_cast<size_t>(y) * width + x]; }

  // Composites colour c with coverage k (0..1) over the pixel.
  void blend(int x, int y, Color c, float k) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    const float sa = std::clamp(c.a * k, 0.0f, 1.0f);
    if (sa <= 0.0f) return;
    Color& d = at(x, y);
    const float oa = sa + d.a * (1.0f - sa);
    if (oa <= 0.0f) return;
    d.r = (c.r * sa + d.r * d.a * (1.0f - sa)) / oa;
    d.g = (c.g * sa + d.g * d.a * (1.0f - sa)) / oa;
    d.b = (c.b * sa + d.b * d.a * (1.0f - sa)) / oa;
    d.a = oa;
  }

  std::vector<uint8_t> rgba8() const {
    std::vector<uint8_t> out(px.size() * 4);
    for (size_t i = 0; i < px.size(); ++i) {
      const Color& c = px[i];
      out[i * 4 + 0] = static_cast<uint8_t>(std::lround(std::clamp(c.r, 0.0f, 1.0f) * 255.0f));
      out[i * 4 + 1] = static_cast<uint8_t>(std::lround(std::clamp(c.g, 0.0f, 1.0f) * 255.0f));
      out[i * 4 + 2] = static_cast<uint8_t>(std::lround(std::clamp(c.b, 0.0f, 1.0f) * 255.0f));
      out[i * 4 + 3] = static_cast<uint8_t>(std::lround(std::clamp(c.a, 0.0f, 1.0f) * 255.0f));
    }
    return out;
  }
};

float smooth01(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

// Signed distance to a rounded rectangle (centre cx, cy; half sizes hw, hh; corner radius r).
float sdRoundRect(float x, float y, float cx, float cy, float hw, float hh, float r) {
  const float qx = std::fabs(x - cx) - (hw - r);
  const float qy = std::fabs(y - cy) - (hh - r);
  const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

float coverage(float sd) { return std::clamp(0.5f - sd, 0.0f, 1.0f); }

Color lerp(Color a, Color b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

Color rgb(int r, int g, int b, float a = 1.0f) { return {r / 255.0f, g / 255.0f, b / 255.0f, a}; }

// Separable box blur of one channel (three passes approximate a Gaussian).
void blurChannel(std::vector<float>& v, int w, int h, int radius) {
  std::vector<float> tmp(v.size());
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < h; ++y) {
      float sum = 0;
      for (int x = -radius; x <= radius; ++x) sum += v[y * w + std::clamp(x, 0, w - 1)];
      for (int x = 0; x < w; ++x) {
        tmp[y * w + x] = sum / (2 * radius + 1);
        sum += v[y * w + std::min(x + radius + 1, w - 1)] - v[y * w + std::max(x - radius, 0)];
      }
    }
    for (int x = 0; x < w; ++x) {
      float sum = 0;
      for (int y = -radius; y <= radius; ++y) sum += tmp[std::clamp(y, 0, h - 1) * w + x];
      for (int y = 0; y < h; ++y) {
        v[y * w + x] = sum / (2 * radius + 1);
        sum += tmp[std::min(y + radius + 1, h - 1) * w + x] - tmp[std::max(y - radius, 0) * w + x];
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------------
// FreeType text.

struct Font {
  FT_Face face = nullptr;
};

FT_Library gFreeType = nullptr;
std::string gFontDir;

bool fontOpen(Font* font, const char* file) {
  const std::string path = gFontDir + "/" + file;
  if (FT_New_Face(gFreeType, path.c_str(), 0, &font->face) != 0) {
    std::fprintf(stderr, "assetgen: cannot open font %s\n", path.c_str());
    return false;
  }
  return true;
}

struct GlyphBitmap {
  int left = 0, top = 0, width = 0, rows = 0, advance = 0;
  std::vector<uint8_t> alpha;
};

bool glyphRender(Font* font, int pixelSize, uint32_t codepoint, GlyphBitmap* out, double xScale = 1.0) {
  FT_Set_Pixel_Sizes(font->face, 0, pixelSize);
  const FT_UInt index = FT_Get_Char_Index(font->face, codepoint);
  if (index == 0) return false;
  FT_Matrix squeeze = {static_cast<FT_Fixed>(xScale * 65536.0), 0, 0, 0x10000};
  FT_Set_Transform(font->face, &squeeze, nullptr);
  const FT_Error error = FT_Load_Glyph(font->face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT);
  FT_Set_Transform(font->face, nullptr, nullptr);
  if (error != 0) return false;
  const FT_GlyphSlot g = font->face->glyph;
  out->left = g->bitmap_left;
  out->top = g->bitmap_top;
  out->width = static_cast<int>(g->bitmap.width);
  out->rows = static_cast<int>(g->bitmap.rows);
  out->advance = static_cast<int>((g->advance.x + 32) >> 6);
  out->alpha.assign(static_cast<size_t>(out->width) * out->rows, 0);
  for (int y = 0; y < out->rows; ++y)
    std::memcpy(&out->alpha[static_cast<size_t>(y) * out->width], g->bitmap.buffer + y * g->bitmap.pitch,
                out->width);
  return true;
}

// Draws a UTF-32 string with its baseline at y; returns the advance.
float drawString(Canvas& c, Font* font, int pixelSize, const std::u32string& text, float x, float y, Color color,
                 bool measureOnly = false) {
  float pen = x;
  for (char32_t ch : text) {
    GlyphBitmap g;
    if (!glyphRender(font, pixelSize, ch, &g)) continue;
    if (!measureOnly) {
      for (int gy = 0; gy < g.rows; ++gy)
        for (int gx = 0; gx < g.width; ++gx)
          c.blend(static_cast<int>(pen) + g.left + gx, static_cast<int>(y) - g.top + gy, color,
                  g.alpha[gy * g.width + gx] / 255.0f);
    }
    pen += static_cast<float>(g.advance);
  }
  return pen - x;
}

// ---------------------------------------------------------------------------------------------------
// Output.

struct Output {
  std::string source;
  std::string pngDir;  // when set, every image is also written there as a file (to look at)
  void bytes(const char* name, const std::vector<uint8_t>& data) {
    if (!pngDir.empty()) {
      const std::string path = pngDir + "/" + name + ".png";
      if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
      }
    }
    source += "alignas(16) const uint8_t " + std::string(name) + "[" + std::to_string(data.size()) + "] = {";
    for (size_t i = 0; i < data.size(); ++i) {
      if (i % 24 == 0) source += "\n ";
      char buf[8];
      std::snprintf(buf, sizeof buf, " %u,", data[i]);
      source += buf;
    }
    source += "\n};\n";
  }
};

std::vector<uint8_t> encodePng(const Canvas& c, LodePNGColorType type) {
  std::vector<uint8_t> rgba = c.rgba8();
  std::vector<uint8_t> png;
  if (type == LCT_RGB) {
    std::vector<uint8_t> rgb(static_cast<size_t>(c.width) * c.height * 3);
    for (size_t i = 0; i < rgb.size() / 3; ++i) std::memcpy(&rgb[i * 3], &rgba[i * 4], 3);
    lodepng::encode(png, rgb, c.width, c.height, LCT_RGB, 8);
  } else {
    lodepng::encode(png, rgba, c.width, c.height, LCT_RGBA, 8);
  }
  return png;
}

// ---------------------------------------------------------------------------------------------------
// Overlay font: 416 x 800, white, alpha carries the glyphs; 16 x 16 cells of 26 x 50 pixels, each glyph
// inside a 24 x 48 box at the cell's top-left corner.

constexpr int kFontTexW = 416, kFontTexH = 800, kFontCellW = 26, kFontCellH = 50, kFontBoxW = 24, kFontBoxH = 48;

void makeOverlayFont(Font* font, Output* out) {
  // A size whose line fits the 48-pixel box; glyphs wider than the 24-pixel box are squeezed to fit.
  const int size = 36;
  FT_Set_Pixel_Sizes(font->face, 0, size);
  const int ascent = static_cast<int>((font->face->size->metrics.ascender + 63) >> 6);
  const int descent = static_cast<int>((-font->face->size->metrics.descender + 63) >> 6);
  const int baseline = 1 + ascent + (kFontBoxH - 2 - ascent - descent) / 2;
  Canvas c(kFontTexW, kFontTexH, {1, 1, 1, 0});
  float advance[256] = {};
  for (uint32_t code = 32; code < 256; ++code) {
    if (code >= 127 && code < 160) continue;
    GlyphBitmap g;
    if (!glyphRender(font, size, code, &g)) continue;
    const int extent = std::max(g.advance, std::max(g.left, 0) + g.width);
    if (extent > kFontBoxW - 1) {
      const double squeeze = static_cast<double>(kFontBoxW - 1) / extent;
      if (!glyphRender(font, size, code, &g, squeeze)) continue;
      g.advance = std::min(g.advance, kFontBoxW - 1);
    }
    advance[code] = static_cast<float>(g.advance);
    const int cx = static_cast<int>(code % 16) * kFontCellW, cy = static_cast<int>(code / 16) * kFontCellH;
    for (int gy = 0; gy < g.rows; ++gy) {
      for (int gx = 0; gx < g.width; ++gx) {
        const int x = std::max(g.left, 0) + gx, y = baseline - g.top + gy;
        if (x >= kFontBoxW || y < 0 || y >= kFontBoxH) continue;
        Color& d = c.at(cx + x, cy + y);
        d.a = std::max(d.a, g.alpha[gy * g.width + gx] / 255.0f);
      }
    }
  }
  out->bytes("kOverlayFontPng", encodePng(c, LCT_RGBA));
  out->source += "const float kOverlayFontAdvance[256] = {";
  for (int i = 0; i < 256; ++i) {
    if (i % 16 == 0) out->source += "\n ";
    out->source += " " + std::to_string(static_cast<int>(advance[i])) + ".0f,";
  }
  out->source += "\n};\n";
  std::printf("assetgen: overlay font at %d px\n", size);
}

// ---------------------------------------------------------------------------------------------------
// Glyph strips: row 0 holds an opaque magenta marker at every cell boundary; glyphs run from "!" upwards.

// One cell of a strip: a font glyph, or a shape drawn here (the key graphics and the Commodore mark).
struct StripCell {
  char32_t ch = 0;
  int shape = -1;  // -1: the font glyph ch; else a KeyGraphic, or kShapeCommodore
};
constexpr int kShapeCommodore = 1000;

// The key graphics in units of an 8 x 8 character cell (x right, y down): whether the point is inked.
// Lines are 1.3 units thick; the suits, disc and ring fill most of the cell.
bool insideDisc(float x, float y, float cx, float cy, float r) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; }
bool insideTriangle(float x, float y, float ax, float ay, float bx, float by, float cx, float cy) {
  const float d1 = (x - bx) * (ay - by) - (ax - bx) * (y - by);
  const float d2 = (x - cx) * (by - cy) - (bx - cx) * (y - cy);
  const float d3 = (x - ax) * (cy - ay) - (cx - ax) * (y - ay);
  const bool negative = d1 < 0 || d2 < 0 || d3 < 0, positive = d1 > 0 || d2 > 0 || d3 > 0;
  return !(negative && positive);
}
bool insideHeart(float x, float y) {
  return insideDisc(x, y, 2.45f, 3.0f, 1.75f) || insideDisc(x, y, 5.55f, 3.0f, 1.75f) ||
         insideTriangle(x, y, 0.85f, 3.55f, 7.15f, 3.55f, 4.0f, 7.3f);
}

bool keyGraphicInked(int shape, float x, float y) {
  const float half = 0.65f;
  auto hline = [&](float at) { return std::fabs(y - at) <= half; };
  auto vline = [&](float at) { return std::fabs(x - at) <= half; };
  auto arc = [&](float cx, float cy) { return std::fabs(std::hypot(x - cx, y - cy) - 4.0f) <= half; };
  switch (static_cast<KeyGraphic>(shape)) {
    case KeyGraphic::Spade:
      return insideHeart(x, 8.0f - y + 0.6f) || insideTriangle(x, y, 4.0f, 4.6f, 2.6f, 7.6f, 5.4f, 7.6f);
    case KeyGraphic::Heart: return insideHeart(x, y);
    case KeyGraphic::Club:
      return insideDisc(x, y, 4.0f, 2.3f, 1.6f) || insideDisc(x, y, 2.3f, 4.7f, 1.6f) ||
             insideDisc(x, y, 5.7f, 4.7f, 1.6f) || insideDisc(x, y, 4.0f, 4.2f, 1.0f) ||
             insideTriangle(x, y, 4.0f, 4.4f, 2.8f, 7.6f, 5.2f, 7.6f);
    case KeyGraphic::Diamond: return std::fabs(x - 4.0f) + std::fabs(y - 4.0f) <= 3.7f;
    case KeyGraphic::Disc: return insideDisc(x, y, 4.0f, 4.0f, 3.0f);
    case KeyGraphic::Ring: return std::fabs(std::hypot(x - 4.0f, y - 4.0f) - 2.6f) <= 0.6f;
    case KeyGraphic::LineHorizontal2: return hline(2.0f);
    case KeyGraphic::LineHorizontal3: return hline(3.0f);
    case KeyGraphic::LineHorizontal4:
    case KeyGraphic::LineHorizontalStar: return hline(4.0f);
    case KeyGraphic::LineHorizontal5: return hline(5.0f);
    case KeyGraphic::LineHorizontal6: return hline(6.0f);
    case KeyGraphic::LineVertical2: return vline(2.0f);
    case KeyGraphic::LineVertical3: return vline(3.0f);
    case KeyGraphic::LineVertical4:
    case KeyGraphic::LineVerticalMinus: return vline(4.0f);
    case KeyGraphic::LineVertical5: return vline(5.0f);
    case KeyGraphic::LineVertical6: return vline(6.0f);
    case KeyGraphic::Cross: return hline(4.0f) || vline(4.0f);
    // Rounded corners joining the middles of two edges.
    case KeyGraphic::ArcLeftDown: return arc(0.0f, 8.0f);
    case KeyGraphic::ArcUpRight: return arc(8.0f, 0.0f);
    case KeyGraphic::ArcUpLeft: return arc(0.0f, 0.0f);
    case KeyGraphic::ArcRightDown: return arc(8.0f, 8.0f);
    // Corners along two edges of the cell.
    case KeyGraphic::CornerLowerLeft: return x <= 1.3f || y >= 6.7f;
    case KeyGraphic::CornerUpperLeft: return x <= 1.3f || y <= 1.3f;
    case KeyGraphic::CornerUpperRight: return x >= 6.7f || y <= 1.3f;
    case KeyGraphic::DiagonalDown: return std::fabs(x - y) <= 0.95f;
    case KeyGraphic::DiagonalUp: return std::fabs(x + y - 8.0f) <= 0.95f;
    case KeyGraphic::DiagonalCross: return std::fabs(x - y) <= 0.95f || std::fabs(x + y - 8.0f) <= 0.95f;
  }
  return false;
}

// The Commodore key's mark in units of an 8 x 8 square: an open ring with two flags to its right.
bool commodoreInked(float x, float y) {
  const float dx = x - 3.6f, dy = y - 4.0f;
  const float r = std::hypot(dx, dy);
  const bool ring = r <= 3.6f && r >= 2.1f && !(dx > 0 && std::fabs(dy) < 1.55f);
  const bool upper = y >= 2.55f && y <= 3.85f && x >= 4.3f && x <= 7.6f - (y - 2.55f);
  const bool lower = y >= 4.15f && y <= 5.45f && x >= 4.3f && x <= 7.6f - (5.45f - y);
  return ring || upper || lower;
}

// Draws a shape into a square of side `side` pixels at (left, top), 4 x 4 samples per pixel.
void drawShape(Canvas& c, int shape, int left, int top, int side) {
  const float margin = 0.06f * side;
  const float scale = 8.0f / (side - 2 * margin);
  for (int py = 0; py < side; ++py) {
    for (int px = 0; px < side; ++px) {
      int hits = 0;
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
          const float x = (px + (sx + 0.5f) / 4 - margin) * scale, y = (py + (sy + 0.5f) / 4 - margin) * scale;
          if (x < 0 || y < 0 || x > 8 || y > 8) continue;
          hits += (shape == kShapeCommodore ? commodoreInked(x, y) : keyGraphicInked(shape, x, y)) ? 1 : 0;
        }
      }
      if (hits == 0) continue;
      Color& d = c.at(left + px, top + py);
      d.a = std::max(d.a, hits / 16.0f);
    }
  }
}

// Width of a drawn shape's cell in a strip of the given height (square, below row 0).
int shapeSide(int height) { return height - 4; }

void makeStrip(Font* font, int width, int height, const std::vector<StripCell>& cells, const char* name,
               Output* out) {
  // The largest pixel size at which all cells fit the width and the glyphs fit the height below row 0.
  int size = height;
  int baseline = 0;
  for (; size > 6; --size) {
    FT_Set_Pixel_Sizes(font->face, 0, size);
    const int ascent = static_cast<int>((font->face->size->metrics.ascender + 63) >> 6);
    const int descent = static_cast<int>((-font->face->size->metrics.descender + 63) >> 6);
    if (ascent + descent + 3 > height) continue;
    int total = 1;
    for (const StripCell& cell : cells) {
      GlyphBitmap g;
      int w = size / 3;
      if (cell.shape >= 0) {
        w = shapeSide(height) + 2;
      } else if (glyphRender(font, size, cell.ch, &g)) {
        w = std::max(g.advance, g.left + g.width) + 2;
      }
      total += w + 1;
    }
    if (total <= width) {
      baseline = 2 + ascent + (height - 3 - ascent - descent) / 2;
      break;
    }
  }
  Canvas c(width, height, {1, 1, 1, 0});
  const Color magenta = {1, 0, 1, 1};
  int x = 0;
  c.at(0, 0) = magenta;
  for (const StripCell& cell : cells) {
    const int cellLeft = x + 1;
    int w = size / 3;
    if (cell.shape >= 0) {
      w = shapeSide(height) + 2;
      drawShape(c, cell.shape, cellLeft + 1, 2, shapeSide(height));
    } else {
      GlyphBitmap g;
      const bool have = glyphRender(font, size, cell.ch, &g);
      if (have) {
        w = std::max(g.advance, g.left + g.width) + 2;
        const int originX = cellLeft + 1 + std::max(0, -g.left);
        for (int gy = 0; gy < g.rows; ++gy)
          for (int gx = 0; gx < g.width; ++gx) {
            const int px = originX + g.left + gx, py = baseline - g.top + gy;
            if (px < cellLeft || px >= cellLeft + w || py < 1 || py >= height) continue;
            Color& d = c.at(px, py);
            d.a = std::max(d.a, g.alpha[gy * g.width + gx] / 255.0f);
          }
      }
    }
    x = cellLeft + w;
    if (x >= width) {
      std::fprintf(stderr, "assetgen: %s does not fit %d columns\n", name, width);
      std::exit(1);
    }
    c.at(x, 0) = magenta;
  }
  out->bytes(name, encodePng(c, LCT_RGBA));
  std::printf("assetgen: %s %d x %d: %zu cells, glyphs at %d px, %d columns used\n", name, width, height,
              cells.size(), size, x + 1);
}

// ---------------------------------------------------------------------------------------------------
// Logo: 860 x 860, a dark round badge with the five rainbow stripes and the word mark.

void makeLogo(Font* bold, Output* out) {
  const int S = 860;
  Canvas c(S, S);
  const float cx = S / 2.0f, cy = S / 2.0f, R = 400.0f;
  const Color stripes[5] = {rgb(230, 57, 70), rgb(247, 127, 0), rgb(252, 191, 73), rgb(42, 157, 143),
                            rgb(69, 123, 157)};
  for (int y = 0; y < S; ++y) {
    for (int x = 0; x < S; ++x) {
      const float fx = x + 0.5f, fy = y + 0.5f;
      const float d = std::hypot(fx - cx, fy - cy);
      // Soft shadow ring, then the disc with a vertical sheen.
      const float shadow = (1.0f - smooth01(R - 10, R + 24, d)) * 0.45f;
      c.blend(x, y, {0, 0, 0, 1}, shadow);
      const float disc = coverage(d - R);
      if (disc <= 0) continue;
      const float t = (fy - (cy - R)) / (2 * R);
      Color base = lerp(rgb(44, 48, 62), rgb(16, 18, 26), t);
      c.blend(x, y, base, disc);
      // Rim: a thin light ring just inside the edge.
      const float rim = coverage(std::fabs(d - (R - 9)) - 2.5f);
      c.blend(x, y, rgb(170, 180, 205), rim * 0.55f * disc);
      // Five diagonal stripes across the disc, clipped by an inner circle.
      const float inner = coverage(d - (R - 24));
      if (inner > 0) {
        const float ox = fx - cx, oy = fy - (cy - 95.0f);  // the sash sits above the word mark
        const float u = ox * 0.7071f + oy * 0.7071f;       // along the diagonal
        const float v = -ox * 0.7071f + oy * 0.7071f;
        const float bandWidth = 34.0f, gap = 10.0f;
        for (int i = 0; i < 5; ++i) {
          const float centre = -88.0f + i * (bandWidth + gap);
          // Square ends cut along the word mark's top edge, so the sash stops above it.
          const float sd = std::max(std::max(std::fabs(v - centre) - bandWidth / 2, u - 190.0f),
                                    fy - (cy + 120.0f));
          const float k = coverage(sd) * inner;
          if (k <= 0) continue;
          // Stripes brighten along their length.
          Color col = lerp(stripes[i], rgb(255, 255, 255), std::clamp((u + 300) / 1400.0f, 0.0f, 0.25f));
          c.blend(x, y, col, k);
        }
      }
      // Glass highlight over the upper half.
      const float hl = (1.0f - smooth01(0, R * 0.9f, std::hypot(fx - cx, (fy - (cy - R * 0.55f)) * 1.8f))) * 0.10f;
      c.blend(x, y, {1, 1, 1, 1}, hl * disc);
    }
  }
  // Word mark under the stripes.
  const std::u32string word = U"MORVEX";
  const int size = 112;
  const float w = drawString(c, bold, size, word, 0, 0, {}, true);
  drawString(c, bold, size, word, cx - w / 2 + 3, cy + 215 + 4, {0, 0, 0, 0.55f});
  drawString(c, bold, size, word, cx - w / 2, cy + 215, rgb(236, 238, 245));
  const std::u32string sub = U"COMMODORE 64 EMULATOR";
  Font* f = bold;
  const float ws = drawString(c, f, 30, sub, 0, 0, {}, true);
  drawString(c, f, 30, sub, cx - ws / 2, cy + 268, rgb(150, 160, 185));
  out->bytes("kLogoPng", encodePng(c, LCT_RGBA));
}

// ---------------------------------------------------------------------------------------------------
// Window icon: 64 x 64, the logo's badge without its words (they would not read at this size): the dark
// disc with its rim and the five rainbow stripes across it, on a transparent ground.

void makeWindowIcon(Output* out) {
  const int S = 64;
  Canvas c(S, S);
  const float cx = S / 2.0f, cy = S / 2.0f, R = 30.5f;
  const Color stripes[5] = {rgb(230, 57, 70), rgb(247, 127, 0), rgb(252, 191, 73), rgb(42, 157, 143),
                            rgb(69, 123, 157)};
  for (int y = 0; y < S; ++y) {
    for (int x = 0; x < S; ++x) {
      const float fx = x + 0.5f, fy = y + 0.5f;
      const float d = std::hypot(fx - cx, fy - cy);
      const float disc = coverage(d - R);
      if (disc <= 0) continue;
      c.blend(x, y, lerp(rgb(44, 48, 62), rgb(16, 18, 26), (fy - (cy - R)) / (2 * R)), disc);
      c.blend(x, y, rgb(170, 180, 205), coverage(std::fabs(d - (R - 1.2f)) - 0.6f) * 0.6f * disc);
      const float inner = coverage(d - (R - 3.0f));
      if (inner <= 0) continue;
      // The stripes run along the diagonal through the disc's centre.
      const float v = (-(fx - cx) + (fy - cy)) * 0.7071f;
      const float bandWidth = 6.0f, gap = 1.6f;
      for (int i = 0; i < 5; ++i) {
        const float centre = (i - 2) * (bandWidth + gap);
        const float k = coverage(std::fabs(v - centre) - bandWidth / 2) * inner;
        if (k > 0) c.blend(x, y, stripes[i], k);
      }
    }
  }
  out->bytes("kWindowIconPng", encodePng(c, LCT_RGBA));
}

// ---------------------------------------------------------------------------------------------------
// SID model badges: 103 x 33 chip labels.

void makeBadges(Font* condensedBold, Output* out) {
  const char* names[8] = {"6581R2", "6581R3", "6581R4", "6581R4AR", "8580R5", "CUSTOM1", "CUSTOM2", "CUSTOM3"};
  for (int i = 0; i < 8; ++i) {
    const int W = 103, H = 33;
    Canvas c(W, H);
    Color top, bottom;
    if (i < 4) {  // 6581: warm amber ceramic
      top = rgb(214, 140, 48);
      bottom = rgb(150, 80, 20);
    } else if (i == 4) {  // 8580: cool teal
      top = rgb(52, 170, 170);
      bottom = rgb(20, 100, 110);
    } else {  // custom filter models: violet
      top = rgb(140, 100, 210);
      bottom = rgb(80, 50, 140);
    }
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const float fx = x + 0.5f, fy = y + 0.5f;
        const float sd = sdRoundRect(fx, fy, W / 2.0f, H / 2.0f, W / 2.0f - 0.5f, H / 2.0f - 0.5f, 7.0f);
        const float k = coverage(sd);
        if (k <= 0) continue;
        c.blend(x, y, lerp(top, bottom, fy / H), k);
        // Inner light edge at the top, dark edge at the bottom.
        const float edge = coverage(std::fabs(sd + 1.5f) - 0.6f);
        c.blend(x, y, fy < H / 2.0f ? Color{1, 1, 1, 0.45f} : Color{0, 0, 0, 0.35f}, edge * k);
      }
    // Pin-one notch dot.
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) c.blend(x, y, {0, 0, 0, 0.35f}, coverage(std::hypot(x + 0.5f - 9, y + 0.5f - 16.5f) - 3.0f));
    const std::u32string text(names[i], names[i] + std::strlen(names[i]));
    int size = 22;
    float w = drawString(c, condensedBold, size, text, 0, 0, {}, true);
    while (w > W - 26 && size > 10) w = drawString(c, condensedBold, --size, text, 0, 0, {}, true);
    const float x0 = 16 + (W - 16 - w) / 2;
    const float base = H / 2.0f + size * 0.36f;
    drawString(c, condensedBold, size, text, x0 + 1, base + 1, {0, 0, 0, 0.5f});
    drawString(c, condensedBold, size, text, x0, base, {1, 1, 1, 1});
    char name[32];
    std::snprintf(name, sizeof name, "kSidBadge%dPng", i);
    out->bytes(name, encodePng(c, LCT_RGBA));
  }
}

// ---------------------------------------------------------------------------------------------------
// Monitor layers, 695 x 599. The body is drawn as a black silhouette (its colour is multiplied by black);
// light comes from the glow layer (added before the body, showing where the body is translucent) and
// from the bezel program, which reflects the blurred screen on the bezel by the lighting map.

constexpr int kMonW = 695, kMonH = 599;
// The picture's place in the frame: centre and half sizes in frame pixels (from the machine-screen
// geometry: the frame is 1.125 picture widths wide, offset by -0.0025 and +0.03 of its size).
constexpr float kScrCx = 349.2f, kScrCy = 281.5f, kScrHw = 300.0f, kScrHh = 224.0f, kScrR = 26.0f;
// Casing.
constexpr float kCaseCx = 347.5f, kCaseCy = 288.0f, kCaseHw = 333.0f, kCaseHh = 273.0f, kCaseR = 34.0f;
// Bezel ring: from the screen edge outwards.
constexpr float kBezelWidth = 26.0f;

float sdScreen(float x, float y) { return sdRoundRect(x, y, kScrCx, kScrCy, kScrHw, kScrHh, kScrR); }
float sdCase(float x, float y) { return sdRoundRect(x, y, kCaseCx, kCaseCy, kCaseHw, kCaseHh, kCaseR); }

void makeMonitor(Font* bold, Output* out) {
  // Brand plate text positions (below the screen) and the power light.
  const float ledX = 606.0f, ledY = 550.0f;

  // Body alpha: the casing minus the screen hole; translucent where the glow shows through (rim light,
  // brand lettering, power light).
  Canvas body(kMonW, kMonH);
  Canvas glow(kMonW, kMonH);
  Canvas bezel(kMonW, kMonH, {0, 0, 0, 1});

  // Lettering mask.
  Canvas letters(kMonW, kMonH);
  const std::u32string brand = U"MORVEX";
  const float bw = drawString(letters, bold, 20, brand, 0, 0, {}, true);
  drawString(letters, bold, 20, brand, kScrCx - bw / 2, 558, {1, 1, 1, 1});

  std::vector<float> halo(static_cast<size_t>(kMonW) * kMonH, 0.0f);
  for (int y = 0; y < kMonH; ++y)
    for (int x = 0; x < kMonW; ++x) halo[y * kMonW + x] = coverage(sdCase(x + 0.5f, y + 0.5f) + 2.0f);
  blurChannel(halo, kMonW, kMonH, 5);

  for (int y = 0; y < kMonH; ++y) {
    for (int x = 0; x < kMonW; ++x) {
      const float fx = x + 0.5f, fy = y + 0.5f;
      const float dCase = sdCase(fx, fy);
      const float dScr = sdScreen(fx, fy);
      const float inCase = coverage(dCase);
      const float inHole = coverage(dScr + 0.5f);
      // Rim light along the casing's upper and outer edges.
      const float rim = coverage(std::fabs(dCase + 2.5f) - 1.2f) * (0.35f + 0.65f * (1.0f - fy / kMonH));
      // Bevel between bezel and casing front.
      const float bevel = coverage(std::fabs(dScr - kBezelWidth) - 1.0f);
      const float letter = letters.at(x, y).a;
      const float led = coverage(std::hypot(fx - ledX, fy - ledY) - 4.0f);
      float alpha = inCase * (1.0f - inHole);
      alpha *= 1.0f - 0.55f * rim - 0.35f * bevel - 0.55f * letter - 0.9f * led;
      body.at(x, y) = {0.08f, 0.08f, 0.09f, std::clamp(alpha, 0.0f, 1.0f)};

      // Glow: a cool halo outside the casing, the rim and bevel light, the lettering and the green light.
      const float outside = 1.0f - inCase;
      float gr = 0, gg = 0, gb = 0;
      const float h = halo[y * kMonW + x] * outside * 0.55f;
      gr += h * 0.55f;
      gg += h * 0.60f;
      gb += h * 0.75f;
      const float lit = (rim * 0.9f + bevel * 0.5f + letter * 0.85f) * inCase * (1.0f - inHole);
      gr += lit * 0.80f;
      gg += lit * 0.82f;
      gb += lit * 0.88f;
      const float ledGlow = std::exp(-std::pow(std::hypot(fx - ledX, fy - ledY) / 6.0f, 2.0f));
      gr += ledGlow * 0.25f;
      gg += ledGlow * 1.0f;
      gb += ledGlow * 0.35f;
      const float ga = std::clamp(std::max({gr, gg, gb}), 0.0f, 1.0f);
      // Stored premultiplied in effect: additive drawing adds RGB; alpha gates the alpha test.
      glow.at(x, y) = {std::clamp(gr, 0.0f, 1.0f), std::clamp(gg, 0.0f, 1.0f), std::clamp(gb, 0.0f, 1.0f), ga};

      // Bezel lighting map: red grows towards the bezel's outer edge, blue is the reflection strength
      // (strongest at the screen edge, none on the picture itself or beyond the bezel).
      const float across = std::clamp(dScr / kBezelWidth, 0.0f, 1.0f);
      const float onBezel = coverage(dScr - kBezelWidth) * (1.0f - inHole);
      const float strength = onBezel * std::pow(1.0f - across, 1.6f);
      bezel.at(x, y) = {across * onBezel, 0.0f, strength, 1.0f};
    }
  }
  out->bytes("kMonitorBodyPng", encodePng(body, LCT_RGBA));
  out->bytes("kMonitorGlowPng", encodePng(glow, LCT_RGBA));
  out->bytes("kBezelMapPng", encodePng(bezel, LCT_RGB));
}

std::vector<StripCell> asciiCells() {
  std::vector<StripCell> cells;
  for (char32_t c = 33; c < 127; ++c) cells.push_back({c, -1});
  return cells;
}

// The large key-legend strip: "!" to "~", then the left and up arrows, the pound sign and the Commodore
// mark (key_legend_cells.h names their codes).
std::vector<StripCell> largeLegendCells() {
  std::vector<StripCell> cells = asciiCells();
  for (char32_t c : {U'\u2190', U'\u2191', U'\u00A3'}) cells.push_back({c, -1});
  cells.push_back({0, kShapeCommodore});
  return cells;
}

// The small key-legend strip: "!" to "~", four arrows, pound and pi, then the key graphics.
std::vector<StripCell> smallLegendCells() {
  std::vector<StripCell> cells = asciiCells();
  for (char32_t c : {U'\u2190', U'\u2191', U'\u2192', U'\u2193', U'\u00A3', U'\u03C0'}) cells.push_back({c, -1});
  for (int g = 0; g < kKeyGraphicCount; ++g) cells.push_back({0, g});
  return cells;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: assetgen <font folder> <output.cpp>\n");
    return 2;
  }
  gFontDir = argv[1];
  if (FT_Init_FreeType(&gFreeType) != 0) return 1;
  Font sans, sansBold, condensed, condensedBold;
  if (!fontOpen(&sans, "DejaVuSans.ttf") || !fontOpen(&sansBold, "DejaVuSans-Bold.ttf") ||
      !fontOpen(&condensed, "DejaVuSansCondensed.ttf") || !fontOpen(&condensedBold, "DejaVuSansCondensed-Bold.ttf")) {
    return 1;
  }

  Output out;
  if (const char* dir = std::getenv("MORVEX_ASSETGEN_PNG_DIR")) out.pngDir = dir;
  out.source =
      "// Generated by tools/assetgen at build time. Do not edit.\n"
      "#include <cstddef>\n#include <cstdint>\n\n#include \"frontend/render/embedded_assets.h\"\n\n"
      "namespace {\n";
  makeOverlayFont(&condensedBold, &out);
  makeLogo(&sansBold, &out);
  makeWindowIcon(&out);
  makeMonitor(&sansBold, &out);
  makeBadges(&condensedBold, &out);
  const std::vector<StripCell> large = largeLegendCells();
  const std::vector<StripCell> small = smallLegendCells();
  if (large.size() != kLargeLegendCellCount || small.size() != kSmallLegendCellCount) {
    std::fprintf(stderr, "assetgen: the legend strips' cells differ from key_legend_cells.h\n");
    return 1;
  }
  makeStrip(&sansBold, 4272, 128, large, "kStripLegendLargePng", &out);
  makeStrip(&sansBold, 5014, 64, small, "kStripLegendSmallPng", &out);
  makeStrip(&condensedBold, 2112, 54, asciiCells(), "kStripOverlayPng", &out);
  out.source += "}  // namespace\n\n";
  out.source +=
      "const EmbeddedImage kEmbeddedImages[kEmbeddedImageCount] = {\n"
      "  {\"logo\", kLogoPng, sizeof kLogoPng},\n"
      "  {\"monitor body\", kMonitorBodyPng, sizeof kMonitorBodyPng},\n"
      "  {\"monitor glow\", kMonitorGlowPng, sizeof kMonitorGlowPng},\n"
      "  {\"bezel map\", kBezelMapPng, sizeof kBezelMapPng},\n";
  for (int i = 0; i < 8; ++i)
    out.source += "  {\"SID model " + std::to_string(i) + "\", kSidBadge" + std::to_string(i) + "Png, sizeof kSidBadge" +
                  std::to_string(i) + "Png},\n";
  out.source +=
      "  {\"legend strip large\", kStripLegendLargePng, sizeof kStripLegendLargePng},\n"
      "  {\"legend strip small\", kStripLegendSmallPng, sizeof kStripLegendSmallPng},\n"
      "  {\"overlay strip\", kStripOverlayPng, sizeof kStripOverlayPng},\n};\n\n"
      "const EmbeddedImage kOverlayFontImage = {\"overlay font\", kOverlayFontPng, sizeof kOverlayFontPng};\n"
      "const EmbeddedImage kWindowIconImage = {\"window icon\", kWindowIconPng, sizeof kWindowIconPng};\n"
      "const float* const kOverlayFontAdvances = kOverlayFontAdvance;\n";

  FT_Done_Face(sans.face);
  FT_Done_Face(sansBold.face);
  FT_Done_Face(condensed.face);
  FT_Done_Face(condensedBold.face);
  FT_Done_FreeType(gFreeType);

  const std::string tmp = std::string(argv[2]) + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return 1;
  const bool ok = std::fwrite(out.source.data(), 1, out.source.size(), f) == out.source.size();
  if (std::fclose(f) != 0 || !ok || std::rename(tmp.c_str(), argv[2]) != 0) return 1;
  return 0;
}
