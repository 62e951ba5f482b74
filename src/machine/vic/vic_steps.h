// The VIC-II's per-cycle work, inline: the two half-cycles of the cycle engine and the graphics, sprite
// and pixel steps. The emulation loop compiles vicPhi1StepInline and vicPhi2StepInline into its cycle;
// vic_cycle.cpp and vic_pixels.cpp hold the rare paths and the out-of-line entry points.
#pragma once

#include <cstring>

#include "machine/machine_settings.h"
#include "machine/bus/c64_bus.h"
#include "machine/cpu/cpu6502.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/vic/frame_end.h"
#include "machine/vic/vic_internal.h"

// ---- Per-cycle tables -----------------------------------------------------------------------------

// First half-cycle dispatch codes (VicCycleTables::phi1) and accesses (VicCycleTables::access).
constexpr uint8_t kPhi1None = 0;
constexpr uint8_t kPhi1Idle = 1;
constexpr uint8_t kPhi1Refresh = 2;
constexpr uint8_t kPhi1Graphics = 3;
// A cycle with more to do than its access (the access column names the access): the line start (1, 2),
// the right border compares (56, 57), the sprite checks (55 .. 59), the 6567R8's X-counter hold (63, 64)
// and the last cycle of the line. (Cycles 14 .. 18 have codes of their own, below.)
constexpr uint8_t kPhi1Special = 4;
// Past the last cycle of the line: the counter wraps to cycle 1 of the next line (a special cycle).
constexpr uint8_t kPhi1NewLine = 5;
// Special cycles with their own dispatch code: 14 (the last refresh; VC, VMLI and on a bad line RC start
// the row), 15 (refresh; $D017 is latched), 16 (the sprites' MCBASE, then the first g-access), 17 and 18
// (g-access; the left border compare).
constexpr uint8_t kPhi1RowStart = 6;
constexpr uint8_t kPhi1ExpandLatch = 7;
constexpr uint8_t kPhi1SpriteBase = 8;
constexpr uint8_t kPhi1LeftBorder = 9;
constexpr uint8_t kPhi1Pointer = 0x10;     // | sprite: p-access
constexpr uint8_t kPhi1SpriteData = 0x20;  // | sprite: second s-access
static_assert(kPhi1Work > (kPhi1SpriteData | 7), "gVicCache.phi1Work rides on the phi1 codes");
// Second half-cycle dispatch codes (VicCycleTables::phi2).
constexpr uint8_t kPhi2None = 0;
constexpr uint8_t kPhi2Matrix = 1;          // cycles 15 .. 54: the pipelines move; c-access or idle bytes
constexpr uint8_t kPhi2Shift = 2;           // cycles 55 .. 57: the pipelines move (elsewhere they have settled)
constexpr uint8_t kPhi2SpriteFirst = 0x10;  // | sprite: first s-access
constexpr uint8_t kPhi2SpriteThird = 0x20;  // | sprite: third s-access

// Output steps of a cycle on a visible line.
constexpr uint8_t kOutputGraphics = 0x01;   // the graphics sequencer runs (cycles 11 .. last - 2)
constexpr uint8_t kOutputMayLoad = 0x02;    // it may load a new graphics byte (cycles 17 .. 56)
constexpr uint8_t kOutputPixels = 0x04;     // eight pixels go to the frame (cycles 11 .. 62)
constexpr uint8_t kOutputHalf = 0x08;       // only the first four of them are kept (cycle last - 2)
constexpr uint8_t kOutputNone = 0x10;       // none of them is kept (past last - 2)
constexpr uint8_t kOutputBorderEdge = 0x20; // cycles 17, 18, 55 and 56: the border colour hand-over
constexpr uint8_t kOutputFirst = 0x40;      // cycle 11: the line starts with two white pixels
constexpr uint8_t kOutputDrawBorder = 0x80; // the border is drawn (gShowBorder, taken at the line start)
// The cycles whose pixels need more than a store: the line's ends and the border hand-over.
constexpr uint8_t kOutputEdges = kOutputHalf | kOutputNone | kOutputBorderEdge | kOutputFirst;

// Per-cycle actions of a line, one row per chip. phi1 is indexed by the counter just after it moved, for
// every value a byte can hold (those past the line's end wrap); the others by the cycle.
struct VicCycleTables {
  uint8_t phi1[256];
  uint8_t access[66];
  uint8_t phi2[66];
  uint8_t baMask[66];     // sprites whose DMA pulls BA low in this cycle
  uint8_t badLineBa[66];  // 1 where a bad line pulls BA low (12 .. 54)
  uint8_t output[66];     // kOutput* flags: what the graphics and pixel steps do in this cycle of a visible line
  uint8_t outputBorder[66];    // the same with kOutputDrawBorder where pixels are drawn
  uint8_t outputGraphics[66];  // the same without kOutputPixels: a visible line with no frame to draw into
  uint8_t outputTransparent[66];        // output and outputBorder with kOutputBorderEdge on every pixel cycle:
  uint8_t outputBorderTransparent[66];  // a line that draws the transparency views' second frame too
  uint8_t dmaCheck1;
  uint8_t xHoldCycle;     // the cycle whose X counter holds (63 on the 6567R8, a special cycle there; else 0)
  // The cycles whose sprite step sees the X counter in slot n (X >> 3), the counter counted from 0 in cycle
  // 14 (two where the counter holds; 0: none).
  uint8_t slotCycles[128][2];
  uint8_t pointer0;       // cycle of sprite 0's p-access
  // Each sprite's fetch window W: the X counter in its p-access cycle + 2. A sprite cannot start at
  // W + 1 .. W + 12, and one that is drawing freezes there (vic_pixels.cpp). The 6567R8 fetches sprite 0
  // one cycle (8 positions) later than the 6569; its X counter holds in cycle 63, so from sprite 3 on
  // its windows lie where the 6569's do.
  uint16_t spriteWindow[8];
};

