// The VIC-II's graphics and sprite sequencers, sprite priority and collisions, the border and the
// pixel output into the 416 x 288 colour-index frame.
#include <array>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MORVEX_VIC_LEAK_X86 1
#endif

#include "machine/vic/vic_steps.h"


namespace {

// Pixel masks of sprite data drawn wide, MSB first (the highest bit is the leftmost pixel).
// Five data bits, each two pixels wide (X-expanded): ten pixels.
constexpr std::array<uint16_t, 32> kDoubledBits = [] {
  std::array<uint16_t, 32> t{};
  for (unsigned i = 0; i < 32; i++)
    for (unsigned b = 0; b < 5; b++)
      if (i & (1u << b)) t[i] |= static_cast<uint16_t>(3u << (2 * b));
  return t;
}();
// Bit pairs of multicolour data: the pixel mask of the pairs' high bits in bits 0-15, of their low bits
// in bits 16-31. Five pairs, each two pixels wide: ten pixels.
constexpr std::array<uint32_t, 1024> kDoubledPairs = [] {
  std::array<uint32_t, 1024> t{};
  for (unsigned i = 0; i < 1024; i++)
    for (unsigned k = 0; k < 5; k++) {
      const unsigned pair = (i >> (2 * k)) & 3;
      if (pair & 2) t[i] |= 3u << (2 * k);
      if (pair & 1) t[i] |= 3u << (16 + 2 * k);
    }
  return t;
}();
// Three pairs, each four pixels wide (X-expanded): twelve pixels.
constexpr std::array<uint32_t, 64> kQuadrupledPairs = [] {
  std::array<uint32_t, 64> t{};
  for (unsigned i = 0; i < 64; i++)
    for (unsigned k = 0; k < 3; k++) {
      const unsigned pair = (i >> (2 * k)) & 3;
      if (pair & 2) t[i] |= 15u << (4 * k);
      if (pair & 1) t[i] |= 15u << (16 + 4 * k);
    }
  return t;
}();

// A sprite's eight pixels of this cycle pixel by pixel: the cycles where its multicolour or expansion
// bit changes, where its pixels reach its fetch window, where its colours are exchanged. Sets setMask and
// colors and returns the set-pixel mask (bit p = pixel p); setMask and visible are clear on entry.
__attribute__((noinline)) uint8_t spritePixelsGeneral(VicSprite& s, int window) {
  const VicState& v = gVic;
  const uint8_t bit = s.mask;
  uint8_t mask = 0;
  uint16_t x9;
  x9 = static_cast<uint16_t>(((v.delayedRegs[0x10] & bit) ? 256 : 0) | v.delayedRegs[2 * s.number]);
  for (int p = 0; p < 8; p++) {
    // A write to $D01D reaches the sprite at pixel 6 of its cycle, one to $D01C at pixel 7.
    const bool expand = (p < 6 ? v.delayedRegs : v.regs)[0x1D] & bit;
    const bool multicolorSeen = (p < 7 ? v.delayedRegs : v.regs)[0x1C] & bit;
    const int x = v.xCounter + p;
    if (!s.started) {
      if (x != x9 || (window < x9 && x9 <= window + 12)) continue;
      s.started = 1;
      s.startX = x9;
      s.startMulticolor = multicolorSeen;
      s.multicolor = multicolorSeen;
      s.pairBlank = 0;
      s.counter = 0;
    }
    s.visible = 1;
    // The multicolour bit comes into force at a shift clock (an even counter); a pair starts where the
    // counter is a multiple of 4.
    if (!(s.counter & 1) && s.multicolor != multicolorSeen) {
      s.multicolor = multicolorSeen;
      s.pairBlank = multicolorSeen;
    }
    if (!(s.counter & 3)) s.pairBlank = 0;
    const bool multicolor = s.multicolor;
    if (x > window && x < window + 8) {
      s.codes[p] = s.lastCode;
      if (s.lastSet) mask |= static_cast<uint8_t>(1 << p);
      continue;
    }
    if (x == window + 8) {
      s.started = 0;
      continue;
    }
    if (s.startX >= 356 && s.startX < window) {
      if (s.dmaEnded) {
        s.started = 0;
        continue;
      }
      if (!s.tookFetch) {
        s.displayWord = s.fetchWord;
        s.tookFetch = 1;
      }
    }
    const int step = s.counter >> 1;
    bool set;
    uint8_t code;
    bool exchanged = false;
    if (!multicolor) {
      set = (s.displayWord >> (23 - (step < 23 ? step : 23))) & 1;
      code = s.colorCode;
    } else {
      const int position = step >= 24 ? 0 : 22 - (step & ~1);
      uint32_t pair = (s.displayWord >> position) & 3;
      if (!s.startMulticolor) {
        exchanged = ((!(s.startX & 2)) && expand) == !(s.startX & 1);
        if (exchanged && (pair == 1 || pair == 2)) pair ^= 3;
      }
      if (s.pairBlank) pair = 0;
      // A pair that starts at the fetch window's first position (where the sprite's pointer is fetched)
      // keeps only its high bit, as a single-colour pixel: the sprite's colour or nothing. The frozen
      // pixels after it repeat that. A pair begun before goes on in its colours.
      if (x == window && !(s.counter & 3)) pair &= 2;
      set = pair != 0;
      code = pair == 1 ? kCodeSpriteMulticolor0 : (pair == 2 ? s.colorCode : kCodeSpriteMulticolor1);
    }
    s.counter = static_cast<uint8_t>(s.counter + (expand ? 1 : 2));
    s.codes[p] = code;
    s.lastSet = set;
    s.lastCode = code;
    if (set) mask |= static_cast<uint8_t>(1 << p);
    if (s.counter >= (exchanged ? 50 : 48)) {
      s.displayWord = 0;
      s.started = 0;
      if (!(gVic.spriteDma & bit)) gVic.spriteDisplay &= static_cast<uint8_t>(~bit);
    }
  }
  s.setMask = mask;
  s.colors = vicResolveCodes(s.codes);
  return mask;
}

// The fast path of one sprite's cycle (spritePixelsGeneral takes the others): its multicolour and expansion
// bits stay as they are for the whole cycle, its pixels stay clear of its fetch window and its colours are
// not exchanged. Sets the sprite's setMask and colors; returns the set pixels MSB first (bit 7 - p = pixel p)
// for kVicPixelMask. xc is the X counter, x9 the sprite's X position, window its fetch window, modeChanged
// the sprites whose multicolour or expansion bit differs from the delayed copy.
__attribute__((always_inline)) inline uint8_t spritePixels(VicSprite& s, int xc, unsigned x9, int window,
                                                           uint8_t modeChanged) {
  VicState& v = gVic;
  const uint8_t bit = s.mask;
  s.setMask = 0;
  s.visible = 0;
  // A sprite that is not drawing starts when the X counter reaches its X position.
  if (!s.started && (x9 & 0x1F8) != static_cast<unsigned>(xc)) return 0;
  const uint8_t multicolorNow = v.regs[0x1C] & bit;
  const uint8_t expandNow = v.regs[0x1D] & bit;
  // The sprite's own fetch window: a sprite cannot start there and a running one freezes, then stops. A
  // sprite whose multicolour bit in force still differs from $D01C, or that is between pairs after it
  // turned on, goes the general way.
  const bool multicolorSettled = !s.started || (s.multicolor == (multicolorNow != 0) && !s.pairBlank);
  if (static_cast<unsigned>(xc - (window - 6)) > 14 && !(modeChanged & bit) && multicolorSettled) {
    int p = 0;
    const bool startsNow = !s.started;
    if (startsNow) {
      if (window < static_cast<int>(x9) && static_cast<int>(x9) <= window + 12) return 0;
      p = static_cast<int>(x9) - xc;
      s.started = 1;
      s.startX = static_cast<uint16_t>(x9);
      s.startMulticolor = multicolorNow != 0;
      s.multicolor = s.startMulticolor;
      s.pairBlank = 0;
      s.counter = 0;
    }
    if (!(s.startX >= 356 && s.startX < window) && (!multicolorNow || s.startMulticolor)) {
      s.visible = 1;
      // The counter (in half pixels) selects the data: pixel q shows data bit (counter + q x increment) / 2,
      // a multicolour pixel the pair that bit belongs to. The masks of the eight pixels (MSB first) come
      // from the data bits at the counter, drawn one, two or four pixels wide, less the pixels of the first
      // bit or pair that lie before the counter. With the data in bits 31 .. 8 of a word, the bits past
      // the sprite's last one read as clear, and a sprite that starts at pixel p draws its masks moved
      // p pixels on.
      const uint32_t data = s.displayWord << 8;
      const unsigned counter = s.counter;
      const unsigned step = counter >> 1;
      uint8_t high, low;
      if (!multicolorNow) {
        if (!expandNow)
          high = static_cast<uint8_t>((data << step) >> 24);
        else
          high = static_cast<uint8_t>(kDoubledBits[(data >> (27 - step)) & 31] >> (2 - (counter & 1)));
        low = high;
      } else if (!expandNow) {
        const uint32_t pairs = kDoubledPairs[(data >> (22 - (step & ~1u))) & 0x3FF];
        high = static_cast<uint8_t>(pairs >> (2 - (step & 1)));
        low = static_cast<uint8_t>(pairs >> (18 - (step & 1)));
      } else {
        const uint32_t pairs = kQuadrupledPairs[(data >> (26 - (step & ~1u))) & 63];
        high = static_cast<uint8_t>(pairs >> (4 - (counter & 3)));
        low = static_cast<uint8_t>(pairs >> (20 - (counter & 3)));
      }
      high = static_cast<uint8_t>(high >> p);
      low = static_cast<uint8_t>(low >> p);
      // The counter after the cycle's pixels; a sprite whose counter reaches 48 ends with the pixel that
      // took it there.
      const unsigned increment = expandNow ? 1 : 2;
      unsigned after = counter + (8 - p) * increment;
      unsigned last = 7;
      if (after >= 48) {
        // (A sprite whose colours were exchanged runs to 50: one that left multicolour mode on its last
        // pair can come here at 48 or 49 and ends with its first pixel.)
        const unsigned drawn = counter >= 48 ? 1 : (48 - counter + increment - 1) / increment;
        last = p + drawn - 1;
        after = counter + drawn * increment;
        s.displayWord = 0;
        s.started = 0;
        if (!(v.spriteDma & bit)) v.spriteDisplay &= static_cast<uint8_t>(~bit);
      }
      const uint8_t bits = high | low;
      if (!multicolorNow) {
        s.colors = gVicCache.codeWords[s.colorCode];
        s.lastCode = s.colorCode;
      } else {
        const uint64_t pair1 = kVicPixelMask[low & ~high];
        const uint64_t pair2 = kVicPixelMask[high & ~low];
        s.colors = (gVicCache.codeWords[kCodeSpriteMulticolor1] & ~(pair1 | pair2)) |
                   (gVicCache.codeWords[kCodeSpriteMulticolor0] & pair1) | (gVicCache.codeWords[s.colorCode] & pair2);
        // The last pixel's pair: 01 multicolour 0, 10 the sprite's colour, 00 and 11 multicolour 1.
        const unsigned lastPair = ((high >> (7 - last)) & 1) << 1 | ((low >> (7 - last)) & 1);
        s.lastCode = lastPair == 1 ? kCodeSpriteMulticolor0 : (lastPair == 2 ? s.colorCode : kCodeSpriteMulticolor1);
      }
      s.counter = static_cast<uint8_t>(after);
      s.lastSet = (bits >> (7 - last)) & 1;
      s.setMask = kVicReverseBits[bits];
      return bits;
    }
    // Not for the fast path after all: the general path takes the cycle from its first pixel.
    if (startsNow) s.started = 0;
  }
  return kVicReverseBits[spritePixelsGeneral(s, window)];
}

// The pixels of the cycle (byte p = pixel p) where sprite n is behind the graphics: a write to $D01B
// reaches the priority at pixel 6 of its cycle.
constexpr uint64_t kBehindPixels[4] = {0, 0x0000FFFFFFFFFFFFull, 0xFFFF000000000000ull, ~0ull};
inline uint64_t vicBehindPixels(unsigned n) {
  return kBehindPixels[((gVic.delayedRegs[0x1B] >> n) & 1) | ((gVic.regs[0x1B] >> n) & 1) << 1];
}

// The graphics path follows the key where it changes ($D011, $D016 and the vertical border line have their
// own calls).
inline void vicSetSingleColorKey(VicGraphicsSequencer& g, uint8_t key) {
  if (key == g.singleColorKey) return;
  g.singleColorKey = key;
  vicUpdateGraphicsPath();
}

}  // namespace

