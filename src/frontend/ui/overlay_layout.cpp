// Layout arithmetic of the overlay primitives: alignment, text widths and fitting, glyph-strip cells and
// the CHARGEN glyph texture. No GL here.
#include <cstring>

#include "frontend/ui/overlay_draw.h"

// One table per strip. Each is filled while its image decodes, selected by setGlyphCellTarget and
// fed by collectGlyphCell.
std::vector<GlyphCell> gGlyphTables[kGlyphStripCount];
float gMeanGlyphAspect = 0.0f;

// Right takes precedence over CenterX, and Bottom over CenterY. For example, x = 100, width 40 and
// flags 5 give left = 60.
OverlayRect overlayAlignRect(float x, float y, float width, float height, uint32_t flags) {
  OverlayRect r{x, y, width, height};
  if (flags & kAlignRight) {
    r.left = x - width;
  } else if (flags & kAlignCenterX) {
    r.left = x - width * 0.5f;
  }
  if (flags & kAlignBottom) {
    r.top = y - height;
  } else if (flags & kAlignCenterY) {
    r.top = y - height * 0.5f;
  }
  return r;
}

float textLineHeight(const BitmapFont* font, float scale) { return scale * font->scaleY; }

namespace {

// Scales the glyph's pixel advance from a cellHeight-high cell to the line height, divided by
// scaleX. For example, advance 24, cellHeight 48, line height 32 and scaleX 1 give 16.
float charAdvance(const BitmapFont* font, float lineHeight, unsigned char c) {
  const BitmapFontMetrics* m = font->metrics;
  return m->advance[c] * lineHeight / (static_cast<float>(m->cellHeight) * font->scaleX);
}

}  // namespace

// Stops at length or at a NUL, whichever comes first; a null font, metrics or text gives 0.
float textWidth(const BitmapFont* font, float scale, const char* text, size_t length) {
  if (!font || !font->metrics || !text) return 0.0f;
  const float lineHeight = textLineHeight(font, scale);
  float width = 0.0f;
  for (size_t i = 0; i < length && text[i] != '\0'; ++i) {
    width += charAdvance(font, lineHeight, static_cast<unsigned char>(text[i]));
  }
  return width;
}

std::string fitTextToWidth(const BitmapFont* font, float scale, const std::string& text, float maxWidth) {
  // Room for three dots is kept while the prefix grows. For example, with d = 5, maxWidth 40 and
  // 10-wide characters, "abcd" exceeds 40: two characters fit (20 + 15 = 35), a third does not (30
  // + 15 = 45), and the result is "ab...".
  if (textWidth(font, scale, text.c_str(), text.size()) <= maxWidth) return text;
  const float d = charAdvance(font, textLineHeight(font, scale), '.');
  if (d > maxWidth) return std::string();
  if (2.0f * d > maxWidth) return ".";
  if (3.0f * d > maxWidth) return "..";
  const float lineHeight = textLineHeight(font, scale);
  float width = 0.0f;
  size_t keep = 0;
  for (; keep < text.size(); ++keep) {
    const float next = width + charAdvance(font, lineHeight, static_cast<unsigned char>(text[keep]));
    if (next + 3.0f * d > maxWidth) break;
    width = next;
  }
  return text.substr(0, keep) + "...";
}

// An empty text counts as one line of width 0, a trailing line feed adds an empty line, and a null
// text gives 0 lines.
void measureTextLines(const BitmapFont* font, float scale, const char* text, float* outWidth, int* outLines) {
  float widest = 0.0f;
  int lines = 0;
  if (text) {
    const char* start = text;
    for (;;) {
      const char* end = std::strchr(start, '\n');
      const size_t length = end ? static_cast<size_t>(end - start) : std::strlen(start);
      const float w = textWidth(font, scale, start, length);
      if (w > widest) widest = w;
      ++lines;
      if (!end) break;
      start = end + 1;
    }
  }
  if (outWidth) *outWidth = widest;
  if (outLines) *outLines = lines;
}

// Each gap after the first line adds spacing - 1 line heights. For example, 3 lines at 1.2 give 2
// × 0.2 + 3 = 3.4 line heights, times scale.
float textBlockHeight(const BitmapFont* font, float scale, int lines, float spacing) {
  if (lines <= 0) return 0.0f;
  return (static_cast<float>(lines - 1) * (spacing - 1.0f) + static_cast<float>(lines)) * scale *
         textLineHeight(font, 1.0f);
}

// ---- Glyph strips ----

namespace {

struct GlyphCollectState {
  std::vector<GlyphCell>* target = nullptr;
  double aspectSum = 0.0;
  // x of the previous row-0 marker; -1 until the first marker is seen.
  int64_t lastMarker = -1;
};
GlyphCollectState gGlyphCollect;

}  // namespace

void setGlyphCellTarget(std::vector<GlyphCell>* table) {
  gGlyphCollect.target = table;
  gGlyphCollect.aspectSum = 0.0;
  gGlyphCollect.lastMarker = -1;
  if (table) table->clear();
}