// What the pixel and graphics steps do in this cycle (VicCache::outputRow).
inline uint8_t vicOutputFlags() { return gVicCache.outputRow[gVic.cycle]; }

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

// Eight pixel codes to colour indexes, as one little-endian word (byte p = pixel p); the paths that work
// pixel by pixel use it, the others merge whole words of gVicCache.codeWords.
inline uint64_t vicResolveCodes(const uint8_t* codes) {
  return static_cast<uint64_t>(gVicCache.codeColorDelayed[codes[0]]) |
         static_cast<uint64_t>(gVicCache.codeColorNow[codes[1]]) << 8 | static_cast<uint64_t>(gVicCache.codeColorNow[codes[2]]) << 16 |
         static_cast<uint64_t>(gVicCache.codeColorNow[codes[3]]) << 24 | static_cast<uint64_t>(gVicCache.codeColorNow[codes[4]]) << 32 |
         static_cast<uint64_t>(gVicCache.codeColorNow[codes[5]]) << 40 | static_cast<uint64_t>(gVicCache.codeColorNow[codes[6]]) << 48 |
         static_cast<uint64_t>(gVicCache.codeColorNow[codes[7]]) << 56;
}

// Keeps the pixels of a cycle that reach the frame (all eight, the first four or none, by the output
// flags) and zeroes the others; cycle 11 starts the line with two white pixels.
inline uint64_t vicFinishPixels(uint64_t pixels, uint8_t output) {
  if (output & (kOutputHalf | kOutputNone | kOutputFirst)) {
    if (output & kOutputHalf) pixels &= 0xFFFFFFFFull;
    if (output & kOutputNone) pixels = 0;
    if (output & kOutputFirst) pixels = (pixels & ~0xFFFFull) | 0x0101;
  }
  return pixels;
}

// Byte p is $FF for the pixels p < xscroll (those still show the old byte).
constexpr uint64_t kVicOldPixels[8] = {0,          0xFF,         0xFFFF,         0xFFFFFF,
                                       0xFFFFFFFF, 0xFFFFFFFFFF, 0xFFFFFFFFFFFF, 0xFFFFFFFFFFFFFF};

// The common case: a single-colour mode that stays the same for the whole cycle. The eight pixels are
// the top `xscroll` bits of the old byte followed by the new byte, each set bit showing code 11 and each
// clear bit code 00 of the character it belongs to; returned as colour indexes (byte p = pixel p). In
// these modes the multicolour flag stays clear.
__attribute__((always_inline)) inline uint64_t vicSingleColorCycle(VicGraphicsSequencer& g, uint8_t matrixByte,
                                                                   uint8_t colorNibble, uint8_t graphicsByte,
                                                                   uint8_t mayLoad, uint8_t xscroll) {
  // Colours of the clear and the set bits: the old character's codes, the new one's from pixel xscroll on.
  const uint8_t oldClearCode = g.codes[0];
  const uint8_t oldSetCode = g.codes[3];
  uint64_t clear, set;
  uint8_t bits = g.dataByte;
  if (mayLoad) {
    g.matrixByte = matrixByte;
    g.colorNibble = colorNibble;
    // The new character's codes, as vicSetModeCodes sets them: pairs 00 and 01 show `clearCode`, 10 and
    // 11 `setCode`. Text mode, by far the most common, needs no more than the colour nibble.
    uint32_t clearCode = kCodeBackground0;
    uint32_t setCode = colorNibble;
    uint64_t clearNew, setNew;
    if (g.modeInForce == 0) {
      clearNew = gVicCache.codeWords[kCodeBackground0];
      setNew = gVicCache.codeWords[setCode];
    } else {
      if (g.modeInForce == 2) {
        clearCode = matrixByte & 15u;
        setCode = matrixByte >> 4;
      } else if (g.modeInForce == 4) {
        clearCode = kCodeBackground0 + ((matrixByte >> 6) << 4);
      } else {
        clearCode = setCode = 0;
      }
      clearNew = gVicCache.codeWords[clearCode];
      setNew = gVicCache.codeWords[setCode];
    }
    const uint32_t codes = clearCode * 0x0101u | setCode * 0x01010000u;
    std::memcpy(g.codes, &codes, 4);
    if (xscroll == 0) {
      // No scroll, the usual screen: the new byte fills the cycle and leaves nothing in the shifter.
      bits = graphicsByte;
      g.dataByte = 0;
      clear = clearNew;
      set = setNew;
    } else {
      // The new byte moved in by xscroll pixels: its bits from pixel xscroll on, those left in the shifter.
      const unsigned shifted = (static_cast<unsigned>(graphicsByte) << 8) >> xscroll;
      bits = static_cast<uint8_t>((bits & (0xFF00u >> xscroll)) | (shifted >> 8));
      g.dataByte = static_cast<uint8_t>(shifted);
      const uint64_t old = kVicOldPixels[xscroll];
      clear = (gVicCache.codeWords[oldClearCode] & old) | (clearNew & ~old);
      set = (gVicCache.codeWords[oldSetCode] & old) | (setNew & ~old);
    }
  } else {
    g.dataByte = 0;
    clear = gVicCache.codeWords[oldClearCode];
    set = gVicCache.codeWords[oldSetCode];
  }
  const uint64_t mask = kVicPixelMask[bits];
  const uint64_t foreground = mask & 0x0101010101010101ull;
  std::memcpy(gVic.foreground, &foreground, 8);
  return (clear & ~mask) | (set & mask);
}

