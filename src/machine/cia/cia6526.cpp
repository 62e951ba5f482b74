// MOS 6526 CIA: registers, timers with their delay pipeline, interrupt control and the time-of-day clock.
#include "machine/cia/cia6526.h"

#include <algorithm>
#include <cstring>

CiaRecord gCia1;
CiaRecord gCia2;

namespace {

inline void ciaSignalInterrupt(CiaRecord* cia) {
  if (cia->interruptCallback) cia->interruptCallback();
}

// Timer output levels for PB6/PB7 after a control-register write: the toggle flip-flop in toggle mode, else
// high while a pulse is in progress.
inline void ciaSetTimerOutputLevel(CiaRecord* cia, uint8_t bit, uint8_t control, uint64_t pulseStage) {
  uint8_t level;
  if (control & 0x04) {
    level = cia->toggleFlipFlops & bit;
  } else {
    level = (cia->delay & pulseStage) ? bit : 0;
  }
  cia->timerOutputLevel = static_cast<uint8_t>((cia->timerOutputLevel & ~bit) | level);
}

// A control register write (CRA or CRB); the two timers differ only in their bits.
struct CiaTimerBits {
  uint64_t count0, count1, count2;
  uint64_t load0;
  uint64_t oneShot;
  uint64_t pulseLow1;
  uint8_t outputBit;      // PB6 or PB7
  uint8_t inputModeMask;  // CRA: bit 5; CRB: bits 5-6
};
constexpr CiaTimerBits kCiaTimerABits = {kCiaCountA0, kCiaCountA1, kCiaCountA2, kCiaLoadA0,
                                         kCiaOneShotA0, kCiaPb6Low1, 0x40, 0x20};
constexpr CiaTimerBits kCiaTimerBBits = {kCiaCountB0, kCiaCountB1, kCiaCountB2, kCiaLoadB0,
                                         kCiaOneShotB0, kCiaPb7Low1, 0x80, 0x60};

void ciaWriteControl(CiaRecord* cia, uint8_t* control, uint8_t value, const CiaTimerBits& t) {
  const uint8_t old = *control;
  if ((value & 0x01) && !(value & t.inputModeMask)) {
    cia->feed |= t.count0;
    cia->delay |= t.count0 | t.count1;
  } else {
    cia->feed &= ~t.count0;
    cia->delay &= ~(t.count0 | t.count1);
  }
  if (value & 0x08) {
    cia->feed |= t.oneShot;
  } else {
    cia->feed &= ~t.oneShot;
  }
  if (value & 0x10) cia->delay |= t.load0;

  const bool started = (value & 0x01) && !(old & 0x01);
  const bool flipFlopWasClear = !(cia->toggleFlipFlops & t.outputBit);
  if (started) cia->toggleFlipFlops |= t.outputBit;

  if (value & 0x02) {
    cia->timerOutputEnable |= t.outputBit;
  } else {
    cia->timerOutputEnable &= ~t.outputBit;
  }
  ciaSetTimerOutputLevel(cia, t.outputBit, value, t.pulseLow1);

  const bool outputModeChanged = ((old ^ value) & 0x06) != 0;
  const bool toggleOutputRaised = started && (old & 0x06) == 0x06 && flipFlopWasClear;
  *control = value;
  if (outputModeChanged || toggleOutputRaised) ciaUpdatePortB(cia);
}

void ciaWriteTod(CiaRecord* cia, int index, uint8_t value) {
  const bool alarm = (cia->crb & 0x80) != 0;
  uint8_t* target = alarm ? cia->alarm : cia->tod;
  uint8_t before[4];
  std::memcpy(before, target, 4);

  switch (index) {
    case 0: value &= 0x0F; break;
    case 1:
    case 2: value &= 0x7F; break;
    default:
      value &= 0x9F;
      // The chip flips AM/PM when 12 is written to the clock's hours.
      if (!alarm && (value & 0x1F) == 0x12) value ^= 0x80;
      break;
  }
  target[index] = value;

  if (!alarm) {
    if (index == 3) {
      cia->todFlags |= kCiaTodHalted;
    } else if (index == 0 && (cia->todFlags & kCiaTodHalted)) {
      cia->todFlags &= ~kCiaTodHalted;
      cia->todDivider = 0;
    }
  }
  if (std::memcmp(before, target, 4) != 0 && std::memcmp(cia->tod, cia->alarm, 4) == 0) {
    cia->todFlags |= kCiaTodAlarmPending;
  }
}

void ciaWriteIcrMask(CiaRecord* cia, uint8_t value) {
  if (value & 0x80) {
    cia->icrMask |= value & 0x1F;
  } else {
    cia->icrMask &= ~(value & 0x1F);
  }
  const uint8_t pending = cia->icrFlags & cia->icrMask & 0x1F;
  if (pending == 0) {
    if (cia->delay & kCiaReadIcr2) cia->delay &= ~(kCiaInterrupt1 | kCiaSetIcr1);
  } else if (cia->interruptLine) {
    cia->delay |= kCiaInterrupt0 | kCiaSetIcr0;
  }
}

uint8_t ciaReadTod(CiaRecord* cia, int index, bool sideEffects) {
  const bool latched = (cia->todFlags & kCiaTodLatched) != 0;
  if (latched) {
    if (index == 0 && sideEffects) cia->todFlags &= ~kCiaTodLatched;
    return cia->todLatch[index];
  }
  if (index == 3 && sideEffects) {
    std::memcpy(cia->todLatch, cia->tod, 4);
    cia->todFlags |= kCiaTodLatched;
  }
  return cia->tod[index];
}

// BCD +1 of a seconds or minutes byte; true on the carry from 59 to 0.
inline bool todStepSixty(uint8_t* value) {
  uint8_t v = static_cast<uint8_t>((*value + 1) & 0x7F);
  if ((v & 0x0F) == 0x0A) v = static_cast<uint8_t>((v & 0x70) + 0x10);
  if (v == 0x60) {
    *value = 0;
    return true;
  }
  *value = v;
  return false;
}

}  // namespace

