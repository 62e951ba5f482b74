#include "frontend/ui/key_caps.h"

#include <algorithm>

#include "frontend/ui/key_legend_cells.h"
#include "machine/input/input_events.h"

namespace {

// Cell codes as one-character texts (a literal's hex escape would swallow a following letter).
constexpr char kLeftArrowLarge[] = {static_cast<char>(kLargeLeftArrow), 0};
constexpr char kUpArrowLarge[] = {static_cast<char>(kLargeUpArrow), 0};
constexpr char kPoundLarge[] = {static_cast<char>(kLargePound), 0};
constexpr char kCommodoreLarge[] = {static_cast<char>(kLargeCommodore), 0};
constexpr char kPiSmall[] = {static_cast<char>(kSmallPi), 0};
constexpr char kCrossSmall[] = {static_cast<char>(kSmallGraphicCross), 0};
constexpr char kVerticalSmall[] = {static_cast<char>(kSmallGraphicVertical), 0};
constexpr char kHorizontalSmall[] = {static_cast<char>(kSmallGraphicHorizontal), 0};
constexpr char kUpDownSmall[] = {static_cast<char>(kSmallUpArrow), static_cast<char>(kSmallDownArrow), 0};
constexpr char kLeftRightSmall[] = {static_cast<char>(kSmallLeftArrow), static_cast<char>(kSmallRightArrow), 0};

// The SHIFT graphic of each letter, in the order A..Z.
struct LetterGraphics {
  char cell[26][2];
};
constexpr LetterGraphics buildLetterGraphics() {
  LetterGraphics g{};
  for (int i = 0; i < 26; ++i) {
    g.cell[i][0] = static_cast<char>(kSmallShiftGraphicA + i);
    g.cell[i][1] = 0;
  }
  return g;
}
constexpr LetterGraphics kLetterGraphics = buildLetterGraphics();
constexpr const char* shiftGraphic(char letter) { return kLetterGraphics.cell[letter - 'A']; }

const KeyLegend kKeyLegends[66] = {
    {kLeftArrowLarge, "", ""},             // 0 left arrow
    {"1", "!", ""},                        // 1
    {"2", "\"", ""},
    {"3", "#", ""},
    {"4", "$", ""},
    {"5", "%", ""},
    {"6", "&", ""},
    {"7", "'", ""},
    {"8", "(", ""},
    {"9", ")", ""},
    {"0", "", ""},                         // 10
    {"+", "", kCrossSmall},
    {"-", "", kVerticalSmall},
    {kPoundLarge, "", ""},
    {"HOME", "CLR", ""},                   // 14 CLR/HOME
    {"DEL", "INST", ""},                   // 15 INST/DEL
    {"CTRL", "", ""},                      // 16
    {"Q", "", shiftGraphic('Q')},          // 17
    {"W", "", shiftGraphic('W')},
    {"E", "", shiftGraphic('E')},
    {"R", "", shiftGraphic('R')},
    {"T", "", shiftGraphic('T')},
    {"Y", "", shiftGraphic('Y')},
    {"U", "", shiftGraphic('U')},
    {"I", "", shiftGraphic('I')},
    {"O", "", shiftGraphic('O')},
    {"P", "", shiftGraphic('P')},          // 26
    {"@", "", ""},
    {"*", "", kHorizontalSmall},
    {kUpArrowLarge, "", kPiSmall},         // 29 up arrow, SHIFT gives pi
    {"RESTORE", "", ""},                   // 30
    {"STOP", "RUN", ""},                   // 31 RUN/STOP
    {"LOCK", "SHIFT", ""},                 // 32 SHIFT LOCK
    {"A", "", shiftGraphic('A')},          // 33
    {"S", "", shiftGraphic('S')},
    {"D", "", shiftGraphic('D')},
    {"F", "", shiftGraphic('F')},
    {"G", "", shiftGraphic('G')},
    {"H", "", shiftGraphic('H')},
    {"J", "", shiftGraphic('J')},
    {"K", "", shiftGraphic('K')},
    {"L", "", shiftGraphic('L')},          // 41
    {":", "[", ""},                        // 42
    {";", "]", ""},
    {"=", "", ""},
    {"RETURN", "", ""},                    // 45
    {kCommodoreLarge, "", ""},             // 46 Commodore key
    {"SHIFT", "", ""},                     // 47
    {"Z", "", shiftGraphic('Z')},          // 48
    {"X", "", shiftGraphic('X')},
    {"C", "", shiftGraphic('C')},
    {"V", "", shiftGraphic('V')},
    {"B", "", shiftGraphic('B')},
    {"N", "", shiftGraphic('N')},
    {"M", "", shiftGraphic('M')},          // 54
    {",", "<", ""},                        // 55
    {".", ">", ""},
    {"/", "?", ""},
    {"SHIFT", "", ""},                     // 58
    {kUpDownSmall, "CRSR", ""},            // 59 cursor down/up
    {kLeftRightSmall, "CRSR", ""},         // 60 cursor right/left
    {"f1", "f2", ""},                      // 61
    {"f3", "f4", ""},
    {"f5", "f6", ""},
    {"f7", "f8", ""},
    {"SPACE", "", ""},                     // 65
};

// Share of a strip cell's height that a capital letter fills (DejaVu Sans Bold as tools/assetgen draws
// the strips: 59 px caps in 127 rows, 42 px in 63 rows), and that a key graphic fills.
constexpr float kLargeCapShare = 0.339f;
constexpr float kSmallCapShare = 0.486f;
constexpr float kGraphicShare = 0.84f;

}  // namespace