void vicSetupDisplayMode(uint8_t matrixByte, uint8_t colorNibble, uint8_t graphicsByte, uint8_t mayLoad) {
  VicGraphicsSequencer& g = gVicGraphics;
  const VicState& v = gVic;
  const uint8_t newMode = static_cast<uint8_t>(((v.regs[0x11] & 0x60) >> 4) | ((v.regs[0x16] & 0x10) >> 4));
  const uint8_t previousMode = g.modeInForce;
  const uint8_t xscroll = v.delayedRegs[0x16] & 7;
  const bool delayedMcmClear = !(v.delayedRegs[0x16] & 0x10);
  g.mode = newMode;
  if (previousMode == newMode && !(newMode & 1) && !g.pairPhase) {
    vicSetSingleColorKey(g, static_cast<uint8_t>(newMode << 4));
    g.outColors = vicSingleColorCycle(g, matrixByte, colorNibble, graphicsByte, mayLoad, xscroll);
    return;
  }
  // Cycle 57 loads an empty byte at the pixel where cycle 56 loaded the last character (finalLoadPixel);
  // where the cycle takes the single-colour way above, the last character has shown its eight bits by then
  // and the load changes nothing.
  const bool finalLoad = !mayLoad && v.cycle == 57;
  const uint8_t loadPixel = finalLoad ? g.finalLoadPixel : xscroll;
  uint8_t data = g.dataByte;
  uint8_t codes[8];
  uint8_t foreground[8];
  for (int p = 0; p < 8; p++) {
    if (p == 4 && previousMode != newMode) {
      g.modeInForce = static_cast<uint8_t>((previousMode & 6) | newMode);
      vicSetModeCodes(g, g.modeInForce);
    } else if (p == 6 && g.modeInForce != newMode) {
      g.modeInForce = newMode;
      vicSetModeCodes(g, newMode);
    }
    if (p == loadPixel && (mayLoad || finalLoad)) {
      data = graphicsByte;
      g.matrixByte = matrixByte;
      g.colorNibble = colorNibble;
      vicSetModeCodes(g, g.modeInForce);
      g.pairPhase = 0;
    }
    // The colours follow the mode in force (above); the shifter follows the old mode up to pixel 5 and the
    // new one from pixel 6: bit pairs held for two pixels where that mode shows the character in
    // multicolour (bitmap, or colour bit 3), else one bit a pixel.
    const uint8_t shiftMode = p < 6 ? previousMode : newMode;
    const bool pairShift = (shiftMode & 1) && ((shiftMode & 2) || (g.colorNibble & 8));
    uint8_t pair;
    if ((g.mode | g.modeInForce | previousMode) & 1) {
      if (!pairShift) {
        pair = (data & 0x80) ? (g.multicolorFlag ? 2 : 3) : 0;
        if (g.pairPhase) {
          data = static_cast<uint8_t>(data << 2);
          g.pairPhase = 0;
        } else {
          data = static_cast<uint8_t>(data << 1);
        }
      } else {
        pair = data >> 6;
        if (delayedMcmClear && xscroll < 7) pair &= 2;
        if (!g.multicolorFlag) pair = pair > 1 ? 3 : 0;
        g.pairPhase ^= 1;
        if (!g.pairPhase) data = static_cast<uint8_t>(data << 2);
      }
    } else {
      pair = (data & 0x80) ? 3 : 0;
      if (g.pairPhase) {
        data = static_cast<uint8_t>(data << 2);
        g.pairPhase = 0;
      } else {
        data = static_cast<uint8_t>(data << 1);
      }
    }
    codes[p] = g.codes[pair];
    foreground[p] = pair >> 1;
  }
  g.dataByte = data;
  vicSetSingleColorKey(g, (!(g.modeInForce & 1) && !g.pairPhase) ? static_cast<uint8_t>(g.modeInForce << 4) : 0xFF);
  g.outColors = vicResolveCodes(codes);
  std::memcpy(gVic.foreground, foreground, 8);
}

