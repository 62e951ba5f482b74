// SID voice: the 24-bit phase accumulator with its waveform generator, the noise LFSR, hard sync, ring
// modulation, the test bit, and the envelope generator with its rate counter, exponential counter and
// event pipeline.
//
// The envelope pipeline holds one bit per future cycle; every envelope cycle shifts it right by one:
//   bit 0      envelope step this cycle
//   bits 1-4   a step 1-4 cycles ahead
//   bits 5-6   gate change (attack start / release)
//   bit 9      exponential counter reset
//   bits 10-11 exponential period reached (a step follows)
//   bits 12-14 rate counter event
#include <algorithm>
#include <bit>
#include <cstring>

#include "sid/sid_chip.h"
#include "sid/sid_tables.h"

namespace {

constexpr uint32_t kFlagAttack = 1;
constexpr uint32_t kFlagGate = 2;
constexpr uint32_t kFlagFrozen = 4;
constexpr uint32_t kFlagMsbRose = 8;

constexpr uint8_t kCtlGate = 0x01;
constexpr uint8_t kCtlSync = 0x02;
constexpr uint8_t kCtlRing = 0x04;
constexpr uint8_t kCtlTest = 0x08;
constexpr uint8_t kCtlTri = 0x10;
constexpr uint8_t kCtlSaw = 0x20;
constexpr uint8_t kCtlPulse = 0x40;
constexpr uint8_t kCtlNoise = 0x80;

constexpr int32_t kTestFillCycles = 299776;

// Noise output bits 4-11 come from these LFSR bits.
constexpr uint8_t kNoiseTaps[8] = {0, 2, 5, 9, 11, 14, 18, 20};

inline uint32_t noiseFromLfsr(uint32_t lfsr) {
  uint32_t out = 0;
  for (int i = 0; i < 8; i++) out |= ((lfsr >> kNoiseTaps[i]) & 1u) << (4 + i);
  return out;
}

inline uint32_t forcedMaskBits(uint8_t control) {
  uint32_t bits = 0;
  if (control & kCtlPulse) {
    bits |= 0x180;
    if (control & (kCtlTri | kCtlSaw)) bits |= 0x3C0;
  }
  return bits;
}

inline void refreshOutputMask(SidVoice& v) {
  v.outputMask = (v.control & kCtlNoise) ? (v.noiseOutput | forcedMaskBits(v.control)) : 4095u;
}

inline bool noiseCombined(uint8_t control) { return (control & 0xF0) > 0x80; }

// Noise combined with other waveforms: the other waveforms pull the LFSR bits that feed the output low
// wherever the last output has a 0 (except the output bits the combination forces high); bits 23-31 of
// the register are cleared.
void lfsrWriteBack(SidVoice& v) {
  uint32_t keep = v.output | forcedMaskBits(v.control);
  uint32_t lfsr = v.lfsr & 0x7FFFFF;
  for (int i = 0; i < 8; i++)
    if (!((keep >> (4 + i)) & 1)) lfsr &= ~(1u << kNoiseTaps[i]);
  v.lfsr = lfsr;
}

inline int32_t noiseCountdownFor(const SidVoice& v) {
  uint32_t f = v.frequency;
  if (f == 0) return -1;
  // One less than the distance to the next rising edge of accumulator bit 27 (bit 19 of the 24-bit
  // phase); that bit rises with the (q + 1)-th step.
  uint32_t d = (v.accumulator ^ 0x7FFFFFFu) & 0xFFFFFFFu;
  uint32_t q = d / f;
  return int32_t((q % f == 0) ? q + 1 : q + 2);
}

void lfsrClock(SidVoice& v) {
  uint32_t lfsr = v.lfsr;
  lfsr = (lfsr << 1) | (((lfsr >> 22) ^ (lfsr >> 17)) & 1u);
  v.lfsr = lfsr;
  if (noiseCombined(v.control)) lfsrWriteBack(v);
  v.noiseOutput = noiseFromLfsr(v.lfsr);
  refreshOutputMask(v);
}

// Runs the per-cycle tail (22-cycle running sum, sample sum) for one output value.
struct SumState {
  uint32_t runningSum;
  uint32_t sampleSum;
  uint8_t index;
};

inline void pushOutput(SidVoice& v, SumState& s, uint32_t out) {
  s.index = uint8_t(s.index + 1);
  s.runningSum += out - v.history[uint8_t(s.index - 22)];
  v.history[s.index] = out;
  s.sampleSum += s.runningSum;
}

// Holds one output value for n cycles with no waveform selected. steady counts the cycles the value has
// been held (saturating at 256): from 22 on the 22-cycle running sum stands still and the batch is taken
// at once; from 256 on the whole history holds the value and nothing needs writing.
inline void holdOutput(SidVoice& v, SumState& s, uint32_t& steady, uint32_t out, uint32_t n) {
  if (steady >= 22) {
    s.sampleSum += s.runningSum * n;
    if (steady < 256)
      for (uint32_t i = 0; i < n && i < 256; i++) v.history[uint8_t(s.index + 1 + i)] = out;
    s.index = uint8_t(s.index + n);
    steady = std::min(steady + n, 256u);
  } else {
    for (uint32_t i = 0; i < n; i++) pushOutput(v, s, out);
    steady = std::min(steady + n, 22u);
  }
}

// With no waveform selected the waveform selector connects nothing to the twelve DAC input lines: they
// float and keep the last output as charge on their gates, which leaks away. Each line is held for a while,
// then the lines drop one after another, bit 0 first, a fixed interval apart, so OSC3 (bits 4-11) reads the
// last value unchanged at first, then loses its bits from the bottom up and settles at 0. The 8580 holds
// the charge several times longer than the 6581. Our timing, in cycles since the selection went to 0
// (bit n drops at hold + n * interval):
//   6581 family: held for 1,000,000 cycles, then a bit every 100,000: OSC3 changes from about 1.4 s
//                on and reads 0 from 2.1 s (2,100,000 cycles) on.
//   8580 family: held for 6,000,000 cycles, then a bit every 600,000: OSC3 changes from about 8.4 s on
//                and reads 0 from 12.6 s (12,600,000 cycles) on.
// Programs switch the waveform off, read OSC3 at once (the old value), then poll it once a frame for
// several seconds until it reads 0.
struct FloatingFade {
  uint32_t hold;
  uint32_t interval;
};
constexpr FloatingFade kFloatingFade6581{1000000, 100000};
constexpr FloatingFade kFloatingFade8580{6000000, 600000};

// The output lines still charged after the given cycles afloat.
inline uint32_t floatingMask(const FloatingFade& fade, uint32_t cycles) {
  if (cycles < fade.hold) return 0xFFFu;
  const uint32_t dropped = (cycles - fade.hold) / fade.interval + 1;
  return dropped >= 12 ? 0u : (0xFFFu << dropped) & 0xFFFu;
}

// On the 6581 the accumulator's top bit drives the sawtooth's switch in the waveform selector directly,
// and the adder takes the bit back from that line. With the sawtooth combined with other waveforms, an
// output whose bit 11 is 0 pulls the line low, so a 0 enters the accumulator's top bit before the next
// addition. The 6581 never holds that shared line high: none of its saw combinations outputs bit 11 (the
// combined tables stay below 128), and noise + saw loses bit 11 the same way. So on the 6581 a combined
// sawtooth keeps the accumulator in its lower half; a carry into the top bit lasts one cycle. (The 8580
// buffers the bit in a flip-flop first, so its accumulator never sees the line.)
inline uint32_t pullTopBit(uint32_t acc, uint32_t out) { return acc & ((out << 20) | 0x7FFFFFFFu); }

}  // namespace

