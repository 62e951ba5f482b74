// MOS 6526 CIA: registers, timers with their delay pipeline, interrupt control and the time-of-day clock.
#include "machine/cia/cia6526.h"

#include <algorithm>
#include <cstring>

#include "machine/emulation/loop_clock.h"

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
    level = cia->state.toggleFlipFlops & bit;
  } else {
    level = (cia->state.delay & pulseStage) ? bit : 0;
  }
  cia->state.timerOutputLevel = static_cast<uint8_t>((cia->state.timerOutputLevel & ~bit) | level);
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
    cia->state.feed |= t.count0;
    cia->state.delay |= t.count0 | t.count1;
  } else {
    cia->state.feed &= ~t.count0;
    cia->state.delay &= ~(t.count0 | t.count1);
  }
  if (value & 0x08) {
    cia->state.feed |= t.oneShot;
  } else {
    cia->state.feed &= ~t.oneShot;
  }
  if (value & 0x10) cia->state.delay |= t.load0;

  const bool started = (value & 0x01) && !(old & 0x01);
  const bool flipFlopWasClear = !(cia->state.toggleFlipFlops & t.outputBit);
  if (started) cia->state.toggleFlipFlops |= t.outputBit;

  if (value & 0x02) {
    cia->state.timerOutputEnable |= t.outputBit;
  } else {
    cia->state.timerOutputEnable &= ~t.outputBit;
  }
  ciaSetTimerOutputLevel(cia, t.outputBit, value, t.pulseLow1);

  const bool outputModeChanged = ((old ^ value) & 0x06) != 0;
  const bool toggleOutputRaised = started && (old & 0x06) == 0x06 && flipFlopWasClear;
  *control = value;
  if (outputModeChanged || toggleOutputRaised) ciaUpdatePortB(cia);
}

void ciaWriteTod(CiaRecord* cia, int index, uint8_t value) {
  const bool alarm = (cia->state.crb & 0x80) != 0;
  uint8_t* target = alarm ? cia->state.alarm : cia->state.tod;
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
      cia->state.todFlags |= kCiaTodHalted;
    } else if (index == 0 && (cia->state.todFlags & kCiaTodHalted)) {
      cia->state.todFlags &= ~kCiaTodHalted;
      cia->state.todDivider = 0;
    }
  }
  if (std::memcmp(before, target, 4) != 0 && std::memcmp(cia->state.tod, cia->state.alarm, 4) == 0) {
    cia->state.todFlags |= kCiaTodAlarmPending;
  }
}

void ciaWriteIcrMask(CiaRecord* cia, uint8_t value) {
  if (value & 0x80) {
    cia->state.icrMask |= value & 0x1F;
  } else {
    cia->state.icrMask &= ~(value & 0x1F);
  }
  const uint8_t pending = cia->state.icrFlags & cia->state.icrMask & 0x1F;
  if (pending == 0) {
    if (cia->state.delay & kCiaReadIcr2) cia->state.delay &= ~(kCiaInterrupt1 | kCiaSetIcr1);
  } else if (cia->state.interruptLine) {
    cia->state.delay |= kCiaInterrupt0 | kCiaSetIcr0;
  }
}

uint8_t ciaReadTod(CiaRecord* cia, int index, bool sideEffects) {
  const bool latched = (cia->state.todFlags & kCiaTodLatched) != 0;
  if (latched) {
    if (index == 0 && sideEffects) cia->state.todFlags &= ~kCiaTodLatched;
    return cia->state.todLatch[index];
  }
  if (index == 3 && sideEffects) {
    std::memcpy(cia->state.todLatch, cia->state.tod, 4);
    cia->state.todFlags |= kCiaTodLatched;
  }
  return cia->state.tod[index];
}