void vicGraphicsStep() { vicGraphicsStepInline(vicOutputFlags()); }

void vicSpriteStep(uint8_t drawSprites) { vicSpriteStepInline(drawSprites); }

void vicSpriteStepFull(uint8_t drawSprites) {
  VicState& v = gVic;
  const uint8_t displayBefore = v.spriteDisplay;
  // Only sprites that are drawing or whose X falls in this cycle's eight positions do anything.
  uint8_t candidates = (gVicSequencers.spritesStarted | gVicCache.spriteSlots[(v.xCounter >> 3) & 127]) & displayBefore;
  for (uint8_t stale = gVicSequencers.spritesWithPixels & ~candidates; stale; stale &= stale - 1)
    gVicSprites[__builtin_ctz(stale)].setMask = 0;
  gVicSequencers.spritesWithPixels = 0;
  uint8_t any = 0;
  if (candidates && !(candidates & (candidates - 1))) {
    // One sprite: no sprite-sprite collision, nothing to decide between sprites.
    const unsigned n = __builtin_ctz(candidates);
    VicSprite& s = gVicSprites[n];
    const uint8_t bit = s.mask;
    const uint8_t modeChanged =
        static_cast<uint8_t>(((v.regs[0x1C] ^ v.delayedRegs[0x1C]) | (v.regs[0x1D] ^ v.delayedRegs[0x1D])) & bit);
    const uint8_t bits = spritePixels(s, v.xCounter, gVicCache.spriteX[n], gVicCache.cycleTables->spriteWindow[n], modeChanged);
    if (s.started) gVicSequencers.spritesStarted |= bit;
    else gVicSequencers.spritesStarted &= static_cast<uint8_t>(~bit);
    if (bits) {
      any = s.setMask;
      gVicSequencers.spritesWithPixels = bit;
      if (v.inVisibleWindow) {
        uint64_t foreground;
        std::memcpy(&foreground, v.foreground, 8);
        const uint8_t foregroundBits = static_cast<uint8_t>((foreground * 0x0102040810204080ull) >> 56);
        uint64_t spriteColors = s.colors;
        const uint64_t graphics = gVicSequencers.pixels;
        if (const uint64_t behind = vicBehindPixels(n)) {
          const uint64_t foregroundMask = foreground * 0xFF & behind;
          spriteColors = (graphics & foregroundMask) | (spriteColors & ~foregroundMask);
        }
        const uint64_t set = kVicPixelMask[bits];
        if (drawSprites == kDrawSpritesSetting) drawSprites = gShowSprites;
        if (drawSprites) gVicSequencers.pixels = (graphics & ~set) | (spriteColors & set);
        if ((any & foregroundBits) && !v.verticalBorderLine && gSpriteBackgroundCollisions) {
          if (!v.regs[0x1F]) {
            v.regs[0x19] |= 2;
            vicUpdateInterrupt();
          }
          v.regs[0x1F] |= bit;
        }
      }
    }
  } else if (candidates) {
    const int xc = v.xCounter;
    const uint16_t* windows = gVicCache.cycleTables->spriteWindow;
    uint16_t modesNow, modesDelayed;
    std::memcpy(&modesNow, &v.regs[0x1C], 2);
    std::memcpy(&modesDelayed, &v.delayedRegs[0x1C], 2);
    const uint8_t modeChanged = static_cast<uint8_t>((modesNow ^ modesDelayed) | ((modesNow ^ modesDelayed) >> 8));
    const bool inWindow = v.inVisibleWindow;
    // Priority, sprites taken from the lowest number up: at every pixel the lowest-numbered sprite that
    // sets it decides (its colour, or the graphics when it is behind a foreground pixel); `covered` holds
    // the pixels already decided.
    uint64_t foreground = 0, foregroundMask = 0, graphics = 0, colors = 0, covered = 0;
    uint8_t foregroundBits = 0, backgroundBits = 0;
    if (inWindow) {
      std::memcpy(&foreground, v.foreground, 8);
      // Bit p = foreground flag of pixel p (every flag byte is 0 or 1).
      foregroundBits = static_cast<uint8_t>((foreground * 0x0102040810204080ull) >> 56);
      foregroundMask = foreground * 0xFF;
      graphics = colors = gVicSequencers.pixels;
    }
    // Pixels where two or more sprites set a pixel, and the sprites that set any.
    uint8_t seen = 0, multi = 0, shown = 0, started = gVicSequencers.spritesStarted;
    for (; candidates; candidates &= candidates - 1) {
      const unsigned n = __builtin_ctz(candidates);
      VicSprite& s = gVicSprites[n];
      const uint8_t bits = spritePixels(s, xc, gVicCache.spriteX[n], windows[n], modeChanged);
      if (s.started) started |= s.mask;
      else started &= static_cast<uint8_t>(~s.mask);
      if (!bits) continue;
      const uint8_t mask = s.setMask;
      shown |= s.mask;
      multi |= seen & mask;
      seen |= mask;
      if (inWindow) {
        if (mask & foregroundBits) backgroundBits |= s.mask;
        uint64_t spriteColors = s.colors;
        if (const uint64_t behind = vicBehindPixels(n))
          spriteColors = (graphics & foregroundMask & behind) | (spriteColors & ~(foregroundMask & behind));
        const uint64_t pixels = kVicPixelMask[bits];
        const uint64_t set = pixels & ~covered;
        covered |= pixels;
        colors = (colors & ~set) | (spriteColors & set);
      }
    }
    gVicSequencers.spritesStarted = started;
    any = seen;
    gVicSequencers.spritesWithPixels = shown;
    if (any) {
      if (multi && gSpriteSpriteCollisions) {
        uint8_t bits = 0;
        for (uint8_t m = shown; m; m &= m - 1) {
          const VicSprite& s = gVicSprites[__builtin_ctz(m)];
          if (s.setMask & multi) bits |= s.mask;
        }
        if (!v.regs[0x1E]) {
          v.regs[0x19] |= 4;
          vicUpdateInterrupt();
        }
        v.regs[0x1E] |= bits;
      }
      if (inWindow) {
        if (drawSprites == kDrawSpritesSetting) drawSprites = gShowSprites;
        if (drawSprites) gVicSequencers.pixels = colors;
        if (backgroundBits && !v.verticalBorderLine && gSpriteBackgroundCollisions) {
          if (!v.regs[0x1F]) {
            v.regs[0x19] |= 2;
            vicUpdateInterrupt();
          }
          v.regs[0x1F] |= backgroundBits;
        }
      }
    }
  }
  if (gSpriteTracking) trackSprites(&gSpriteTracker, (v.inVisibleWindow && !v.mainBorder) ? any : 0);
  const uint16_t step = (v.cycle != 63 || gVideoStandard != 1) ? 8 : 0;
  v.xCounter = static_cast<uint16_t>(v.xCounter + step);
  // A step other than the table's (the chip changed under the tables) leaves the counter off the tables' walk.
  if (step != gVicCache.xStep) gVicCache.xSynced = 0;
  if (v.spriteDisplay != displayBefore || !gVicCache.xSynced) vicSpriteWorkUpdate();
  else gVicCache.spriteBusy = static_cast<uint8_t>((gVicSequencers.spritesStarted & displayBefore) | gVicSequencers.spritesWithPixels);
}

