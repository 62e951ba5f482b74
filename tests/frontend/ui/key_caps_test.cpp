// The on-screen keyboard's key caps: the two key-legend strips built into the program are cut into cells
// at their markers, and every one of the 66 keys draws its legend from real cells that fit on its cap.
#include <gtest/gtest.h>

#include <lodepng.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "frontend/render/embedded_assets.h"
#include "frontend/ui/key_caps.h"
#include "frontend/ui/key_legend_cells.h"
#include "frontend/ui/overlay_draw.h"
#include "frontend/ui/virtual_keyboard.h"
#include "machine/input/input_events.h"

namespace {

struct DecodedStrip {
  std::vector<uint8_t> pixels;  // RGBA
  unsigned width = 0, height = 0;
  std::vector<unsigned> markers;  // x of the magenta pixels in row 0, found before the cells are collected
  std::vector<GlyphCell> cells;
};

bool isMarker(const uint8_t* p) { return p[0] == 255 && p[1] == 0 && p[2] == 255 && p[3] == 255; }

// Decodes an embedded strip and collects its cells the way the render thread does, pixel by pixel.
DecodedStrip decodeStrip(int image) {
  DecodedStrip s;
  unsigned char* raw = nullptr;
  const EmbeddedImage& e = kEmbeddedImages[image];
  EXPECT_EQ(lodepng_decode32(&raw, &s.width, &s.height, e.bytes, e.size), 0u) << e.name;
  if (!raw) return s;
  s.pixels.assign(raw, raw + static_cast<size_t>(s.width) * s.height * 4);
  std::free(raw);
  for (unsigned x = 0; x < s.width; ++x) {
    if (isMarker(&s.pixels[x * 4])) s.markers.push_back(x);
  }
  setGlyphCellTarget(&s.cells);
  for (unsigned y = 0; y < s.height; ++y) {
    for (unsigned x = 0; x < s.width; ++x) collectGlyphCell(&s.pixels[(y * s.width + x) * 4], s.width, s.height, 32, x, y);
  }
  setGlyphCellTarget(nullptr);
  return s;
}

// The strongest alpha in a cell's columns below row 0.
int cellInk(const DecodedStrip& s, const GlyphCell& c) {
  const unsigned x0 = static_cast<unsigned>(c.u0 * s.width + 0.5f), x1 = static_cast<unsigned>(c.u1 * s.width + 0.5f);
  int ink = 0;
  for (unsigned y = 1; y < s.height; ++y) {
    for (unsigned x = x0; x < x1; ++x) ink = std::max<int>(ink, s.pixels[(y * s.width + x) * 4 + 3]);
  }
  return ink;
}

class KeyCaps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    large = new DecodedStrip(decodeStrip(kImageStripLegendLarge));
    small = new DecodedStrip(decodeStrip(kImageStripLegendSmall));
  }
  static void TearDownTestSuite() {
    delete large;
    delete small;
  }
  static DecodedStrip* large;
  static DecodedStrip* small;
};
DecodedStrip* KeyCaps::large = nullptr;
DecodedStrip* KeyCaps::small = nullptr;

TEST_F(KeyCaps, LegendStripsAreCutAtTheirMarkers) {
  struct Case {
    const char* name;
    const DecodedStrip* strip;
    unsigned width, height;
    size_t cells;
  } cases[] = {{"large", large, 4272, 128, 98}, {"small", small, 5014, 64, 129}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodedStrip& s = *c.strip;
    EXPECT_EQ(s.width, c.width);
    EXPECT_EQ(s.height, c.height);
    ASSERT_EQ(s.cells.size(), c.cells);
    // A marker at x = 0 only starts the first cell; each further marker ends one.
    ASSERT_EQ(s.markers.size(), c.cells + 1);
    EXPECT_EQ(s.markers[0], 0u);
    for (size_t i = 0; i < s.cells.size(); ++i) {
      const GlyphCell& cell = s.cells[i];
      EXPECT_FLOAT_EQ(cell.u0 * s.width, static_cast<float>(s.markers[i] + 1)) << "cell " << i;
      EXPECT_FLOAT_EQ(cell.u1 * s.width, static_cast<float>(s.markers[i + 1])) << "cell " << i;
      EXPECT_NEAR(cell.aspect, (s.markers[i + 1] - s.markers[i] - 1) / static_cast<float>(s.height), 1e-4f);
      // Every cell carries a drawn glyph.
      EXPECT_GT(cellInk(s, cell), 128) << "cell " << i << " (code " << i + 33 << ") is empty";
    }
    // The markers are gone from the picture once collected.
    int left = 0;
    for (size_t p = 0; p < s.pixels.size(); p += 4) left += isMarker(&s.pixels[p]) ? 1 : 0;
    EXPECT_EQ(left, 0);
  }
}