// One step of a seconds or minutes byte, whose two digits are counters of their own (a 4-bit low digit, a
// 3-bit high one): exactly $59 becomes $00 and carries; a low digit 9 becomes 0 and adds one to the high
// digit without carrying on ($69 -> $70, $79 -> $00); any other low digit counts 0-15 and wraps without a
// carry ($0F -> $00, $5F -> $50). True on the carry.
inline bool todStepSixty(uint8_t* value) {
  const uint8_t v = *value;
  if (v == 0x59) {
    *value = 0;
    return true;
  }
  if ((v & 0x0F) == 0x09) {
    *value = static_cast<uint8_t>((v + 0x10) & 0x70);
  } else {
    *value = static_cast<uint8_t>((v & 0x70) | ((v + 1) & 0x0F));
  }
  return false;
}

}  // namespace

void advanceTodClock(uint8_t* tod) {
  tod[0] = static_cast<uint8_t>((tod[0] + 1) & 0x0F);
  if (tod[0] != 10) return;  // tenths written as 10-15 run on to 15 and wrap without a carry
  tod[0] = 0;
  if (!todStepSixty(&tod[1])) return;
  if (!todStepSixty(&tod[2])) return;
  // Hours: 11 -> 12 inverts PM, 12 -> 1 keeps it, exactly 9 -> 10; otherwise only the low digit counts
  // (0-15, wrapping) and bit 4 stays ($0F -> $00, $19 -> $1A, $1F -> $10).
  const uint8_t pm = tod[3] & 0x80;
  const uint8_t hour = tod[3] & 0x1F;
  if (hour == 0x12) {
    tod[3] = static_cast<uint8_t>(0x01 | pm);
  } else if (hour == 0x09) {
    tod[3] = static_cast<uint8_t>(0x10 | pm);
  } else if (hour == 0x11) {
    tod[3] = static_cast<uint8_t>(0x12 | (pm ^ 0x80));
  } else {
    tod[3] = static_cast<uint8_t>((hour & 0x10) | ((hour + 1) & 0x0F) | pm);
  }
}

void ciaUpdatePortA(CiaRecord* cia) {
  cia->state.portAPins = cia->readPortA ? cia->readPortA(cia)
                                  : static_cast<uint8_t>((cia->state.pra & cia->state.ddra) | ~cia->state.ddra);
}

void ciaUpdatePortB(CiaRecord* cia) {
  uint8_t pins = cia->readPortB ? cia->readPortB(cia)
                                : static_cast<uint8_t>((cia->state.prb & cia->state.ddrb) | ~cia->state.ddrb);
  const uint8_t enable = cia->state.timerOutputEnable;
  cia->state.portBPins = static_cast<uint8_t>((pins & ~enable) | (cia->state.timerOutputLevel & enable));
}

void ciaCatchUp(CiaRecord* cia) {
  loopClockSync();
  CiaCache& cache = cia->cache;
  const uint32_t elapsed = static_cast<uint32_t>(cache.busyPlanned - cache.busyIn);
  cache.busyPlanned = cache.busyIn;
  cia->state.powerLineAccumulator += static_cast<int32_t>(elapsed) * ciaPowerLine().step;
  cia->state.timerA = static_cast<uint16_t>(cia->state.timerA - elapsed * cache.quietStepA);
  cia->state.timerB = static_cast<uint16_t>(cia->state.timerB - elapsed * cache.quietStepB);
}

void ciaRebuildCache(CiaRecord* cia) {
  loopClockSync();  // the other chip's count (and this one's, dropped) up to date before the cut
  cia->cache = CiaCache{};
  cia->cache.busyIn = cia->cache.busyPlanned = 1;
  loopClockCut();
}