// The graphics step of a cycle (gated by the output flags to the visible window and cycles 11 .. last - 2).
__attribute__((always_inline)) inline void vicGraphicsStepInline(uint8_t output) {
  VicState& v = gVic;
  if (!(output & kOutputGraphics)) return;
  const bool mayLoad = output & kOutputMayLoad;
  // (Only a cycle that may load takes the graphics byte.)
  const uint8_t graphics = v.graphicsPipe[0] & gVicCache.graphicsMask;
  VicGraphicsSequencer& g = gVicGraphics;
  if (gVicCache.graphicsPath == 0) {
    const uint64_t colors =
        vicSingleColorCycle(g, v.matrixPipe[0], v.colorPipe[0], graphics, mayLoad, v.delayedRegs[0x16] & 7);
    g.outColors = colors;
    gVicSequencers.pixels = colors;
  } else {
    vicSetupDisplayMode(v.matrixPipe[0], v.colorPipe[0], mayLoad ? graphics : 0, mayLoad);
    gVicSequencers.pixels = g.outColors;
  }
}

// Sprite pixels, priority and collisions of the cycle (the step's work when any sprite is displayed).
// kDrawSpritesSetting: as gShowSprites says (the emulation loop reads it here, off its common path).
constexpr uint8_t kDrawSpritesSetting = 2;
void vicSpriteStepFull(uint8_t drawSprites);

// The sprite step: with no displayed sprite drawing or starting in this cycle's eight positions, none with
// pixels left from the last cycle and no tracking, only the X counter moves; otherwise vicSpriteStepFull
// does the work.
__attribute__((always_inline)) inline void vicSpriteStepInline(uint8_t drawSprites) {
  VicState& v = gVic;
  if ((gVicCache.spriteWork[v.cycle] | gVicCache.spriteBusy | gSpriteTracking) == 0) {
    v.xCounter = static_cast<uint16_t>(v.xCounter + gVicCache.xStep);
    return;
  }
  vicSpriteStepFull(drawSprites);
}

// The start of a line's pixels: whether a transparency view draws the second frame on this line.
void vicOutputLineStart();

// The border's hand-over draws the last pixel of the previous cycle again. When that pixel's leak level is
// still to be summed (gVicFrameOutput.leakFrom), the sum takes the difference now: it counts the pixel as first drawn.
inline void vicRedrawLastPixel(uint8_t* frame, uint8_t color) {
  if (gVicFrameOutput.leakFrom != gVic.frameWriteOffset) gVideoLeakSum += gVicLeakLevel[frame[-1] & 15] - gVicLeakLevel[color & 15];
  frame[-1] = color;
}

// The eight pixels of a cycle into the colour-index frame; returns whether pixels were written.
__attribute__((always_inline)) inline bool vicPixelOutputInline(uint8_t output, uint8_t drawBorder) {
  VicState& v = gVic;
  gVideoLeakCount++;
  // The output row already says whether there is a frame and whether the line fits in it.
  if (!(output & kOutputPixels)) {
    gVideoLeakSum -= 32;
    v.previousMainBorder = v.mainBorder;
    return false;
  }
  uint8_t* frame = gVicCache.frameWrite;
  const bool border = v.mainBorder && drawBorder;
  uint64_t pixels = border ? gVicCache.codeWords[kCodeBorder] : gVicSequencers.pixels;
  if (output & kOutputEdges) {
    if (drawBorder && (output & kOutputBorderEdge)) {
      const uint8_t cycle = v.cycle;
      if (cycle == 17) {
        v.leftBorderColor = static_cast<uint8_t>(gVicSequencers.pixels >> 56);
      } else if (cycle == 18) {
        if (v.previousMainBorder && !v.mainBorder) vicRedrawLastPixel(frame, v.leftBorderColor);
      } else if (cycle == 55) {
        v.rightBorderColor = v.regs[0x20] & 15;
      } else if (cycle == 56) {
        if (!v.previousMainBorder && v.mainBorder) vicRedrawLastPixel(frame, v.rightBorderColor);
      }
    }
    if (output & kOutputFirst) vicOutputLineStart();
    pixels = vicFinishPixels(pixels, output);
    // The transparency views blend the frame with a second one drawn without the border or the sprites (the
    // output row sends every pixel cycle of their lines here).
    if (gVicFrameOutput.transparentLine && gFrameIndexPrevious) {
      const uint64_t other = vicFinishPixels((border && !gBorderTransparent)
                                                 ? gVicCache.codeWords[kCodeBorder]
                                                 : (gSpritesTransparent ? gVicGraphics.outColors : gVicSequencers.pixels),
                                             output);
      std::memcpy(gFrameIndexPrevious + v.frameWriteOffset, &other, 8);
    }
  }
  std::memcpy(frame, &pixels, 8);

  // (The leak levels of these pixels are summed later, from the frame: gVicFrameOutput.leakFrom.)
  v.frameWriteOffset += 8;
  gVicCache.frameWrite = frame + 8;
  v.previousMainBorder = v.mainBorder;
  return true;
}

