// Helpers shared by the VIC-II's source files (not part of its interface).
#pragma once

#include <cstdint>

#include "machine/memory/memory_map.h"
#include "machine/vic/vic_ii.h"

// The timing row in force (kVideoStandardTiming[gVideoStandard]) and the per-cycle action tables built
// from it. Rebuilt whenever gVideoStandard changes.
extern const VideoStandardTiming* gVicTiming;

// Colour index of every pixel code: 0-15 stand for themselves, $10-$F0 for the colour register they
// name, from the current registers and from the delayed copy (the first pixel of a cycle uses the latter).
extern uint8_t gVicCodeColorNow[256];
extern uint8_t gVicCodeColorDelayed[256];

// 1 where the index has more than one bit set; each index repeated in all eight bytes.
extern uint8_t kVicMultiBit[256];
extern uint64_t kVicEightCodes[256];
// Byte p is $FF where bit 7 - p of the index is set (pixel p of a graphics byte).
extern uint64_t kVicPixelMask[256];
// The index with its bits in reverse order (bit 7 - p becomes bit p).
extern uint8_t kVicReverseBits[256];

// Every pixel code as the colour indexes of eight pixels: byte 0 from the delayed copy, bytes 1-7 from the
// current registers. The sequencers merge these words by pixel masks and so hand over colour indexes
// that already show a colour register written in this cycle from the second pixel on.
extern uint64_t gVicCodeWords[256];
inline void vicUpdateCodeWord(uint8_t code) {
  gVicCodeWords[code] = (kVicEightCodes[gVicCodeColorNow[code]] & ~0xFFull) | gVicCodeColorDelayed[code];
}
// A transparency view (border or sprites) draws the second frame, gFrameIndexPrevious, on this line: the
// views are looked at once per line, when its pixels start.
extern uint8_t gVicTransparentLine;
// The colour indexes of this cycle's eight pixels (byte p = pixel p): the graphics, sprites overlaid.
extern uint64_t gVicPixels;

// Leak level per colour index (from the luma table).
extern int32_t gVicLeakLevel[16];
// The leak levels as bytes (every level is below 64), for the vector sums.
extern uint8_t gVicLeakBytes[16];
// The pixels drawn but not yet summed into gVideoLeakSum: bytes gVicLeakFrom .. frameWriteOffset of
// gVicOutputFrame. The pixel output only writes the frame; the levels are summed when the average is
// taken (vicVideoLeakAverage), before the write offset jumps (vicLeakRestart) and, for a pixel that is
// drawn again, by the difference of its levels. Every frame byte is a colour index below 16.
extern uint32_t gVicLeakFrom;
// Adds the pending pixels' levels to gVideoLeakSum.
void vicLeakFlush();
// vicLeakFlush, then the pending pixels start at `offset` (the write offset moves there).
void vicLeakRestart(uint32_t offset);
// Sum of the leak levels of `bytes` colour indexes (a multiple of 8) by one of the ways: 0 scalar, 1 SSSE3,
// 2 AVX2; vicLeakWayAvailable says whether the processor has it. vicLeakFlush takes the best one.
int32_t vicLeakSum(int way, const uint8_t* pixels, uint32_t bytes);
bool vicLeakWayAvailable(int way);

// Whether the first half-cycle has work beyond its table action: set by every register access of the
// processor that the chip must follow up (a write: the delayed copy, the bad-line condition, a deferred
// raster interrupt; a collision register read: its clear) and by resets and state loads. Not saved.
// kPhi1Work or 0: the first half-cycle ORs it into its dispatch code.
constexpr uint8_t kPhi1Work = 0x80;
extern uint8_t gVicPhi1Work;

// 0 when a cycle's graphics take the single-colour path: the mode in $D011 and $D016 is the single-colour
// one in force (VicGraphicsSequencer::singleColorKey). gVicGraphicsMask: what of the graphics pipe a
// g-access hands the sequencer, 0 on a vertical border line, else $FF. Both follow $D011, $D016, the key and
// verticalBorderLine (vicUpdateGraphicsPath); not saved.
extern uint8_t gVicGraphicsPath;
extern uint8_t gVicGraphicsMask;
inline void vicUpdateGraphicsPath() {
  gVicGraphicsPath =
      static_cast<uint8_t>(((gVic.regs[0x11] & 0x60) | (gVic.regs[0x16] & 0x10)) != gVicGraphics.singleColorKey);
  gVicGraphicsMask = gVic.verticalBorderLine ? 0 : 0xFF;
}

// Where the next pixels go, gVicOutputFrame + frameWriteOffset, on a line whose output row draws them:
// vicOutputRowUpdate (which follows every move of the offset but the pixel output's own) sets it.
extern uint8_t* gVicFrameWrite;