void ciaReset(CiaRecord* cia) {
  ciaRebuildCache(cia);
  cia->state.delay = 0;
  cia->state.feed = 0;
  cia->state.timerOutputEnable = 0;
  cia->state.timerOutputLevel = 0;
  cia->state.toggleFlipFlops = 0;
  cia->state.icrToClear = 0;
  cia->state.pra = 0;
  cia->state.prb = 0;
  cia->state.ddra = 0;
  cia->state.ddrb = 0;
  cia->state.timerA = 0xFFFF;
  cia->state.timerB = 0xFFFF;
  cia->state.latchA = 0xFFFF;
  cia->state.latchB = 0xFFFF;
  cia->state.icrFlags = 0;
  cia->state.icrMask = 0;
  cia->state.cra = 0;
  cia->state.crb = 0;
  cia->state.cnt = 1;
  cia->state.sdr = 0;
  cia->state.powerLineAccumulator = 0;
  cia->state.powerLineLfsr = 1;
  cia->state.todDivider = 0;
  cia->state.todFlags = kCiaTodHalted;
  const uint8_t todStart[4] = {0x00, 0x00, 0x00, 0x01};  // 1:00:00.0 AM
  std::memcpy(cia->state.tod, todStart, 4);
  std::memset(cia->state.alarm, 0, 4);
  std::memcpy(cia->state.todLatch, cia->state.tod, 4);
  ciaUpdatePortA(cia);
  ciaUpdatePortB(cia);
  cia->state.interruptLine = 1;
  ciaSignalInterrupt(cia);
}

void ciaRegisterAccess(CiaRecord* cia, uint8_t rw, uint16_t address, uint8_t* data) {
  ciaCatchUp(cia);
  cia->cache.busyIn = cia->cache.busyPlanned = 1;
  loopClockCut();
  const int reg = address & 15;
  if (rw) {
    switch (reg) {
      case 0: ciaUpdatePortA(cia); *data = cia->state.portAPins; break;
      case 1: ciaUpdatePortB(cia); *data = cia->state.portBPins; break;
      case 2: *data = cia->state.ddra; break;
      case 3: *data = cia->state.ddrb; break;
      case 4: *data = static_cast<uint8_t>(cia->state.timerA); break;
      case 5: *data = static_cast<uint8_t>(cia->state.timerA >> 8); break;
      case 6: *data = static_cast<uint8_t>(cia->state.timerB); break;
      case 7: *data = static_cast<uint8_t>(cia->state.timerB >> 8); break;
      case 8: case 9: case 10: case 11: *data = ciaReadTod(cia, reg - 8, true); break;
      case 12: *data = cia->state.sdr; break;
      case 13:
        *data = cia->state.icrFlags;
        cia->state.icrFlags &= kCiaIcrIr;  // IR itself falls with the delayed stage of the read
        cia->state.interruptLine = 1;
        ciaSignalInterrupt(cia);
        cia->state.delay = (cia->state.delay & ~kCiaInterrupt1) | kCiaReadIcr0;
        break;
      case 14: *data = cia->state.cra & 0xEF; break;
      default: *data = cia->state.crb & 0xEF; break;
    }
    return;
  }

  const uint8_t value = *data;
  switch (reg) {
    case 0: cia->state.pra = value; ciaUpdatePortA(cia); break;
    case 1: cia->state.prb = value; ciaUpdatePortB(cia); break;
    case 2: cia->state.ddra = value; ciaUpdatePortA(cia); break;
    case 3: cia->state.ddrb = value; ciaUpdatePortB(cia); break;
    case 4:
      cia->state.latchA = static_cast<uint16_t>((cia->state.latchA & 0xFF00) | value);
      if (cia->state.delay & kCiaLoadA2) cia->state.timerA = cia->state.latchA;
      break;
    case 5:
      cia->state.latchA = static_cast<uint16_t>((cia->state.latchA & 0x00FF) | (value << 8));
      if (cia->state.delay & kCiaLoadA2) cia->state.timerA = cia->state.latchA;
      if (!(cia->state.cra & 0x01)) cia->state.delay |= kCiaLoadA0;
      break;
    case 6:
      cia->state.latchB = static_cast<uint16_t>((cia->state.latchB & 0xFF00) | value);
      if (cia->state.delay & kCiaLoadB2) cia->state.timerB = cia->state.latchB;
      break;
    case 7:
      cia->state.latchB = static_cast<uint16_t>((cia->state.latchB & 0x00FF) | (value << 8));
      if (cia->state.delay & kCiaLoadB2) cia->state.timerB = cia->state.latchB;
      if (!(cia->state.crb & 0x01)) cia->state.delay |= kCiaLoadB0;
      break;
    case 8: case 9: case 10: case 11: ciaWriteTod(cia, reg - 8, value); break;
    case 12: cia->state.sdr = value; break;  // the shift register itself is not clocked
    case 13: ciaWriteIcrMask(cia, value); break;
    case 14: ciaWriteControl(cia, &cia->state.cra, value, kCiaTimerABits); break;
    default: ciaWriteControl(cia, &cia->state.crb, value, kCiaTimerBBits); break;
  }
}