TEST_F(KeyCaps, LegendStyleByKeyIndex) {
  struct Case {
    int index;
    KeyLegendStyle style;
  } cases[] = {
      {0, KeyLegendStyle::Symbol},    {1, KeyLegendStyle::Digit},      {13, KeyLegendStyle::Digit},
      {14, KeyLegendStyle::Words},    {16, KeyLegendStyle::Words},     {17, KeyLegendStyle::Letter},
      {29, KeyLegendStyle::Letter},   {30, KeyLegendStyle::Words},     {32, KeyLegendStyle::Words},
      {33, KeyLegendStyle::Letter},   {41, KeyLegendStyle::Letter},    {42, KeyLegendStyle::Symbol},
      {45, KeyLegendStyle::Words},    {46, KeyLegendStyle::Symbol},    {47, KeyLegendStyle::Words},
      {48, KeyLegendStyle::Letter},   {54, KeyLegendStyle::Letter},    {55, KeyLegendStyle::Symbol},
      {59, KeyLegendStyle::Words},    {60, KeyLegendStyle::Words},     {61, KeyLegendStyle::Function},
      {64, KeyLegendStyle::Function}, {65, KeyLegendStyle::Words},
  };
  for (const Case& c : cases) EXPECT_EQ(keyLegendStyle(c.index), c.style) << "key " << c.index;
}

// Each key draws at least one part, every character of every part is a cell of its strip (none falls
// back to the blank advance), and the parts stay within the cap's width, with or without a caption.
TEST_F(KeyCaps, EveryKeyGetsALegendFromRealCellsOnItsCap) {
  const std::vector<GlyphCell> tables[2] = {large->cells, small->cells};
  const VirtualKeyboardLayout layout = virtualKeyboardLayout(640.0f, 480.0f);
  for (int i = 0; i < kVirtualKeyCount; ++i) {
    SCOPED_TRACE(kVirtualKeys[i].name);
    float x, y, w, h;
    virtualKeyRect(layout, i, &x, &y, &w, &h);
    for (const bool caption : {false, true}) {
      KeyCapPiece pieces[3];
      const int n = keyCapLayout(i, x, y, w, h, 0.65f * layout.unit, caption, tables, pieces);
      ASSERT_GE(n, 1) << "key " << i << " has no legend";
      for (int p = 0; p < n; ++p) {
        const KeyCapPiece& piece = pieces[p];
        ASSERT_TRUE(piece.strip == kKeyCapStripLarge || piece.strip == kKeyCapStripSmall);
        const std::vector<GlyphCell>& table = tables[piece.strip];
        for (const char* c = piece.text; *c; ++c) {
          const unsigned code = static_cast<unsigned char>(*c);
          EXPECT_TRUE(code >= 33 && code < 33 + table.size()) << "key " << i << ": code " << code;
        }
        const float width = stripTextWidth(table, piece.height, piece.text, false);
        const OverlayRect r = overlayAlignRect(piece.x, piece.y, width, piece.height, piece.flags);
        EXPECT_GE(r.left, x - 0.01f) << "key " << i << " part " << p;
        EXPECT_LE(r.left + r.width, x + w + 0.01f) << "key " << i << " part " << p;
        EXPECT_GT(piece.y, y) << "key " << i << " part " << p;
        EXPECT_LT(piece.y, y + (caption ? 0.8f : 1.0f) * h) << "key " << i << " part " << p;
      }
    }
  }
}

// The caps follow the C64's modifier keys as the matrix holds them: the matrix codes of CTRL, both SHIFT
// keys and the Commodore key are read, and each part of a legend is drawn full or faint by them.
TEST(KeyCapModifiers, TheMatrixModifiersAreRead) {
  struct Case {
    std::vector<uint8_t> down;  // matrix codes held
    bool ctrl, shift, commodore;
  };
  const Case cases[] = {
      {{}, false, false, false},
      {{0x72}, true, false, false},          // CTRL
      {{0x17}, false, true, false},          // left SHIFT
      {{0x64}, false, true, false},          // right SHIFT
      {{0x75}, false, false, true},          // Commodore
      {{0x72, 0x64, 0x75}, true, true, true},
      {{0x12, 0x77}, false, false, false},   // A and RUN/STOP are no modifiers
  };
  for (const Case& c : cases) {
    keyMatrixReleaseAll();
    for (uint8_t code : c.down) keyMatrixSetKey(code, true);
    const KeyModifiers held = keyModifiersFromMatrix();
    EXPECT_EQ(held.ctrl, c.ctrl) << c.down.size();
    EXPECT_EQ(held.shift, c.shift) << c.down.size();
    EXPECT_EQ(held.commodore, c.commodore) << c.down.size();
  }
  keyMatrixReleaseAll();
}

