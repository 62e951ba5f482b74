// The debugger's screens drawn from the copy the frame loop made (gDebugScreen): character cells of a
// fixed-pitch copy of the overlay font, console colour bytes turned into colours, the memory view's text
// dump in the C64's own characters.
#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/console_lines.h"
#include "frontend/ui/debugger.h"
#include "frontend/ui/overlay_draw.h"
#include "frontend/ui/prompts.h"
#include "frontend/ui/text_screens.h"
#include "host/ui/ui_screens.h"

namespace {

// The overlay font with every character as wide as the widest digit or letter: columns line up.
struct FixedPitchFont {
  BitmapFontMetrics metrics{};
  BitmapFont font;
  const BitmapFontMetrics* source = nullptr;
};

const BitmapFont* fixedPitch(const BitmapFont* font) {
  static FixedPitchFont fixed;
  if (!font || !font->metrics) return font;
  if (fixed.source != font->metrics) {
    fixed.metrics = *font->metrics;
    float widest = 0.0f;
    for (int c = '0'; c <= 'z'; ++c) widest = std::max(widest, fixed.metrics.advance[c]);
    for (float& advance : fixed.metrics.advance) advance = widest;
    fixed.source = font->metrics;
  }
  fixed.font = *font;
  fixed.font.metrics = &fixed.metrics;
  return &fixed.font;
}

struct Grid {
  const BitmapFont* font;
  float left, top, rowHeight, scale, cell;
};

// A text with colour bytes from a cell: each run in its colour, the bytes themselves never drawn.
void drawColouredRun(const Grid& g, int32_t row, int32_t column, const std::string& text, const float* base) {
  float rgba[4] = {base[0], base[1], base[2], base[3]};
  const float y = g.top + static_cast<float>(row) * g.rowHeight;
  size_t start = 0;
  int32_t at = column;
  auto flush = [&](size_t end) {
    if (end <= start) return;
    const std::string run = text.substr(start, end - start);
    drawText(g.font, g.left + static_cast<float>(at) * g.cell, y, g.scale, rgba, run.c_str(), 0);
    at += static_cast<int32_t>(end - start);
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t code = static_cast<uint8_t>(text[i]);
    if (code >= 8 || code == 0) continue;
    flush(i);
    start = i + 1;
    if (code == static_cast<uint8_t>(kColourDefault) || !consoleColourOf(code, rgba)) {
      for (int c = 0; c < 4; ++c) rgba[c] = base[c];
    }
  }
  flush(text.size());
}

}  // namespace

void drawDebuggerScreens(const UiDrawContext& ui) {
  const DebugScreen& screen = gDebugScreen;
  if (!screen.traceScreen && !screen.infoScreen) return;
  const int rows = static_cast<int>(gTextRows);
  Grid g;
  g.font = fixedPitch(ui.font);
  g.left = 12.0f;
  g.top = 12.0f;
  g.rowHeight = (ui.height - 24.0f) / static_cast<float>(rows);
  g.scale = 0.8f * g.rowHeight;
  g.cell = textWidth(g.font, g.scale, "0", 1);
  if (screen.traceScreen) {
    // The picture behind the views is darkened so that the texts stay readable.
    const float shade[4] = {0.0f, 0.0f, 0.0f, 0.55f};
    drawFilledRect(0.0f, 0.0f, ui.width, ui.height, shade, 0);
  }
  const float yellow[4] = {1.0f, 1.0f, 0.0f, 1.0f};
  const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  const float* base = screen.traceScreen ? yellow : white;
  for (const DebugText& t : screen.texts) {
    if (!t.chars) {
      drawColouredRun(g, t.row, t.column, t.text, base);
      continue;
    }
    uint8_t codes[16];
    const size_t n = std::min<size_t>(t.text.size(), sizeof(codes));
    for (size_t i = 0; i < n; ++i) codes[i] = static_cast<uint8_t>(t.text[i]);
    drawCharTextMapped(ui.chargen, g.left + static_cast<float>(t.column) * g.cell,
                       g.top + static_cast<float>(t.row) * g.rowHeight, g.cell, white, codes, static_cast<int>(n),
                       t.lowercaseSet ? 1 : 0, 0, nullptr, false);
  }
  if (!screen.traceScreen) return;
  // The bus trace's last lines on the bottom rows.
  const int lines = static_cast<int>(screen.traceLines.size());
  for (int i = 0; i < lines; ++i) drawColouredRun(g, rows - lines + i, 0, screen.traceLines[i], yellow);
  // The address prompt (G) opens over the memory view's title.
  gPromptRect = {g.left + 98.0f * g.cell, g.top + 0.5f * g.rowHeight, 40.0f * g.cell, g.rowHeight};
}
