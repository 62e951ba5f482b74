// Helpers shared by the VIC-II's source files (not part of its interface).
#pragma once

#include <cstdint>

#include "machine/memory/memory_map.h"
#include "foundation/snapshot_kinds.h"
#include "machine/vic/vic_ii.h"

// 1 where the index has more than one bit set; each index repeated in all eight bytes.
extern uint8_t kVicMultiBit[256];
extern uint64_t kVicEightCodes[256];
// Byte p is $FF where bit 7 - p of the index is set (pixel p of a graphics byte).
extern uint64_t kVicPixelMask[256];
// The index with its bits in reverse order (bit 7 - p becomes bit p).
extern uint8_t kVicReverseBits[256];
// Leak level per colour index (from the luma table).
extern int32_t gVicLeakLevel[16];
// The leak levels as bytes (every level is below 64), for the vector sums.
extern uint8_t gVicLeakBytes[16];

// Whether the first half-cycle has work beyond its table action (VicCache::phi1Work): kPhi1Work or 0; the
// first half-cycle ORs it into its dispatch code.
constexpr uint8_t kPhi1Work = 0x80;

struct VicCycleTables;  // vic_steps.h

// ---- What the chip derives from its state (never saved) ------------------------------------------
//
// Everything here follows from gVic, the sequencers' records, the chip in force (gVideoStandard), the
// memory (RAM, character ROM) and the display switches; the cycle engine keeps it up to date as those
// change, and vicRebuildCache forms all of it afresh from them: after a reset, a state load and a change
// of chip. A rebuilt cache may take a slower path for a while (the first half-cycle's full work, the
// sprite step without its look-ahead) but gives the same pixels, bus signals and register values.
struct VicCache : DerivedCache {
  // The timing row in force (kVideoStandardTiming[gVideoStandard]) and the per-cycle action tables built
  // from it.
  const VideoStandardTiming* timing = &kVideoStandardTiming[0];
  const VicCycleTables* cycleTables = nullptr;
  // The output flags of the line, indexed by the cycle (vicOutputRowUpdate picks the row once per line):
  // none outside the visible window, no pixels without a frame or where the line would not fit in it.
  const uint8_t* outputRow = nullptr;
  // Where the next pixels go, gVicOutputFrame + frameWriteOffset, on a line whose output row draws them:
  // vicOutputRowUpdate (which follows every move of the offset but the pixel output's own) sets it.
  uint8_t* frameWrite = nullptr;

  // Colour index of every pixel code: 0-15 stand for themselves, $10-$F0 for the colour register they
  // name, from the current registers and from the delayed copy (the first pixel of a cycle uses the latter).
  uint8_t codeColorNow[256] = {};
  uint8_t codeColorDelayed[256] = {};
  // Every pixel code as the colour indexes of eight pixels: byte 0 from the delayed copy, bytes 1-7 from
  // the current registers. The sequencers merge these words by pixel masks and so hand over colour indexes
  // that already show a colour register written in this cycle from the second pixel on.
  uint64_t codeWords[256] = {};

  // kPhi1Work when the first half-cycle has work beyond its table action: set by every register access of
  // the processor that the chip must follow up (a write: the delayed copy, the bad-line condition, a
  // deferred raster interrupt; a collision register read: its clear), else 0.
  uint8_t phi1Work = kPhi1Work;
  // 0 when a cycle's graphics take the single-colour path: the mode in $D011 and $D016 is the single-colour
  // one in force (VicGraphicsSequencer::singleColorKey). graphicsMask: what of the graphics pipe a g-access
  // hands the sequencer, 0 on a vertical border line, else $FF. Both follow $D011, $D016, the key and
  // verticalBorderLine (vicUpdateGraphicsPath).
  uint8_t graphicsPath = 1;
  uint8_t graphicsMask = 0;
  // Processor holds the bus in the second half of this cycle (AEC high).
  uint8_t aec = 1;
  // The bus signals when they stay as they are while BA does: 0 BA high, 1 BA low for three cycles or more
  // (AEC low), 2 neither (BA fell less than three cycles ago). Follows gVic.ba and gVic.baCycles.
  uint8_t busSettled = 0;
  // Whether a g-access reads text from characterSet (display state, no ECM or BMM, BMM clear in the delayed
  // copy too): 0 no, 1 outside Ultimax mode (the set lies where Ultimax mode shows the cartridge's ROM),
  // 2 yes; the g-access compares it with gUltimaxMode. Follows the display state, $D011, the delayed $D011,
  // $D018 and the bank.
  uint8_t textFetch = 0;
  // What the X counter moves by in this cycle's sprite step: 8, but 0 from the first half of the 6567R8's
  // cycle 63, where its counter holds, to the first half of cycle 64 (both special cycles there).
  uint16_t xStep = 8;
  // 1 in the cycles of this line where BA is low, from the bad-line state and the sprites with DMA; rebuilt
  // whenever one of them (or the chip) changes.
  uint8_t baLine[66] = {};

