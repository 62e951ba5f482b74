// The SID filter's linear step (no distortion), shared by the filter and by the chip's output step, which
// takes it inline for a playing chip.
#pragma once

#include <algorithm>
#include <cstdint>

#include "sid/sid_chip.h"

// The linear integrators (no distortion): four iterations from the state in lp, bp, hp, leaving the sums
// of the iterations' values. The low-pass is carried with the input added (lp + 4x): one subtraction less
// between the band-pass and the next high-pass.
inline void sidFilterLinearIterations(const SidFilter& f, int64_t x4, int64_t& lp, int64_t& bp, int64_t& hp, int64_t& sumLp,
                             int64_t& sumBp, int64_t& sumHp) {
  const int64_t F = f.cutoffCurve[f.cutoffCurveIndex];
  const int64_t Q = f.resonanceGain;
  int64_t lpx = lp + x4;
  for (int i = 0; i < 4; i++) {
    hp = ((Q * bp) >> 8) - lpx;
    bp = bp - ((hp * F) >> 13);
    lpx = lpx - ((bp * F) >> 13);
    sumLp += lpx;
    sumBp += bp;
    sumHp += hp;
  }
  lp = lpx - x4;
  sumLp -= 4 * x4;
}

// The linear path's curve entry, after a change of the cutoff register or of the curve's offset.
inline void sidFilterPlaceCutoff(SidFilter& f) {
  f.cutoffCurveIndex = uint32_t(std::clamp<int64_t>(int64_t(f.curveOffset) + int64_t(f.cutoff) * 2, 0, 4095));
}

// Stores the state and the step's sums. The state is kept within 32 bits: it leaves them only when a loud
// input meets a high resonance, where it is clamped.
inline void sidFilterKeepState(SidFilter& f, int64_t lp, int64_t bp, int64_t hp, int64_t sumLp, int64_t sumBp,
                               int64_t sumHp) {
  f.sumLp = sumLp;
  f.sumBp = sumBp;
  f.sumHp = sumHp;
  f.sumsInLanes = false;
  const auto outside32 = [](int64_t v) { return uint64_t(v + 0x80000000LL) >> 32; };
  if ((outside32(lp) | outside32(bp) | outside32(hp)) == 0) {
    f.lp = int32_t(lp);
    f.bp = int32_t(bp);
    f.hp = int32_t(hp);
  } else {
    f.lp = int32_t(std::clamp<int64_t>(lp, INT32_MIN, INT32_MAX));
    f.bp = int32_t(std::clamp<int64_t>(bp, INT32_MIN, INT32_MAX));
    f.hp = int32_t(std::clamp<int64_t>(hp, INT32_MIN, INT32_MAX));
  }
}

// The filter's output for the mode (bits 0-2: low-pass, band-pass, high-pass) from the step's sums: LP, BP
// and HP are their quarters (truncated); only the output is clamped to 32 bits.
inline int32_t sidFilterOutput(uint32_t mode, bool dacNonlinear, int64_t sumLp, int64_t sumBp, int64_t sumHp) {
  const auto quarter = [](int64_t sum) { return sum / 4; };
  int64_t out = 0;
  if (!dacNonlinear) {
    switch (mode) {
      case 1: out = quarter(sumLp) >> 2; break;
      case 2: out = quarter(sumBp) >> 2; break;
      case 3: out = (quarter(sumLp) + quarter(sumBp)) >> 2; break;
      case 4: out = quarter(sumHp) >> 2; break;
      case 5: out = (quarter(sumLp) + quarter(sumHp)) >> 2; break;
      case 6: out = (quarter(sumBp) + quarter(sumHp)) >> 2; break;
      case 7: out = (quarter(sumLp) + quarter(sumBp) + quarter(sumHp)) >> 2; break;
      default: out = 0; break;
    }
  } else {
    switch (mode) {
      case 1: out = (quarter(sumLp) * 256) >> 10; break;
      case 2: out = (quarter(sumBp) * 146) >> 10; break;
      case 3: out = (((quarter(sumLp) * 182) >> 8) + ((quarter(sumBp) * 146) >> 8)) >> 2; break;
      case 4: out = (quarter(sumHp) * 164) >> 10; break;
      case 5: out = (((quarter(sumLp) * 241) >> 8) + ((quarter(sumHp) * 164) >> 8)) >> 2; break;
      case 6: out = (((quarter(sumHp) * 164) >> 8) + ((quarter(sumBp) * 146) >> 8)) >> 2; break;
      case 7: out = (((quarter(sumLp) * 182) >> 8) + (((quarter(sumBp) + quarter(sumHp)) * 73) >> 8)) >> 2; break;
      default: out = 0; break;
    }
  }
  return int32_t(std::clamp<int64_t>(out, INT32_MIN, INT32_MAX));
}

