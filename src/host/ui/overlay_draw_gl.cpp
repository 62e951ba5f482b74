// Immediate-mode drawing of the overlay primitives in pixel coordinates of the current viewport.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "host/render/gl_entry_points.h"
#include "frontend/render/gl_layer.h"
#include "frontend/ui/key_caps.h"
#include "frontend/ui/overlay_draw.h"
#include "frontend/ui/text_capture.h"
#include "host/ui/pixel_space.h"

namespace {

// Only units 0 to 3 are switched, and only when the multitexture entry point is loaded. Otherwise
// the current unit stays, and the next bind lands on it.
void selectUnit(uint32_t unit) {
  if (unit < 4 && gGl.ActiveTextureARB) gGl.ActiveTextureARB(GL_TEXTURE0 + unit);
}

// Corners go clockwise from the top left, with (u0,v0) at the top left and (u1,v1) at the bottom
// right. Callers flip an image or pick a region only through these coordinates. Nothing is bound
// and no colour is set here: the caller has both in place.
void quad(const OverlayRect& r, float u0, float v0, float u1, float v1) {
  glBegin(GL_QUADS);
  glTexCoord2f(u0, v0);
  glVertex2f(r.left, r.top);
  glTexCoord2f(u1, v0);
  glVertex2f(r.left + r.width, r.top);
  glTexCoord2f(u1, v1);
  glVertex2f(r.left + r.width, r.top + r.height);
  glTexCoord2f(u0, v1);
  glVertex2f(r.left, r.top + r.height);
  glEnd();
}

}  // namespace

// Texture coordinates left/top/right/bottom pick the part of the texture drawn into the aligned
// rectangle, and flip swaps top and bottom to mirror it vertically. The call returns false and
// draws nothing when there is no texture or it has no GL name. PixelSpace lives until the call
// returns, so it spans every GL call below. Texturing stays enabled afterwards.
bool drawTexturedQuadRegion(const TextureRecord* texture, float x, float y, float width, float height, float left,
                            float top, float right, float bottom, const float* color, uint32_t flags, bool flip,
                            uint32_t unit) {
  if (!texture || texture->id == 0) return false;
  PixelSpace space;
  selectUnit(unit);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture->id);
  glColor4fv(color);
  const OverlayRect r = overlayAlignRect(x, y, width, height, flags);
  if (flip) std::swap(top, bottom);
  quad(r, left, top, right, bottom);
  return true;
}

bool drawTexturedQuad(const TextureRecord* texture, float x, float y, float width, float height, const float* color,
                      uint32_t flags, bool flip, uint32_t unit, float rotation) {
  if (!texture || texture->id == 0) return false;
  // Without rotation the whole texture (0 to 1 on both axes) goes through the region path.
  if (rotation == 0.0f) {
    return drawTexturedQuadRegion(texture, x, y, width, height, 0, 0, 1, 1, color, flags, flip, unit);
  }
  PixelSpace space;
  selectUnit(unit);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture->id);
  glColor4fv(color);
  const OverlayRect r = overlayAlignRect(x, y, width, height, flags);
  // The matrix moves to the rectangle's centre and then turns by rotation degrees about z, so the
  // quad spins around its own middle.
  glTranslatef(r.left + r.width / 2, r.top + r.height / 2, 0);
  glRotatef(rotation, 0, 0, 1);
  // The quad is centred on the origin. For example, a 100 by 40 rectangle gets corners at
  // (-50,-20) and (50,20).
  const OverlayRect centred{-r.width / 2, -r.height / 2, r.width, r.height};
  quad(centred, 0, flip ? 1.0f : 0.0f, 1, flip ? 0.0f : 1.0f);
  return true;
}

void drawFilledRect(float x, float y, float width, float height, const float* color, uint32_t flags) {
  PixelSpace space;
  // Texturing is switched off so that the colour alone fills the rectangle. It is switched back on
  // only if it was on, which leaves a caller's textured state as it was.
  const GLboolean textured = glIsEnabled(GL_TEXTURE_2D);
  glDisable(GL_TEXTURE_2D);
  glColor4fv(color);
  const OverlayRect r = overlayAlignRect(x, y, width, height, flags);
  glBegin(GL_QUADS);
  glVertex2f(r.left, r.top);
  glVertex2f(r.left + r.width, r.top);
  glVertex2f(r.left + r.width, r.top + r.height);
  glVertex2f(r.left, r.top + r.height);
  glEnd();
  if (textured) glEnable(GL_TEXTURE_2D);
}