TEST(KeyCapModifiers, ThePartsOfALegendAreFullOrFaintByTheModifiersHeld) {
  constexpr float F = 1.0f, f = kKeyCapFaint;
  KeyModifiers none, shift, ctrl, commodore;
  shift.shift = true;
  ctrl.ctrl = true;
  commodore.commodore = true;
  struct Case {
    const char* name;
    int index;
    KeyCapLayer layer;
    KeyModifiers held;
    float strength;
  };
  const Case cases[] = {
      {"A alone", 33, KeyCapLayer::Plain, none, F},
      {"A's graphic alone", 33, KeyCapLayer::Shifted, none, F},
      {"A with SHIFT", 33, KeyCapLayer::Plain, shift, f},
      {"A's graphic with SHIFT", 33, KeyCapLayer::Shifted, shift, F},
      {"1 with SHIFT", 1, KeyCapLayer::Plain, shift, f},
      {"! with SHIFT", 1, KeyCapLayer::Shifted, shift, F},
      {"f1 with SHIFT", 61, KeyCapLayer::Plain, shift, f},
      {"HOME with SHIFT", 14, KeyCapLayer::Plain, shift, f},
      {"CLR with SHIFT", 14, KeyCapLayer::Shifted, shift, F},
      {"= has nothing shifted", 44, KeyCapLayer::Plain, shift, F},
      {"RETURN with SHIFT", 45, KeyCapLayer::Plain, shift, F},
      {"SPACE with SHIFT", 65, KeyCapLayer::Plain, shift, F},
      {"1 with CTRL (a colour)", 1, KeyCapLayer::Plain, ctrl, f},
      {"A with CTRL", 33, KeyCapLayer::Plain, ctrl, f},
      {"A with Commodore", 33, KeyCapLayer::Plain, commodore, f},
      {"+ with Commodore", 11, KeyCapLayer::Plain, commodore, f},
      {"RETURN with Commodore", 45, KeyCapLayer::Plain, commodore, F},
      {": with CTRL", 42, KeyCapLayer::Plain, ctrl, F},
  };
  for (const Case& c : cases) EXPECT_EQ(keyCapPieceStrength(c.index, c.layer, c.held), c.strength) << c.name;
}

// The layers of the parts the keys lay out: the shifted character, graphic or word is Shifted, what the
// key types alone Plain.
TEST_F(KeyCaps, LegendPartsCarryTheirLayer) {
  const std::vector<GlyphCell> tables[2] = {large->cells, small->cells};
  struct Case {
    int index;
    const char* text;
    KeyCapLayer layer;
  };
  const Case cases[] = {
      {1, "1", KeyCapLayer::Plain},     {1, "!", KeyCapLayer::Shifted},    {61, "f1", KeyCapLayer::Plain},
      {61, "f2", KeyCapLayer::Shifted}, {14, "HOME", KeyCapLayer::Plain},  {14, "CLR", KeyCapLayer::Shifted},
      {31, "RUN", KeyCapLayer::Shifted}, {32, "SHIFT", KeyCapLayer::Plain}, {59, "CRSR", KeyCapLayer::Plain},
      {33, "A", KeyCapLayer::Plain},    {42, "[", KeyCapLayer::Shifted},
  };
  for (const Case& c : cases) {
    KeyCapPiece pieces[3];
    const int n = keyCapLayout(c.index, 0, 0, 60, 60, 40, false, tables, pieces);
    bool found = false;
    for (int i = 0; i < n; ++i) {
      if (std::string(pieces[i].text) != c.text) continue;
      found = true;
      EXPECT_EQ(pieces[i].layer, c.layer) << c.index << " " << c.text;
    }
    EXPECT_TRUE(found) << c.index << " " << c.text;
  }
}

// The letter keys show the graphic SHIFT types with them: 26 different drawings, one per letter.
TEST_F(KeyCaps, LetterKeysShowTwentySixDifferentGraphics) {
  std::set<std::vector<uint8_t>> drawings;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const GlyphCell& cell = small->cells[kSmallShiftGraphicA + (letter - 'A') - 33];
    const unsigned x0 = static_cast<unsigned>(cell.u0 * small->width + 0.5f);
    const unsigned x1 = static_cast<unsigned>(cell.u1 * small->width + 0.5f);
    std::vector<uint8_t> alpha;
    for (unsigned y = 1; y < small->height; ++y) {
      for (unsigned x = x0; x < x1; ++x) alpha.push_back(small->pixels[(y * small->width + x) * 4 + 3] / 64);
    }
    drawings.insert(alpha);
  }
  EXPECT_EQ(drawings.size(), 26u);
  // Each letter key names its own graphic.
  int withGraphic = 0;
  for (int i = 0; i < kVirtualKeyCount; ++i) {
    const KeyLegend& legend = keyLegend(i);
    const char* main = legend.main;
    if (keyLegendStyle(i) != KeyLegendStyle::Letter || main[1] != 0 || main[0] < 'A' || main[0] > 'Z') continue;
    ++withGraphic;
    EXPECT_EQ(static_cast<unsigned char>(legend.graphic[0]), kSmallShiftGraphicA + (main[0] - 'A')) << main;
  }
  EXPECT_EQ(withGraphic, 26);
}

}  // namespace
