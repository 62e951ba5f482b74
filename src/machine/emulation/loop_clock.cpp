// The loop clock's counts and its out-of-line parts (loop_clock.h).
#include "machine/emulation/loop_clock.h"

uint32_t gStretchLeft = 0;
uint32_t gStretchMark = 0;
uint32_t gStretchLength = 0;

void loopClockSyncCycles() {
  // The countdown only falls, so gStretchMark minus gStretchLeft is the cycles gone since the last
  // catch-up: mark 10, left 7 hands 3 to each CIA and the SIDs.
  const uint32_t gone = gStretchMark - gStretchLeft;
  gStretchMark = gStretchLeft;
  gCia1.cache.busyIn = static_cast<uint16_t>(gCia1.cache.busyIn - gone);
  gCia2.cache.busyIn = static_cast<uint16_t>(gCia2.cache.busyIn - gone);
  gSidCyclesOwed += gone;
}

void loopClockCutStretch() {
  loopClockSync();
  // The length drops by the cycles after this one: length 20, left 8 gives 13.
  gStretchLength -= gStretchLeft - 1;
  gStretchLeft = gStretchMark = 1;
}