void advanceTodClock(uint8_t* tod) {
  tod[0] = static_cast<uint8_t>((tod[0] + 1) & 0x0F);
  if (tod[0] != 10) return;  // tenths written as 10-15 run on to 15 and wrap without a carry
  tod[0] = 0;
  if (!todStepSixty(&tod[1])) return;
  if (!todStepSixty(&tod[2])) return;
  const uint8_t pm = tod[3] & 0x80;
  const uint8_t hour = tod[3] & 0x1F;
  if (hour == 0x12) {
    tod[3] = static_cast<uint8_t>(0x01 | pm);
  } else if (hour == 0x09) {
    tod[3] = static_cast<uint8_t>(0x10 | pm);
  } else if (hour == 0x11) {
    tod[3] = static_cast<uint8_t>(0x12 | (pm ^ 0x80));
  } else {
    tod[3] = static_cast<uint8_t>(((hour + 1) & 0x1F) | pm);
  }
}

void ciaUpdatePortA(CiaRecord* cia) {
  cia->portAPins = cia->readPortA ? cia->readPortA(cia)
                                  : static_cast<uint8_t>((cia->pra & cia->ddra) | ~cia->ddra);
}

void ciaUpdatePortB(CiaRecord* cia) {
  uint8_t pins = cia->readPortB ? cia->readPortB(cia)
                                : static_cast<uint8_t>((cia->prb & cia->ddrb) | ~cia->ddrb);
  const uint8_t enable = cia->timerOutputEnable;
  cia->portBPins = static_cast<uint8_t>((pins & ~enable) | (cia->timerOutputLevel & enable));
}

void ciaReset(CiaRecord* cia) {
  ciaDropQuietRun(cia);
  cia->delay = 0;
  cia->feed = 0;
  cia->timerOutputEnable = 0;
  cia->timerOutputLevel = 0;
  cia->toggleFlipFlops = 0;
  cia->icrToClear = 0;
  cia->pra = 0;
  cia->prb = 0;
  cia->ddra = 0;
  cia->ddrb = 0;
  cia->timerA = 0xFFFF;
  cia->timerB = 0xFFFF;
  cia->latchA = 0xFFFF;
  cia->latchB = 0xFFFF;
  cia->icrFlags = 0;
  cia->icrMask = 0;
  cia->cra = 0;
  cia->crb = 0;
  cia->cnt = 1;
  cia->sdr = 0;
  cia->powerLineAccumulator = 0;
  cia->powerLineLfsr = 1;
  cia->todDivider = 0;
  cia->todFlags = kCiaTodHalted;
  const uint8_t todStart[4] = {0x00, 0x00, 0x00, 0x01};  // 1:00:00.0 AM
  std::memcpy(cia->tod, todStart, 4);
  std::memset(cia->alarm, 0, 4);
  std::memcpy(cia->todLatch, cia->tod, 4);
  ciaUpdatePortA(cia);
  ciaUpdatePortB(cia);
  cia->interruptLine = 1;
  ciaSignalInterrupt(cia);
}

