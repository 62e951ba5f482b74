// Helpers shared by the VIC-II's source files (not part of its interface).
#pragma once

#include <cstdint>

#include "machine/vic/vic_ii.h"

// The timing row in force (kVideoStandardTiming[gVideoStandard]) and the per-cycle action tables built
// from it. Rebuilt whenever gVideoStandard changes.
extern const VideoStandardTiming* gVicTiming;

// Colours of the register pixel codes $10-$F0, indexed by code >> 4: from the current registers and from
// the delayed copy (the first pixel of a cycle uses the latter).
extern uint8_t gVicCodeColorNow[16];
extern uint8_t gVicCodeColorDelayed[16];

// 1 where the index has more than one bit set; each index repeated in all eight bytes.
extern uint8_t kVicMultiBit[256];
extern uint64_t kVicEightCodes[256];

// Leak level per colour index (from the luma table).
extern int32_t gVicLeakLevel[16];

// Processor holds the bus in the second half of this cycle (AEC high).
extern uint8_t gVicAec;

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