// The rare paths of the half-cycles (vic_cycle.cpp).
void vicTraceLine(const char* text, bool access, uint16_t address, uint8_t data);
void vicTraceSpriteAccess(const VicSprite& sprite, uint16_t address, uint8_t data);
void vicTraceStopped();
void vicUpdateMcBase();
void vicSpriteDmaCheck(bool first);
void vicSpriteDisplayCheck();
void vicBusSignalsChange(uint8_t baLow);
// The debugger's sprite boxes and numbers drawn into a fetched sprite row.
uint32_t vicSpriteOverlay(const VicSprite& s, uint32_t word);

// The bad-line condition; DEN set in line 48 enables bad lines for the frame. Its inputs change only
// when the raster counter moves to a new line (done in cycles 1 and 2) and when the processor writes a
// register (gVicCache.phi1Work), so it is evaluated then and not in every cycle.
__attribute__((always_inline)) inline void vicEvaluateBadLine() {
  if (gVic.rasterLine == 48 && (gVic.regs[0x11] & 0x10)) gVic.badLinesEnabled = 1;
  const uint8_t badLine = vicBadLineCondition();
  if (badLine != gVic.badLine) {
    gVic.badLine = badLine;
    vicRebuildBaLine();
    vicUpdateTextFetch();
  }
}

// The raster compare when the raster counter has moved to a new line.
inline void vicCompareOnNewLine() {
  if (gVic.rasterLine == gVic.rasterCompare) {
    if (!gVic.compareMatched) {
      gVic.regs[0x19] |= 1;
      gVic.compareMatched = 1;
      vicUpdateInterrupt();
    }
  } else {
    gVic.compareMatched = 0;
  }
}

// The g-access: character or bitmap data in display state, $3FFF (or $39FF/$38FF) in idle state.
__attribute__((always_inline)) inline void vicGraphicsAccess() {
  VicState& v = gVic;
  uint8_t data;
  if (gVicCache.textFetch > gUltimaxMode) {
    // Text in display state, the common case: straight from the character set.
    data = gVicCache.characterRow[static_cast<unsigned>(v.matrixLine[v.vmli]) << 3];
  } else if (v.idle) {
    // $3FFF (or $39FF/$38FF) of the bank: the top page, which Ultimax mode gives to the cartridge.
    if (!gUltimaxMode) {
      data = *gVicCache.idleFetch;
    } else {
      const uint8_t d011 = v.regs[0x11];
      const uint16_t address = (v.badLine && (d011 & 7)) ? 0x38FF : ((d011 & 0x40) ? 0x39FF : 0x3FFF);
      data = vicBusReadInline(address | v.bankBase);
    }
    v.graphicsPipe[2] = data;
    v.lastBusValue = data;
    return;
  } else {
    // Bitmap or text address (ECM forces address bits 9 and 10 low in both). The chip puts the address out
    // in two halves, the low byte first (the DRAM's row), then the high part (the column); a $D011 write
    // that switches BMM reaches the address lines within the next cycle's g-access, at a moment that
    // differs between the chips and between the two directions (the delayed copy holds the bit as it was
    // before the write):
    // - set: the 6569's access reads the bitmap address whole; the 6567R8's reads the text address's low
    //   byte under the bitmap's high part (the bit arrives between the two halves);
    // - cleared: the RAM still answers the bitmap address whole (the bit arrives after the column), but
    //   the character ROM, which follows the lines to the end of the half-cycle, gives the byte at the
    //   bitmap's low byte under the text's high part when that lies in it.
    // Later accesses read the new mode's address whole. (ECM and the bases only reach into the high part.)
    const uint8_t d011 = v.regs[0x11];
    const uint8_t matrix = v.matrixLine[v.vmli];
    const bool ecm = d011 & 0x40;
    const uint16_t bitmapAddress = static_cast<uint16_t>(v.bitmapBase | ((ecm ? (v.vc & 0x33F) : v.vc) << 3) | v.rc);
    const uint16_t textAddress = static_cast<uint16_t>(v.charBase | ((ecm ? (matrix & 63) : matrix) << 3) | v.rc);
    uint16_t address = (d011 & 0x20) ? bitmapAddress : textAddress;
    if ((d011 ^ v.delayedRegs[0x11]) & 0x20) {
      if (d011 & 0x20) {
        if (gVideoStandard != 0) address = static_cast<uint16_t>((bitmapAddress & 0xFF00) | (textAddress & 0x00FF));
      } else {
        const uint16_t split = static_cast<uint16_t>((textAddress & 0xFF00) | (bitmapAddress & 0x00FF));
        const bool inRom = (split & 0x3000) == 0x1000 && !(v.bank & 1) && !gUltimaxMode;
        address = inRom ? split : bitmapAddress;
      }
    }
    data = vicBusReadInline(address);
  }
  v.graphicsPipe[2] = data;
  v.lastBusValue = data;
  v.vc = (v.vc + 1) & 1023;
  // VMLI starts at 0 in cycle 14 and counts at most the 40 g-accesses of cycles 16 .. 55: it stays
  // inside the line (a loaded state is held to that, vicAfterStateLoad).
  v.vmli++;
}