// ---------------------------------------------------------------------------------------------------------

void sidVoiceReset(SidVoice& v, SidVoice* source, SidVoice* destination) {
  std::memset(&v, 0, sizeof(v));
  v.source = source;
  v.destination = destination;
  v.env.flags = kFlagFrozen;
  v.env.rateCounter = 0;
  v.env.currentPeriod = 8;
  v.env.expCounter = 0;
  v.env.expPeriod = 1;
  v.env.envelope = 0;
  v.env.attackPeriod = 8;
  v.env.decayPeriod = 8;
  v.env.sustainLevel = 0;
  v.env.releasePeriod = 8;
  v.accumulator = 0x55555500;
  v.lfsr = 0x7FFFFE;
  v.testCountdown = 0;
  v.fillBit = 1;
  v.noiseOutput = 4064;
  v.outputMask = 4095;
  v.noiseCountdown = -1;
}

void sidUse6581Tables(SidChip& chip) {
  for (int i = 0; i < 4; i++) chip.combinedTables[i] = kSidCombined6581[i];
}

void sidUse8580Tables(SidChip& chip) {
  for (int i = 0; i < 4; i++) chip.combinedTables[i] = kSidCombined8580[i];
}

void sidVoiceWriteRegister(SidChip& chip, SidVoice& v, uint32_t voiceReg, uint8_t value) {
  SidEnvelope& e = v.env;
  switch (voiceReg) {
    case 0:
      v.frequency = (v.frequency & ~0xFF00u) | (uint32_t(value) << 8);
      v.noiseCountdown = noiseCountdownFor(v);
      break;
    case 1:
      v.frequency = (v.frequency & ~0xFF0000u) | (uint32_t(value) << 16);
      v.noiseCountdown = noiseCountdownFor(v);
      break;
    case 2:
      v.pulseCompare = (v.pulseCompare & ~0x0FF00000u) | (uint32_t(value) << 20);
      break;
    case 3:
      v.pulseCompare = (v.pulseCompare & ~0xF0000000u) | (uint32_t(value & 15) << 28);
      break;
    case 4: {
      uint8_t old = v.control;
      bool attack = e.flags & kFlagAttack;
      if ((value & kCtlGate) && !(old & kCtlGate)) {
        // The attack begins two cycles later (three when a reset of the exponential counter is on its way).
        uint32_t p = e.pipeline;
        if (p & 0x7000)
          p = (p & 0x7E00) | (e.expPeriod == 1 ? 0x84u : 0x90u);
        else if (p & 0x800)
          p = (p & 0x7E00) | 0x84;
        else if (p & 0x400)
          p = (p & ~0xE0u) | 0x100;
        else
          p = (p & ~0x160u) | 0x80;
        e.pipeline = p;
        if (!attack) e.currentPeriod = e.decayPeriod;
        e.flags |= kFlagGate;
      } else if (!(value & kCtlGate) && (old & kCtlGate)) {
        uint32_t release = ((e.pipeline & 0x1E) == 0 && attack) ? 0x80u : 0x100u;
        e.pipeline = (e.pipeline & ~0x1E0u) | release;
        e.flags &= ~kFlagGate;
      }
      if ((value & kCtlTest) && !(old & kCtlTest)) {
        v.accumulator = 0;
        v.lfsr |= 1u << 22;
        e.flags &= ~kFlagMsbRose;
        v.testCountdown = kTestFillCycles;
        v.fillBit = 1;
      } else if (!(value & kCtlTest) && (old & kCtlTest)) {
        if (noiseCombined(old)) lfsrWriteBack(v);
        v.noiseCountdown = 1;
      }
      v.control = value;
      refreshOutputMask(v);
      break;
    }
    case 5:
      e.attackPeriod = kSidRatePeriods[value >> 4];
      e.decayPeriod = kSidRatePeriods[value & 15];
      if (e.flags & kFlagAttack)
        e.currentPeriod = e.attackPeriod;
      else if (v.control & kCtlGate)
        e.currentPeriod = e.decayPeriod;
      break;
    case 6:
      e.sustainLevel = kSidSustainLevels[value >> 4];
      e.releasePeriod = kSidRatePeriods[value & 15];
      if (!(v.control & kCtlGate) && !(e.flags & kFlagAttack)) e.currentPeriod = e.releasePeriod;
      break;
    default:
      break;
  }
  (void)chip;
}