void vicOutputLineStart() {
  const uint8_t transparent = (gBorderTransparent || gSpritesTransparent) && gFrameIndexPrevious && gVicOutputFrame;
  // A view that has just been turned on starts from the frame as drawn so far: only lines drawn from now
  // on differ in the second frame.
  if (transparent && !gVicFrameOutput.transparentLine) std::memcpy(gFrameIndexPrevious, gVicOutputFrame, kVicFrameBytes);
  if (transparent != gVicFrameOutput.transparentLine) {
    gVicFrameOutput.transparentLine = transparent;
    vicOutputRowUpdate();
  }
}

bool vicPixelOutput(uint8_t drawBorder) { return vicPixelOutputInline(vicOutputFlags(), drawBorder); }

// ---- Video leak: the levels of the pixels drawn, summed in runs ------------------------------------


namespace {

__attribute__((noinline)) int32_t leakSumScalar(const uint8_t* pixels, uint32_t bytes) {
  int32_t sum = 0;
  for (uint32_t i = 0; i < bytes; i++) sum += gVicLeakLevel[pixels[i] & 15];
  return sum;
}

#if defined(MORVEX_VIC_LEAK_X86)
// 32 bytes of $80 then 32 of 0: from byte 32 - n on, a window whose first n indexes select no level.
alignas(64) constexpr uint8_t kLeakSkip[64] = {
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

// Sixteen levels at a time by a byte shuffle of the level table, summed in 64-bit lanes. A run that does
// not end on a whole window takes the last window again with the bytes already summed left out.
__attribute__((target("ssse3"))) int32_t leakSumSsse3(const uint8_t* pixels, uint32_t bytes) {
  if (bytes < 16) return leakSumScalar(pixels, bytes);
  const __m128i table = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gVicLeakBytes));
  const __m128i low = _mm_set1_epi8(15);
  const __m128i zero = _mm_setzero_si128();
  __m128i sum = zero;
  uint32_t i = 0;
  for (; i + 16 <= bytes; i += 16) {
    const __m128i index = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i)), low);
    sum = _mm_add_epi64(sum, _mm_sad_epu8(_mm_shuffle_epi8(table, index), zero));
  }
  if (i < bytes) {
    const uint32_t done = 16 - (bytes - i);
    const __m128i skip = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLeakSkip + 32 - done));
    const __m128i index =
        _mm_or_si128(_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + bytes - 16)), low), skip);
    sum = _mm_add_epi64(sum, _mm_sad_epu8(_mm_shuffle_epi8(table, index), zero));
  }
  return _mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sum, sum));
}