KeyLegendStyle keyLegendStyle(int index) {
  if (index >= 1 && index <= 13) return KeyLegendStyle::Digit;
  if ((index >= 17 && index <= 29) || (index >= 33 && index <= 41) || (index >= 48 && index <= 54)) {
    return KeyLegendStyle::Letter;
  }
  if (index >= 61 && index <= 64) return KeyLegendStyle::Function;
  switch (index) {
    case 0:
    case 42:
    case 43:
    case 44:
    case 46:
    case 55:
    case 56:
    case 57:
      return KeyLegendStyle::Symbol;
    default:
      return KeyLegendStyle::Words;
  }
}

const KeyLegend& keyLegend(int index) {
  static const KeyLegend kNone = {"", "", ""};
  return index >= 0 && index < 66 ? kKeyLegends[index] : kNone;
}

int keyCapLayout(int index, float x, float y, float w, float h, float g, bool hasCaption,
                 const std::vector<GlyphCell> tables[2], KeyCapPiece out[3]) {
  const KeyLegend& legend = keyLegend(index);
  // Vertical places are fractions of the cap; a caption takes the bottom fifth.
  const float area = hasCaption ? 0.8f * h : h;
  const float shrink = hasCaption ? 0.85f : 1.0f;
  auto at = [&](float fraction) { return y + fraction * area; };
  int n = 0;
  KeyCapLayer layer = KeyCapLayer::Plain;  // of the parts added next
  auto add = [&](int strip, const char* text, float px, float py, float height, uint32_t flags) {
    if (!text || !*text) return;
    out[n++] = {strip, text, px, py, height * shrink, flags, layer};
  };
  const float left = x + 0.14f * w, right = x + w - 0.08f * w, centre = x + 0.5f * w;
  const uint32_t leftMiddle = kAlignCenterY, centreMiddle = kAlignCenterX | kAlignCenterY;
  const uint32_t rightMiddle = kAlignRight | kAlignCenterY;
  const float graphicHeight = 0.46f * g / kGraphicShare;
  // A line of words as large as it may be and no wider than the cap.
  auto words = [&](const char* text, float fraction) {
    float height = 0.26f * g / kSmallCapShare;
    const float width = stripTextWidth(tables[kKeyCapStripSmall], height * shrink, text, false);
    if (width > 0.86f * w) height *= 0.86f * w / width;
    add(kKeyCapStripSmall, text, centre, at(fraction), height, centreMiddle);
  };
  switch (keyLegendStyle(index)) {
    case KeyLegendStyle::Letter:
      add(kKeyCapStripLarge, legend.main, left, at(0.38f), 0.56f * g / kLargeCapShare, leftMiddle);
      layer = KeyCapLayer::Shifted;
      add(kKeyCapStripSmall, legend.graphic, right, at(0.68f), graphicHeight, rightMiddle);
      break;
    case KeyLegendStyle::Digit:
    case KeyLegendStyle::Symbol:
      if (*legend.second || keyLegendStyle(index) == KeyLegendStyle::Digit) {
        layer = KeyCapLayer::Shifted;
        add(kKeyCapStripSmall, legend.second, left, at(0.24f), 0.3f * g / kSmallCapShare, leftMiddle);
        layer = KeyCapLayer::Plain;
        add(kKeyCapStripLarge, legend.main, left, at(0.64f), 0.5f * g / kLargeCapShare, leftMiddle);
      } else {
        // The Commodore mark is drawn to fill its cell, not as a letter.
        const bool mark = static_cast<uint8_t>(legend.main[0]) == kLargeCommodore;
        add(kKeyCapStripLarge, legend.main, centre, at(0.5f), (mark ? 0.72f * g / kGraphicShare : 0.6f * g / kLargeCapShare),
            centreMiddle);
      }
      layer = KeyCapLayer::Shifted;
      add(kKeyCapStripSmall, legend.graphic, right, at(0.68f), graphicHeight, rightMiddle);
      break;
    case KeyLegendStyle::Function:
      add(kKeyCapStripLarge, legend.main, centre, at(0.38f), 0.46f * g / kLargeCapShare, centreMiddle);
      layer = KeyCapLayer::Shifted;
      add(kKeyCapStripSmall, legend.second, centre, at(0.76f), 0.26f * g / kSmallCapShare, centreMiddle);
      break;
    case KeyLegendStyle::Words:
      if (*legend.second) {
        // CLR, INST and RUN are what SHIFT types; "SHIFT" over "LOCK" and "CRSR" are one name.
        if (index == 14 || index == 15 || index == 31) layer = KeyCapLayer::Shifted;
        words(legend.second, 0.32f);
        layer = KeyCapLayer::Plain;
        words(legend.main, 0.68f);
      } else {
        words(legend.main, 0.5f);
      }
      break;
  }
  return n;
}