void collectGlyphCell(uint8_t* pixel, uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t x,
                      uint32_t y) {
  if (!gGlyphCollect.target || bitsPerPixel != 32) return;
  // A marker is opaque magenta (255, 0, 255, 255); only 32-bit pixels are tested.
  const bool marker = pixel[0] == 255 && pixel[1] == 0 && pixel[2] == 255 && pixel[3] == 255;
  if (!marker) return;
  // Markers on every row are cleared to transparent black, so they never show in the texture.
  std::memset(pixel, 0, 4);
  if (y != 0) return;
  // A cell spans the columns strictly between two row-0 markers. For example, markers at 10 and 30
  // in a 200 × 20 strip give u0 = 11/200, u1 = 30/200 and aspect = 19/20.
  if (x > 0 && gGlyphCollect.lastMarker >= 0) {
    GlyphCell cell;
    cell.u0 = static_cast<float>(gGlyphCollect.lastMarker + 1) / static_cast<float>(width);
    cell.u1 = static_cast<float>(x) / static_cast<float>(width);
    cell.aspect = (cell.u1 - cell.u0) * static_cast<float>(width) / static_cast<float>(height);
    gGlyphCollect.target->push_back(cell);
    gGlyphCollect.aspectSum += cell.aspect;
  }
  gGlyphCollect.lastMarker = x;
}

void glyphCellsFinish() {
  const std::vector<GlyphCell>* table = gGlyphCollect.target;
  if (!table || table->empty()) {
    gMeanGlyphAspect = 0.0f;
  } else {
    // The mean is multiplied by 0.75, and an empty table gives 0. Clearing the target makes later
    // callbacks do nothing.
    gMeanGlyphAspect = static_cast<float>(0.75 * gGlyphCollect.aspectSum / static_cast<double>(table->size()));
  }
  gGlyphCollect.target = nullptr;
}

float stripCharAdvance(const std::vector<GlyphCell>& table, float height, char c, bool upperCase) {
  unsigned char code = static_cast<unsigned char>(c);
  if (upperCase && code >= 'a' && code <= 'z') code = static_cast<unsigned char>(code - 'a' + 'A');
  // Cell i belongs to code '!' + i; a space, a control code or a code past the table gets the mean
  // advance instead.
  if (code >= '!' && static_cast<size_t>(code - '!') < table.size()) return table[code - '!'].aspect * height;
  return gMeanGlyphAspect * height;
}

float stripTextWidth(const std::vector<GlyphCell>& table, float height, const char* text, bool upperCase) {
  float width = 0.0f;
  for (const char* p = text; p && *p; ++p) width += stripCharAdvance(table, height, *p, upperCase);
  return width;
}

// ---- CHARGEN ----

void chargenBuildGlyphImage(const uint8_t* rom4k, uint8_t* out) {
  std::memset(out, 0, kChargenTextureWidth * kChargenTextureHeight);
  // Glyph g takes 8 ROM bytes starting at g × 8 and sits in cell (g % 16, g / 16). The 512 glyphs
  // fill 32 rows of 10 pixels, 320 in all; glyph 17, for example, starts at pixel (11, 11).
  for (uint32_t g = 0; g < 512; ++g) {
    const uint32_t cellX = (g % 16) * 10 + 1;
    const uint32_t cellY = (g / 16) * 10 + 1;
    for (uint32_t row = 0; row < 8; ++row) {
      const uint8_t bits = rom4k[g * 8 + row];
      for (uint32_t col = 0; col < 8; ++col) {
        if (bits & (0x80 >> col)) out[(cellY + row) * kChargenTextureWidth + cellX + col] = 255;
      }
    }
  }
}

// Covers the 8 × 8 glyph inside its 10 × 10 cell; glyph 17, for example, gives u0 = 11/160 and u1
// = 19/160.
void chargenGlyphTexRect(uint32_t glyph, float* u0, float* v0, float* u1, float* v1) {
  const uint32_t cx = (glyph % 16) * 10;
  const uint32_t cy = (glyph / 16) * 10;
  *u0 = static_cast<float>(cx + 1) / static_cast<float>(kChargenTextureWidth);
  *u1 = static_cast<float>(cx + 9) / static_cast<float>(kChargenTextureWidth);
  *v0 = static_cast<float>(cy + 1) / static_cast<float>(kChargenTextureHeight);
  *v1 = static_cast<float>(cy + 9) / static_cast<float>(kChargenTextureHeight);
}

// ---- Overlay font metrics ----

BitmapFontMetrics gOverlayFontMetrics;

// The cells step 26 × 50 while the glyph box is 24 × 48; code 65 lands at 26/416, 200/800. A null
// advances table gives every code an advance of 0.
void overlayFontMetricsBuild(BitmapFontMetrics* m, const float* advances) {
  constexpr float kTexW = 416.0f, kTexH = 800.0f;
  for (int c = 0; c < 256; ++c) {
    m->cellX[c] = static_cast<float>((c % 16) * 26) / kTexW;
    m->cellY[c] = static_cast<float>((c / 16) * 50) / kTexH;
    m->advance[c] = advances ? advances[c] : 0.0f;
  }
  m->boxWidth = 24.0f / kTexW;
  m->boxHeight = 48.0f / kTexH;
  m->cellWidth = 24;
  m->cellHeight = 48;
  m->textureWidth = 416;
  m->textureHeight = 800;
}