void ciaRegisterAccess(CiaRecord* cia, uint8_t rw, uint16_t address, uint8_t* data) {
  ciaCatchUp(cia);
  cia->busyIn = cia->busyPlanned = 1;
  loopClockCut();
  const int reg = address & 15;
  if (rw) {
    switch (reg) {
      case 0: ciaUpdatePortA(cia); *data = cia->portAPins; break;
      case 1: ciaUpdatePortB(cia); *data = cia->portBPins; break;
      case 2: *data = cia->ddra; break;
      case 3: *data = cia->ddrb; break;
      case 4: *data = static_cast<uint8_t>(cia->timerA); break;
      case 5: *data = static_cast<uint8_t>(cia->timerA >> 8); break;
      case 6: *data = static_cast<uint8_t>(cia->timerB); break;
      case 7: *data = static_cast<uint8_t>(cia->timerB >> 8); break;
      case 8: case 9: case 10: case 11: *data = ciaReadTod(cia, reg - 8, true); break;
      case 12: *data = cia->sdr; break;
      case 13:
        *data = cia->icrFlags;
        cia->icrFlags &= kCiaIcrIr;  // IR itself falls with the delayed stage of the read
        cia->interruptLine = 1;
        ciaSignalInterrupt(cia);
        cia->delay = (cia->delay & ~kCiaInterrupt1) | kCiaReadIcr0;
        break;
      case 14: *data = cia->cra & 0xEF; break;
      default: *data = cia->crb & 0xEF; break;
    }
    return;
  }

  const uint8_t value = *data;
  switch (reg) {
    case 0: cia->pra = value; ciaUpdatePortA(cia); break;
    case 1: cia->prb = value; ciaUpdatePortB(cia); break;
    case 2: cia->ddra = value; ciaUpdatePortA(cia); break;
    case 3: cia->ddrb = value; ciaUpdatePortB(cia); break;
    case 4:
      cia->latchA = static_cast<uint16_t>((cia->latchA & 0xFF00) | value);
      if (cia->delay & kCiaLoadA2) cia->timerA = cia->latchA;
      break;
    case 5:
      cia->latchA = static_cast<uint16_t>((cia->latchA & 0x00FF) | (value << 8));
      if (cia->delay & kCiaLoadA2) cia->timerA = cia->latchA;
      if (!(cia->cra & 0x01)) cia->delay |= kCiaLoadA0;
      break;
    case 6:
      cia->latchB = static_cast<uint16_t>((cia->latchB & 0xFF00) | value);
      if (cia->delay & kCiaLoadB2) cia->timerB = cia->latchB;
      break;
    case 7:
      cia->latchB = static_cast<uint16_t>((cia->latchB & 0x00FF) | (value << 8));
      if (cia->delay & kCiaLoadB2) cia->timerB = cia->latchB;
      if (!(cia->crb & 0x01)) cia->delay |= kCiaLoadB0;
      break;
    case 8: case 9: case 10: case 11: ciaWriteTod(cia, reg - 8, value); break;
    case 12: cia->sdr = value; break;  // the shift register itself is not clocked
    case 13: ciaWriteIcrMask(cia, value); break;
    case 14: ciaWriteControl(cia, &cia->cra, value, kCiaTimerABits); break;
    default: ciaWriteControl(cia, &cia->crb, value, kCiaTimerBBits); break;
  }
}

uint8_t ciaPeekRegister(CiaRecord* cia, uint16_t address) {
  ciaCatchUp(cia);
  const int reg = address & 15;
  switch (reg) {
    case 0: ciaUpdatePortA(cia); return cia->portAPins;
    case 1: ciaUpdatePortB(cia); return cia->portBPins;
    case 2: return cia->ddra;
    case 3: return cia->ddrb;
    case 4: return static_cast<uint8_t>(cia->timerA);
    case 5: return static_cast<uint8_t>(cia->timerA >> 8);
    case 6: return static_cast<uint8_t>(cia->timerB);
    case 7: return static_cast<uint8_t>(cia->timerB >> 8);
    case 8: case 9: case 10: case 11: return ciaReadTod(cia, reg - 8, false);
    case 12: return cia->sdr;
    case 13: return cia->icrFlags;
    case 14: return cia->cra;
    default: return cia->crb;
  }
}