// The same, 32 at a time.
__attribute__((target("avx2"))) int32_t leakSumAvx2(const uint8_t* pixels, uint32_t bytes) {
  if (bytes < 32) return leakSumSsse3(pixels, bytes);
  const __m256i table = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(gVicLeakBytes)));
  const __m256i low = _mm256_set1_epi8(15);
  const __m256i zero = _mm256_setzero_si256();
  __m256i sum = zero;
  uint32_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    const __m256i index = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + i)), low);
    sum = _mm256_add_epi64(sum, _mm256_sad_epu8(_mm256_shuffle_epi8(table, index), zero));
  }
  if (i < bytes) {
    const uint32_t done = 32 - (bytes - i);
    const __m256i skip = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLeakSkip + 32 - done));
    const __m256i index = _mm256_or_si256(
        _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + bytes - 32)), low), skip);
    sum = _mm256_add_epi64(sum, _mm256_sad_epu8(_mm256_shuffle_epi8(table, index), zero));
  }
  const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
  return _mm_cvtsi128_si32(half) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(half, half));
}
#endif

using LeakSum = int32_t (*)(const uint8_t*, uint32_t);

LeakSum bestLeakSum() {
#if defined(MORVEX_VIC_LEAK_X86)
  if (vicLeakWayAvailable(2)) return leakSumAvx2;
  if (vicLeakWayAvailable(1)) return leakSumSsse3;
#endif
  return leakSumScalar;
}