  // The four 4 KB pages of the chip's 16 KB bank as it reads them outside Ultimax mode (RAM, or the
  // character ROM in pages 1 of banks 0 and 2); rebuilt with the bank.
  const uint8_t* bankPages[4] = {gRam, gCharRom, gRam + 0x2000, gRam + 0x3000};
  // The 2 KB character set $D018 selects, as the chip reads it outside Ultimax mode.
  const uint8_t* characterSet = gRam;
  // characterSet + RC: the text g-access's row of every character. Follows the set and RC.
  const uint8_t* characterRow = gRam;
  // The byte an idle-state g-access reads outside Ultimax mode ($3FFF of the bank; $39FF with ECM, $38FF on
  // a bad line with YSCROLL not 0). Follows $D011, the bad-line state and the bank.
  const uint8_t* idleFetch = gRam + 0x3FFF;

  // Sprites that may start drawing at an X position counter value, indexed by counter >> 3: rebuilt from
  // the delayed copy of $D000-$D010 whenever it changes; spriteX: the same registers as each sprite's 9-bit
  // X position.
  uint8_t spriteSlots[128] = {};
  uint16_t spriteX[8] = {};
  // The sprite step's look-ahead. Per cycle of the line, the displayed sprites whose X falls in the cycle's
  // eight positions: spriteSlots & spriteDisplay at the X counter the cycle has, which from a line's cycle 14
  // on follows the tables' walk (VicCycleTables::slotCycles). Until then after a rebuild (xSynced clear)
  // every entry is $FF, and every cycle takes the full step, which reads the counter itself. spriteBusy:
  // the displayed sprites drawing now and those that set pixels in the last cycle. vicSpriteWorkUpdate
  // recomputes both; it follows the slots, spriteDisplay, the sequencers' spritesStarted and
  // spritesWithPixels, xSynced and the chip.
  uint8_t spriteWork[66] = {};
  uint8_t spriteBusy = 0;
  uint8_t xSynced = 0;
};
extern VicCache gVicCache;
static_assert(!SnapshotState<VicCache>);

// Forms gVicCache afresh from the chip's state, the sequencers and the chip in force.
void vicRebuildCache();

inline void vicUpdateCodeWord(uint8_t code) {
  gVicCache.codeWords[code] =
      (kVicEightCodes[gVicCache.codeColorNow[code]] & ~0xFFull) | gVicCache.codeColorDelayed[code];
}

// Adds the pending pixels' levels to gVideoLeakSum.
void vicLeakFlush();
// vicLeakFlush, then the pending pixels start at `offset` (the write offset moves there).
void vicLeakRestart(uint32_t offset);
// Sum of the leak levels of `bytes` colour indexes (a multiple of 8) by one of the ways: 0 scalar, 1 SSSE3,
// 2 AVX2; vicLeakWayAvailable says whether the processor has it. vicLeakFlush takes the best one.
int32_t vicLeakSum(int way, const uint8_t* pixels, uint32_t bytes);
bool vicLeakWayAvailable(int way);

inline void vicUpdateGraphicsPath() {
  gVicCache.graphicsPath =
      static_cast<uint8_t>(((gVic.regs[0x11] & 0x60) | (gVic.regs[0x16] & 0x10)) != gVicGraphics.singleColorKey);
  gVicCache.graphicsMask = gVic.verticalBorderLine ? 0 : 0xFF;
}

void vicUpdateBusSettled();
void vicRebuildBaLine();
inline void vicUpdateCharacterRow() { gVicCache.characterRow = gVicCache.characterSet + gVic.rc; }
// Recomputes gVicCache.textFetch and gVicCache.idleFetch.
void vicUpdateTextFetch();
void vicRebuildSpriteSlots();
void vicSpriteWorkUpdate();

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
  return gVicCache.bankPages[(address >> 12) & 3][address & 0x0FFF];
}

// A read in the second half-cycle: while the processor holds the bus (AEC high) the chip sees the
// processor's byte of this cycle.
inline uint8_t vicPhi2ReadInline(uint16_t address) {
  gVic.lastPhi2Address = address;
  const uint8_t value = gVicCache.aec ? gVic.accessData : vicBusReadInline(address);
  gVic.lastPhi2Data = value;
  return value;
}

inline uint8_t vicIdleReadInline() {
  gVic.lastBusValue = vicBusReadInline(gVic.bankBase | 0x3FFF);
  return gVic.lastBusValue;
}