// ---------------------------------------------------------------------------------------------------------
// Waveform generator

void sidWaveformOutput(SidChip& chip, SidVoice& v, uint32_t f, uint32_t cycles) {
  SumState s{v.runningSum, v.sampleSum, v.historyIndex};
  uint32_t acc = v.accumulator;
  const uint32_t mask = v.outputMask;
  const uint8_t control = v.control;
  const bool test = control & kCtlTest;
  uint32_t out = v.output;
  // Ring modulation: the source's top bit, inverted, flips the triangle's direction.
  const uint32_t ring = (control & kCtlRing) ? (~v.source->accumulator & 0x80000000u) : 0u;

  const size_t voiceIndex = size_t(&v - chip.voices);
  uint32_t& steady = chip.steadyCycles[voiceIndex];
  uint32_t& floating = chip.floatingCycles[voiceIndex];
  if ((control & 0xF0) != 0) steady = 0, floating = 0;
  // The 6581 pulls the accumulator's top bit low with the sawtooth in a combined waveform (pullTopBit);
  // a 0 that a carry turns back into a 1 is a rising edge for hard sync.
  const bool pullsTopBit = !(chip.modelFlags & kSidFlag8580) && (control & kCtlSaw) && (control & 0xD0);
  uint32_t topBitRose = 0;
  switch ((control >> 4) & 7) {
    case 0:
      if (control & kCtlNoise) {
        out = v.noiseOutput;
        for (uint32_t i = 0; i < cycles; i++) pushOutput(v, s, out);
      } else {
        // No waveform: the held output fades line by line; the batch is split where a line drops.
        const FloatingFade& fade = (chip.modelFlags & kSidFlag8580) ? kFloatingFade8580 : kFloatingFade6581;
        uint32_t left = cycles;
        while (left > 0) {
          uint32_t span = left;
          if (out != 0) {
            const uint32_t faded = out & floatingMask(fade, floating);
            if (faded != out) out = faded, steady = 0;
            if (out != 0) {
              // Bits drop from the bottom up: the lowest one still set goes next.
              const uint32_t next = fade.hold + uint32_t(std::countr_zero(out)) * fade.interval;
              span = std::min(span, next - floating);
              floating += span;
            }
          }
          holdOutput(v, s, steady, out, span);
          left -= span;
        }
      }
      acc += f * cycles;
      break;
    case 1:  // triangle
      if (chip.dacNonlinear) {
        for (uint32_t i = 0; i < cycles; i++) {
          acc += f;
          uint32_t t = acc >> 19;
          if ((acc ^ ring) & 0x80000000u) t = ~t;
          out = t & mask & 0xFFE;
          pushOutput(v, s, out);
        }
      } else {
        for (uint32_t i = 0; i < cycles; i++) {
          uint32_t t = acc >> 19;
          if ((acc ^ ring) & 0x80000000u) t = ~t;
          out = t & mask & 0xFFE;
          pushOutput(v, s, out);
          acc += f;
        }
      }
      break;
    case 2:  // saw
      if (pullsTopBit) {  // noise + saw on the 6581
        for (uint32_t i = 0; i < cycles; i++) {
          const uint32_t next = acc + f;
          topBitRose |= next & ~acc;
          acc = next;
          out = (acc >> 20) & mask & 0x7FF;
          pushOutput(v, s, out);
          acc = pullTopBit(acc, out);
        }
      } else if (chip.dacNonlinear) {
        for (uint32_t i = 0; i < cycles; i++) {
          acc += f;
          out = (acc >> 20) & mask;
          pushOutput(v, s, out);
        }
      } else {
        for (uint32_t i = 0; i < cycles; i++) {
          out = (acc >> 20) & mask;
          pushOutput(v, s, out);
          acc += f;
        }
      }
      break;
    case 3: {  // saw + triangle
      const uint8_t* table = chip.combinedTables[kSidSawTri];
      if (pullsTopBit) {
        for (uint32_t i = 0; i < cycles; i++) {
          out = (uint32_t(table[acc >> 20]) << 4) & mask;
          pushOutput(v, s, out);
          acc = pullTopBit(acc, out);
          const uint32_t next = acc + f;
          topBitRose |= next & ~acc;
          acc = next;
        }
      } else {
        for (uint32_t i = 0; i < cycles; i++) {
          out = (uint32_t(table[acc >> 20]) << 4) & mask;
          pushOutput(v, s, out);
          acc += f;
        }
      }
      break;
    }
    case 4: {  // pulse
      const uint32_t pw = v.pulseCompare;
      for (uint32_t i = 0; i < cycles; i++) {
        out = (test || acc >= pw) ? mask : 0u;
        pushOutput(v, s, out);
        acc += f;
      }
      break;
    }
    case 5: {  // pulse + triangle
      const uint8_t* table = chip.combinedTables[kSidPulseTri];
      const uint32_t pw = v.pulseCompare;
      for (uint32_t i = 0; i < cycles; i++) {
        out = (test || acc >= pw) ? ((uint32_t(table[(acc ^ ring) >> 20]) << 4) & mask) : 0u;
        pushOutput(v, s, out);
        acc += f;
      }
      break;
    }
    default: {  // pulse + saw, pulse + saw + triangle
      const uint8_t* table = chip.combinedTables[(control & kCtlTri) ? kSidPulseSawTri : kSidPulseSaw];
      const uint32_t pw = v.pulseCompare;
      const uint32_t cmp = chip.pulseCompareMask;
      if (pullsTopBit) {
        for (uint32_t i = 0; i < cycles; i++) {
          out = (test || (acc & cmp) >= pw) ? ((uint32_t(table[acc >> 20]) << 4) & mask) : 0u;
          pushOutput(v, s, out);
          acc = pullTopBit(acc, out);
          const uint32_t next = acc + f;
          topBitRose |= next & ~acc;
          acc = next;
        }
      } else {
        for (uint32_t i = 0; i < cycles; i++) {
          out = (test || (acc & cmp) >= pw) ? ((uint32_t(table[acc >> 20]) << 4) & mask) : 0u;
          pushOutput(v, s, out);
          acc += f;
        }
      }
      break;
    }
  }
  if (topBitRose & 0x80000000u) v.env.flags |= kFlagMsbRose;
  v.accumulator = acc;
  v.output = out;
  v.runningSum = s.runningSum;
  v.sampleSum = s.sampleSum;
  v.historyIndex = s.index;
}

