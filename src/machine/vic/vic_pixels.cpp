// The VIC-II's graphics and sprite sequencers, sprite priority and collisions, the border and the
// pixel output into the 416 x 288 colour-index frame.
#include <cstring>

#include "app/config/settings.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/vic/frame_end.h"
#include "machine/vic/vic_internal.h"

uint8_t gSpritesStarted = 0;
uint8_t gSpritesWithPixels = 0;

namespace {

// Pixel codes: 0-15 a colour index; $10-$F0 the colour register $D020 + (code >> 4) - 1.
constexpr uint8_t kCodeBorder = 0x10;
constexpr uint8_t kCodeBackground0 = 0x20;
constexpr uint8_t kCodeBackground1 = 0x30;
constexpr uint8_t kCodeBackground2 = 0x40;
constexpr uint8_t kCodeSpriteMulticolor0 = 0x60;
constexpr uint8_t kCodeSpriteMulticolor1 = 0x70;

// Pixel codes of the four bit pairs for a display mode, from the latched matrix byte and colour nibble.
inline void setModeCodes(VicGraphicsSequencer& g, uint8_t mode) {
  const uint8_t m = g.matrixByte;
  const uint8_t c = g.colorNibble;
  uint8_t* codes = g.codes;
  switch (mode) {
    case 0:  // text
      g.multicolorFlag = 0;
      codes[0] = codes[1] = kCodeBackground0;
      codes[2] = codes[3] = c;
      break;
    case 1:  // multicolour text
      g.multicolorFlag = (c & 8) != 0;
      codes[0] = kCodeBackground0;
      codes[1] = kCodeBackground1;
      codes[2] = kCodeBackground2;
      codes[3] = c & 7;
      break;
    case 2:  // bitmap
      g.multicolorFlag = 0;
      codes[0] = codes[1] = m & 15;
      codes[2] = codes[3] = m >> 4;
      break;
    case 3:  // multicolour bitmap
      g.multicolorFlag = 1;
      codes[0] = kCodeBackground0;
      codes[1] = m >> 4;
      codes[2] = m & 15;
      codes[3] = c;
      break;
    case 4:  // extended background colour text
      g.multicolorFlag = 0;
      codes[0] = codes[1] = static_cast<uint8_t>(kCodeBackground0 + ((m >> 6) << 4));
      codes[2] = codes[3] = c;
      break;
    case 5:  // invalid text
      g.multicolorFlag = (c & 8) != 0;
      codes[0] = codes[1] = codes[2] = codes[3] = 0;
      break;
    case 6:  // invalid bitmap
      g.multicolorFlag = 0;
      codes[0] = codes[1] = codes[2] = codes[3] = 0;
      break;
    default:  // invalid multicolour bitmap
      g.multicolorFlag = 1;
      codes[0] = codes[1] = codes[2] = codes[3] = 0;
      break;
  }
}

// One sprite's eight pixels of this cycle; returns its set-pixel mask.
uint8_t spritePixels(VicSprite& s) {
  const VicState& v = gVic;
  const uint8_t bit = s.mask;
  s.setMask = 0;
  s.visible = 0;
  const uint16_t x9 = static_cast<uint16_t>(((v.delayedRegs[0x10] & bit) ? 256 : 0) | v.delayedRegs[2 * s.number]);
  if (!s.started && (x9 & 0x1F8) != v.xCounter) return 0;
  // The sprite's own fetch window: a sprite cannot start there and a running one freezes, then stops.
  const int window = 354 + 16 * s.number + gVicTiming->spriteXOffset;
  uint8_t mask = 0;

  // Fast path: the cycle's pixels stay clear of the fetch window, multicolour and expansion do not change
  // within the cycle, and no colour exchange can happen.
  const int xc = v.xCounter;
  const uint8_t multicolorNow = v.regs[0x1C] & bit;
  const uint8_t expandNow = v.regs[0x1D] & bit;
  if ((xc + 7 <= window || xc > window + 8) && multicolorNow == (v.delayedRegs[0x1C] & bit) &&
      expandNow == (v.delayedRegs[0x1D] & bit)) {
    int p = 0;
    const bool startsNow = !s.started;
    if (startsNow) {
      if (window < x9 && x9 <= window + 12) return 0;
      p = x9 - xc;
      s.started = 1;
      s.startX = x9;
      s.startMulticolor = multicolorNow != 0;
      s.counter = 0;
    }
    if (!(s.startX >= 356 && s.startX < window) && (!multicolorNow || s.startMulticolor)) {
      s.visible = 1;
      for (int q = 0; q < p; q++) s.set[q] = 0;
      const uint32_t word = s.displayWord;
      const int increment = expandNow ? 1 : 2;
      for (; p < 8; p++) {
        const int step = s.counter >> 1;
        uint8_t code = s.colorCode;
        bool set;
        if (!multicolorNow) {
          set = (word >> (23 - step)) & 1;
        } else {
          const uint32_t pair = (word >> (22 - (step & ~1))) & 3;
          set = pair != 0;
          code = pair == 1 ? kCodeSpriteMulticolor0 : (pair == 2 ? s.colorCode : kCodeSpriteMulticolor1);
        }
        s.set[p] = set;
        s.codes[p] = code;
        if (set) mask |= static_cast<uint8_t>(1 << p);
        s.counter = static_cast<uint8_t>(s.counter + increment);
        if (s.counter >= 48) {
          s.lastSet = set;
          s.lastCode = code;
          s.displayWord = 0;
          s.started = 0;
          if (!(gVic.spriteDma & bit)) gVic.spriteDisplay &= static_cast<uint8_t>(~bit);
          for (p++; p < 8; p++) s.set[p] = 0;
          s.setMask = mask;
          return mask;
        }
        if (p == 7) {
          s.lastSet = set;
          s.lastCode = code;
        }
      }
      s.setMask = mask;
      return mask;
    }
    // Not for the fast path after all: the general path below takes the cycle from its first pixel.
    if (startsNow) s.started = 0;
  }
  for (int p = 0; p < 8; p++) {
    const uint8_t* regs = p < 6 ? v.delayedRegs : v.regs;
    const bool multicolor = regs[0x1C] & bit;
    const bool expand = regs[0x1D] & bit;
    const int x = v.xCounter + p;
    s.set[p] = 0;
    if (!s.started) {
      if (x != x9 || (window < x9 && x9 <= window + 12)) continue;
      s.started = 1;
      s.startX = x9;
      s.startMulticolor = multicolor;
      s.counter = 0;
    }
    s.visible = 1;
    if (x > window && x < window + 8) {
      s.set[p] = s.lastSet;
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
      set = pair != 0;
      code = pair == 1 ? kCodeSpriteMulticolor0 : (pair == 2 ? s.colorCode : kCodeSpriteMulticolor1);
    }
    s.counter = static_cast<uint8_t>(s.counter + (expand ? 1 : 2));
    s.set[p] = set;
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
  return mask;
}

// Eight pixel codes to colour indexes, as one little-endian word (byte p = pixel p).
inline uint64_t resolveCodes(const uint8_t* codes, bool border) {
  if (border) return (kVicEightCodes[gVicCodeColorNow[kCodeBorder]] & ~0xFFull) | gVicCodeColorDelayed[kCodeBorder];
  return static_cast<uint64_t>(gVicCodeColorDelayed[codes[0]]) |
         static_cast<uint64_t>(gVicCodeColorNow[codes[1]]) << 8 | static_cast<uint64_t>(gVicCodeColorNow[codes[2]]) << 16 |
         static_cast<uint64_t>(gVicCodeColorNow[codes[3]]) << 24 | static_cast<uint64_t>(gVicCodeColorNow[codes[4]]) << 32 |
         static_cast<uint64_t>(gVicCodeColorNow[codes[5]]) << 40 | static_cast<uint64_t>(gVicCodeColorNow[codes[6]]) << 48 |
         static_cast<uint64_t>(gVicCodeColorNow[codes[7]]) << 56;
}

// Keeps the first `count` pixels of a cycle, zero after them; cycle 11 starts the line with two white pixels.
inline uint64_t finishPixels(uint64_t pixels, int count, uint8_t cycle) {
  if (count < 8) pixels &= count ? 0xFFFFFFFFull : 0;
  if (cycle == 11) pixels = (pixels & ~0xFFFFull) | 0x0101;
  return pixels;
}

}  // namespace

// The common case: a single-colour mode that stays the same for the whole cycle. The eight pixels are
// the top `xscroll` bits of the old byte followed by the new byte, each set bit showing code 11 and each
// clear bit code 00 of the character it belongs to.
static inline __attribute__((always_inline)) void singleColorCycle(VicGraphicsSequencer& g, uint8_t matrixByte, uint8_t colorNibble, uint8_t graphicsByte,
                             uint8_t mayLoad, uint8_t xscroll) {
  const uint8_t old = g.dataByte;
  const uint64_t oldWord = kVicEightCodes[g.codes[0]];
  const uint64_t oldSet = kVicEightCodes[g.codes[3]];
  uint8_t bits = old;
  uint64_t word;
  if (mayLoad) {
    bits = static_cast<uint8_t>((old & ~(0xFF >> xscroll)) | (graphicsByte >> xscroll));
    g.dataByte = static_cast<uint8_t>(graphicsByte << (8 - xscroll) & 0xFF);
    g.matrixByte = matrixByte;
    g.colorNibble = colorNibble;
    setModeCodes(g, g.modeInForce);
    const uint64_t mask = kVicPixelMask[bits];
    const uint64_t before = (oldWord & ~mask) | (oldSet & mask);
    const uint64_t after = (kVicEightCodes[g.codes[0]] & ~mask) | (kVicEightCodes[g.codes[3]] & mask);
    const uint64_t low = xscroll ? (~0ull >> (64 - 8 * xscroll)) : 0;
    word = (before & low) | (after & ~low);
  } else {
    g.dataByte = 0;
    const uint64_t mask = kVicPixelMask[bits];
    word = (oldWord & ~mask) | (oldSet & mask);
  }
  const uint64_t foreground = kVicPixelMask[bits] & 0x0101010101010101ull;
  std::memcpy(g.outCodes, &word, 8);
  std::memcpy(g.outForeground, &foreground, 8);
}

void vicSetupDisplayMode(uint8_t matrixByte, uint8_t colorNibble, uint8_t graphicsByte, uint8_t mayLoad) {
  VicGraphicsSequencer& g = gVicGraphics;
  const VicState& v = gVic;
  const uint8_t newMode = static_cast<uint8_t>(((v.regs[0x11] & 0x60) >> 4) | ((v.regs[0x16] & 0x10) >> 4));
  const uint8_t previousMode = g.modeInForce;
  const uint8_t xscroll = v.delayedRegs[0x16] & 7;
  const bool delayedMcmClear = !(v.delayedRegs[0x16] & 0x10);
  g.mode = newMode;
  if (previousMode == newMode && !(newMode & 1) && !g.pairPhase) {
    singleColorCycle(g, matrixByte, colorNibble, graphicsByte, mayLoad, xscroll);
    return;
  }
  uint8_t flagAtStart = g.multicolorFlag;
  uint8_t data = g.dataByte;
  for (int p = 0; p < 8; p++) {
    if (p == 4 && previousMode != newMode) {
      g.modeInForce = static_cast<uint8_t>((previousMode & 6) | newMode);
      setModeCodes(g, g.modeInForce);
    } else if (p == 6 && g.modeInForce != newMode) {
      g.modeInForce = newMode;
      setModeCodes(g, newMode);
    }
    if (p == xscroll && mayLoad) {
      data = graphicsByte;
      g.matrixByte = matrixByte;
      g.colorNibble = colorNibble;
      setModeCodes(g, g.modeInForce);
      g.pairPhase = 0;
      flagAtStart = g.multicolorFlag;
    }
    uint8_t pair;
    if ((g.mode | g.modeInForce) & 1) {
      if (!(g.mode & 1) || !flagAtStart) {
        pair = (data & 0x80) ? (g.multicolorFlag ? 2 : 3) : 0;
        data = static_cast<uint8_t>(data << 1);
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
    g.outCodes[p] = g.codes[pair];
    g.outForeground[p] = pair >> 1;
  }
  g.dataByte = data;
}

void vicGraphicsStep() {
  VicState& v = gVic;
  const uint8_t cycle = v.cycle;
  if (!v.inVisibleWindow || cycle < 11 || cycle > gVicTiming->cyclesPerLine - 2) return;
  const bool mayLoad = cycle >= 17 && cycle <= 56;
  const uint8_t graphics = (mayLoad && !v.verticalBorderLine) ? v.graphicsPipe[0] : 0;
  VicGraphicsSequencer& g = gVicGraphics;
  const uint8_t newMode = static_cast<uint8_t>(((v.regs[0x11] & 0x60) >> 4) | ((v.regs[0x16] & 0x10) >> 4));
  if (g.modeInForce == newMode && !(newMode & 1) && !g.pairPhase) {
    g.mode = newMode;
    singleColorCycle(g, v.matrixPipe[0], v.colorPipe[0], graphics, mayLoad, v.delayedRegs[0x16] & 7);
  } else {
    vicSetupDisplayMode(v.matrixPipe[0], v.colorPipe[0], graphics, mayLoad);
  }
  std::memcpy(v.pixelCodes, gVicGraphics.outCodes, 8);
  std::memcpy(v.foreground, gVicGraphics.outForeground, 8);
}

void vicSpriteStep(uint8_t drawSprites) {
  VicState& v = gVic;
  // No sprite displayed, none with pixels left from the last cycle and no tracking: only the X counter moves.
  if ((v.spriteDisplay | gSpritesWithPixels | gSpriteTracking) == 0) {
    if (v.cycle != 63 || gVideoStandard != 1) v.xCounter = static_cast<uint16_t>(v.xCounter + 8);
    return;
  }
  uint8_t any = 0;
  // Only sprites that are drawing or whose X falls in this cycle's eight positions do anything.
  uint8_t candidates = (gSpritesStarted | gVicSpriteSlots[(v.xCounter >> 3) & 127]) & v.spriteDisplay;
  for (uint8_t stale = gSpritesWithPixels & ~candidates; stale; stale &= stale - 1)
    gVicSprites[__builtin_ctz(stale)].setMask = 0;
  gSpritesWithPixels = 0;
  if (candidates) {
    uint8_t at[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int shown = 0;
    for (; candidates; candidates &= candidates - 1) {
      VicSprite& s = gVicSprites[__builtin_ctz(candidates)];
      const uint8_t mask = spritePixels(s);
      if (s.started) gSpritesStarted |= s.mask;
      else gSpritesStarted &= static_cast<uint8_t>(~s.mask);
      if (!mask) continue;
      gSpritesWithPixels |= s.mask;
      any |= mask;
      shown++;
      for (int p = 0; p < 8; p++)
        if (mask & (1 << p)) at[p] |= s.mask;
    }
    if (any) {
      if (shown >= 2) {
        uint8_t bits = 0;
        for (int p = 0; p < 8; p++)
          if (kVicMultiBit[at[p]]) bits |= at[p];
        if (bits && gSpriteSpriteCollisions) {
          if (!v.regs[0x1E]) {
            v.regs[0x19] |= 4;
            vicUpdateInterrupt();
          }
          v.regs[0x1E] |= bits;
        }
      }
      if (v.inVisibleWindow) {
        const uint8_t behind = v.delayedRegs[0x1B];
        uint8_t bits = 0;
        for (int p = 0; p < 8; p++) {
          const uint8_t sprites = at[p];
          if (!sprites) continue;
          if (v.foreground[p]) bits |= sprites;
          if (drawSprites) {
            const int lowest = __builtin_ctz(sprites);
            if (!((behind >> lowest) & 1) || !v.foreground[p]) v.pixelCodes[p] = gVicSprites[lowest].codes[p];
          }
        }
        if (bits && !v.verticalBorderLine && gSpriteBackgroundCollisions) {
          if (!v.regs[0x1F]) {
            v.regs[0x19] |= 2;
            vicUpdateInterrupt();
          }
          v.regs[0x1F] |= bits;
        }
      }
    }
  }
  if (gSpriteTracking) trackSprites(&gSpriteTracker, (v.inVisibleWindow && !v.mainBorder) ? any : 0);
  if (v.cycle != 63 || gVideoStandard != 1) v.xCounter = static_cast<uint16_t>(v.xCounter + 8);
}

bool vicPixelOutput(uint8_t drawBorder) {
  VicState& v = gVic;
  const uint8_t cycle = v.cycle;
  gVideoLeakCount++;
  if (!v.inVisibleWindow || cycle < 11 || cycle > 62 || !gVicOutputFrame ||
      v.frameWriteOffset + 8 > static_cast<uint32_t>(kVicFrameBytes)) {
    gVideoLeakSum -= 32;
    v.previousMainBorder = v.mainBorder;
    return false;
  }
  uint8_t* frame = gVicOutputFrame + v.frameWriteOffset;
  if (drawBorder) {
    if (cycle == 17) {
      const uint8_t c = v.pixelCodes[7];
      v.leftBorderColor = gVicCodeColorNow[c];
    } else if (cycle == 18) {
      if (v.previousMainBorder && !v.mainBorder) frame[-1] = v.leftBorderColor;
    } else if (cycle == 55) {
      v.rightBorderColor = v.regs[0x20] & 15;
    } else if (cycle == 56) {
      if (!v.previousMainBorder && v.mainBorder) frame[-1] = v.rightBorderColor;
    }
  }
  const bool border = v.mainBorder && drawBorder;
  const int last = gVicTiming->cyclesPerLine - 2;
  const int count = cycle < last ? 8 : (cycle == last ? 4 : 0);
  const uint64_t pixels = finishPixels(resolveCodes(v.pixelCodes, border), count, cycle);
  std::memcpy(frame, &pixels, 8);

  if (gFrameIndexPrevious) {
    uint64_t other = pixels;
    if (gBorderTransparent || gSpritesTransparent)
      other = finishPixels(resolveCodes(gSpritesTransparent ? gVicGraphics.outCodes : v.pixelCodes,
                                        border && !gBorderTransparent),
                           count, cycle);
    std::memcpy(gFrameIndexPrevious + v.frameWriteOffset, &other, 8);
  }

  // Leak levels of the eight pixels, two at a time.
  const uint64_t packed = (pixels & 0x000F000F000F000Full) | ((pixels >> 4) & 0x00F000F000F000F0ull);
  gVideoLeakSum += gVicLeakPairs[packed & 0xFF] + gVicLeakPairs[(packed >> 16) & 0xFF] +
                   gVicLeakPairs[(packed >> 32) & 0xFF] + gVicLeakPairs[(packed >> 48) & 0xFF];
  v.frameWriteOffset += 8;
  v.previousMainBorder = v.mainBorder;
  return true;
}
