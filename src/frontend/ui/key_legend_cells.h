// The cells of the two key-legend strips: tools/assetgen draws them, the on-screen keyboard draws its key
// caps from them. Both strips hold the characters "!" to "~" (codes 33-126) and after them, from code
// 127 on, the cells below, in this order. Header only (the asset generator includes it too).
#pragma once

#include <cstdint>

// Large strip (4272 x 128, bold): the key's main legend.
constexpr uint8_t kLargeLeftArrow = 127;   // the C64's left-arrow key
constexpr uint8_t kLargeUpArrow = 128;     // the up-arrow key
constexpr uint8_t kLargePound = 129;       // the pound key
constexpr uint8_t kLargeCommodore = 130;   // the Commodore key's mark (drawn, not a font glyph)
constexpr int kLargeLegendCellCount = 94 + 4;

// Small strip (5014 x 64): shifted characters, words, and the graphic characters printed on the keys.
constexpr uint8_t kSmallLeftArrow = 127;
constexpr uint8_t kSmallUpArrow = 128;
constexpr uint8_t kSmallRightArrow = 129;
constexpr uint8_t kSmallDownArrow = 130;
constexpr uint8_t kSmallPound = 131;
constexpr uint8_t kSmallPi = 132;
// The graphic character that SHIFT types on a letter key: code kSmallShiftGraphicA + (letter - 'A').
constexpr uint8_t kSmallShiftGraphicA = 133;
// The graphics of SHIFT with "+", "-" and "*".
constexpr uint8_t kSmallGraphicCross = 159;
constexpr uint8_t kSmallGraphicVertical = 160;
constexpr uint8_t kSmallGraphicHorizontal = 161;
constexpr int kSmallLegendCellCount = 94 + 6 + 26 + 3;

// The drawn graphic of each small-strip cell from kSmallShiftGraphicA on, in code order.
enum class KeyGraphic : uint8_t {
  Spade, LineVertical4, LineHorizontal4, LineHorizontal3, LineHorizontal2, LineHorizontal5, LineVertical3,
  LineVertical5, ArcLeftDown, ArcUpRight, ArcUpLeft, CornerLowerLeft, DiagonalDown, DiagonalUp, CornerUpperLeft,
  CornerUpperRight, Disc, LineHorizontal6, Heart, LineVertical2, ArcRightDown, DiagonalCross, Ring, Club,
  LineVertical6, Diamond,
  // SHIFT with "+", "-", "*".
  Cross, LineVerticalMinus, LineHorizontalStar,
};
constexpr int kKeyGraphicCount = 29;
static_assert(kSmallShiftGraphicA + kKeyGraphicCount == kSmallGraphicHorizontal + 1);
static_assert(kSmallLegendCellCount == kSmallGraphicHorizontal - 33 + 1);
static_assert(kLargeLegendCellCount == kLargeCommodore - 33 + 1);