void sidOscillatorClock(SidChip& chip, SidVoice& v, uint32_t cycles) {
  v.env.pendingCycles += cycles;
  v.sampleCycles += cycles;
  if (v.control & kCtlTest) {
    // While the test bit is held the accumulator stands still and the LFSR fills with ones, one bit
    // every 299776 cycles.
    v.testCountdown -= int32_t(cycles);
    if (v.testCountdown <= 0) {
      v.testCountdown += kTestFillCycles;
      v.lfsr |= v.fillBit;
      v.fillBit <<= 1;
    }
    sidWaveformOutput(chip, v, 0, cycles);
    return;
  }
  uint32_t left = cycles;
  while (left > 0) {
    if (v.noiseCountdown == 0) {
      lfsrClock(v);
      v.noiseCountdown = noiseCountdownFor(v);
    }
    uint32_t span = left;
    if (v.noiseCountdown > 0) {
      if (uint32_t(v.noiseCountdown) < span) span = uint32_t(v.noiseCountdown);
      v.noiseCountdown -= int32_t(span);
    }
    uint32_t before = v.accumulator;
    sidWaveformOutput(chip, v, v.frequency, span);
    if (!(before & 0x80000000u) && (v.accumulator & 0x80000000u)) v.env.flags |= kFlagMsbRose;
    left -= span;
  }
}

