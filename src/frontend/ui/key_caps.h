// The legends of the on-screen keyboard's key caps: what each of the 66 keys shows, drawn from the two
// key-legend strips (key_legend_cells.h), and where on the cap each part goes. GL-free; the key drawer
// (drawKeyCap) draws the parts.
#pragma once

#include <cstdint>
#include <vector>

#include "frontend/ui/overlay_draw.h"

// Legend styles, by key index: 1-13 the digit row, 17-29, 33-41 and 48-54 the letter rows, 61-64 the
// function keys; the other keys show a symbol or words.
enum class KeyLegendStyle : uint8_t {
  Digit,     // the shifted character small at the top, the digit below, a graphic at the right
  Letter,    // the letter, the graphic SHIFT types with it at the lower right
  Function,  // "f1" and under it the shifted "f2"
  Symbol,    // one large sign, the shifted character small above it
  Words,     // one or two lines of small words ("CLR" over "HOME")
};
KeyLegendStyle keyLegendStyle(int index);

struct KeyLegend {
  const char* main;     // Words: the lower (or only) line, small strip; else large strip
  const char* second;   // small strip: the shifted character, the upper word or the shifted function
  const char* graphic;  // small strip: the key graphic cell
};
// Index 0..65 (others: an empty legend).
const KeyLegend& keyLegend(int index);

constexpr int kKeyCapStripLarge = 0;
constexpr int kKeyCapStripSmall = 1;
// One part of a legend: a text of one strip drawn with drawStripText at (x, y) with the alignment flags,
// quad height `height`.
struct KeyCapPiece {
  int strip;
  const char* text;
  float x, y, height;
  uint32_t flags;
};
// The parts of key `index`'s legend on a cap at (x, y) of width w and height h, glyph size g (the keyboard
// passes 0.65 units); the bottom of the cap stays free for the host key's caption when hasCaption.
// tables: the glyph tables of the two legend strips (words are narrowed to fit the cap). Returns the
// number of parts (at most 3).
int keyCapLayout(int index, float x, float y, float w, float h, float g, bool hasCaption,
                 const std::vector<GlyphCell> tables[2], KeyCapPiece out[3]);
