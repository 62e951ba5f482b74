// A CIA's 72 bytes in a saved state (its CiaState), checked before they replace the chip's.
#include <cstring>

#include "machine/cia/cia6526.h"

namespace {

// Every bit the delay pipeline may hold, and the feed's: only the count and one-shot stages are fed
// (ciaWriteControl), the rest enter the pipeline from register accesses and underflows.
constexpr uint64_t kCiaDelayBits = (kCiaOneShotB0 << 1) - 1;
constexpr uint64_t kCiaFeedBits = kCiaCountA0 | kCiaCountB0 | kCiaOneShotA0 | kCiaOneShotB0;

// The power line's accumulator between two cycles (ciaClockFull): it gains `step` a cycle and, once it
// reaches period + step, loses period plus a jitter of at most (255 x 100) >> 8 = 99. So it stays within
// [step - 99, period + step - 1] of the mains in force; the mains change with the video standard, so the
// bounds are taken over both.
constexpr int32_t kCiaJitterMost = (255 * 100) >> 8;
constexpr int32_t kCiaAccumulatorLeast =
    (kCiaPowerLinePal.step < kCiaPowerLineNtsc.step ? kCiaPowerLinePal.step : kCiaPowerLineNtsc.step) - kCiaJitterMost;
constexpr int32_t kCiaAccumulatorMost =
    (kCiaPowerLinePal.threshold() > kCiaPowerLineNtsc.threshold() ? kCiaPowerLinePal.threshold()
                                                                   : kCiaPowerLineNtsc.threshold()) - 1;

bool isLevel(uint8_t value) { return value <= 1; }

}  // namespace

bool ciaStateCheck(const uint8_t* body, size_t size) {
  if (size != sizeof(CiaState)) return false;
  CiaState s;
  std::memcpy(&s, body, sizeof s);
  // CNT is never driven: it stays high (ciaReset).
  if (!isLevel(s.interruptLine) || s.cnt != 1) return false;
  if ((s.delay & ~kCiaDelayBits) != 0 || (s.feed & ~kCiaFeedBits) != 0) return false;
  if ((s.timerOutputEnable | s.timerOutputLevel | s.toggleFlipFlops) & 0x3F) return false;
  if (s.todFlags & ~(kCiaTodLatched | kCiaTodHalted | kCiaTodAlarmPending)) return false;
  // The ICR: five sources and IR, a mask of the five sources ($DC0D writes keep bits 0-4), and the one flag
  // an ICR read in the cycle of a timer B underflow clears late.
  if ((s.icrFlags & 0x60) != 0 || (s.icrMask & ~0x1F) != 0 || (s.icrToClear & ~kCiaIcrTimerB) != 0) return false;
  if (s.powerLineAccumulator < kCiaAccumulatorLeast || s.powerLineAccumulator > kCiaAccumulatorMost) return false;
  // The jitter generator is an 8-bit maximal-length shift register started at 1: never 0. The TOD divider
  // goes back to 0 at 5 (50 Hz) or 6 (60 Hz) pulses.
  if (s.powerLineLfsr == 0 || s.todDivider > 5) return false;
  return true;
}

void ciaStateWrite(CiaRecord* cia, uint8_t* body) {
  ciaCatchUp(cia);
  std::memcpy(body, &cia->state, sizeof(CiaState));
}

void ciaStateApply(CiaRecord* cia, const uint8_t* body) {
  ciaCatchUp(cia);
  std::memcpy(&cia->state, body, sizeof(CiaState));
  ciaRebuildCache(cia);
}