void drawPolyline(const float* points, int count, const float* color, float lineWidth) {
  // points holds count x,y pairs (2 * count floats). Fewer than two points draw nothing.
  if (!points || count < 2) return;
  PixelSpace space;
  const GLboolean textured = glIsEnabled(GL_TEXTURE_2D);
  glDisable(GL_TEXTURE_2D);
  GLfloat oldWidth = 1.0f;
  // The line width is saved and restored afterwards, so later lines keep theirs.
  glGetFloatv(GL_LINE_WIDTH, &oldWidth);
  glLineWidth(lineWidth);
  glColor4fv(color);
  glBegin(GL_LINE_STRIP);
  for (int i = 0; i < count; ++i) glVertex2f(points[i * 2], points[i * 2 + 1]);
  glEnd();
  glLineWidth(oldWidth);
  if (textured) glEnable(GL_TEXTURE_2D);
}

// ---- Bitmap-font text ----

namespace {

// Draws one line that the caller has already cut to length. It returns the width in pixels,
// truncated to an integer, even when the line is skipped.
int32_t drawLine(const BitmapFont* font, float x, float y, float scale, const float* color, const char* text,
                 size_t length, uint32_t flags, bool pixelSnap, bool upward, int32_t viewportHeight) {
  const BitmapFontMetrics* m = font->metrics;
  const float lineHeight = textLineHeight(font, scale);
  const float total = textWidth(font, scale, text, length);
  // Right alignment starts the line its full width to the left of x, and horizontal centring
  // starts it half that width to the left.
  if (flags & kAlignRight) {
    x -= total;
  } else if (flags & kAlignCenterX) {
    x -= total * 0.5f;
  }
  // Bottom alignment shifts by one line height and vertical centring by half of one. The shift is
  // subtracted in the usual y-down case and added when upward is set.
  const float shift = (flags & kAlignBottom) ? lineHeight : (flags & kAlignCenterY) ? lineHeight * 0.5f : 0.0f;
  y += upward ? shift : -shift;
  // Snapping puts the start half a pixel below the floor: x = 10.7 becomes 9.5. A line that starts
  // below the viewport height is skipped but still reports its width.
  if (pixelSnap) {
    x = std::floor(x) - 0.5f;
    y = std::floor(y) - 0.5f;
    if (y > static_cast<float>(viewportHeight)) return static_cast<int32_t>(total);
  }
  // Each glyph quad keeps the cell's aspect at line height. A 16 by 32 cell at line height 20
  // gives quads 10 wide, whatever the advance.
  const float quadW = static_cast<float>(m->cellWidth) * lineHeight / static_cast<float>(m->cellHeight);
  glBegin(GL_QUADS);
  glColor4fv(color);
  float pen = x;
  // The loop stops at length or at a NUL byte, whichever comes first.
  for (size_t i = 0; i < length && text[i]; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The metric advance is scaled from cell height to line height and divided by scaleX. An
    // advance of 16 with cellHeight 32, line height 20 and scaleX 1 gives 10.
    const float advance = m->advance[c] * lineHeight / (static_cast<float>(m->cellHeight) * font->scaleX);
    // Codes up to and including space draw no quad, but they still move the pen.
    if (c > ' ') {
      const float u0 = m->cellX[c], v0 = m->cellY[c];
      // Every glyph's texture box has the same size; only its corner differs from one character to
      // the next.
      const float u1 = u0 + m->boxWidth, v1 = v0 + m->boxHeight;
      glTexCoord2f(u0, v0);
      glVertex2f(pen, y);
      glTexCoord2f(u1, v0);
      glVertex2f(pen + quadW, y);
      glTexCoord2f(u1, v1);
      glVertex2f(pen + quadW, y + lineHeight);
      glTexCoord2f(u0, v1);
      glVertex2f(pen, y + lineHeight);
    }
    pen += advance;
  }
  glEnd();
  return static_cast<int32_t>(total);
}

}  // namespace

int32_t drawText(const BitmapFont* font, float x, float y, float scale, const float* color, const char* text,
                 uint32_t flags, float maxWidth, bool pixelSnap, bool upward) {
  // Capture records the text before any check, so it sees text even when the font cannot draw it.
  if (textCaptureArmed()) textCaptureRecord(text, color);
  if (!font || !font->metrics || font->textureId == 0 || !text) return 0;
  std::string fitted;
  const char* line = text;
  size_t length = std::strlen(text);
  // A positive maxWidth fits the text first. fitted holds the result so that line stays valid
  // until drawLine has finished.
  if (maxWidth > 0.0f) {
    fitted = fitTextToWidth(font, scale, std::string(text, length), maxWidth);
    line = fitted.c_str();
    length = fitted.size();
  }
  PixelSpace space;
  selectUnit(0);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, font->textureId);
  // The viewport height from PixelSpace sets the cut-off for snapped lines that start below it.
  return drawLine(font, x, y, scale, color, line, length, flags, pixelSnap, upward, space.height);
}

