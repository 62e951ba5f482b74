// Graphics modes, sprites, priority, collisions and the pixel output, checked in the colour-index frame.
// On the 6569 frame column = X + 24 for a sprite X position (text window from column 48, cycle 17) and
// frame row = raster line - 12.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "machine/vic/vic_harness.h"
#include "machine/vic/frame_end.h"

namespace {

constexpr uint8_t kPointer = 13;  // sprite data at $0340

struct Scene {
  VicHarness vic;
  int firstVisibleLine;
  explicit Scene(int standard = 0) : vic(standard), firstVisibleLine(kVideoStandardTiming[standard].firstVisibleLine) {
    // Matrix $0400, characters at $2000 (RAM), all characters blank; background 6, border 14.
    vic.write(0x11, 0x1B);
    vic.write(0x16, 0x08);
    vic.write(0x18, 0x18);
    vic.write(0x20, 14);
    vic.write(0x21, 6);
    for (int i = 0; i < 8; i++) gRam[0x07F8 + i] = kPointer;
    for (int i = 0; i < 63; i++) gRam[kPointer * 64 + i] = 0xFF;
    for (int i = 0; i < 1024; i++) gColorRam[i] = 2;
  }
  void sprite(int n, int x, int y, int color) {
    vic.write(static_cast<uint8_t>(2 * n), static_cast<uint8_t>(x));
    uint8_t high = gVic.regs[0x10];
    high = static_cast<uint8_t>(x > 255 ? high | (1 << n) : high & ~(1 << n));
    vic.write(0x10, high);
    vic.write(static_cast<uint8_t>(2 * n + 1), static_cast<uint8_t>(y));
    vic.write(static_cast<uint8_t>(0x27 + n), static_cast<uint8_t>(color));
    vic.write(0x15, static_cast<uint8_t>(gVic.regs[0x15] | (1 << n)));
  }
  uint8_t pixel(int line, int column) const { return vic.frame[(line - firstVisibleLine) * kVicFrameWidth + column]; }
  int countColor(int line, int color) const {
    int n = 0;
    for (int x = 0; x < kVicFrameWidth; x++) n += pixel(line, x) == color;
    return n;
  }
};

TEST(VicSprites, SpriteSpriteCollisionRaisesOneInterruptUntilTheRegisterIsRead) {
  Scene s;
  s.vic.write(0x1A, 0x04);
  s.sprite(0, 100, 100, 7);
  s.sprite(1, 110, 100, 5);
  s.sprite(2, 200, 100, 3);  // apart from the others
  s.vic.runFrames(2);
  EXPECT_EQ(gVic.regs[0x1E], 0x03);
  EXPECT_EQ(gVic.regs[0x19] & 0x84, 0x84);
  s.vic.write(0x19, 0x04);
  s.vic.runFrames(1);
  EXPECT_EQ(gVic.regs[0x19] & 4, 0) << "a second collision before $D01E is read raises nothing";
  EXPECT_EQ(s.vic.read(0x1E), 0x03);
  s.vic.runFrames(1);
  EXPECT_EQ(gVic.regs[0x19] & 4, 4);
  // Sprite 0 in front: the overlap shows sprite 0's colour, sprite 1 only to its right.
  EXPECT_EQ(s.pixel(105, 100 + 24), 7);
  EXPECT_EQ(s.pixel(105, 110 + 24), 7);
  EXPECT_EQ(s.pixel(105, 123 + 24), 7);
  EXPECT_EQ(s.pixel(105, 124 + 24), 5);
  EXPECT_EQ(s.pixel(105, 133 + 24), 5);
  EXPECT_EQ(s.pixel(105, 134 + 24), 6);
  // Rows: displayed from line Y + 1 for 21 lines.
  EXPECT_EQ(s.pixel(100, 100 + 24), 6);
  EXPECT_EQ(s.pixel(101, 100 + 24), 7);
  EXPECT_EQ(s.pixel(121, 100 + 24), 7);
  EXPECT_EQ(s.pixel(122, 100 + 24), 6);
}

TEST(VicSprites, SpriteInsideItsFetchWindowIsNotDisplayed) {
  struct Case {
    int standard;
    int sprite;
    int x;
    bool shown;
  };
  // Positions W + 1 .. W + 12 never start, W the X counter in the sprite's p-access cycle + 2: 354 + 16 n on
  // the 6569. The 6567R8 fetches sprite 0 a cycle later (W 362, so $16D-$16F are inside), and its X counter
  // holds in cycle 63, between the p-accesses of sprites 2 and 3: from sprite 3 on its windows are the
  // 6569's. The 6567R56A has no hold: 8 later for every sprite.
  const Case cases[] = {{0, 0, 340, true},  {0, 0, 354, true},  {0, 0, 355, false}, {0, 0, 366, false},
                        {0, 0, 367, true},  {0, 1, 370, true},  {0, 1, 371, false}, {0, 1, 382, false},
                        {0, 1, 383, true},  {0, 3, 402, true},  {0, 3, 403, false}, {0, 3, 415, true},
                        {1, 0, 362, true},  {1, 0, 363, false}, {1, 0, 0x16D, false}, {1, 0, 0x16F, false},
                        {1, 0, 374, false}, {1, 0, 375, true},  {1, 2, 394, true},  {1, 2, 395, false},
                        {1, 2, 406, false}, {1, 2, 407, true},  {1, 3, 402, true},  {1, 3, 403, false},
                        {1, 3, 405, false}, {1, 3, 414, false}, {1, 3, 415, true},  {1, 7, 466, true},
                        {1, 7, 467, false}, {1, 7, 479, true},  {2, 0, 362, true},  {2, 0, 363, false},
                        {2, 0, 375, true},  {2, 3, 410, true},  {2, 3, 411, false}, {2, 3, 423, true}};
  for (const Case& c : cases) {
    Scene s(c.standard);
    s.sprite(c.sprite, c.x, 100, 7);
    s.vic.runFrames(1);
    s.vic.runUntil(110, 1);
    s.vic.secondHalf();
    bool shown = false;
    for (int i = 0; i < kVideoStandardTiming[c.standard].cyclesPerLine; i++) {
      s.vic.step();
      shown |= gVicSprites[c.sprite].setMask != 0;
    }
    EXPECT_EQ(shown, c.shown) << "chip " << c.standard << " sprite " << c.sprite << " x " << c.x;
  }
}

// A sprite without DMA still latches its s-accesses into its fetch register: bytes 0 and 2 what the bus
// held in the second half-cycles (the processor's, $FF here: it accesses no VIC-II register), byte 1 the
// idle read of $3FFF. The display gets an empty row.
TEST(VicSprites, SpriteWithoutDmaLatchesTheBusIntoItsFetchRegister) {
  for (int standard : {0, 1}) {
    Scene s(standard);
    gRam[0x3FFF] = 0x5A;
    gVicSprites[1].fetchWord = 0x123456;
    gVicSprites[1].displayWord = 0x123456;
    s.vic.runFrames(1);
    EXPECT_EQ(gVic.spriteDma & 2, 0);
    EXPECT_EQ(gVicSprites[1].fetchWord, 0xFF5AFFu) << "chip " << standard;
    EXPECT_EQ(gVicSprites[1].displayWord, 0u) << "chip " << standard;
    // With DMA the register holds the sprite's data (all $FF).
    s.sprite(1, 100, 50, 7);
    s.vic.runFrames(1);
    s.vic.runUntil(60, 1);
    EXPECT_EQ(gVicSprites[1].fetchWord, 0xFFFFFFu);
  }
}

// Pixels a solid, unexpanded sprite sets over one line: all 24, except where the fetch window cuts in
// (sprite 0 from 340: 340-354 drawn, 355-361 repeat the last pixel, 362 = W + 8 stops it).
TEST(VicSprites, PixelsDrawnAroundTheFetchWindow) {
  struct Case {
    int sprite;
    int x;
    int pixels;
  };
  const Case cases[] = {{0, 300, 24}, {0, 340, 22}, {2, 360, 24}, {7, 400, 24}, {7, 440, 24}};
  for (const Case& c : cases) {
    Scene s;
    s.sprite(c.sprite, c.x, 100, 7);
    s.vic.runFrames(1);
    s.vic.runUntil(110, 1);
    s.vic.secondHalf();
    int pixels = 0;
    for (int i = 0; i < 63; i++) {
      s.vic.step();
      pixels += __builtin_popcount(gVicSprites[c.sprite].setMask);
    }
    EXPECT_EQ(pixels, c.pixels) << "sprite " << c.sprite << " x " << c.x;
  }
}

// A multicolour sprite whose bit pair starts at its fetch window's first position W (354 + 16 n on the
// 6569) shows that pair single-colour, by its high bit: the sprite's colour or nothing, and the frozen
// pixels up to W + 7 repeat it. A pair begun before W keeps its colours. The last data byte of every row is
// given; pairs 8-11 are its bits 7-6 .. 1-0. Pixels W - 4 .. W + 8 of a line: '.' none, 'c' the sprite's
// colour, '0' $D025, '1' $D026. (The recorded 6569 shows this for spritefetchbug at X $136.)
TEST(VicSprites, MulticolourPairStartingAtTheFetchWindowIsDrawnSingleColour) {
  struct Case {
    int sprite;
    int x;
    bool multicolour;
    bool expanded;
    uint8_t lastByte;
    const char* pixels;
  };
  const Case cases[] = {
      // Expanded from 310: pair 10 at 350-353, pair 11 at W = 354.
      {0, 310, true, true, 0x05, "0000........."},  // pair 11 = 01
      {0, 310, true, true, 0x07, "0000cccccccc."},  // 11
      {0, 310, true, true, 0x06, "0000cccccccc."},  // 10
      {0, 310, true, true, 0x04, "0000........."},  // 00
      // Expanded from 312: pair 10 (352-355) begun before W.
      {0, 312, true, true, 0x07, "..0000000000."},
      // Unexpanded from 332: pair 11 at 354-355; from 333 pair 10 at 353-354.
      {0, 332, true, false, 0x07, "..00cccccccc."},
      {0, 333, true, false, 0x07, "...000000000."},
      {0, 332, true, false, 0x05, "..00........."},
      // Single colour: bit 1 at 354-355 as before.
      {0, 310, false, true, 0x02, "....cccccccc."},
      // Sprite 1: W = 370.
      {1, 326, true, true, 0x07, "0000cccccccc."},
      {1, 326, true, true, 0x05, "0000........."},
  };
  for (const Case& c : cases) {
    Scene s;
    for (int row = 0; row < 21; row++) {
      gRam[kPointer * 64 + 3 * row] = 0;
      gRam[kPointer * 64 + 3 * row + 1] = 0;
      gRam[kPointer * 64 + 3 * row + 2] = c.lastByte;
    }
    s.sprite(c.sprite, c.x, 100, 7);
    s.vic.write(0x1C, c.multicolour ? 0xFF : 0x00);
    s.vic.write(0x1D, c.expanded ? 0xFF : 0x00);
    s.vic.write(0x25, 5);
    s.vic.write(0x26, 3);
    s.vic.runFrames(1);
    s.vic.runUntil(110, 1);
    s.vic.secondHalf();
    const int window = 354 + 16 * c.sprite;
    std::string pixels(13, '?');
    for (int i = 0; i < 63; i++) {
      s.vic.firstHalf();
      const int xc = gVic.xCounter;
      s.vic.secondHalf();
      const VicSprite& sprite = gVicSprites[c.sprite];
      for (int p = 0; p < 8; p++) {
        const int at = xc + p - (window - 4);
        if (at < 0 || at >= 13) continue;
        const uint8_t colour = static_cast<uint8_t>(sprite.colors >> (8 * p));
        char shown = '.';
        if (sprite.setMask & (1 << p)) shown = colour == 7 ? 'c' : colour == 5 ? '0' : colour == 3 ? '1' : '?';
        pixels[at] = shown;
      }
    }
    EXPECT_EQ(pixels, c.pixels) << "sprite " << c.sprite << " x " << c.x << " last byte " << int{c.lastByte}
                                << (c.multicolour ? " multicolour" : "") << (c.expanded ? " expanded" : "");
  }
}

TEST(VicSprites, BehindSpriteWinsPriorityOverFrontSpriteOnForeground) {
  Scene s;
  // Character 1 is solid; row 6 of the screen (lines 99-106) shows it in colour 2.
  for (int i = 0; i < 8; i++) gRam[0x2008 + i] = 0xFF;
  for (int i = 0; i < 40; i++) gRam[0x400 + 6 * 40 + i] = 1;
  s.vic.write(0x1B, 0x01);  // sprite 0 behind the graphics
  s.sprite(0, 100, 95, 7);
  s.sprite(1, 100, 95, 5);
  s.vic.runFrames(2);
  EXPECT_EQ(s.pixel(102, 110 + 24), 2) << "graphics over sprite 0 (behind) and sprite 1 (in front)";
  EXPECT_EQ(s.pixel(98, 110 + 24), 7) << "over the background sprite 0 shows";
  EXPECT_EQ(gVic.regs[0x1F], 0x03);
}

// Sprite registers written in the middle of a sprite line, in cycle 28 of the 6569 (frame columns
// 136-143): the sixteen pixels of cycles 28 and 29 as hexadecimal colour indexes, taken from pictures of
// real 6569s (sprite colour 1, $D025 13 or 10, $D026 0, background 5, graphics foreground 0). The first
// pixel drawn with the new setting:
// - $D01D (X expansion): pixel 6 of the write cycle.
// - $D01C (multicolour): pixel 7, or the next shift clock of the sprite's data when pixel 7 falls between
//   two (X-expanded, every second pixel). A sprite that turns multicolour between two bit pairs shows
//   the rest of that pair transparent. Where the pairs lie depends on the start position (bit 0, and bit 1
//   when expanded, of X), as does the one-pixel-longer end of a sprite that started single-colour.
// - $D01B (priority): pixel 6.
// - $D025-$D02E (colours): pixel 1, as every colour register.
TEST(VicSprites, RegisterWrittenMidLineReachesTheSpriteAtItsPixel) {
  struct Case {
    uint8_t reg;
    uint8_t before;
    uint8_t after;
    int x;
    uint8_t expand;
    uint8_t multicolor;
    uint8_t pattern;
    uint8_t multicolor0;
    bool foreground;  // the graphics behind the sprite: all foreground (colour 0), else background (5)
    const char* pixels;
  };
  const Case cases[] = {
      // hires -> multicolour
      {0x1C, 0, 1, 96, 0, 0, 0x55, 13, false, "5151515555555555"},
      {0x1C, 0, 1, 97, 0, 0, 0x55, 13, false, "1515151111555555"},
      {0x1C, 0, 1, 98, 0, 0, 0x55, 13, false, "51515155dd555555"},
      {0x1C, 0, 1, 96, 1, 0, 0x55, 13, false, "5511551111111111"},
      {0x1C, 0, 1, 97, 1, 0, 0x55, 13, false, "155115555ddddddd"},
      {0x1C, 0, 1, 98, 1, 0, 0x55, 13, false, "1155115555dddddd"},
      {0x1C, 0, 1, 99, 1, 0, 0x55, 13, false, "5115511111111111"},
      // multicolour -> hires
      {0x1C, 1, 0, 96, 0, 1, 0x55, 13, false, "ddddddd155555555"},
      {0x1C, 1, 0, 97, 0, 1, 0x55, 13, false, "ddddddd515555555"},
      {0x1C, 1, 0, 96, 1, 1, 0x55, 13, false, "dddddddd55115511"},
      {0x1C, 1, 0, 97, 1, 1, 0x55, 13, false, "ddddddd115511551"},
      {0x1C, 1, 0, 98, 1, 1, 0x55, 13, false, "dddddddd11551155"},
      // X expansion on and off
      {0x1D, 1, 0, 96, 1, 0, 0x55, 13, false, "5511551515151515"},
      {0x1D, 1, 0, 97, 1, 0, 0x55, 13, false, "1551155151515151"},
      {0x1D, 0, 1, 96, 0, 0, 0x55, 13, false, "5151515511555555"},
      {0x1D, 0, 1, 97, 0, 0, 0x55, 13, false, "1515151155115555"},
      // colour registers: from pixel 1
      {0x27, 0, 1, 96, 0, 0, 0xCC, 13, false, "0155115555555555"},
      {0x27, 0, 1, 97, 0, 1, 0x88, 13, false, "5115511555555555"},
      {0x25, 0, 1, 96, 0, 1, 0x44, 0, false, "0155115555555555"},
      {0x26, 0, 1, 97, 0, 1, 0xCC, 13, false, "5115511555555555"},
      // behind the graphics from pixel 6
      {0x1B, 0, 1, 96, 0, 0, 0x55, 13, true, "0101010000000000"},
      {0x1B, 0, 1, 97, 0, 0, 0x55, 13, true, "1010100000000000"},
      {0x1B, 0, 1, 96, 1, 1, 0x99, 10, true, "1111aa0000000000"},
      {0x1B, 0, 1, 97, 1, 1, 0x99, 10, true, "a1111a0000000000"},
  };
  for (const Case& c : cases) {
    Scene s;
    s.vic.write(0x21, 5);
    s.vic.write(0x25, c.multicolor0);
    s.vic.write(0x26, 0);
    for (int i = 0; i < 63; i++) gRam[kPointer * 64 + i] = c.pattern;
    if (c.foreground) {
      for (int i = 0; i < 8; i++) gRam[0x2000 + i] = 0xFF;  // character 0 solid, colour 0
      for (int i = 0; i < 1024; i++) gColorRam[i] = 0;
    }
    s.sprite(0, c.x, 100, 1);
    s.vic.write(0x1C, c.multicolor);
    s.vic.write(0x1D, c.expand);
    s.vic.write(c.reg, c.before);
    s.vic.runFrames(1);
    s.vic.runUntil(105, 28);
    s.vic.write(c.reg, c.after);
    s.vic.secondHalf();
    s.vic.runUntil(106, 1);
    s.vic.secondHalf();
    std::string pixels;
    for (int column = 136; column < 152; column++) pixels += "0123456789abcdef"[s.pixel(105, column) & 15];
    EXPECT_EQ(pixels, c.pixels) << "register $D0" << std::hex << int{c.reg} << " " << int{c.before} << " -> "
                                << int{c.after} << std::dec << ", X " << c.x << ", expanded " << int{c.expand};
  }
}

TEST(VicGraphics, InvalidModesAreBlackButStillCollide) {
  Scene s;
  for (int i = 0; i < 0x2000; i++) gRam[0x2000 + i] = 0xFF;
  s.vic.write(0x11, 0x7B);  // ECM + BMM: invalid bitmap mode
  s.sprite(0, 100, 100, 7);
  s.vic.write(0x1B, 0x01);
  s.vic.runFrames(2);
  for (int x = 48; x < 48 + 320; x++) ASSERT_EQ(s.pixel(120, x), 0) << x;
  EXPECT_EQ(s.pixel(120, 47), 14);
  EXPECT_EQ(gVic.regs[0x1F], 0x01);
}

TEST(VicGraphics, ColorRegisterWrittenInACycleShowsFromItsSecondPixel) {
  Scene s;
  s.vic.runFrames(1);
  s.vic.runUntil(100, 30);
  s.vic.write(0x21, 5);
  s.vic.secondHalf();
  s.vic.runFrames(1);
  const int column = (30 - 11) * 8;
  EXPECT_EQ(s.pixel(100, column - 1), 6);
  EXPECT_EQ(s.pixel(100, column), 6);
  EXPECT_EQ(s.pixel(100, column + 1), 5);
  EXPECT_EQ(s.pixel(100, column + 7), 5);
}

TEST(VicGraphics, TextModeBorderAndLineGeometry) {
  Scene s;
  for (int i = 0; i < 8; i++) gRam[0x2008 + i] = 0x81;  // character 1: leftmost and rightmost pixel
  gRam[0x400] = 1;        // row 0, column 0
  gRam[0x400 + 999] = 1;  // row 24, column 39
  s.vic.runFrames(2);
  // Row 0 is lines 51-58 (frame rows 39-46), columns 48-367 the text window; border elsewhere.
  EXPECT_EQ(s.pixel(50, 48), 14);
  EXPECT_EQ(s.pixel(51, 47), 14);
  EXPECT_EQ(s.pixel(51, 48), 2);
  EXPECT_EQ(s.pixel(51, 49), 6);
  EXPECT_EQ(s.pixel(51, 55), 2);
  EXPECT_EQ(s.pixel(250, 48 + 39 * 8 + 7), 2);
  EXPECT_EQ(s.pixel(250, 368), 14);
  EXPECT_EQ(s.pixel(251, 48), 14);
  // The two white pixels at the left edge of every line, and the 6569's unused columns 404-415.
  EXPECT_EQ(s.pixel(100, 0), 1);
  EXPECT_EQ(s.pixel(100, 1), 1);
  EXPECT_EQ(s.pixel(100, 2), 14);
  EXPECT_EQ(s.pixel(100, 403), 14);
  for (int x = 404; x < 416; x++) EXPECT_EQ(s.pixel(100, x), 0) << x;
  // Frame rows 0 and 287 are lines 12 and 299.
  EXPECT_EQ(s.pixel(12, 2), 14);
  EXPECT_EQ(s.pixel(299, 2), 14);
}

// The vertical border flip-flop against $D011 writes that move RSEL (24/25 rows) around the compare lines
// (51/55 top, 247/251 bottom). The raster line is compared with the lines of the row count in every cycle,
// and a write counts from the next cycle on: in cycle 16 it still reaches the left border's decision of
// cycle 17 (38/40 columns: 40 here), in the line's last cycle it comes too late for its line. Each case is
// a frame's writes (line, cycle, $D011) and the first line whose middle (cycle 30) shows the border at the
// bottom, or shows the graphics at the top (0: none in the frame). The 247/251 cases are what a recorded
// 6569 shows for the vborder and vborder2 programs' writes.
TEST(VicBorder, RowSelectWritesAroundTheCompareLines) {
  struct Write {
    int line;
    int cycle;
    uint8_t value;
  };
  struct Case {
    std::vector<Write> writes;
    int firstBorderLine;   // at the bottom
    int firstDisplayLine;  // at the top
  };
  const Case cases[] = {
      {{}, 251, 51},
      // 25 -> 24 rows around line 247.
      {{{246, 63, 0x13}}, 247, 51},
      {{{247, 1, 0x13}}, 247, 51},
      {{{247, 16, 0x13}}, 247, 51},
      {{{247, 17, 0x13}}, 248, 51},
      {{{247, 62, 0x13}}, 248, 51},
      {{{247, 63, 0x13}}, 0, 51},
      {{{248, 1, 0x13}}, 0, 51},
      // 24 rows past 247, back to 25 around line 251.
      {{{249, 10, 0x13}, {250, 63, 0x1B}}, 251, 51},
      {{{249, 10, 0x13}, {251, 16, 0x1B}}, 251, 51},
      {{{249, 10, 0x13}, {251, 17, 0x1B}}, 252, 51},
      {{{249, 10, 0x13}, {251, 62, 0x1B}}, 252, 51},
      {{{249, 10, 0x13}, {251, 63, 0x1B}}, 0, 51},
      {{{249, 10, 0x13}, {251, 30, 0x1B}, {251, 34, 0x13}}, 252, 51},
      // 24 rows from the top: lines 55 and 247.
      {{{30, 10, 0x13}}, 247, 55},
      // Top: 24 rows at line 51, 25 rows around line 51 or 55.
      {{{30, 10, 0x13}, {51, 16, 0x1B}}, 251, 51},
      {{{30, 10, 0x13}, {51, 17, 0x1B}}, 251, 52},
      {{{30, 10, 0x13}, {51, 62, 0x1B}}, 251, 52},
      {{{30, 10, 0x13}, {51, 63, 0x1B}}, 240, 0},  // closed all frame
      {{{30, 10, 0x13}, {54, 30, 0x1B}, {55, 16, 0x13}}, 247, 55},
      {{{30, 10, 0x13}, {54, 30, 0x1B}, {55, 17, 0x13}}, 247, 56},
      {{{30, 10, 0x13}, {54, 30, 0x1B}, {55, 62, 0x13}}, 247, 56},
      {{{30, 10, 0x13}, {54, 30, 0x1B}, {55, 63, 0x13}}, 240, 0},
  };
  const int column = (30 - 11) * 8;
  for (const Case& c : cases) {
    Scene s;
    s.vic.runFrames(1);
    for (const Write& w : c.writes) {
      s.vic.runUntil(w.line, w.cycle);
      s.vic.write(0x11, w.value);
      s.vic.secondHalf();
    }
    s.vic.runUntil(300, 1);
    std::string where;
    for (const Write& w : c.writes) {
      char text[32];
      std::snprintf(text, sizeof(text), " $%02X in line %d cycle %d", w.value, w.line, w.cycle);
      where += text;
    }
    int firstBorder = 0;
    for (int line = 240; line < 300 && !firstBorder; line++)
      if (s.pixel(line, column) == 14) firstBorder = line;
    int firstDisplay = 0;
    for (int line = 30; line < 100 && !firstDisplay; line++)
      if (s.pixel(line, column) != 14) firstDisplay = line;
    EXPECT_EQ(firstBorder, c.firstBorderLine) << "writes" << where;
    EXPECT_EQ(firstDisplay, c.firstDisplayLine) << "writes" << where;
  }
}

TEST(VicGraphics, MidCycleModeSwitchOrsTheModesForPixelsFourAndFive) {
  Scene s;
  // Text: character 1 blank, colour 2; bitmap at $2000 reads the same bytes as its data.
  s.vic.runFrames(1);
  s.vic.runUntil(100, 30);
  s.vic.write(0x11, 0x5B);  // ECM on from this cycle: mode 4, extended background colour
  s.vic.write(0x22, 3);
  s.vic.secondHalf();
  s.vic.runUntil(100, 40);
  s.vic.write(0x11, 0x1B);
  s.vic.secondHalf();
  s.vic.runFrames(1);
  // Matrix byte 0 -> background register $D021 in mode 4 too: same colour, mode changes invisible.
  const int column = (30 - 11) * 8;
  for (int i = 0; i < 8; i++) EXPECT_EQ(s.pixel(100, column + i), 6) << i;
  // ECM with matrix byte $40 selects $D022: fill row 6 with $40 and switch again.
  for (int i = 0; i < 40; i++) gRam[0x400 + 6 * 40 + i] = 0x40;
  s.vic.runUntil(101, 30);
  s.vic.write(0x11, 0x5B);
  s.vic.secondHalf();
  s.vic.runFrames(1);
  // Cycle 30 shows the matrix entry of cycle 28 (pipeline): pixels 0-3 text ($D021), 4-7 ECM ($D022).
  EXPECT_EQ(s.pixel(101, column + 3), 6);
  EXPECT_EQ(s.pixel(101, column + 4), 3);
  EXPECT_EQ(s.pixel(101, column + 7), 3);
}

// After a whole frame, writes `value` to register `reg` in `cycle` of line 100 and returns `count` pixels
// of line 100 from `firstColumn` on, as colour index digits.
std::string line100AfterWrite(Scene& s, uint8_t reg, uint8_t value, int cycle, int firstColumn, int count) {
  s.vic.runFrames(1);
  s.vic.runUntil(100, cycle);
  s.vic.write(reg, value);
  s.vic.secondHalf();
  s.vic.runUntil(101, 1);
  s.vic.secondHalf();
  std::string pixels;
  for (int column = firstColumn; column < firstColumn + count; column++)
    pixels += "0123456789abcdef"[s.pixel(100, column) & 15];
  return pixels;
}

// A $D011 write that switches bitmap mode (BMM) reaches the g-accesses as the real 6569 and 6567R8 draw it
// (the collection's videomode, vicii_timing, modesplit and fetchsplit pictures). The access of the write
// cycle reads the old mode's address. Switched on, the next cycle's access reads the bitmap address whole on
// the 6569; on the 6567R8 it reads the low byte of the text address under the high part of the bitmap's
// (the chip puts the address out in two halves, the low one first, and the bit arrives between them).
// Switched off, the next cycle's access still reads the bitmap address whole from RAM; where the low byte
// of the bitmap's address under the high part of the text's lies in the character ROM, the ROM answers with
// that byte. From the cycle after, the new mode's address whole. The pixel sequencer takes the mode within
// the write cycle (pixels 4 and 6), so all three cells below are drawn in the new mode.
// Scene: line 100 (row 6, RC 1), every matrix byte $21, colour 2, $D021 6; the write in cycle 26; cells
// 10, 11 and 12 (fetched in cycles 26, 27, 28) appear in cycles 27, 28, 29 (columns 128-151). The bytes
// at each kind of address differ. Characters at $2000 (RAM, $D018 $18): text $2109 = $F0, bitmap $27D1 +
// 8k = $0F, bitmap high + text low $2709 = $3C, text high + bitmap low $21D1 + 8k = $C3 (k = cell - 10).
// Characters at $1000 (the ROM, $D018 $14, bitmap at $0000): text ROM $109 = $F0, bitmap $07D1 + 8k = $0F,
// bitmap high + text low $0709 = $3C, text high + bitmap low ROM $1D1 + 8k = $C3.
TEST(VicGraphics, BitmapModeWriteReachesTheFetchAddressInTwoSteps) {
  struct Case {
    int standard;  // 0 6569, 1 6567R8
    uint8_t d018;
    uint8_t before;
    uint8_t after;
    const char* pixels;  // cells 10, 11, 12 as colour indexes
  };
  const Case cases[] = {
      // text -> bitmap (set bit: matrix >> 4 = 2, clear bit: matrix & 15 = 1): 6569 $F0, $0F, $0F;
      // 6567R8 $F0, $3C, $0F
      {0, 0x18, 0x1B, 0x3B, "222211111111222211112222"},
      {0, 0x14, 0x1B, 0x3B, "222211111111222211112222"},
      {1, 0x18, 0x1B, 0x3B, "222211111122221111112222"},
      {1, 0x14, 0x1B, 0x3B, "222211111122221111112222"},
      // bitmap -> text (set bit: colour 2, clear bit: $D021 6): RAM $0F, $0F, $F0; ROM $0F, $C3, $F0
      {0, 0x18, 0x3B, 0x1B, "666622226666222222226666"},
      {0, 0x14, 0x3B, 0x1B, "666622222266662222226666"},
      {1, 0x18, 0x3B, 0x1B, "666622226666222222226666"},
      {1, 0x14, 0x3B, 0x1B, "666622222266662222226666"},
      // invalid bitmap -> extended background text ($21 keeps its bits under ECM's & 63; ECM's bitmap
      // address lacks VC bits 6 and 7, so cells 10 and 11 read $21D1 and $21D9 = $C3): $C3, $C3, $F0
      {0, 0x18, 0x7B, 0x5B, "226666222266662222226666"},
      // invalid bitmap -> text: cell 11 reads the bitmap address whole, now without ECM: $C3, $0F, $F0
      {0, 0x18, 0x7B, 0x1B, "226666226666222222226666"},
      // no BMM change: ECM reaches the address at once, every cell reads its mode's whole address
      {0, 0x18, 0x3B, 0x3B, "111122221111222211112222"},
      {0, 0x18, 0x1B, 0x1B, "222266662222666622226666"},
  };
  uint8_t savedRom[4096];
  std::memcpy(savedRom, gCharRom, sizeof(savedRom));
  for (const Case& c : cases) {
    Scene s(c.standard);
    s.vic.write(0x18, c.d018);
    for (int i = 0; i < 40; i++) gRam[0x400 + 6 * 40 + i] = 0x21;
    gRam[0x2109] = 0xF0;
    gRam[0x2709] = 0x3C;
    gCharRom[0x109] = 0xF0;
    gRam[0x0709] = 0x3C;
    for (int k = 0; k < 3; k++) {
      gRam[0x27D1 + 8 * k] = 0x0F;
      gRam[0x21D1 + 8 * k] = 0xC3;
      gRam[0x07D1 + 8 * k] = 0x0F;
      gCharRom[0x1D1 + 8 * k] = 0xC3;
    }
    s.vic.write(0x11, c.before);
    EXPECT_EQ(line100AfterWrite(s, 0x11, c.after, 26, 128, 24), c.pixels)
        << "chip " << c.standard << ", $D018 " << std::hex << int{c.d018} << ", $D011 " << int{c.before} << " -> "
        << int{c.after};
  }
  std::memcpy(gCharRom, savedRom, sizeof(savedRom));
}

// A $D016 write that switches multicolour mode (MCM) reaches the pixel sequencer in two steps, as the real
// 6569 and 6567R8 draw it (the collection's videomode pictures): from pixel 4 of the write cycle the colours
// follow the new mode while the shifter still runs as in the old one (bit pairs held for two pixels after
// multicolour, one bit a pixel after single colour); from pixel 6 both follow the new mode. In the write
// cycle of a switch on, the delayed copy still has MCM clear and a pair shows its high bit alone (10 or
// 00). Scene: line 100 (row 6, RC 1), every matrix byte $21, colour $D (multicolour, colour 5 for 11),
// $D021 6, $D022 1, $D023 2; text reads $66 (01 10 01 10), bitmap reads $55 (01 01 01 01); the write in
// cycle 30, whose cell starts at pixel 0 (XSCROLL 0); columns 152-167 (cycles 30 and 31).
TEST(VicGraphics, MulticolourWriteReachesColoursAtPixelFourAndTheShifterAtPixelSix) {
  struct Case {
    uint8_t d011;
    uint8_t before;
    uint8_t after;
    const char* pixels;
  };
  const Case cases[] = {
      // text: single colour (set bit colour $D, clear bit $D021) -> multicolour (01 $D022, 10 $D023)
      {0x1B, 0x08, 0x18, "6dd6622211221122"},
      // text: multicolour -> single colour
      {0x1B, 0x18, 0x08, "112266d66dd66dd6"},
      // bitmap: single colour (set bit matrix >> 4 = 2, clear bit matrix & 15 = 1) -> multicolour (00
      // $D021, 01 matrix >> 4, 10 matrix & 15)
      {0x3B, 0x08, 0x18, "1212616622222222"},
      // bitmap: multicolour -> single colour
      {0x3B, 0x18, 0x08, "2222111212121212"},
  };
  for (const Case& c : cases) {
    Scene s;
    for (int i = 0; i < 40; i++) gRam[0x400 + 6 * 40 + i] = 0x21;
    for (int i = 0; i < 1024; i++) gColorRam[i] = 0x0D;
    gRam[0x2109] = 0x66;
    for (int k = 0; k < 40; k++) gRam[0x2781 + 8 * k] = 0x55;
    s.vic.write(0x22, 1);
    s.vic.write(0x23, 2);
    s.vic.write(0x11, c.d011);
    s.vic.write(0x16, c.before);
    EXPECT_EQ(line100AfterWrite(s, 0x16, c.after, 30, 152, 16), c.pixels) << "$D011 " << std::hex << int{c.d011} << ", $D016 " << int{c.before} << " -> "
                                << int{c.after};
  }
}

// Eight pixels after the line's last character was loaded (cycle 56, at pixel XSCROLL), cycle 57 loads an
// empty byte at the same pixel, as the real 6569 draws it (the vicii_reg_timing pictures' lines whose
// $D016 read-modify-write in cycle 56 turns multicolour on). A character that has shown its eight bits by
// then loses nothing; one switched to multicolour within it, whose bit pairs hold two pixels each, ends at
// that pixel, whatever XSCROLL the write of cycle 56 sets. Scene: line 100 (row 6, RC 1), every matrix byte
// $21 reading $33 (00 11 00 11), colour $D (multicolour; single colour: set bit $D, clear bit $D021 6;
// multicolour: 00 $D021, 01 $D022 1, 10 $D023 2, 11 colour & 7 = 5), the border not drawn; the write in
// cycle 56, columns 360-375 (cycles 56 and 57).
TEST(VicGraphics, CycleFiftySevenLoadsAnEmptyByteWhereTheLastCharacterWasLoaded) {
  struct Case {
    uint8_t before;
    uint8_t after;
    const char* pixels;
  };
  const Case cases[] = {
      // XSCROLL 1 -> 2, multicolour on: the pair 10 of bit 0 shows at 57:0 only
      {0x09, 0x12, "d66d266626666666"},
      // XSCROLL 3 -> 6: pairs 01 at 57:0-1 and 10 at 57:2, then the empty byte
      {0x0B, 0x16, "6dd6622211266666"},
      // XSCROLL 3 stays: the same
      {0x0B, 0x1B, "6dd6622211266666"},
      // no switch: the character has shown its bits before the load (single colour, multicolour)
      {0x0B, 0x0B, "6dd66dd66dd66666"},
      {0x18, 0x18, "6655665566666666"},
  };
  const uint8_t showBorder = gShowBorder;
  gShowBorder = 0;
  for (const Case& c : cases) {
    Scene s;
    for (int i = 0; i < 40; i++) gRam[0x400 + 6 * 40 + i] = 0x21;
    for (int i = 0; i < 1024; i++) gColorRam[i] = 0x0D;
    gRam[0x2109] = 0x33;
    s.vic.write(0x22, 1);
    s.vic.write(0x23, 2);
    s.vic.write(0x16, c.before);
    EXPECT_EQ(line100AfterWrite(s, 0x16, c.after, 56, 360, 16), c.pixels)
        << "$D016 " << std::hex << int{c.before} << " -> " << int{c.after};
  }
  gShowBorder = showBorder;
}

}  // namespace

