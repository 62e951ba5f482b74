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
  const int64_t F = f.cutoffCurve[std::clamp<int64_t>(int64_t(f.curveOffset) + int64_t(f.cutoff) * 2, 0, 4095)];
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

// Stores the state and the visualizer's quarter sums (LP, BP, HP).
inline void sidFilterKeepState(SidFilter& f, int64_t lp, int64_t bp, int64_t hp, int64_t sumLp, int64_t sumBp,
                            int64_t sumHp, int64_t LP, int64_t BP, int64_t HP) {
  // The usual case: everything within 32 bits (a quarter of a sum is no further out than the sum), so
  // nothing needs clamping.
  const auto outside32 = [](int64_t v) { return uint64_t(v + 0x80000000LL) >> 32; };
  if ((outside32(lp) | outside32(bp) | outside32(hp) | outside32(sumLp) | outside32(sumBp) | outside32(sumHp)) == 0) {
    f.lp = int32_t(lp);
    f.bp = int32_t(bp);
    f.hp = int32_t(hp);
    f.lastLp = int32_t(LP);
    f.lastBp = int32_t(BP);
    f.lastHp = int32_t(HP);
  } else {
    f.lp = int32_t(std::clamp<int64_t>(lp, INT32_MIN, INT32_MAX));
    f.bp = int32_t(std::clamp<int64_t>(bp, INT32_MIN, INT32_MAX));
    f.hp = int32_t(std::clamp<int64_t>(hp, INT32_MIN, INT32_MAX));
    f.lastLp = int32_t(std::clamp<int64_t>(LP, INT32_MIN, INT32_MAX));
    f.lastBp = int32_t(std::clamp<int64_t>(BP, INT32_MIN, INT32_MAX));
    f.lastHp = int32_t(std::clamp<int64_t>(HP, INT32_MIN, INT32_MAX));
  }
}

// The filter's output from the quarter sums for the mode (bits 0-2: low-pass, band-pass, high-pass).
inline int32_t sidFilterOutput(uint32_t mode, bool dacNonlinear, int64_t LP, int64_t BP, int64_t HP) {
  int64_t out = 0;
  if (!dacNonlinear) {
    switch (mode) {
      case 1: out = LP >> 2; break;
      case 2: out = BP >> 2; break;
      case 3: out = (LP + BP) >> 2; break;
      case 4: out = HP >> 2; break;
      case 5: out = (LP + HP) >> 2; break;
      case 6: out = (BP + HP) >> 2; break;
      case 7: out = (LP + BP + HP) >> 2; break;
      default: out = 0; break;
    }
  } else {
    switch (mode) {
      case 1: out = (LP * 256) >> 10; break;
      case 2: out = (BP * 146) >> 10; break;
      case 3: out = (((LP * 182) >> 8) + ((BP * 146) >> 8)) >> 2; break;
      case 4: out = (HP * 164) >> 10; break;
      case 5: out = (((LP * 241) >> 8) + ((HP * 164) >> 8)) >> 2; break;
      case 6: out = (((HP * 164) >> 8) + ((BP * 146) >> 8)) >> 2; break;
      case 7: out = (((LP * 182) >> 8) + (((BP + HP) * 73) >> 8)) >> 2; break;
      default: out = 0; break;
    }
  }
  return int32_t(std::clamp<int64_t>(out, INT32_MIN, INT32_MAX));
}

// The step of a chip with a voice awake and no distortion, the usual case: such a chip never looks for a
// fixed point.
inline __attribute__((always_inline)) int32_t sidFilterStepPlaying(SidChip& chip, int32_t x) {
  SidFilter& f = chip.filter;
  if ((x | f.lp | f.bp | f.hp) == 0) {
    // At rest with no input the filter stays at rest (nothing routed to it).
    f.lastLp = f.lastBp = f.lastHp = 0;
    return 0;
  }
  int64_t lp = f.lp, bp = f.bp, hp = f.hp;
  int64_t sumLp = 0, sumBp = 0, sumHp = 0;
  sidFilterLinearIterations(f, int64_t(x) * 4, lp, bp, hp, sumLp, sumBp, sumHp);
  const int64_t LP = sumLp / 4, BP = sumBp / 4, HP = sumHp / 4;
  sidFilterKeepState(f, lp, bp, hp, sumLp, sumBp, sumHp, LP, BP, HP);
  return sidFilterOutput(f.mode & 7, chip.dacNonlinear, LP, BP, HP);
}
