// Overlay drawing: textured and plain quads, polylines and text in three kinds of font (the bitmap
// overlay font, glyph-strip fonts cut from PNG images by magenta markers, and the C64 character ROM).
//
// Coordinates are pixels from the top-left corner of the current viewport; colours are four floats
// 0..1. The layout arithmetic (alignment, text widths, fitting, glyph collection, the CHARGEN texture
// layout) is pure and lives in overlay_layout.cpp; the GL drawing lives in overlay_draw_gl.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TextureRecord;

// Alignment flags shared by every primitive.
constexpr uint32_t kAlignRight = 1;       // x is the right edge
constexpr uint32_t kAlignBottom = 2;      // y is the bottom edge
constexpr uint32_t kAlignCenterX = 4;     // x is the horizontal centre
constexpr uint32_t kAlignCenterY = 8;     // y is the vertical centre
constexpr uint32_t kAlignCenterBlock = 16; // multi-line text: centre the block horizontally

struct OverlayRect {
  float left, top, width, height;
};

// The rectangle a quad of the given size covers when (x, y) is placed by the alignment flags: 1 makes x
// the right edge, else 4 its centre; 2 makes y the bottom edge, else 8 its centre.
OverlayRect overlayAlignRect(float x, float y, float width, float height, uint32_t flags);

// Metrics of a bitmap font: per character code its cell position in the texture and its advance.
struct BitmapFontMetrics {
  float cellX[256];        // texture x of the cell's left edge (0..1)
  float cellY[256];        // texture y of the cell's top edge (0..1)
  float advance[256];      // advance in pixels of the glyph cell
  float boxWidth, boxHeight; // glyph box in texture units
  uint32_t cellWidth;      // glyph cell in pixels (24 x 48 for the overlay font)
  uint32_t cellHeight;
  uint32_t textureWidth;   // 416 x 800 for the overlay font
  uint32_t textureHeight;
};

struct BitmapFont {
  const BitmapFontMetrics* metrics = nullptr;
  uint32_t textureId = 0;
  float scaleX = 1.0f;
  float scaleY = 1.0f;
  float weight = 2.0f;
};

// One glyph of a glyph strip: its x range in the strip texture and its width per unit of height.
struct GlyphCell {
  float u0;
  float u1;
  float aspect;
};
static_assert(sizeof(GlyphCell) == 12);

// The three glyph-strip fonts: two legend strips for the key caps and the overlay strip font.
constexpr int kGlyphStripCount = 3;
extern std::vector<GlyphCell> gGlyphTables[kGlyphStripCount];
// 0.75 x the mean aspect of the overlay strip font's glyphs: the advance of a character it lacks.
extern float gMeanGlyphAspect;

// ---- Text layout (pure) ----
float textLineHeight(const BitmapFont* font, float scale);
float textWidth(const BitmapFont* font, float scale, const char* text, size_t length);
// A line that fits stays whole; otherwise, with d the advance of ".": empty when d exceeds the width,
// "." when 2d does, ".." when 3d does, else the longest prefix whose width plus 3d fits, then "...".
std::string fitTextToWidth(const BitmapFont* font, float scale, const std::string& text, float maxWidth);
// Widest line and number of lines of a text split at line feeds.
void measureTextLines(const BitmapFont* font, float scale, const char* text, float* outWidth, int* outLines);
// Height of a block of lines drawn with the given spacing.
float textBlockHeight(const BitmapFont* font, float scale, int lines, float spacing);

// ---- Glyph strips (pure) ----
// Chooses the table the next strip fills and clears the running sums.
void setGlyphCellTarget(std::vector<GlyphCell>* table);
// Per-pixel callback while a strip decodes: removes magenta markers, turns row-0 markers into cells.
void collectGlyphCell(uint8_t* pixel, uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t x,
                      uint32_t y);
// Sets gMeanGlyphAspect from the current target's cells (after the overlay strip).
void glyphCellsFinish();
float stripCharAdvance(const std::vector<GlyphCell>& table, float height, char c, bool upperCase);
float stripTextWidth(const std::vector<GlyphCell>& table, float height, const char* text, bool upperCase);