// Block alignment moves y by the whole block's height, then the vertical flags are removed so
// drawText does not shift each line again.
void drawTextLines(const BitmapFont* font, float x, float y, float scale, const float* color, const char* text,
                   uint32_t flags, float lineSpacing, float maxWidth, bool pixelSnap, bool upward) {
  if (!font || !font->metrics || !text) return;
  float widest = 0;
  int lines = 0;
  measureTextLines(font, scale, text, &widest, &lines);
  const float blockHeight = textBlockHeight(font, scale, lines, lineSpacing);
  if (flags & kAlignBottom) {
    y -= blockHeight;
  } else if (flags & kAlignCenterY) {
    y -= blockHeight * 0.5f;
  }
  uint32_t lineFlags = flags & ~(kAlignBottom | kAlignCenterY | kAlignCenterBlock);
  // Block centring uses the widest line while lines stay left-aligned inside it. With a widest
  // line of 200 and x = 400, every line starts at 300.
  if (flags & kAlignCenterBlock) {
    x -= widest * 0.5f;  // lines start at the block's left edge
    lineFlags &= ~(kAlignRight | kAlignCenterX);
  }
  // The line pitch is scale times spacing times the line height at scale 1, the same for every
  // line.
  const float step = scale * lineSpacing * textLineHeight(font, 1.0f);
  const char* start = text;
  // Lines are split on '\n'. The loop is bounded by the measured count and ends at a last line
  // that has no newline. With upward set, lines stack up from y.
  for (int i = 0; i < lines; ++i) {
    const char* end = std::strchr(start, '\n');
    const size_t length = end ? static_cast<size_t>(end - start) : std::strlen(start);
    const std::string line(start, length);
    const float ly = upward ? y - static_cast<float>(i) * step : y + static_cast<float>(i) * step;
    drawText(font, x, ly, scale, color, line.c_str(), lineFlags, maxWidth, pixelSnap, upward);
    if (!end) break;
    start = end + 1;
  }
}

void drawTextLinesAt(const BitmapFont* font, const TextPosition* position, float scale, const float* color,
                     const char* text, uint32_t flags, float lineSpacing, float maxWidth, bool pixelSnap,
                     bool upward) {
  // A null position draws nothing.
  if (!position) return;
  drawTextLines(font, position->x, position->y, scale, color, text, flags, lineSpacing, maxWidth, pixelSnap,
                upward);
}

int32_t drawTextCut(const BitmapFont* font, float x, float y, float scale, const float* color, const char* text,
                    size_t maxChars, uint32_t flags) {
  if (!text) return 0;
  // At most maxChars bytes are kept: "HELLO" with 3 draws "HEL". No width fitting is applied.
  const std::string cut(text, std::min(std::strlen(text), maxChars));
  return drawText(font, x, y, scale, color, cut.c_str(), flags);
}

// ---- CHARGEN text ----

float drawCharTextMapped(const TextureRecord* chargen, float x, float y, float size, const float* color,
                         const uint8_t* bytes, int count, int characterSet, uint32_t flags, const uint8_t* codeTable,
                         bool reversed) {
  // Each byte takes a square cell of side size. The full width is returned even without a chargen
  // texture (see below), so callers can lay out text regardless.
  if (count <= 0 || !bytes) return 0.0f;
  const float width = static_cast<float>(count) * size;
  if (flags & kAlignRight) {
    x -= width;
  } else if (flags & kAlignCenterX) {
    x -= width * 0.5f;
  }
  if (flags & kAlignBottom) {
    y -= size;
  } else if (flags & kAlignCenterY) {
    y -= size * 0.5f;
  }
  if (!chargen || chargen->id == 0) return width;
  PixelSpace space;
  selectUnit(0);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, chargen->id);
  glColor4fv(color);
  for (int i = 0; i < count; ++i) {
    // codeTable is indexed by the byte, so it needs 256 entries. Reversing flips bit 7: 0x01
    // becomes 0x81.
    uint32_t code = codeTable ? codeTable[bytes[i]] : bytes[i];
    if (reversed) code ^= 0x80;
    // The second character set starts 256 glyphs in: code 0x41 in set 1 is glyph 321.
    const uint32_t glyph = (code & 0xFF) + (characterSet ? 256u : 0u);
    float u0, v0, u1, v1;
    chargenGlyphTexRect(glyph, &u0, &v0, &u1, &v1);
    quad({x + static_cast<float>(i) * size, y, size, size}, u0, v0, u1, v1);
  }
  return width;
}

float drawCharText(const TextureRecord* chargen, float x, float y, float size, const float* color,
                   const uint8_t* bytes, int count, int characterSet, uint32_t flags) {
  // The plain variant has no code table and no reversal.
  return drawCharTextMapped(chargen, x, y, size, color, bytes, count, characterSet, flags, nullptr, false);
}

// ---- Glyph-strip text ----