KeyModifiers keyModifiersFromMatrix() {
  KeyModifiers held;
  held.ctrl = keyMatrixIsDown(0x72);
  held.shift = keyMatrixIsDown(0x17) || keyMatrixIsDown(0x64);
  held.commodore = keyMatrixIsDown(0x75);
  return held;
}

float keyCapPieceStrength(int index, KeyCapLayer layer, const KeyModifiers& held) {
  const KeyLegendStyle style = keyLegendStyle(index);
  if (held.ctrl || held.commodore) {
    // With CTRL the digits give colours and the letters control codes; with the Commodore key the letters
    // and the graphic keys give the left-hand graphics: none of it is on the caps.
    const KeyLegend& legend = keyLegend(index);
    const bool changed = style == KeyLegendStyle::Letter || style == KeyLegendStyle::Digit ||
                         (held.commodore && *legend.graphic);
    return changed ? kKeyCapFaint : 1.0f;
  }
  if (!held.shift) return 1.0f;
  if (layer == KeyCapLayer::Shifted) return 1.0f;
  // A plain part is faint when the key shows what SHIFT types with it.
  KeyCapPiece pieces[3];
  static const std::vector<GlyphCell> kNoCells[2];
  const int n = keyCapLayout(index, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, false, kNoCells, pieces);
  for (int i = 0; i < n; ++i) {
    if (pieces[i].layer == KeyCapLayer::Shifted) return kKeyCapFaint;
  }
  return 1.0f;
}
