// The loop clock: quiet stretches of the machine cycle (emulation_thread.cpp, machineCycle).
//
// Which devices may be deferred. Only two: the CIAs while both are in a quiet run of their own (CiaCache:
// cycles in which nothing moves but their counters and power-line accumulators), and the SIDs' owed-cycle
// count (the machine cycle's step 13) together with the audio countdown of steps 15-17. The VIC-II, the
// processor and the serial-bus devices are clocked in every cycle; tape, program injection, triggers,
// replay and input events are armed work, and a cycle with armed work is never part of a stretch.
//
// What a stretch is and what ends it. With nothing armed (the loop's attention down), the loop runs a
// stretch of cycles planned to end with the first of: the end of the pass's quiet run (frame end, budget,
// headless cycle limit, fresh-start cycle), the next audio event (a SID step or a resampler sample), either
// CIA's next busy cycle (CiaCache::busyIn). Inside the stretch each cycle only counts down gStretchLeft.
// A stretch ends early after the current cycle (loopClockCut) when anything ends a CIA's quiet run (a
// register access, a reset, a state put in place) or the loop's attention is raised on the loop's thread;
// a raise from another thread is seen at the stretch's planned end (within 22 cycles).
//
// How a deferred device is brought up to date. Whoever looks at a CIA's counters or a SID during a stretch
// first calls loopClockSync (ciaCatchUp and sidCatchUp do), which hands the cycles gone so far to the CIAs'
// quiet-run counts and to gSidCyclesOwed; the devices then catch up as they would after those cycles. The
// stretch's last cycle hands over the rest and clocks each CIA whose quiet run ends there
// (loopClockEndStretch), or, when the attention was raised during the stretch, gives up the stretch's
// count so far (loopClockLeaveStretch) and runs the rest of the cycle in full. Outside a stretch
// gStretchLeft and gStretchMark are equal (0 before the first pass, 1 after one) and the calls do nothing.
#pragma once

#include <algorithm>
#include <cstdint>

#include "machine/cia/cia6526.h"
#include "sid/sid_chip.h"

extern uint32_t gStretchLeft;    // cycles of the stretch from the current one on (the loop's countdown)
extern uint32_t gStretchMark;    // gStretchLeft as it was when the counts last caught up
extern uint32_t gStretchLength;  // the stretch's cycles, as planned or as cut short

// The out-of-line parts: hand the cycles gone to the CIAs and the SIDs; end the stretch after this cycle.
void loopClockSyncCycles();
void loopClockCutStretch();

// Brings the CIAs' quiet-run counts and the SIDs' owed cycles up to the current cycle (before its clock).
inline void loopClockSync() {
  if (gStretchMark != gStretchLeft) loopClockSyncCycles();
}
// Makes the current cycle the last of the stretch, so that the CIAs are clocked in it.
inline void loopClockCut() {
  if (gStretchLeft > 1) loopClockCutStretch();
}

// Starts the next stretch: at most `planned` cycles (the rest of the pass's quiet run), to the next audio
// event `audioIn` and to either CIA's next busy cycle; a single cycle when `armed` (it runs in full).
inline void loopClockBeginStretch(uint32_t planned, uint32_t audioIn, bool armed) {
  const uint32_t cias = std::min(gCia1.cache.busyIn, gCia2.cache.busyIn);
  gStretchLength = gStretchLeft = gStretchMark = armed ? 1 : std::min({planned, audioIn, cias});
}
// Counts a stretch's cycle after its processor step: true in its last cycle.
// (Its count stands at 1 through the rest of the last cycle: nothing to cut.)
inline bool loopClockLastCycle() {
  if (__builtin_expect(gStretchLeft == 1, 0)) return true;
  --gStretchLeft;
  return false;
}
// The last cycle of a stretch: the CIAs and the SIDs take its cycles not yet handed over, this one too (the
// CIAs' clock of this cycle is the count's last step, as in ciaClock), and a CIA whose run ends here is
// clocked. Returns the stretch's length.
inline uint32_t loopClockEndStretch() {
  const uint32_t owed = gStretchMark;
  const uint32_t length = gStretchLength;
  gStretchLeft = gStretchMark = 1;  // nothing to hand over, nothing to cut
  if ((gCia1.cache.busyIn = static_cast<uint16_t>(gCia1.cache.busyIn - owed)) == 0) ciaClockBusy(&gCia1, 0);
  if ((gCia2.cache.busyIn = static_cast<uint16_t>(gCia2.cache.busyIn - owed)) == 0) ciaClockBusy(&gCia2, 0);
  gSidCyclesOwed += owed;
  return length;
}
// Gives up a stretch in its current cycle (the attention was raised): its cycles before this one are
// handed over, and this one is left to a full clock. Returns the cycles handed over.
inline uint32_t loopClockLeaveStretch() {
  loopClockSync();
  const uint32_t done = gStretchLength - gStretchLeft;
  gStretchLeft = gStretchMark = 1;
  return done;
}