// The scalar sum until the processor has been asked (static initialisation).
LeakSum gLeakSumBest = leakSumScalar;
const bool kLeakSumChosen = (gLeakSumBest = bestLeakSum(), true);

}  // namespace

bool vicLeakWayAvailable(int way) {
#if defined(MORVEX_VIC_LEAK_X86)
  __builtin_cpu_init();
  if (way == 1) return __builtin_cpu_supports("ssse3");
  if (way == 2) return __builtin_cpu_supports("avx2");
#endif
  return way == 0;
}

int32_t vicLeakSum(int way, const uint8_t* pixels, uint32_t bytes) {
#if defined(MORVEX_VIC_LEAK_X86)
  if (way == 2) return leakSumAvx2(pixels, bytes);
  if (way == 1) return leakSumSsse3(pixels, bytes);
#endif
  (void)way;
  return leakSumScalar(pixels, bytes);
}

void vicLeakFlush() {
  const uint32_t from = gVicFrameOutput.leakFrom;
  const uint32_t to = gVic.frameWriteOffset;
  if (from < to && to <= static_cast<uint32_t>(kVicFrameBytes) && gVicOutputFrame)
    gVideoLeakSum += gLeakSumBest(gVicOutputFrame + from, to - from);
  gVicFrameOutput.leakFrom = to;
}

void vicLeakRestart(uint32_t offset) {
  vicLeakFlush();
  gVicFrameOutput.leakFrom = offset;
}