// BA for this cycle, and AEC three cycles after BA fell, to the processor. Nearly every cycle finds the
// signals settled in the state they stay in (gVicCache.busSettled): then there is nothing to do.
__attribute__((always_inline)) inline void vicSetBusSignals(uint8_t baLow) {
  if (baLow != gVicCache.busSettled) vicBusSignalsChange(baLow);
}

// One of a sprite's four accesses: phase 0 the p-access, 1 to 3 the three s-accesses (1 and 3 in the
// second half-cycle).
__attribute__((always_inline)) inline void vicSpriteFetchInline(VicSprite* sprite, int phase) {
  VicState& v = gVic;
  if (phase == 0) {
    sprite->pointer = vicBusReadInline(v.matrixBase | 0x3F8 | sprite->number);
    v.lastBusValue = sprite->pointer;
    return;
  }
  if (!(v.spriteDma & sprite->mask)) {
    // No DMA: the chip reads $3FFF and still latches what it sees into the sprite's fetch register (bytes 0
    // and 2 what the processor left on the bus in the second half-cycles, byte 1 the idle read); the third
    // access leaves the display an empty row.
    if (phase == 2) {
      sprite->fetchWord = (sprite->fetchWord & 0xFF00FF) | static_cast<uint32_t>(vicIdleReadInline()) << 8;
    } else {
      const uint32_t data = vicPhi2ReadInline(v.bankBase | 0x3FFF);
      if (phase == 1) {
        sprite->fetchWord = (sprite->fetchWord & 0x00FFFF) | data << 16;
      } else {
        sprite->fetchWord = (sprite->fetchWord & 0xFFFF00) | data;
        sprite->displayWord = 0;
      }
    }
    return;
  }
  const uint16_t address = static_cast<uint16_t>(v.bankBase | (sprite->pointer << 6) | sprite->mc);
  sprite->mc = (sprite->mc + 1) & 63;
  if (phase == 1) {
    sprite->fetchWord = static_cast<uint32_t>(vicPhi2ReadInline(address)) << 16;
    if (gTraceMode != kTraceOff) vicTraceSpriteAccess(*sprite, address, static_cast<uint8_t>(sprite->fetchWord >> 16));
  } else if (phase == 2) {
    const uint8_t data = vicBusReadInline(address);
    v.lastBusValue = data;
    sprite->fetchWord = (sprite->fetchWord & 0xFF00FF) | static_cast<uint32_t>(data) << 8;
  } else {
    sprite->fetchWord = (sprite->fetchWord & 0xFFFF00) | vicPhi2ReadInline(address);
    if (gTraceMode != kTraceOff) vicTraceSpriteAccess(*sprite, address, static_cast<uint8_t>(sprite->fetchWord));
    if (gShowSpriteBoxes | gShowSpriteIndices) sprite->fetchWord = vicSpriteOverlay(*sprite, sprite->fetchWord);
    sprite->displayWord = sprite->fetchWord;
  }
}

// A refresh access: the read from $3Fxx of the bank, the refresh counter counting down.
__attribute__((always_inline)) inline void vicRefreshAccess() {
  VicState& v = gVic;
  v.lastBusValue = vicBusReadInline(v.bankBase | 0x3F00 | v.refreshCounter);
  v.refreshCounter--;
}

// The access of the first half-cycle (a VicCycleTables::access code).
__attribute__((always_inline)) inline void vicFirstHalfAccess(uint8_t access) {
  switch (access) {
    case kPhi1None: break;
    case kPhi1Idle: vicIdleReadInline(); break;
    case kPhi1Refresh: vicRefreshAccess(); break;
    case kPhi1Graphics: vicGraphicsAccess(); break;
    default:
      if (access & kPhi1Pointer) vicSpriteFetchInline(&gVicSprites[access & 7], 0);
      else vicSpriteFetchInline(&gVicSprites[access & 7], 2);
      break;
  }
}

// The special cycles' work after the access: sprite DMA checks, the row counter, the border flip-flops.
__attribute__((always_inline)) inline void vicFirstHalfCycleEnd(uint8_t cycle) {
  VicState& v = gVic;
  const VicCycleTables& tables = *gVicCache.cycleTables;
  if (cycle >= 55) {
    // (Before the processor's write of cycle 56 reaches the delayed copy.)
    if (cycle == 57) gVicGraphics.finalLoadPixel = v.delayedRegs[0x16] & 7;
    if (cycle == tables.dmaCheck1) vicSpriteDmaCheck(true);
    else if (cycle == tables.dmaCheck1 + 1) vicSpriteDmaCheck(false);
    if (cycle == 58) {
      if (v.rc == 7) {
        v.vcBase = v.vc;
        v.idle = !v.badLine;
        vicUpdateTextFetch();
      }
      if (!v.idle) v.rc = (v.rc + 1) & 7;
      vicUpdateCharacterRow();
    }
  }

  // (The left border's compare in cycles 17 and 18 is kPhi1LeftBorder's.)
  if (cycle == ((v.regs[0x16] & 8) ? 57 : 56)) v.mainBorder = 1;
  if (cycle == gVicCache.timing->cyclesPerLine) vicVerticalBorderCheck(0);
}

