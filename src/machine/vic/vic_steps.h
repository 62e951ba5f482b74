// The VIC-II's per-cycle graphics, sprite and pixel steps, inline for vicPhi2Step (vic_cycle.cpp), which
// runs them in every cycle; vic_pixels.cpp holds their rare paths and the out-of-line entry points.
#pragma once

#include <cstring>

#include "app/config/settings.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/vic/frame_end.h"
#include "machine/vic/vic_internal.h"

// Pixel codes: 0-15 a colour index; $10-$F0 the colour register $D020 + (code >> 4) - 1.
constexpr uint8_t kCodeBorder = 0x10;
constexpr uint8_t kCodeBackground0 = 0x20;
constexpr uint8_t kCodeBackground1 = 0x30;
constexpr uint8_t kCodeBackground2 = 0x40;
constexpr uint8_t kCodeSpriteMulticolor0 = 0x60;
constexpr uint8_t kCodeSpriteMulticolor1 = 0x70;

// Pixel codes of the four bit pairs for a display mode, from the latched matrix byte and colour nibble.
inline void vicSetModeCodes(VicGraphicsSequencer& g, uint8_t mode) {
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

// Eight pixel codes to colour indexes, as one little-endian word (byte p = pixel p).
inline uint64_t vicResolveCodes(const uint8_t* codes, bool border) {
  if (border) return (kVicEightCodes[gVicCodeColorNow[kCodeBorder]] & ~0xFFull) | gVicCodeColorDelayed[kCodeBorder];
  return static_cast<uint64_t>(gVicCodeColorDelayed[codes[0]]) |
         static_cast<uint64_t>(gVicCodeColorNow[codes[1]]) << 8 | static_cast<uint64_t>(gVicCodeColorNow[codes[2]]) << 16 |
         static_cast<uint64_t>(gVicCodeColorNow[codes[3]]) << 24 | static_cast<uint64_t>(gVicCodeColorNow[codes[4]]) << 32 |
         static_cast<uint64_t>(gVicCodeColorNow[codes[5]]) << 40 | static_cast<uint64_t>(gVicCodeColorNow[codes[6]]) << 48 |
         static_cast<uint64_t>(gVicCodeColorNow[codes[7]]) << 56;
}

// Keeps the first `count` pixels of a cycle, zero after them; cycle 11 starts the line with two white pixels.
inline uint64_t vicFinishPixels(uint64_t pixels, int count, uint8_t cycle) {
  if (count < 8) pixels &= count ? 0xFFFFFFFFull : 0;
  if (cycle == 11) pixels = (pixels & ~0xFFFFull) | 0x0101;
  return pixels;
}

// The common case: a single-colour mode that stays the same for the whole cycle. The eight pixels are
// the top `xscroll` bits of the old byte followed by the new byte, each set bit showing code 11 and each
// clear bit code 00 of the character it belongs to.
__attribute__((always_inline)) inline void vicSingleColorCycle(VicGraphicsSequencer& g, uint8_t matrixByte, uint8_t colorNibble, uint8_t graphicsByte,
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
    vicSetModeCodes(g, g.modeInForce);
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

inline void vicGraphicsStepInline() {
  VicState& v = gVic;
  const uint8_t cycle = v.cycle;
  if (!v.inVisibleWindow || cycle < 11 || cycle > gVicTiming->cyclesPerLine - 2) return;
  const bool mayLoad = cycle >= 17 && cycle <= 56;
  const uint8_t graphics = (mayLoad && !v.verticalBorderLine) ? v.graphicsPipe[0] : 0;
  VicGraphicsSequencer& g = gVicGraphics;
  const uint8_t newMode = static_cast<uint8_t>(((v.regs[0x11] & 0x60) >> 4) | ((v.regs[0x16] & 0x10) >> 4));
  if (g.modeInForce == newMode && !(newMode & 1) && !g.pairPhase) {
    g.mode = newMode;
    vicSingleColorCycle(g, v.matrixPipe[0], v.colorPipe[0], graphics, mayLoad, v.delayedRegs[0x16] & 7);
  } else {
    vicSetupDisplayMode(v.matrixPipe[0], v.colorPipe[0], graphics, mayLoad);
  }
  std::memcpy(v.pixelCodes, gVicGraphics.outCodes, 8);
  std::memcpy(v.foreground, gVicGraphics.outForeground, 8);
}

// Sprite pixels, priority and collisions of the cycle (the step's work when any sprite is displayed).
void vicSpriteStepFull(uint8_t drawSprites);

// The sprite step: with no displayed sprite drawing or starting in this cycle's eight positions, none with
// pixels left from the last cycle and no tracking, only the X counter moves; otherwise vicSpriteStepFull
// does the work.
inline void vicSpriteStepInline(uint8_t drawSprites) {
  VicState& v = gVic;
  const uint8_t candidates = (gSpritesStarted | gVicSpriteSlots[(v.xCounter >> 3) & 127]) & v.spriteDisplay;
  if ((candidates | gSpritesWithPixels | gSpriteTracking) == 0) {
    if (v.cycle != 63 || gVideoStandard != 1) v.xCounter = static_cast<uint16_t>(v.xCounter + 8);
    return;
  }
  vicSpriteStepFull(drawSprites);
}

inline bool vicPixelOutputInline(uint8_t drawBorder) {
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
  const uint64_t pixels = vicFinishPixels(vicResolveCodes(v.pixelCodes, border), count, cycle);
  std::memcpy(frame, &pixels, 8);

  if (gFrameIndexPrevious) {
    uint64_t other = pixels;
    if (gBorderTransparent || gSpritesTransparent)
      other = vicFinishPixels(vicResolveCodes(gSpritesTransparent ? gVicGraphics.outCodes : v.pixelCodes,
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