// The step of the chips that play (as sidFilterStepPlaying, below) at once, chip n in vector lane n (null: the
// chip does not take part; else sidChip(n)): sets each chip's filterOutput from its filterInput, then its
// sample at the master volume (sidVolumeSample, sid_mix.h), from the chips' own fields and back into them.
// False, with nothing changed, when the processor has no such vector unit or a chip's state is too large for
// the lanes (sid_filter.cpp): the caller then steps the chips one by one.
bool sidFilterStepLanes(SidChip* const lanes[3]);

// The same for the output step: mask holds bit n for chip n. While the same chips step sample after sample,
// their filter state stays in the lanes (gSidFilterLanesResident, the set whose state is there). On false
// the lanes are released (sidFilterLanesRelease) and nothing else has changed.
bool sidFilterLanesStep(uint32_t mask);
extern uint8_t gSidFilterLanesResident;
// The usual step of a three-chip machine, for the three chips resident in the lanes: as sidFilterLanesStep
// (mask 7), and the stereo mix of their samples (left, right) into mix. Its inputs are not the chips' own
// fields but gSidLaneInputs, where that step's mix puts them: the filter inputs of chips 1-3 in entries 0-2,
// their direct inputs in entries 4-6 (entries 3 and 7 stay zero). A step declined puts them into the chips'
// fields first.
bool sidFilterLanesStepThree(int32_t mix[2]);
extern int32_t gSidLaneInputs[8];
// Set by the output step of two or three chips: 1 when that step was the usual step of three chips, which
// left the inputs in gSidLaneInputs alone; 0 when it put them into the chips' fields. (The step of one chip
// leaves it alone: it always uses the chip's fields.)
extern uint8_t gSidLaneInputsCurrent;
// The filter input of the chip's last sample, where that step left it (for readers outside the engine).
inline int32_t sidLastFilterInput(const SidChip& chip) {
  if (gSidLaneInputsCurrent && gSid2Enabled && gSid3Enabled && chip.index < 3) return gSidLaneInputs[chip.index];
  return chip.filterInput;
}
// Brings the lanes' copy of the chip's filter settings up to date: called wherever the cutoff factor, the
// resonance gain, the mode, the volume, the master gain, the DAC curve or the isolated digi changes.
void sidFilterLanesRefresh(const SidChip& chip);
// Lets the filter use the lanes (where the processor has them) or not: a test compares the two. Returns
// whether it does.
bool sidFilterUseLanes(bool on);
// sidFilterStep for a caller that knows the lanes released.
int32_t sidFilterStepOwnState(SidChip& chip, int32_t input);

// The step of a chip with a voice awake and no distortion, the usual case: such a chip never looks for a
// fixed point.
inline __attribute__((always_inline)) int32_t sidFilterStepPlaying(SidChip& chip, int32_t x) {
  SidFilter& f = chip.filter;
  if ((x | f.lp | f.bp | f.hp) == 0) {
    // At rest with no input the filter stays at rest (nothing routed to it).
    f.sumLp = f.sumBp = f.sumHp = 0;
    f.sumsInLanes = false;
    return 0;
  }
  int64_t lp = f.lp, bp = f.bp, hp = f.hp;
  int64_t sumLp = 0, sumBp = 0, sumHp = 0;
  sidFilterLinearIterations(f, int64_t(x) * 4, lp, bp, hp, sumLp, sumBp, sumHp);
  sidFilterKeepState(f, lp, bp, hp, sumLp, sumBp, sumHp);
  return sidFilterOutput(f.mode & 7, chip.dacNonlinear, sumLp, sumBp, sumHp);
}