// Cycle 14: the video counter restarts from its base, the line's matrix index and the X counter from 0, and
// a bad line restarts the row counter.
__attribute__((always_inline)) inline void vicRowStart() {
  VicState& v = gVic;
  v.vc = v.vcBase;
  v.vmli = 0;
  v.xCounter = 0;
  // From here on the counter follows the tables' walk (VicCycleTables::slotCycles).
  if (!gVicCache.xSynced) {
    gVicCache.xSynced = 1;
    vicSpriteWorkUpdate();
  }
  if (v.badLine) {
    v.rc = 0;
    vicUpdateCharacterRow();
  }
}

// A special cycle of the first half: the line start, the access with its companions, the work after it.
__attribute__((always_inline)) inline void vicSpecialCycle(uint8_t cycle) {
  VicState& v = gVic;
  gVicCache.xStep = cycle == gVicCache.cycleTables->xHoldCycle ? 0 : 8;
  if (cycle == 1) {
    if (v.rasterLine < gVicCache.timing->rasterLines - 1) {
      v.rasterLine++;
      vicWindowUpdate();
      vicCompareOnNewLine();
    } else {
      // Frame start; the counter shows line 0 from cycle 2 on.
      v.frameCounter++;
      v.line0Pending = 1;
      v.lightPenLatched = 0;
      v.badLinesEnabled = 0;
      v.vcBase = 0;
      v.idle = 1;
      vicUpdateTextFetch();
      v.refreshCounter = 255;
    }
    vicEvaluateBadLine();
    vicVerticalBorderCheck(0);
  } else if (cycle == 2 && v.line0Pending) {
    v.line0Pending = 0;
    v.rasterLine = 0;
    vicWindowUpdate();
    vicCompareOnNewLine();
    if (!v.lightPenPrevious) {
      v.regs[0x13] = static_cast<uint8_t>(((v.xCounter + 10) >> 1) & 255);
      v.regs[0x14] = 0;
      v.lightPenLatched = 1;
      v.regs[0x19] |= 8;
      vicUpdateInterrupt();
    }
    vicEvaluateBadLine();
  }

  const VicCycleTables& tables = *gVicCache.cycleTables;
  const uint8_t access = tables.access[cycle];
  if (access == kPhi1Graphics) {
    vicGraphicsAccess();
  } else {
    if (cycle == tables.pointer0) vicSpriteDisplayCheck();
    vicFirstHalfAccess(access);
  }
  vicFirstHalfCycleEnd(cycle);
  // A bad line starts the display state after the access (the condition can only have turned true in a
  // special cycle or after a register write, vicPhi1FollowUp).
  if (v.badLine && v.idle) {
    v.idle = 0;
    vicUpdateTextFetch();
  }
}

// The follow-up after the access: the deferred raster interrupt, and with applyWrite the delayed write.
void vicPhi1FollowUp(uint8_t cycle, bool applyWrite);

// The access and the other work of a first half-cycle by its VicCycleTables::phi1 code; returns the cycle,
// which the code past the line's end sets to 1.
__attribute__((always_inline)) inline uint8_t vicFirstHalfAction(uint8_t cycle, uint8_t action) {
  VicState& v = gVic;
  switch (action) {
    case kPhi1Graphics: vicGraphicsAccess(); break;
    case kPhi1Idle: vicIdleReadInline(); break;
    case kPhi1Refresh: vicRefreshAccess(); break;
    case kPhi1NewLine:
      v.cycle = cycle = 1;
      if (v.rasterLine == gVicCache.timing->rasterLines - 1) v.frameComplete = 1;
      vicSpecialCycle(1);
      break;
    case kPhi1Special: vicSpecialCycle(cycle); break;
    case kPhi1RowStart:
      vicRefreshAccess();
      vicRowStart();
      break;
    case kPhi1ExpandLatch:
      vicRefreshAccess();
      v.d017Latch = v.regs[0x17];
      break;
    case kPhi1SpriteBase:
      vicUpdateMcBase();
      vicGraphicsAccess();
      break;
    case kPhi1LeftBorder:
      vicGraphicsAccess();
      if (cycle == ((v.regs[0x16] & 8) ? 17 : 18)) {
        vicVerticalBorderCheck(1);
        if (!v.verticalBorder) v.mainBorder = 0;
      }
      break;
    case kPhi1None: break;
    // The sprite accesses, one case per sprite so that each works on a fixed record.
    case kPhi1Pointer | 0: vicSpriteFetchInline(&gVicSprites[0], 0); break;
    case kPhi1Pointer | 1: vicSpriteFetchInline(&gVicSprites[1], 0); break;
    case kPhi1Pointer | 2: vicSpriteFetchInline(&gVicSprites[2], 0); break;
    case kPhi1Pointer | 3: vicSpriteFetchInline(&gVicSprites[3], 0); break;
    case kPhi1Pointer | 4: vicSpriteFetchInline(&gVicSprites[4], 0); break;
    case kPhi1Pointer | 5: vicSpriteFetchInline(&gVicSprites[5], 0); break;
    case kPhi1Pointer | 6: vicSpriteFetchInline(&gVicSprites[6], 0); break;
    case kPhi1Pointer | 7: vicSpriteFetchInline(&gVicSprites[7], 0); break;
    case kPhi1SpriteData | 0: vicSpriteFetchInline(&gVicSprites[0], 2); break;
    case kPhi1SpriteData | 1: vicSpriteFetchInline(&gVicSprites[1], 2); break;
    case kPhi1SpriteData | 2: vicSpriteFetchInline(&gVicSprites[2], 2); break;
    case kPhi1SpriteData | 3: vicSpriteFetchInline(&gVicSprites[3], 2); break;
    case kPhi1SpriteData | 4: vicSpriteFetchInline(&gVicSprites[4], 2); break;
    case kPhi1SpriteData | 5: vicSpriteFetchInline(&gVicSprites[5], 2); break;
    case kPhi1SpriteData | 6: vicSpriteFetchInline(&gVicSprites[6], 2); break;
    case kPhi1SpriteData | 7: vicSpriteFetchInline(&gVicSprites[7], 2); break;
    default: break;
  }
  return cycle;
}

