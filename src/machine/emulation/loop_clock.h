// The emulation loop's quiet stretches, as the chips it does not clock in every cycle see them.
//
// Inside a stretch of quiet cycles (emulation_thread.cpp) the loop neither clocks the CIAs nor counts the
// cycles the SIDs are owed: a stretch is planned to end no later than either CIA's next busy cycle
// (CiaRecord::busyIn), so each of its cycles but the last would only count down the CIAs' quiet runs and
// the SIDs' owed cycles. Those counts take the stretch's cycles gone in one go whenever anything looks at
// them (loopClockSync, called by ciaCatchUp and sidCatchUp), and the last cycle of the stretch clocks the
// chips as usual. Whatever ends a CIA's quiet run early (a register access, a reset, a state put in place)
// cuts the stretch short after the current cycle (loopClockCut). Outside a stretch gStretchLeft and gStretchMark
// are equal (0 before the first pass, 1 after one) and both calls do nothing.
#pragma once

#include <cstdint>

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