namespace {

TEST(VicFrame, NtscLastLineAndLineZeroShareARowAndTheLastLineStays) {
  VicHarness vic(1);
  vic.runFrames(1);
  vic.runUntil(0, 30);
  vic.write(0x20, 2);
  vic.secondHalf();
  vic.runUntil(1, 30);
  vic.write(0x20, 5);
  vic.secondHalf();
  vic.runUntil(100, 1);
  EXPECT_EQ(vic.frame[228 * kVicFrameWidth + 300], 2) << "line 0 is drawn into row 228 first";
  vic.secondHalf();
  vic.runUntil(262, 30);
  vic.write(0x20, 7);
  vic.secondHalf();
  vic.runFrames(1);
  EXPECT_EQ(vic.frame[228 * kVicFrameWidth + 300], 7) << "row 228 keeps line 262";
  EXPECT_EQ(vic.frame[227 * kVicFrameWidth + 300], 5);
  EXPECT_EQ(vic.frame[229 * kVicFrameWidth + 300], 5) << "line 1 (row 229) was drawn early in the frame";
  EXPECT_NE(vic.frame[0 * kVicFrameWidth + 415], 0xEE) << "the 6567R8 fills all 416 columns";
}

TEST(VicLightPen, FallingEdgeLatchesOncePerFrame) {
  VicHarness vic(0);
  vic.write(0x1A, 0x08);
  vic.runFrames(1);
  vic.runUntil(100, 30);
  vic.write(0x19, 0x0F);  // the raster compare (0) matched at line 0
  vicLightPenInput(0);  // X counter 128 in cycle 30: LPX = (128 + 12) / 2
  EXPECT_EQ(gVic.regs[0x13], 70);
  EXPECT_EQ(gVic.regs[0x14], 100);
  EXPECT_EQ(vic.read(0x19), 0xF8);
  vic.write(0x19, 0x08);
  vicLightPenInput(1);
  vic.secondHalf();
  vic.runUntil(150, 40);
  vicLightPenInput(0);  // a second edge in the same frame is ignored
  EXPECT_EQ(gVic.regs[0x14], 100);
  EXPECT_EQ(vic.read(0x19), 0x70);
  vicLightPenInput(1);
  vic.secondHalf();
  vic.runUntil(20, 40);  // next frame
  vicLightPenInput(0);
  EXPECT_EQ(gVic.regs[0x14], 20);
}

TEST(VicSpriteTracking, BoxAroundAMovingSpriteAndEmptyOnceItStandsStill) {
  Scene s;
  gSpriteTracking = 1;
  spriteTrackerInit(&gSpriteTracker);
  s.sprite(0, 100, 100, 7);
  s.vic.runFrames(3);
  ASSERT_EQ(gSpriteTracker.resultValid, 1);
  // Sprite pixels at columns 124-147, rows 89-109 (lines 101-121): 16 columns left, 32 right, 24 rows.
  EXPECT_EQ(gSpriteTracker.resultX0, 124 - 16);
  EXPECT_EQ(gSpriteTracker.resultX1, 147 + 32);
  EXPECT_EQ(gSpriteTracker.resultY0, 89 - 24);
  EXPECT_EQ(gSpriteTracker.resultY1, 109 + 24);
  s.vic.runFrames(152);
  EXPECT_EQ(gSpriteTracker.resultValid, 0) << "still for 150 frames: out of the box";
  s.vic.write(0x00, 101);
  s.vic.runFrames(2);
  EXPECT_EQ(gSpriteTracker.resultValid, 1);
  // Only pixels outside the border count: a sprite reaching into the top border is tracked from line 51.
  s.vic.write(0x01, 40);
  s.vic.runFrames(2);
  EXPECT_EQ(gSpriteTracker.resultY0, 51 - 12 - 24);
  gSpriteTracking = 0;
}

}  // namespace