void sidHardSync(SidVoice& v) {
  if (!(v.env.flags & kFlagMsbRose)) return;
  v.env.flags &= ~kFlagMsbRose;
  SidVoice& d = *v.destination;
  if (!(d.control & kCtlSync)) return;
  // The destination restarts at the phase it would have reached since this voice's top bit rose.
  d.accumulator = v.frequency ? ((v.accumulator & 0x7FFFFFFFu) / v.frequency) * d.frequency : 0u;
}

// ---------------------------------------------------------------------------------------------------------
// Envelope generator

namespace {

// Advances the rate counter over n cycles in which it cannot reach the period (pipeline empty).
inline void rateCounterRun(SidEnvelope& e, uint32_t n) {
  uint32_t rc = e.rateCounter + n;
  if (rc > 0x7FFF) rc -= 0x7FFF;  // after 0x7FFF comes 1
  e.rateCounter = uint16_t(rc);
}

// Cycles the rate counter can run before it equals the period (0 when it equals it now).
inline uint32_t rateCyclesToEvent(const SidEnvelope& e) {
  if (e.rateCounter < e.currentPeriod) return uint32_t(e.currentPeriod - e.rateCounter);
  if (e.rateCounter == e.currentPeriod) return 0;
  // Above the period: up to the wrap past 0x7FFF to 1, then up to the period.
  return uint32_t(0x7FFF - e.rateCounter) + 1u + uint32_t(e.currentPeriod - 1);
}

}  // namespace