uint8_t ciaPeekRegister(CiaRecord* cia, uint16_t address) {
  ciaCatchUp(cia);
  const int reg = address & 15;
  switch (reg) {
    case 0: ciaUpdatePortA(cia); return cia->state.portAPins;
    case 1: ciaUpdatePortB(cia); return cia->state.portBPins;
    case 2: return cia->state.ddra;
    case 3: return cia->state.ddrb;
    case 4: return static_cast<uint8_t>(cia->state.timerA);
    case 5: return static_cast<uint8_t>(cia->state.timerA >> 8);
    case 6: return static_cast<uint8_t>(cia->state.timerB);
    case 7: return static_cast<uint8_t>(cia->state.timerB >> 8);
    case 8: case 9: case 10: case 11: return ciaReadTod(cia, reg - 8, false);
    case 12: return cia->state.sdr;
    case 13: return cia->state.icrFlags;
    case 14: return cia->state.cra;
    default: return cia->state.crb;
  }
}

namespace {

// How many cycles after a quiet cycle whose pipeline is `delay` are quiet too: as long as the power line
// stays below its threshold and neither counter reaches an underflow, nothing but the counters and the
// accumulator can change until a register access or a FLAG pulse.
void ciaPlanQuietCycles(CiaRecord* cia, uint64_t delay) {
  const CiaPowerLine& line = ciaPowerLine();
  const int32_t room = line.threshold() - 1 - cia->state.powerLineAccumulator;  // below 0 after a change of mains
  uint32_t quiet = room > 0 ? static_cast<uint32_t>(room / line.step) : 0u;
  const bool countA = delay & kCiaCountA3, countB = delay & kCiaCountB3;
  // A counting timer at t underflows after t more cycles (65536 from 0); a stopped one never does (the
  // cycle that planned this had no underflow).
  if (countA && (delay & kCiaCountA2)) quiet = std::min<uint32_t>(quiet, cia->state.timerA ? cia->state.timerA - 1u : 0xFFFFu);
  if (countB && (delay & kCiaCountB2)) quiet = std::min<uint32_t>(quiet, cia->state.timerB ? cia->state.timerB - 1u : 0xFFFFu);
  cia->cache.busyIn = cia->cache.busyPlanned = static_cast<uint16_t>(std::min<uint32_t>(quiet, 0xFFFEu) + 1);
  cia->cache.quietStepA = countA ? 1 : 0;
  cia->cache.quietStepB = countB ? 1 : 0;
}

}  // namespace

