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
// Which of the key's characters a part of its legend shows: the one it types alone, or the one it types
// with SHIFT (the shifted character, the SHIFT graphic, the upper word of CLR/HOME, INST/DEL, RUN/STOP).
enum class KeyCapLayer : uint8_t { Plain, Shifted };
// One part of a legend: a text of one strip drawn with drawStripText at (x, y) with the alignment flags,
// quad height `height`.
struct KeyCapPiece {
  int strip;
  const char* text;
  float x, y, height;
  uint32_t flags;
  KeyCapLayer layer;
};

// The C64's modifier keys as the emulated keyboard matrix holds them: CTRL ($72), either SHIFT ($17,
// $64), the Commodore key ($75).
struct KeyModifiers {
  bool ctrl = false, shift = false, commodore = false;
};
KeyModifiers keyModifiersFromMatrix();
// The strength (0..1, times the legend's ink) of a part of key `index`'s legend while `held` is held:
// what the key types now is drawn full, what it does not type faint. Nothing held: every part full. SHIFT:
// the shifted parts full, the plain parts of a key that has shifted ones faint. CTRL or Commodore: the
// letters, digits and the keys that type graphics with them show no part of what they type then: faint.
// The parts of key `index`'s legend on a cap at (x, y) of width w and height h, glyph size g (the keyboard
// passes 0.65 units); the bottom of the cap stays free for the host key's caption when hasCaption.
// tables: the glyph tables of the two legend strips (words are narrowed to fit the cap). Returns the
// number of parts (at most 3).
float keyCapPieceStrength(int index, KeyCapLayer layer, const KeyModifiers& held);
constexpr float kKeyCapFaint = 0.35f;

int keyCapLayout(int index, float x, float y, float w, float h, float g, bool hasCaption,
                 const std::vector<GlyphCell> tables[2], KeyCapPiece out[3]);