void sidEnvelopeClock(SidChip& chip, SidVoice& v) {
  SidEnvelope& e = v.env;
  uint32_t pending = e.pendingCycles;
  SidVoice& voice3 = chip.voices[2];
  if (e.pipeline == 0 && (e.flags & (kFlagFrozen | kFlagAttack)) == kFlagFrozen && e.rateCounter <= e.currentPeriod &&
      pending > 0) {
    // Frozen at zero outside attack with nothing pending: the rate counter only cycles through
    // 1..period, then period again with the event flagged, then 1 (period + 1 cycles a round).
    const uint32_t period = e.currentPeriod;
    uint32_t left = pending;
    const uint32_t toPeriod = period - e.rateCounter;
    if (left <= toPeriod) {
      e.rateCounter = uint16_t(e.rateCounter + left);
    } else {
      const uint32_t r = (left - toPeriod) % (period + 1);
      if (r == 0) {
        e.rateCounter = uint16_t(period);
      } else if (r == 1) {
        e.rateCounter = uint16_t(period);
        e.pipeline = 0x4000;
      } else {
        e.rateCounter = uint16_t(r - 1);
      }
    }
    chip.registers[28] = (chip.registers[28] & ~0xFFu) | voice3.env.envelope;
    pending = 0;
  }
  while (pending > 0) {
    if (e.pipeline == 0) {
      // Idle stretch: only the rate counter runs, and the envelope stays as it is (so ENV3, sampled at
      // the start of the last pending cycle, is the envelope as it stands).
      uint32_t n = rateCyclesToEvent(e);
      if (n > 0) {
        if (n >= pending) {
          // The stretch covers the last pending cycle: the envelope stands still through it.
          n = pending;
          chip.registers[28] = (chip.registers[28] & ~0xFFu) | voice3.env.envelope;
        }
        rateCounterRun(e, n);
        pending -= n;
        continue;
      }
      if ((e.flags & (kFlagFrozen | kFlagAttack)) == kFlagFrozen && pending >= 2) {
        // Frozen at zero outside attack: a rate event only restarts the counter (the event cycle, then
        // 0 and the count of 1 in the next), so both cycles are taken at once. (In attack the event
        // also schedules a step, which a frozen envelope ignores but the pipeline keeps.)
        if (pending == 2) chip.registers[28] = (chip.registers[28] & ~0xFFu) | voice3.env.envelope;
        e.rateCounter = 1;
        pending -= 2;
        continue;
      }
    }
    if (pending == 1) chip.registers[28] = (chip.registers[28] & ~0xFFu) | voice3.env.envelope;
    uint32_t p = e.pipeline >> 1;
    if (p) {
      if (p & 0x60) {
        if (!(e.flags & kFlagGate)) {
          if (!(e.flags & kFlagAttack) || (p & 0x20)) {
            e.flags &= ~kFlagAttack;
            e.currentPeriod = e.releasePeriod;
            p &= ~0x60u;
          }
        } else if (p & 0x20) {
          e.flags = (e.flags | kFlagAttack) & ~kFlagFrozen;
          e.currentPeriod = e.attackPeriod;
          p &= ~0x20u;
        }
      }
      if ((p & 1) && !(e.flags & kFlagFrozen)) {
        if (e.flags & kFlagAttack) {
          e.envelope = uint8_t(e.envelope + 1);
          if (e.envelope == 255) {
            e.flags &= ~kFlagAttack;
            e.currentPeriod = e.decayPeriod;
          }
        } else {
          e.envelope = uint8_t(e.envelope - 1);
        }
        uint8_t period = kSidExponentialPeriods[e.envelope];
        if (period) {
          e.expPeriod = period;
          if (e.envelope == 0) e.flags |= kFlagFrozen;
        }
      }
      if (p & 0x200) {
        e.expCounter = 0;
        p &= ~0x200u;
        if (!(e.flags & kFlagAttack) && (!(v.control & kCtlGate) || e.envelope != e.sustainLevel))
          p = (p & ~0x21Du) | 2;
      } else if (p & 0x7000) {
        p &= ~0x7000u;
        e.rateCounter = 0;
        if (e.flags & kFlagAttack) {
          e.expCounter = 0;
          p = (p & ~0x1Bu) | 4;
        } else if (!(e.flags & kFlagFrozen)) {
          e.expCounter++;
          if (e.expCounter == e.expPeriod) p = (p & ~0xE00u) | (e.expPeriod == 1 ? 0x400u : 0x800u);
        }
      }
    }
    e.pipeline = p;
    if (e.rateCounter == e.currentPeriod) {
      e.pipeline |= 0x4000;
    } else {
      e.rateCounter++;
      if (e.rateCounter > 0x7FFF) e.rateCounter = 1;
    }
    pending--;
  }
  e.pendingCycles = 0;
}