// The first half-cycle with gVicCache.phi1Work raised (vic_cycle.cpp): the bad-line condition evaluated again
// before the access, the bus signals and the follow-up after it.
void vicFirstHalfCycleWork(uint8_t cycle, bool applyWrite);

// The first half-cycle (vicCycle). With advance the cycle counter moves first (vicAdvanceCycle folded in:
// the table sends the cycle past the line's end to the line start); with applyWrite the processor's write
// of the last cycle reaches the delayed copy at the end (vicApplyDelayedWrite).
__attribute__((always_inline)) inline void vicFirstHalfCycle(bool advance = false, bool applyWrite = false) {
  VicState& v = gVic;
  uint8_t cycle = v.cycle;
  if (advance) v.cycle = ++cycle;
  // gVicCache.phi1Work (kPhi1Work or 0) rides on the table's code: one test sends the plain g-accesses (19 .. 54,
  // most cycles) straight to their access and every cycle with work to vicFirstHalfCycleWork. No sprite's
  // BA window reaches into the g-accesses and a bad line's BA has settled by cycle 15, so their BA only
  // moves after a register write made or cancelled a bad line: the follow-up keeps gVicCache.phi1Work raised
  // until the signals have settled again.
  const uint8_t action = gVicCache.cycleTables->phi1[cycle] | gVicCache.phi1Work;
  if (action == kPhi1Graphics) {
    vicGraphicsAccess();
    return;
  }
  if (action & kPhi1Work) {
    vicFirstHalfCycleWork(cycle, applyWrite);
    return;
  }
  cycle = vicFirstHalfAction(cycle, action);
  vicSetBusSignals(gVicCache.baLine[cycle]);
}

// The byte on the data bus in the second half of a cycle in which the processor holds the bus: what it
// read or wrote; a read that waits for RDY still has its address on the bus, and RAM or ROM there answers
// (an I/O chip would too, but is not read here: the byte the processor last saw stands in for it).
inline uint8_t vicProcessorBusByte(uint16_t address) {
  if (cpuIsHaltedByRdy(&gC64Cpu) && address >= 2) {
    if (const uint8_t* chunk = gCpuChunkMap->read[address >> 12]) return chunk[address & 0xFFF];
  }
  return *cpuDataLatch(&gC64Cpu);
}

// Each pipe moves one stage: stages 1 and 2 become 0 and 1. Outside cycles 15 .. 57 nothing enters them
// and all three stages hold the same byte, so the move would change nothing there.
// The pipes lie side by side, graphics, matrix, colour: g0 g1 g2 m0 m1 m2 c0 c1 c2. Eight bytes moved down
// by one give g1 g2 m0 m1 m2 c0 c1 c2 (and c2 stays), which is the moved pipes but for g2 and m2: g2 is put
// back, and m2 too unless the caller puts a new byte there (withMatrix).
__attribute__((always_inline)) inline void vicShiftPipes(bool withMatrix = false) {
  static_assert(offsetof(VicState, matrixPipe) == offsetof(VicState, graphicsPipe) + 3 &&
                    offsetof(VicState, colorPipe) == offsetof(VicState, graphicsPipe) + 6,
                "the pipes lie side by side");
  uint8_t* pipes = gVic.graphicsPipe;
  uint64_t moved;
  std::memcpy(&moved, pipes + 1, 8);
  std::memcpy(pipes, &moved, 8);
  pipes[2] = static_cast<uint8_t>(moved >> 8);
  if (!withMatrix) pipes[5] = static_cast<uint8_t>(moved >> 32);
}