// ---- CHARGEN glyph texture (pure) ----
constexpr uint32_t kChargenTextureWidth = 160;
constexpr uint32_t kChargenTextureHeight = 320;
// 512 glyphs of the 4 KB character ROM in 10 x 10 cells, 16 per row, each glyph one pixel in from its
// cell's top-left corner; a set bit (MSB leftmost) gives 255.
void chargenBuildGlyphImage(const uint8_t* rom4k, uint8_t* out160x320);
// Texture rectangle of glyph g (0..511).
void chargenGlyphTexRect(uint32_t glyph, float* u0, float* v0, float* u1, float* v1);

// ---- Drawing (GL, render thread) ----
bool drawTexturedQuad(const TextureRecord* texture, float x, float y, float width, float height,
                      const float* color, uint32_t flags, bool flip = false, uint32_t unit = 0,
                      float rotation = 0.0f);
bool drawTexturedQuadRegion(const TextureRecord* texture, float x, float y, float width, float height, float left,
                            float top, float right, float bottom, const float* color, uint32_t flags,
                            bool flip = false, uint32_t unit = 0);
void drawFilledRect(float x, float y, float width, float height, const float* color, uint32_t flags);
void drawPolyline(const float* points, int count, const float* color, float lineWidth);
int32_t drawText(const BitmapFont* font, float x, float y, float scale, const float* color, const char* text,
                 uint32_t flags, float maxWidth = 0.0f, bool pixelSnap = false, bool upward = false);
void drawTextLines(const BitmapFont* font, float x, float y, float scale, const float* color, const char* text,
                   uint32_t flags, float lineSpacing = 1.2f, float maxWidth = 0.0f, bool pixelSnap = false,
                   bool upward = false);
// A stored text position (menus and text screens keep one and draw at it).
struct TextPosition {
  float x = 0.0f;
  float y = 0.0f;
};
void drawTextLinesAt(const BitmapFont* font, const TextPosition* position, float scale, const float* color,
                     const char* text, uint32_t flags, float lineSpacing = 1.2f, float maxWidth = 0.0f,
                     bool pixelSnap = false, bool upward = false);
// Draws at most maxChars characters of the text.
int32_t drawTextCut(const BitmapFont* font, float x, float y, float scale, const float* color, const char* text,
                    size_t maxChars, uint32_t flags);
float drawCharText(const TextureRecord* chargen, float x, float y, float size, const float* color,
                   const uint8_t* bytes, int count, int characterSet, uint32_t flags);
float drawCharTextMapped(const TextureRecord* chargen, float x, float y, float size, const float* color,
                         const uint8_t* bytes, int count, int characterSet, uint32_t flags,
                         const uint8_t* codeTable, bool reversed);
float drawStripText(const std::vector<GlyphCell>& table, const TextureRecord* strip, float x, float y,
                    const char* text, bool upperCase, uint32_t flags, float height, const float* color);
// One key of the on-screen keyboard at (x, y), width x height: its cap in the fill colour (alpha x 1.5
// while hovered), drawn lower while pressed; its legend from the two legend strips (strips[0] large,
// strips[1] small; key_caps.h lays it out by key index, glyph size g); the host key's caption at the
// bottom in the caption colour. The legend's parts are drawn full or faint by the C64's modifier keys
// held (key_caps.h; null: none held). Returns true when (mouseX, mouseY) lies on the key.
struct KeyModifiers;
bool drawKeyCap(const BitmapFont* font, const TextureRecord* strips, float x, float y, float width, float height,
                float g, const float* captionColor, const float* fillColor, int keyIndex, const char* caption,
                bool pressed, bool hovered, float mouseX, float mouseY, const KeyModifiers* held = nullptr);

// ---- Overlay resources ----
// Metrics of the overlay font (16 x 16 cells of 26 x 50 in a 416 x 800 texture, 24 x 48 glyph boxes)
// from the per-code advances. Pure.
void overlayFontMetricsBuild(BitmapFontMetrics* metrics, const float* advances);
extern BitmapFontMetrics gOverlayFontMetrics;

// Decodes the overlay font, the embedded images (collecting the glyph cells of the three strips) and
// builds the CHARGEN glyph texture from the 4 KB character ROM (none: left empty). Render thread.
bool overlayResourcesLoad(TextureRecord* fontTexture, BitmapFont* font, TextureRecord images[15],
                          TextureRecord* chargen, const uint8_t* chargenRom);
void overlayResourcesRelease(TextureRecord* fontTexture, BitmapFont* font, TextureRecord images[15],
                             TextureRecord* chargen);