int32_t sidVoiceOutput(SidChip& chip, SidVoice& v) {
  // Samples come every 22 cycles: that divisor is a constant the compiler turns into a multiplication.
  uint32_t avg = v.sampleCycles == 22 ? v.sampleSum / (22u * 22u)
                 : v.sampleCycles   ? v.sampleSum / (v.sampleCycles * 22u)
                                    : 0u;
  v.sampleSum = 0;
  v.sampleCycles = 0;
  int32_t out;
  if (chip.dacNonlinear) {
    if ((v.control & 0xF0) != kCtlPulse) avg = kSidWaveformDac[avg & 4095];
    out = int32_t(kSidEnvelopeDac[v.env.envelope]) * 4 * (int32_t(avg) - chip.waveformBias);
  } else {
    out = int32_t(v.env.envelope) * 4 * (int32_t(avg) - chip.waveformBias);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------------------
// Snapshot images

void sidCopyVoiceState(SidVoice& v, const uint8_t* image) {
  std::memcpy(reinterpret_cast<uint8_t*>(&v) + kSidVoiceSavedOffset, image + kSidVoiceSavedOffset,
              kSidVoiceSavedSize);
}

void sidConvertVoiceState(SidVoice& v, const uint8_t* image) {
  // The older layout: the same fields from the flags on, with two extra words after the pending cycles.
  uint8_t* dst = reinterpret_cast<uint8_t*>(&v) + kSidVoiceSavedOffset;
  std::memcpy(dst, image, 28);                     // envelope fields up to the pending cycles
  std::memcpy(dst + 28, image + 36, 1120 - 36);    // accumulator .. sample cycles
}