// The second half-cycle (vicCyclePhi2).
__attribute__((always_inline)) inline void vicSecondHalfCycle() {
  VicState& v = gVic;
  const uint8_t cycle = v.cycle;
  const uint8_t action = gVicCache.cycleTables->phi2[cycle];
  if (action == kPhi2Matrix) {
    vicShiftPipes(true);
    const uint8_t vmli = v.vmli;
    // badLine and idle side by side: both clear on the common text line, one test for the two.
    uint16_t badLineIdle;
    std::memcpy(&badLineIdle, &v.badLine, 2);
    static_assert(offsetof(VicState, idle) == offsetof(VicState, badLine) + 1, "badLine, idle adjacent");
    if (badLineIdle == 0) {
      v.matrixPipe[2] = v.matrixLine[vmli];
      v.colorPipe[2] = v.colorLine[vmli];
    } else {
      if (v.badLine) {
        uint16_t address;
        if (gVicCache.aec) {
          // The processor still drives the bus: the matrix reads $FF and the colour nibble is the low
          // nibble of the byte the processor's access of this cycle left on the data bus.
          v.matrixLine[vmli] = 0xFF;
          address = static_cast<uint16_t>((cpuGetAddressHigh(&gC64Cpu) << 8) | cpuGetAddressLow(&gC64Cpu));
          v.colorLine[vmli] = vicProcessorBusByte(address) & 15;
        } else {
          address = static_cast<uint16_t>(v.matrixBase | v.vc);
          v.matrixLine[vmli] = vicBusReadInline(address);
          v.colorLine[vmli] = v.colorRam[v.vc] & 15;
        }
        if (gTraceMode != kTraceOff) vicTraceLine("VIC-II C-ACCESS", true, address, v.matrixLine[vmli]);
      }
      if (!v.idle) {
        v.matrixPipe[2] = v.matrixLine[vmli];
        v.colorPipe[2] = v.colorLine[vmli];
      } else {
        v.matrixPipe[2] = ((v.regs[0x11] & 0x20) && v.verticalBorderLine) ? v.matrixPipe[1] : 0;
        v.colorPipe[2] = 0;
      }
    }
  } else {
    switch (action) {
      case kPhi2Shift: vicShiftPipes(); break;
      // The sprite accesses, one case per sprite so that each works on a fixed record.
      case kPhi2SpriteFirst | 0: vicSpriteFetchInline(&gVicSprites[0], 1); break;
      case kPhi2SpriteFirst | 1: vicSpriteFetchInline(&gVicSprites[1], 1); break;
      case kPhi2SpriteFirst | 2: vicSpriteFetchInline(&gVicSprites[2], 1); break;
      case kPhi2SpriteFirst | 3: vicSpriteFetchInline(&gVicSprites[3], 1); break;
      case kPhi2SpriteFirst | 4: vicSpriteFetchInline(&gVicSprites[4], 1); break;
      case kPhi2SpriteFirst | 5: vicSpriteFetchInline(&gVicSprites[5], 1); break;
      case kPhi2SpriteFirst | 6: vicSpriteFetchInline(&gVicSprites[6], 1); break;
      case kPhi2SpriteFirst | 7: vicSpriteFetchInline(&gVicSprites[7], 1); break;
      case kPhi2SpriteThird | 0: vicSpriteFetchInline(&gVicSprites[0], 3); break;
      case kPhi2SpriteThird | 1: vicSpriteFetchInline(&gVicSprites[1], 3); break;
      case kPhi2SpriteThird | 2: vicSpriteFetchInline(&gVicSprites[2], 3); break;
      case kPhi2SpriteThird | 3: vicSpriteFetchInline(&gVicSprites[3], 3); break;
      case kPhi2SpriteThird | 4: vicSpriteFetchInline(&gVicSprites[4], 3); break;
      case kPhi2SpriteThird | 5: vicSpriteFetchInline(&gVicSprites[5], 3); break;
      case kPhi2SpriteThird | 6: vicSpriteFetchInline(&gVicSprites[6], 3); break;
      case kPhi2SpriteThird | 7: vicSpriteFetchInline(&gVicSprites[7], 3); break;
      default: break;
    }
    // Outside the c-accesses the trace notes the cycles where the processor stands still.
    if (gTraceMode != kTraceOff) vicTraceStopped();
  }
  v.accessData = 255;
}

// vicPhi1Step and vicPhi2Step, for the emulation loop, which compiles them into its cycle.
__attribute__((always_inline)) inline void vicPhi1StepInline() { vicFirstHalfCycle(true, true); }

__attribute__((always_inline)) inline void vicPhi2StepInline(uint8_t drawSprites, uint8_t drawBorder) {
  vicSecondHalfCycle();
  const uint8_t output = vicOutputFlags();
  vicGraphicsStepInline(output);
  vicSpriteStepInline(drawSprites);
  vicPixelOutputInline(output, drawBorder);
}

// The same as the emulation loop runs it, with the view settings gShowSprites and gShowBorder: the
// border's comes with the line's output flags, the sprites' is read only where sprites are drawn.
__attribute__((always_inline)) inline void vicPhi2StepInline() {
  vicSecondHalfCycle();
  const uint8_t output = vicOutputFlags();
  vicGraphicsStepInline(output);
  vicSpriteStepInline(kDrawSpritesSetting);
  vicPixelOutputInline(output, output >> 7);
}