namespace {

// How many cycles after a quiet cycle whose pipeline is `delay` are quiet too: as long as the power line
// stays below its threshold and neither counter reaches an underflow, nothing but the counters and the
// accumulator can change until a register access or a FLAG pulse.
void ciaPlanQuietCycles(CiaRecord* cia, uint64_t delay) {
  uint32_t quiet = static_cast<uint32_t>((kCiaPowerLineThreshold - 1 - cia->powerLineAccumulator) / kCiaPowerLineStep);
  const bool countA = delay & kCiaCountA3, countB = delay & kCiaCountB3;
  // A counting timer at t underflows after t more cycles (65536 from 0); a stopped one never does (the
  // cycle that planned this had no underflow).
  if (countA && (delay & kCiaCountA2)) quiet = std::min<uint32_t>(quiet, cia->timerA ? cia->timerA - 1u : 0xFFFFu);
  if (countB && (delay & kCiaCountB2)) quiet = std::min<uint32_t>(quiet, cia->timerB ? cia->timerB - 1u : 0xFFFFu);
  cia->busyIn = cia->busyPlanned = static_cast<uint16_t>(std::min<uint32_t>(quiet, 0xFFFEu) + 1);
  cia->quietStepA = countA ? 1 : 0;
  cia->quietStepB = countB ? 1 : 0;
}

}  // namespace

// The common busy cycle is a quiet one too: no FLAG pulse, no power-line pulse, no alarm, and nothing in the
// pipeline but the free-running count stages (the pipeline already equals what the next shift would make
// of it), without an underflow. Then only the counters and the power-line accumulator move, and the cycle
// plans how many of the next ones are the same. Every other cycle takes ciaClockFull.
void ciaClockBusy(CiaRecord* cia, uint8_t flagInput) {
  // The count of this cycle took busyIn to 0 (a FLAG pulse comes here without it): no quiet cycle.
  if (cia->busyIn == 0) cia->busyIn = 1;
  ciaCatchUp(cia);
  cia->busyIn = cia->busyPlanned = 1;
  const uint64_t delay = cia->delay;
  if (flagInput == 0 && cia->powerLineAccumulator + kCiaPowerLineStep < kCiaPowerLineThreshold &&
      !(cia->todFlags & kCiaTodAlarmPending) && (((delay & ~kCiaDelayLastStages) << 1) | cia->feed) == delay) {
    const uint16_t timerA = static_cast<uint16_t>(cia->timerA - ((delay & kCiaCountA3) ? 1 : 0));
    const uint16_t timerB = static_cast<uint16_t>(cia->timerB - ((delay & kCiaCountB3) ? 1 : 0));
    const bool underflow = (timerA == 0 && (delay & kCiaCountA2)) || (timerB == 0 && (delay & kCiaCountB2));
    if (!underflow) {
      cia->powerLineAccumulator += kCiaPowerLineStep;
      cia->timerA = timerA;
      cia->timerB = timerB;
      ciaPlanQuietCycles(cia, delay);
      return;
    }
  }
  ciaClockFull(cia, flagInput);
}