float drawStripText(const std::vector<GlyphCell>& table, const TextureRecord* strip, float x, float y,
                    const char* text, bool upperCase, uint32_t flags, float height, const float* color) {
  if (textCaptureArmed()) textCaptureRecord(text, color);
  // The width and rectangle are worked out before the texture check, so the width comes back even
  // when nothing is drawn.
  const float width = stripTextWidth(table, height, text, upperCase);
  const OverlayRect r = overlayAlignRect(x, y, width, height, flags);
  if (!strip || strip->id == 0 || !text) return width;
  PixelSpace space;
  selectUnit(0);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, strip->id);
  glColor4fv(color);
  // Row 0 holds the markers; the glyphs start one texel below it.
  const float v0 = strip->height ? 1.0f / static_cast<float>(strip->height) : 0.0f;
  float pen = r.left;
  for (const char* p = text; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    // Only a to z are folded to capitals.
    if (upperCase && c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    const float advance = stripCharAdvance(table, height, static_cast<char>(c), false);
    // The glyph for c is at table[c - '!'], so 'A' (65) is entry 32. Characters below '!' or past
    // the table draw nothing but still advance the pen.
    if (c >= '!' && static_cast<size_t>(c - '!') < table.size()) {
      const GlyphCell& g = table[c - '!'];
      // Each quad is as wide as the advance and spans the glyph's own u range, from one texel down
      // to the strip's bottom.
      quad({pen, r.top, advance, height}, g.u0, v0, g.u1, 1.0f);
    }
    pen += advance;
  }
  return width;
}

bool drawKeyCap(const BitmapFont* font, const TextureRecord* strips, float x, float y, float width, float height,
                float g, const float* captionColor, const float* fillColor, int keyIndex, const char* caption,
                bool pressed, bool hovered, float mouseX, float mouseY, const KeyModifiers* held) {
  // The cap: its body, a darker lower edge while it stands up, a lighter face; a pressed key sits lower.
  const float alpha = std::min(1.0f, fillColor[3] * (hovered ? 1.5f : 1.0f));
  // The edge is 7 % of the height. Hover raises the alpha by half, capped at 1.
  const float edge = 0.07f * height;
  // A pressed cap drops by the edge height, and its dark lower strip is left out.
  const float top = pressed ? y + edge : y;
  const float body[4] = {fillColor[0], fillColor[1], fillColor[2], alpha};
  // The edge is the fill at 45 % brightness. The face adds 0.07 per channel, capped at 1.
  const float dark[4] = {fillColor[0] * 0.45f, fillColor[1] * 0.45f, fillColor[2] * 0.45f, alpha};
  const float face[4] = {std::min(1.0f, fillColor[0] + 0.07f), std::min(1.0f, fillColor[1] + 0.07f),
                         std::min(1.0f, fillColor[2] + 0.07f), alpha};
  if (!pressed) drawFilledRect(x, y + height - edge, width, edge, dark, 0);
  drawFilledRect(x, top, width, height - edge, body, 0);
  // The inset is 8 % of the shorter side: a 60 by 40 key gets 3.2.
  const float inset = 0.08f * std::min(width, height);
  drawFilledRect(x + inset, top + inset * 0.5f, width - 2 * inset, height - edge - 1.5f * inset, face, 0);

  const float ink[4] = {1.0f, 1.0f, 1.0f, 0.95f};
  const bool hasCaption = caption && *caption;
  if (strips) {
    // pieces has room for three parts, laid out on the raised or lowered face.
    KeyCapPiece pieces[3];
    const int count = keyCapLayout(keyIndex, x, top, width, height - edge, g, hasCaption, gGlyphTables, pieces);
    for (int i = 0; i < count; ++i) {
      const KeyCapPiece& p = pieces[i];
      // When modifiers are given, each piece's ink alpha is scaled by its strength for the held
      // modifiers; otherwise it is drawn at full strength.
      const float strength = held ? keyCapPieceStrength(keyIndex, p.layer, *held) : 1.0f;
      const float pieceInk[4] = {ink[0], ink[1], ink[2], ink[3] * strength};
      drawStripText(gGlyphTables[p.strip], &strips[p.strip], p.x, p.y, p.text, false, p.flags, p.height, pieceInk);
    }
  }
  if (hasCaption && font) {
    // The caption is centred at the foot of the face, 24 % of the key height tall, and fitted to
    // the width less both insets.
    drawText(font, x + width / 2, top + height - edge - 0.03f * height, height * 0.24f, captionColor, caption,
             kAlignCenterX | kAlignBottom, width - 2 * inset);
  }
  // The hit test uses the unpressed rectangle and is half-open: x + width itself is outside.
  return mouseX >= x && mouseX < x + width && mouseY >= y && mouseY < y + height;
}