// The common busy cycle is a quiet one too: no FLAG pulse, no power-line pulse, no alarm, and nothing in the
// pipeline but the free-running count stages (the pipeline already equals what the next shift would make
// of it), without an underflow. Then only the counters and the power-line accumulator move, and the cycle
// plans how many of the next ones are the same. Every other cycle takes ciaClockFull.
void ciaClockBusy(CiaRecord* cia, uint8_t flagInput) {
  // The count of this cycle took busyIn to 0 (a FLAG pulse comes here without it): no quiet cycle.
  if (cia->cache.busyIn == 0) cia->cache.busyIn = 1;
  ciaCatchUp(cia);
  cia->cache.busyIn = cia->cache.busyPlanned = 1;
  const uint64_t delay = cia->state.delay;
  const CiaPowerLine& line = ciaPowerLine();
  if (flagInput == 0 && cia->state.powerLineAccumulator + line.step < line.threshold() &&
      !(cia->state.todFlags & kCiaTodAlarmPending) && (((delay & ~kCiaDelayLastStages) << 1) | cia->state.feed) == delay) {
    const uint16_t timerA = static_cast<uint16_t>(cia->state.timerA - ((delay & kCiaCountA3) ? 1 : 0));
    const uint16_t timerB = static_cast<uint16_t>(cia->state.timerB - ((delay & kCiaCountB3) ? 1 : 0));
    const bool underflow = (timerA == 0 && (delay & kCiaCountA2)) || (timerB == 0 && (delay & kCiaCountB2));
    if (!underflow) {
      cia->state.powerLineAccumulator += line.step;
      cia->state.timerA = timerA;
      cia->state.timerB = timerB;
      ciaPlanQuietCycles(cia, delay);
      return;
    }
  }
  ciaClockFull(cia, flagInput);
}