void ciaClockFull(CiaRecord* cia, uint8_t flagInput) {
  ciaCatchUp(cia);
  cia->busyIn = cia->busyPlanned = 1;
  uint8_t raised = flagInput ? kCiaIcrFlag : 0;

  // 1. Power line and time of day.
  cia->powerLineAccumulator += kCiaPowerLineStep;
  if (cia->powerLineAccumulator >= kCiaPowerLineThreshold) {
    const uint8_t lfsr = cia->powerLineLfsr;
    cia->powerLineAccumulator -= kCiaPowerLinePeriod + ((lfsr * 100) >> 8);
    const uint8_t feedback = ((lfsr >> 7) ^ (lfsr >> 5) ^ (lfsr >> 4) ^ (lfsr >> 3)) & 1;
    cia->powerLineLfsr = static_cast<uint8_t>((lfsr << 1) | feedback);

    bool tick = false;
    ++cia->todDivider;
    if (cia->cra & 0x80) {  // 50 Hz: a tenth every 5 pulses
      if (cia->todDivider == 5) {
        cia->todDivider = 0;
        tick = true;
      } else if (cia->todDivider >= 6) {
        cia->todDivider = 0;
      }
    } else if (cia->todDivider >= 6) {  // 60 Hz
      cia->todDivider = 0;
      tick = true;
    }
    if (tick && !(cia->todFlags & kCiaTodHalted)) {
      advanceTodClock(cia->tod);
      if (std::memcmp(cia->tod, cia->alarm, 4) == 0) cia->todFlags |= kCiaTodAlarmPending;
    }
  }
  if (cia->todFlags & kCiaTodAlarmPending) {
    cia->todFlags &= ~kCiaTodAlarmPending;
    raised |= kCiaIcrAlarm;
  }

  // Both timers stopped with nothing in flight and no new flag: steps 2 to 6 would change nothing.
  if ((cia->delay | cia->feed | raised) == 0) return;

  uint64_t delay = cia->delay;
  bool portBChanged = (delay & (kCiaPb6Low1 | kCiaPb7Low1)) != 0;

  // 2. Timer A.
  if (delay & kCiaCountA3) --cia->timerA;
  if (cia->timerA == 0 && (delay & kCiaCountA2)) {
    raised |= kCiaIcrTimerA;
    if (cia->icrMask & kCiaIcrTimerA) delay |= kCiaInterrupt0;
    cia->toggleFlipFlops ^= 0x40;
    if (cia->timerOutputEnable & 0x40) {
      if (cia->cra & 0x04) {
        cia->timerOutputLevel ^= 0x40;
      } else {
        cia->timerOutputLevel |= 0x40;
        delay = (delay & ~kCiaPb6Low1) | kCiaPb6Low0;
      }
      portBChanged = true;
    }
    if ((cia->feed | delay) & kCiaOneShotA0) {
      cia->cra &= 0xFE;
      cia->feed &= ~kCiaCountA0;
      delay &= ~(kCiaCountA0 | kCiaCountA1 | kCiaCountA2);
    }
    const uint8_t inputModeB = cia->crb & 0x61;
    if (inputModeB == 0x41 || (inputModeB == 0x61 && cia->cnt)) delay |= kCiaCountB1;
    delay |= kCiaLoadA1;
  }
  if (delay & kCiaLoadA1) {
    cia->timerA = cia->latchA;
    delay &= ~kCiaCountA2;
  }

  // 3. Timer B.
  if (delay & kCiaCountB3) --cia->timerB;
  if (cia->timerB == 0 && (delay & kCiaCountB2)) {
    raised |= kCiaIcrTimerB;
    if (cia->icrMask & kCiaIcrTimerB) delay |= kCiaInterrupt0;
    cia->toggleFlipFlops ^= 0x80;
    if (cia->timerOutputEnable & 0x80) {
      if (cia->crb & 0x04) {
        cia->timerOutputLevel ^= 0x80;
      } else {
        cia->timerOutputLevel |= 0x80;
        delay = (delay & ~kCiaPb7Low1) | kCiaPb7Low0;
      }
      portBChanged = true;
    }
    if ((cia->feed | delay) & kCiaOneShotB0) {
      cia->crb &= 0xFE;
      cia->feed &= ~kCiaCountB0;
      delay &= ~(kCiaCountB0 | kCiaCountB1 | kCiaCountB2);
    }
    delay |= kCiaLoadB1;
  }
  if (delay & kCiaLoadB1) {
    cia->timerB = cia->latchB;
    delay &= ~kCiaCountB2;
  }

  // 4. End of the one-cycle timer pulses on PB6/PB7 (a pulse restarted by this cycle's underflow has
  // already dropped its old end).
  if (delay & kCiaPb6Low1) cia->timerOutputLevel &= ~0x40;
  if (delay & kCiaPb7Low1) cia->timerOutputLevel &= ~0x80;
  if (portBChanged) ciaUpdatePortB(cia);

  // 5. Interrupt control.
  cia->icrToClear &= ~raised;
  if (delay & kCiaReadIcr1) {
    cia->icrFlags &= ~(kCiaIcrIr | cia->icrToClear);
    cia->icrToClear = 0;
  }
  cia->icrFlags |= raised;
  // A timer B underflow in the very cycle of an ICR read is cleared again by the read's delayed stage.
  if ((raised & kCiaIcrTimerB) && (delay & (kCiaReadIcr0 | kCiaReadIcr1)) == kCiaReadIcr0) {
    cia->icrToClear |= kCiaIcrTimerB;
  }
  if (raised & cia->icrMask) delay |= kCiaInterrupt0 | kCiaSetIcr0;
  if (delay & kCiaSetIcr1) cia->icrFlags |= kCiaIcrIr;
  if (delay & kCiaInterrupt1) {
    cia->interruptLine = 0;
    ciaSignalInterrupt(cia);
  }

  // 6. Advance the pipeline.
  cia->delay = ((delay & ~kCiaDelayLastStages) << 1) | cia->feed;
}