namespace {

// $D017 cleared by the processor in cycle 15 (after the VIC-II latched it, before cycle 16 uses it)
// mixes MCBASE and MC; a write in cycle 14 or 16 does not.
TEST(VicSprites, YExpansionClearedInCycle15MixesTheRowCounter) {
  struct Result {
    uint8_t before;
    uint8_t mc;
    uint8_t after;
  };
  auto run = [](int writeCycle) {
    Scene s;
    s.vic.write(0x17, 0x01);
    s.sprite(0, 100, 100, 7);
    s.vic.runFrames(1);
    // A line whose Y-expansion flip-flop is clear at cycle 16: MCBASE would normally stay.
    int line = 106;
    for (;; line++) {
      s.vic.runUntil(line, 15);
      if (!(gVic.yExpandFlipFlops & 1)) break;
      s.vic.secondHalf();
    }
    Result r{gVicSprites[0].mcBase, gVicSprites[0].mc, 0};
    if (writeCycle == 15) s.vic.write(0x17, 0x00);
    s.vic.secondHalf();
    s.vic.firstHalf();  // cycle 16
    if (writeCycle == 16) s.vic.write(0x17, 0x00);
    r.after = gVicSprites[0].mcBase;
    return r;
  };
  const Result mixed = run(15);
  EXPECT_NE(mixed.before, mixed.mc);
  EXPECT_EQ(mixed.after, (0x2A & (mixed.before & mixed.mc)) | (0x15 & (mixed.before | mixed.mc)));
  EXPECT_NE(mixed.after, mixed.before);
  EXPECT_NE(mixed.after, mixed.mc);
  const Result late = run(16);
  EXPECT_EQ(late.after, late.before) << "flip-flop clear: MCBASE stays";
}

// A write in cycle 14 reaches the latch of cycle 15 and sets the flip-flop: MCBASE takes MC.
TEST(VicSprites, YExpansionClearedInCycle14AdvancesNormally) {
  Scene s;
  s.vic.write(0x17, 0x01);
  s.sprite(0, 100, 100, 7);
  s.vic.runFrames(1);
  int line = 106;
  for (;; line++) {
    s.vic.runUntil(line, 14);
    if (!(gVic.yExpandFlipFlops & 1)) break;
    s.vic.secondHalf();
  }
  s.vic.write(0x17, 0x00);
  s.vic.secondHalf();
  s.vic.runUntil(line, 16);
  EXPECT_EQ(gVicSprites[0].mcBase, gVicSprites[0].mc);
}

}  // namespace