void ciaClockFull(CiaRecord* cia, uint8_t flagInput) {
  ciaCatchUp(cia);
  cia->cache.busyIn = cia->cache.busyPlanned = 1;
  uint8_t raised = flagInput ? kCiaIcrFlag : 0;

  // 1. Power line and time of day.
  const CiaPowerLine& line = ciaPowerLine();
  cia->state.powerLineAccumulator += line.step;
  if (cia->state.powerLineAccumulator >= line.threshold()) {
    const uint8_t lfsr = cia->state.powerLineLfsr;
    cia->state.powerLineAccumulator -= line.period + ((lfsr * 100) >> 8);
    const uint8_t feedback = ((lfsr >> 7) ^ (lfsr >> 5) ^ (lfsr >> 4) ^ (lfsr >> 3)) & 1;
    cia->state.powerLineLfsr = static_cast<uint8_t>((lfsr << 1) | feedback);

    bool tick = false;
    ++cia->state.todDivider;
    if (cia->state.cra & 0x80) {  // 50 Hz: a tenth every 5 pulses
      if (cia->state.todDivider == 5) {
        cia->state.todDivider = 0;
        tick = true;
      } else if (cia->state.todDivider >= 6) {
        cia->state.todDivider = 0;
      }
    } else if (cia->state.todDivider >= 6) {  // 60 Hz
      cia->state.todDivider = 0;
      tick = true;
    }
    if (tick && !(cia->state.todFlags & kCiaTodHalted)) {
      advanceTodClock(cia->state.tod);
      if (std::memcmp(cia->state.tod, cia->state.alarm, 4) == 0) cia->state.todFlags |= kCiaTodAlarmPending;
    }
  }
  if (cia->state.todFlags & kCiaTodAlarmPending) {
    cia->state.todFlags &= ~kCiaTodAlarmPending;
    raised |= kCiaIcrAlarm;
  }

  // Both timers stopped with nothing in flight and no new flag: steps 2 to 6 would change nothing.
  if ((cia->state.delay | cia->state.feed | raised) == 0) return;

  uint64_t delay = cia->state.delay;
  bool portBChanged = (delay & (kCiaPb6Low1 | kCiaPb7Low1)) != 0;

  // 2. Timer A.
  if (delay & kCiaCountA3) --cia->state.timerA;
  if (cia->state.timerA == 0 && (delay & kCiaCountA2)) {
    raised |= kCiaIcrTimerA;
    if (cia->state.icrMask & kCiaIcrTimerA) delay |= kCiaInterrupt0;
    cia->state.toggleFlipFlops ^= 0x40;
    if (cia->state.timerOutputEnable & 0x40) {
      if (cia->state.cra & 0x04) {
        cia->state.timerOutputLevel ^= 0x40;
      } else {
        cia->state.timerOutputLevel |= 0x40;
        delay = (delay & ~kCiaPb6Low1) | kCiaPb6Low0;
      }
      portBChanged = true;
    }
    if ((cia->state.feed | delay) & kCiaOneShotA0) {
      cia->state.cra &= 0xFE;
      cia->state.feed &= ~kCiaCountA0;
      delay &= ~(kCiaCountA0 | kCiaCountA1 | kCiaCountA2);
    }
    const uint8_t inputModeB = cia->state.crb & 0x61;
    if (inputModeB == 0x41 || (inputModeB == 0x61 && cia->state.cnt)) delay |= kCiaCountB1;
    delay |= kCiaLoadA1;
  }
  if (delay & kCiaLoadA1) {
    cia->state.timerA = cia->state.latchA;
    delay &= ~kCiaCountA2;
  }

  // 3. Timer B.
  if (delay & kCiaCountB3) --cia->state.timerB;
  if (cia->state.timerB == 0 && (delay & kCiaCountB2)) {
    raised |= kCiaIcrTimerB;
    if (cia->state.icrMask & kCiaIcrTimerB) delay |= kCiaInterrupt0;
    cia->state.toggleFlipFlops ^= 0x80;
    if (cia->state.timerOutputEnable & 0x80) {
      if (cia->state.crb & 0x04) {
        cia->state.timerOutputLevel ^= 0x80;
      } else {
        cia->state.timerOutputLevel |= 0x80;
        delay = (delay & ~kCiaPb7Low1) | kCiaPb7Low0;
      }
      portBChanged = true;
    }
    if ((cia->state.feed | delay) & kCiaOneShotB0) {
      cia->state.crb &= 0xFE;
      cia->state.feed &= ~kCiaCountB0;
      delay &= ~(kCiaCountB0 | kCiaCountB1 | kCiaCountB2);
    }
    delay |= kCiaLoadB1;
  }
  if (delay & kCiaLoadB1) {
    cia->state.timerB = cia->state.latchB;
    delay &= ~kCiaCountB2;
  }

  // 4. End of the one-cycle timer pulses on PB6/PB7 (a pulse restarted by this cycle's underflow has
  // already dropped its old end).
  if (delay & kCiaPb6Low1) cia->state.timerOutputLevel &= ~0x40;
  if (delay & kCiaPb7Low1) cia->state.timerOutputLevel &= ~0x80;
  if (portBChanged) ciaUpdatePortB(cia);

  // 5. Interrupt control.
  cia->state.icrToClear &= ~raised;
  if (delay & kCiaReadIcr1) {
    cia->state.icrFlags &= ~(kCiaIcrIr | cia->state.icrToClear);
    cia->state.icrToClear = 0;
  }
  cia->state.icrFlags |= raised;
  // A timer B underflow in the very cycle of an ICR read is cleared again by the read's delayed stage.
  if ((raised & kCiaIcrTimerB) && (delay & (kCiaReadIcr0 | kCiaReadIcr1)) == kCiaReadIcr0) {
    cia->state.icrToClear |= kCiaIcrTimerB;
  }
  if (raised & cia->state.icrMask) delay |= kCiaInterrupt0 | kCiaSetIcr0;
  if (delay & kCiaSetIcr1) cia->state.icrFlags |= kCiaIcrIr;
  if (delay & kCiaInterrupt1) {
    cia->state.interruptLine = 0;
    ciaSignalInterrupt(cia);
  }

  // 6. Advance the pipeline.
  cia->state.delay = ((delay & ~kCiaDelayLastStages) << 1) | cia->state.feed;
}