// Processor holds the bus in the second half of this cycle (AEC high).
extern uint8_t gVicAec;
// The bus signals when they stay as they are while BA does: 0 BA high, 1 BA low for three cycles or more
// (AEC low), 2 neither (BA fell less than three cycles ago). Follows gVic.ba and gVic.baCycles; not saved.
extern uint8_t gVicBusSettled;
void vicUpdateBusSettled();
// 1 in the cycles of this line where BA is low, from the bad-line state and the sprites with DMA; rebuilt
// whenever one of them (or the chip) changes. Not saved.
extern uint8_t gVicBaLine[66];
void vicRebuildBaLine();
// The four 4 KB pages of the chip's 16 KB bank as it reads them outside Ultimax mode (RAM, or the
// character ROM in pages 1 of banks 0 and 2); rebuilt with the bank.
extern const uint8_t* gVicBankPages[4];
// The 2 KB character set $D018 selects, as the chip reads it outside Ultimax mode.
extern const uint8_t* gVicCharacterSet;
// gVicCharacterSet + RC: the text g-access's row of every character. Follows the set and RC.
extern const uint8_t* gVicCharacterRow;
inline void vicUpdateCharacterRow() { gVicCharacterRow = gVicCharacterSet + gVic.rc; }
// Whether a g-access reads text from gVicCharacterSet (display state, no ECM or BMM, BMM clear in the
// delayed copy too): 0 no, 1 outside Ultimax mode (the set lies where Ultimax mode shows the cartridge's
// ROM), 2 yes; the g-access compares it with gUltimaxMode. Follows the display state, $D011, the delayed
// $D011, $D018 and the bank; not saved.
extern uint8_t gVicTextFetch;
// The byte an idle-state g-access reads outside Ultimax mode ($3FFF of the bank; $39FF with ECM, $38FF on
// a bad line with YSCROLL not 0). Follows $D011, the bad-line state and the bank; not saved.
extern const uint8_t* gVicIdleFetch;
// What the X counter moves by in this cycle's sprite step: 8, but 0 from the first half of the 6567R8's
// cycle 63, where its counter holds, to the first half of cycle 64 (both special cycles there). Not saved:
// 8 at every cycle boundary.
extern uint16_t gVicXStep;  // set to 8 by vicSelectTiming (reset, state loads)
// Recomputes gVicTextFetch and gVicIdleFetch.
void vicUpdateTextFetch();
// Sprite DMA when cycle 16 began, and DMA off at the DMA checks of the line end (bit n = sprite n).
extern uint8_t gVicDmaInCycle16;
extern uint8_t gVicDmaOffAtCheck;

// Sprites that may start drawing at an X position counter value, indexed by counter >> 3: rebuilt from
// the delayed copy of $D000-$D010 whenever it changes.
extern uint8_t gVicSpriteSlots[128];
// The same registers as each sprite's 9-bit X position.
extern uint16_t gVicSpriteX[8];
void vicRebuildSpriteSlots();
// Sprites drawing now (their started flags); sprites that set pixels in the last cycle.
extern uint8_t gSpritesStarted;
extern uint8_t gSpritesWithPixels;
// The sprite step's look-ahead. Per cycle of the line, the displayed sprites whose X falls in the cycle's
// eight positions: gVicSpriteSlots & spriteDisplay at the X counter the cycle has, which from a line's
// cycle 14 on follows the tables' walk (VicCycleTables::slotCycles). Until then after a reset, a state load or a change of chip
// (gVicXSynced clear) every entry is $FF, and every cycle takes the full step, which reads the counter
// itself. gSpriteBusy: the displayed sprites drawing now and those that set pixels in the last cycle.
// vicSpriteWorkUpdate recomputes both; it follows the slots, spriteDisplay, gSpritesStarted,
// gSpritesWithPixels, gVicXSynced and the chip.
extern uint8_t gVicSpriteWork[66];
extern uint8_t gSpriteBusy;
extern uint8_t gVicXSynced;
void vicSpriteWorkUpdate();

void vicSelectTiming(uint8_t standard);
void vicBuildCycleTables();
void vicSelectCycleTables();
void vicUpdateInterrupt();
// Line bookkeeping after the raster counter changed: model adoption, visible window, frame offset.
void vicWindowUpdate();
void vicImmediateCompare();
void vicVerticalBorderCheck(uint8_t verticalOnly);

inline uint8_t vicBadLineCondition() {
  return gVic.badLinesEnabled && gVic.rasterLine >= 48 && gVic.rasterLine <= 247 &&
         (gVic.rasterLine & 7) == (gVic.regs[0x11] & 7);
}

// The chip's own memory reads, inline for the cycle engine (vicBusRead and friends call these).
uint8_t vicBusReadUltimax(uint16_t address);
inline uint8_t vicBusReadInline(uint16_t address) {
  if (gUltimaxMode) return vicBusReadUltimax(address);
  return gVicBankPages[(address >> 12) & 3][address & 0x0FFF];
}

// A read in the second half-cycle: while the processor holds the bus (AEC high) the chip sees the
// processor's byte of this cycle.
inline uint8_t vicPhi2ReadInline(uint16_t address) {
  gVic.lastPhi2Address = address;
  const uint8_t value = gVicAec ? gVic.accessData : vicBusReadInline(address);
  gVic.lastPhi2Data = value;
  return value;
}

inline uint8_t vicIdleReadInline() {
  gVic.lastBusValue = vicBusReadInline(gVic.bankBase | 0x3FFF);
  return gVic.lastBusValue;
}
