/*
 * Steps a reference model of one to three SID chips for the engine to be checked against. The bus
 * is driven only through refPowerOn, refCycle, refWrite and refRead, and refPowerOn must come
 * first. refCycle adds one cycle to `owed`, and every 22nd call it catches up and produces an
 * output step. Writes and reads catch up first, so each access sees the chips as of that cycle. A
 * catch-up runs each present chip's oscillators cycle by cycle, then hard sync, the pending
 * envelope cycles, OSC3 and bus decay. The output step averages each voice over the batch, mixes
 * and filters each chip, then combines the chips into AC-coupled stereo.
 */
#include "sid_reference.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sid/sid_tables.h"

namespace {

// Bits of the control register (register 4 of each voice).
constexpr uint8_t kGate = 0x01, kSync = 0x02, kRing = 0x04, kTest = 0x08;
constexpr uint8_t kTri = 0x10, kSaw = 0x20, kPulse = 0x40, kNoise = 0x80;
// Bits of a chip's model flags byte, a separate byte from the control register even where the
// values coincide.
constexpr uint8_t kFlag8580 = 0x02, kFlagDistortion = 0x04, kFlagIsolatedDigi = 0x08;

// ---- Voice ------------------------------------------------------------------------------------------

void voiceReset(RefVoice& v) {
  // Zeroes the voice, then sets the power-on values that differ from zero; frozen keeps the
  // envelope still until envelopeCycle takes an attack.
  std::memset(&v, 0, sizeof(v));
  v.frozen = true;
  v.currentPeriod = 8;
  v.expPeriod = 1;
  v.attackPeriod = v.decayPeriod = v.releasePeriod = 8;
  v.accumulator = 0x55555500;
  v.lfsr = 0x7FFFFE;
  v.fillBit = 1;
  v.noiseOutput = 4064;
  v.outputMask = 4095;
  v.noiseCountdown = -1;
}

// The mask ANDs every combined waveform with the noise output whenever noise is selected;
// otherwise all twelve lines pass.
void refreshMask(RefVoice& v) { v.outputMask = (v.control & kNoise) ? v.noiseOutput : 4095; }

// Output bits 4-11 come from these LFSR bits.
constexpr int kTaps[8] = {0, 2, 5, 9, 11, 14, 18, 20};

// Example: an LFSR with only bit 20 set gives 0x800, and one with only bit 0 set gives 0x10.
uint32_t noiseFrom(uint32_t lfsr) {
  uint32_t out = 0;
  for (int i = 0; i < 8; i++) out |= ((lfsr >> kTaps[i]) & 1u) << (4 + i);
  return out;
}

// True only for noise together with at least one of triangle, sawtooth or pulse (0x70).
bool noiseWithOthers(uint8_t control) { return (control & kNoise) && (control & 0x70); }

// The write-back: the taps drive the selector's output lines, and a line the output holds low pulls its tap
// low (bits 23-31 are cleared too).
void takeOutput(RefVoice& v, uint32_t out) {
  // Masking to 23 bits clears bits 23-31. Each tap whose output bit is 0 is then cleared, so an
  // output lacking bit 4 clears tap 0.
  uint32_t lfsr = v.lfsr & 0x7FFFFF;
  for (int i = 0; i < 8; i++)
    if (!((out >> (4 + i)) & 1)) lfsr &= ~(1u << kTaps[i]);
  v.lfsr = lfsr;
  v.noiseOutput = noiseFrom(lfsr);
  refreshMask(v);
}

void lfsrClock(RefVoice& v) {
  // Shifts left and feeds bit 22 XOR bit 17 into bit 0; a completed shift ends any latch a
  // test-bit release left.
  v.lfsr = (v.lfsr << 1) | (((v.lfsr >> 22) ^ (v.lfsr >> 17)) & 1);
  v.lfsrLatched = false;
  v.noiseOutput = noiseFrom(v.lfsr);
  refreshMask(v);
}

// What waveform bits `wave` (control bits 4-6, not 0) put on the output lines at accumulator value a with the
// test bit set (the pulse high).
uint32_t outputWithTest(const RefChip& chip, const RefVoice& v, uint32_t wave, uint32_t a, uint32_t ring) {
  const uint8_t* const* tables = (chip.modelFlags & kFlag8580) ? kSidCombined8580 : kSidCombined6581;
  switch (wave) {
    case 1: {
      // Takes bits 20-30 as output bits 1-11 and folds on the top bit XOR ring; bit 0 of the
      // triangle output is always 0.
      uint32_t tri = a >> 19;
      if ((a ^ ring) & 0x80000000u) tri = ~tri;
      return tri & 0xFFE;
    }
    case 2: return a >> 20;
    case 3: return uint32_t(tables[kSidSawTri][a >> 20]) << 4;
    // The test bit forces the pulse high, so pulse alone puts all twelve lines high.
    case 4: return 0xFFF;
    case 5: return uint32_t(tables[kSidPulseTri][(a ^ ring) >> 20]) << 4;
    case 6: return uint32_t(tables[kSidPulseSaw][a >> 20]) << 4;
    default: return uint32_t(tables[kSidPulseSawTri][a >> 20]) << 4;
  }
}

// The test bit's release: the LFSR's shift, held half done while the bit was set, latches the output lines
// as they stand while the selection changes over (the waveforms selected both before and after the write,
// and on the 8580 a sawtooth giving way to a triangle); the next clock completes it, and until then nothing
// is written back.
void releaseTest(const RefChip& chip, RefVoice& v, const RefVoice& source, uint8_t old, uint8_t value) {
  // Keeps the waveforms in both the old and the new value. Example: old 0xB0 and new 0x90 give 1,
  // the triangle.
  uint32_t wave = (old & value & 0x70) >> 4;
  if ((chip.modelFlags & kFlag8580) && (old & kSaw) && (value & kTri)) wave |= kTri >> 4;
  // Only a write that keeps noise, with some other waveform in common, ANDs the noise into the
  // taps.
  if ((old & value & kNoise) && wave != 0) {
    const uint32_t ring = (value & kRing) ? (~source.accumulator & 0x80000000u) : 0;
    takeOutput(v, v.noiseOutput & outputWithTest(chip, v, wave, v.accumulator, ring));
  }
  // The latch makes waveformCycle skip the write-back until lfsrClock completes the shift.
  if (noiseWithOthers(value)) v.lfsrLatched = true;
}

int32_t countdownFor(uint32_t accumulator, uint32_t f) {
  // Frequency 0 gives -1, which oscillatorClock neither decrements nor reaches 0 from, so the LFSR
  // never clocks.
  if (f == 0) return -1;
  // XOR inverts accumulator bits 0-26, keeping bit 27. Example: accumulator 0 and f = 0x100000
  // give d = 0x7FFFFFF and q = 127; 127 % f is not 0, so the result is 129.
  const uint32_t d = (accumulator ^ 0x7FFFFFF) & 0xFFFFFFF;
  const uint32_t q = d / f;
  return int32_t(q % f == 0 ? q + 1 : q + 2);
}

void writeVoice(const RefChip& chip, RefVoice& v, const RefVoice& source, uint32_t reg, uint8_t value) {
  switch (reg) {
    case 0:
      // The 16-bit frequency sits in bits 8-23, scaled by 256 against the 32-bit accumulator. Each
      // byte written recomputes the noise countdown from the current accumulator.
      v.frequency = (v.frequency & ~0xFF00u) | uint32_t(value) << 8;
      v.noiseCountdown = countdownFor(v.accumulator, v.frequency);
      break;
    case 1:
      v.frequency = (v.frequency & ~0xFF0000u) | uint32_t(value) << 16;
      v.noiseCountdown = countdownFor(v.accumulator, v.frequency);
      break;
    // The 12-bit pulse width sits in bits 20-31, so waveformCycle compares it with the accumulator
    // directly.
    case 2: v.pulseCompare = (v.pulseCompare & ~0x0FF00000u) | uint32_t(value) << 20; break;
    case 3: v.pulseCompare = (v.pulseCompare & ~0xF0000000u) | uint32_t(value & 15) << 28; break;
    case 4: {
      const uint8_t old = v.control;
      if ((value & kGate) && !(old & kGate)) {
        uint32_t p = v.pipeline;
        // The pending stage with the highest bit decides how the gate's rise is queued into the
        // pipeline, which envelopeCycle shifts down one place per cycle.
        if (p & 0x7000) p = (p & 0x7E00) | (v.expPeriod == 1 ? 0x84 : 0x90);
        else if (p & 0x800) p = (p & 0x7E00) | 0x84;
        else if (p & 0x400) p = (p & ~0xE0u) | 0x100;
        else p = (p & ~0x160u) | 0x80;
        v.pipeline = p;
        // Until the queued attack stage arrives, the envelope counts at the decay rate.
        if (!v.attack) v.currentPeriod = v.decayPeriod;
        v.gate = true;
      } else if (!(value & kGate) && (old & kGate)) {
        // The release stage is queued one place lower (0x80) only while attacking with none of
        // bits 1-4 pending.
        const uint32_t release = ((v.pipeline & 0x1E) == 0 && v.attack) ? 0x80 : 0x100;
        v.pipeline = (v.pipeline & ~0x1E0u) | release;
        v.gate = false;
      }
      if ((value & kTest) && !(old & kTest)) {
        // The test bit's rise zeroes the accumulator, sets LFSR bit 22 and restarts the
        // 299776-cycle fill timer from fill bit 0.
        v.accumulator = 0;
        v.lfsr |= 1u << 22;
        v.msbRose = false;
        v.testCountdown = 299776;
        v.fillBit = 1;
      } else if (!(value & kTest) && (old & kTest)) {
        releaseTest(chip, v, source, old, value);
        // With a countdown of 1, the first cycle after the release only decrements, and the LFSR
        // clocks at the start of the second.
        v.noiseCountdown = 1;
      }
      // Any selection that no longer combines noise drops a pending latch.
      if (!noiseWithOthers(value)) v.lfsrLatched = false;
      v.control = value;
      refreshMask(v);
      break;
    }
    case 5:
      v.attackPeriod = kSidRatePeriods[value >> 4];
      v.decayPeriod = kSidRatePeriods[value & 15];
      // A new attack or decay rate takes effect at once if that phase is running.
      if (v.attack) v.currentPeriod = v.attackPeriod;
      else if (v.control & kGate) v.currentPeriod = v.decayPeriod;
      break;
    case 6:
      v.sustainLevel = kSidSustainLevels[value >> 4];
      v.releasePeriod = kSidRatePeriods[value & 15];
      // The release rate applies at once only with the gate off and no attack running.
      if (!(v.control & kGate) && !v.attack) v.currentPeriod = v.releasePeriod;
      break;
    default: break;
  }
}

// The output lines still charged after `cycles` with no waveform selected: each bit n is held for
// hold + n x interval cycles (the 8580 holds several times longer).
uint32_t floatingMask(bool is8580, uint32_t cycles) {
  // Example on the 6581 after 1,250,000 floating cycles: dropped = 250000 / 100000 + 1 = 3, giving
  // mask 0xFF8 (bits 0-2 gone). At 12 or more, all lines are gone.
  const uint32_t hold = is8580 ? 6000000 : 1000000, interval = is8580 ? 600000 : 100000;
  if (cycles < hold) return 0xFFF;
  const uint32_t dropped = (cycles - hold) / interval + 1;
  return dropped >= 12 ? 0 : (0xFFFu << dropped) & 0xFFF;
}

// One cycle of the waveform generator with frequency f (0 while the test bit holds the accumulator).
void waveformCycle(const RefChip& chip, RefVoice& v, const RefVoice& source, uint32_t f) {
  const uint8_t c = v.control;
  const bool is8580 = chip.modelFlags & kFlag8580;
  const bool nonlinear = !is8580;
  const bool test = c & kTest;
  // The mask is read before this cycle's write-back, so the output uses the noise as it stood at
  // the start of the cycle.
  const uint32_t M = v.outputMask;
  // With ring modulation, the source's inverted top bit is XORed into the bit the triangle folds
  // on.
  const uint32_t R = (c & kRing) ? (~source.accumulator & 0x80000000u) : 0;
  const uint8_t* const* tables = is8580 ? kSidCombined8580 : kSidCombined6581;
  // On the 6581 a sawtooth combined with anything pulls the accumulator's top bit with its output.
  const bool pulls = nonlinear && (c & kSaw) && (c & (kTri | kPulse | kNoise));
  uint32_t acc = v.accumulator;
  uint32_t out = v.output;
  // Records a rise of the top bit from 0 to 1, which hardSync consumes after the whole batch.
  auto add = [&]() {
    const uint32_t next = acc + f;
    if (!(acc & 0x80000000u) && (next & 0x80000000u)) v.msbRose = true;
    acc = next;
  };
  // With no waveform selected the last output decays. floatingCycles counts only while some line
  // is still charged, and restarts at 0 once a waveform is selected.
  if ((c & 0xF0) == 0) {
    if (out != 0) {
      out &= floatingMask(is8580, v.floatingCycles);
      if (out != 0) v.floatingCycles++;
    }
    add();
  } else {
    v.floatingCycles = 0;
    switch ((c >> 4) & 7) {
      case 0:  // noise alone
        out = v.noiseOutput;
        add();
        break;
      case 1: {  // triangle
        // The 6581 advances before reading, giving the new accumulator's value, while the 8580
        // reads and then advances; the sawtooth below keeps the same order.
        if (nonlinear) add();
        uint32_t tri = acc >> 19;
        if ((acc ^ R) & 0x80000000u) tri = ~tri;
        out = tri & M & 0xFFE;
        if (!nonlinear) add();
        break;
      }
      case 2:  // sawtooth
        if (pulls) {  // with noise, on the 6581: the output loses bit 11, which the top bit then takes
          add();
          out = (acc >> 20) & M & 0x7FF;
          // out << 20 lines output bit 11 up with accumulator bit 31, so a clear output bit clears
          // the top bit. Here bit 11 is always clear.
          acc &= (out << 20) | 0x7FFFFFFF;
        } else if (nonlinear) {
          add();
          out = (acc >> 20) & M;
        } else {
          out = (acc >> 20) & M;
          add();
        }
        break;
      case 3:  // sawtooth + triangle
        out = (uint32_t(tables[kSidSawTri][acc >> 20]) << 4) & M;
        if (pulls) acc &= (out << 20) | 0x7FFFFFFF;
        add();
        break;
      case 4:  // pulse
        // Example: width bytes 0x00 and 0x08 give a compare of 0x80000000, so the pulse is high
        // for the upper half of each period.
        out = (test || acc >= v.pulseCompare) ? M : 0;
        add();
        break;
      case 5:  // pulse + triangle
        out = (test || acc >= v.pulseCompare) ? (uint32_t(tables[kSidPulseTri][(acc ^ R) >> 20]) << 4) & M : 0;
        add();
        break;
      default: {  // pulse + sawtooth (+ triangle)
        // On the 6581 the comparison ignores the accumulator's top bit, which the sawtooth may
        // have pulled low.
        const uint32_t compareMask = is8580 ? 0xFFFFFFFFu : 0x7FFFFFFFu;
        const uint8_t* table = tables[(c & kTri) ? kSidPulseSawTri : kSidPulseSaw];
        out = (test || (acc & compareMask) >= v.pulseCompare) ? (uint32_t(table[acc >> 20]) << 4) & M : 0;
        if (pulls) acc &= (out << 20) | 0x7FFFFFFF;
        add();
        break;
      }
    }
  }
  // Noise with other waveforms: every output is written back into the taps as it plays (unless the test bit
  // holds the register, or a released test bit's shift is still to be taken).
  if (noiseWithOthers(c) && !test && !v.lfsrLatched) takeOutput(v, out);
  v.accumulator = acc;
  v.output = out;
  // History has 256 slots indexed by a wrapping uint8_t. The running sum adds this output and
  // drops the one from 22 cycles back, so it holds the last 22 outputs. Example: a steady output
  // of 100 gives a running sum of 2200, and 22 cycles of it add 48400 to sampleSum, which
  // chipSample divides by 22 × 22 to get 100.
  v.historyIndex = uint8_t(v.historyIndex + 1);
  v.runningSum += out - v.history[uint8_t(v.historyIndex - 22)];
  v.history[v.historyIndex] = out;
  v.sampleSum += v.runningSum;
}

void oscillatorClock(const RefChip& chip, RefVoice& v, const RefVoice& source, uint32_t n) {
  // pending is how many cycles envelopeClock still owes; sampleCycles is chipSample's divisor.
  v.pending += n;
  v.sampleCycles += n;
  if (v.control & kTest) {
    // The fill timer is stepped by the whole batch, so at most one fill bit (from bit 0 upward) is
    // ORed in per batch.
    v.testCountdown -= int32_t(n);
    if (v.testCountdown <= 0) {
      v.testCountdown += 299776;
      v.lfsr |= v.fillBit;
      v.fillBit <<= 1;
    }
    // While the test bit is set the frequency is 0, so the accumulator stays put and no top-bit
    // rise is recorded.
    for (uint32_t t = 0; t < n; t++) waveformCycle(chip, v, source, 0);
    return;
  }
  // Cycle by cycle: the LFSR clocks at the start of a cycle whose countdown has run out.
  for (uint32_t t = 0; t < n; t++) {
    if (v.noiseCountdown == 0) {
      lfsrClock(v);
      v.noiseCountdown = countdownFor(v.accumulator, v.frequency);
    }
    if (v.noiseCountdown > 0) v.noiseCountdown--;
    waveformCycle(chip, v, source, v.frequency);
  }
}

void hardSync(RefVoice& v, RefVoice& destination) {
  // The flag is cleared even when the destination has sync off.
  if (!v.msbRose) return;
  v.msbRose = false;
  if (!(destination.control & kSync)) return;
  // (acc & 0x7FFFFFFF) / frequency estimates the cycles since the rise, and the destination is
  // restarted that far along. Example: frequency 0x1000 and low bits 0x3000 give 3 cycles; a
  // destination at 0x2000 gets 0x6000.
  destination.accumulator = v.frequency ? ((v.accumulator & 0x7FFFFFFF) / v.frequency) * destination.frequency : 0;
}

void envelopeCycle(RefVoice& v) {
  // Each cycle shifts the pipeline right by one, so each flag reaches the tests below a fixed
  // number of cycles after it was set.
  uint32_t p = v.pipeline >> 1;
  if (p & 0x60) {
    if (!v.gate) {
      // With the gate off, the release stage applies unless an attack is running and its stage bit
      // 0x20 has not arrived.
      if (!v.attack || (p & 0x20)) {
        v.attack = false;
        v.currentPeriod = v.releasePeriod;
        p &= ~0x60u;
      }
    } else if (p & 0x20) {
      v.attack = true;
      v.frozen = false;
      v.currentPeriod = v.attackPeriod;
      p &= ~0x20u;
    }
  }
  // Bit 0 is a step: up in attack until 255, then decay; down otherwise. A zero table entry keeps
  // the previous exponential period.
  if ((p & 1) && !v.frozen) {
    if (v.attack) {
      v.envelope = (v.envelope + 1) & 255;
      if (v.envelope == 255) {
        v.attack = false;
        v.currentPeriod = v.decayPeriod;
      }
    } else {
      v.envelope = (v.envelope - 1) & 255;
    }
    if (const uint8_t period = kSidExponentialPeriods[v.envelope]) {
      v.expPeriod = period;
      if (v.envelope == 0) v.frozen = true;
    }
  }
  // The 0x200 stage restarts the exponential counter and queues a step. No step is queued during
  // an attack, or with the gate on at the sustain level, where the envelope holds.
  if (p & 0x200) {
    v.expCounter = 0;
    p &= ~0x200u;
    if (!v.attack && (!(v.control & kGate) || v.envelope != v.sustainLevel)) p = (p & ~0x21Du) | 2;
  } else if (p & 0x7000) {
    p &= ~0x7000u;
    v.rateCounter = 0;
    if (v.attack) {
      v.expCounter = 0;
      p = (p & ~0x1Bu) | 4;
    } else if (!v.frozen) {
      v.expCounter = (v.expCounter + 1) & 255;
      if (v.expCounter == v.expPeriod) p = (p & ~0xE00u) | (v.expPeriod == 1 ? 0x400 : 0x800);
    }
  }
  v.pipeline = p;
  // The counter restarts only when the hit's flag reaches the 0x7000 test. Past 0x7FFF it wraps to
  // 1, which happens when a new period is below the current count.
  if (v.rateCounter == v.currentPeriod) {
    v.pipeline |= 0x4000;
  } else if (++v.rateCounter > 0x7FFF) {
    v.rateCounter = 1;
  }
}

void envelopeClock(RefChip& chip, RefVoice& v) {
  while (v.pending > 0) {
    // ENV3 is sampled before the last pending cycle of each voice. The last sample, taken in voice
    // 3's own loop, therefore lags voice 3's envelope by one cycle at the end of the batch.
    if (v.pending == 1) chip.registers[28] = uint8_t(chip.voices[2].envelope);
    envelopeCycle(v);
    v.pending--;
  }
}

// ---- Chip -------------------------------------------------------------------------------------------

void catchUp(RefChip& chip, uint32_t n) {
  RefVoice* v = chip.voices;
  // Voice n's ring and sync source is voice n - 1 (voice 1's is voice 3).
  oscillatorClock(chip, v[0], v[2], n);
  oscillatorClock(chip, v[1], v[0], n);
  oscillatorClock(chip, v[2], v[1], n);
  hardSync(v[0], v[1]);
  hardSync(v[1], v[2]);
  hardSync(v[2], v[0]);
  for (int i = 0; i < 3; i++) envelopeClock(chip, v[i]);
  // OSC3 is the top eight of voice 3's twelve output bits.
  chip.registers[27] = uint8_t(v[2].output >> 4);
  // The bus value read back from unreadable registers lasts busHold cycles, counted in whole
  // batches, then reads as 0.
  if (chip.busHold > n) {
    chip.busHold -= n;
  } else {
    chip.busHold = 0;
    chip.busValue = 0;
  }
}

void catchUpAll(RefMachine& m) {
  // Only present chips are caught up, and owed is cleared afterwards so no cycle is given twice.
  if (m.owed == 0) return;
  catchUp(m.chips[0], m.owed);
  if (m.present >= 2) catchUp(m.chips[1], m.owed);
  if (m.present >= 3) catchUp(m.chips[2], m.owed);
  m.owed = 0;
}

// Little-endian 16-bit read from the board block.
uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

void buildFilterCurves(RefChip& c) {
  constexpr float kPi = 3.14159265358979f;
  for (uint32_t i = 0; i < 4096; i++) {
    // The factor is 1/4095, so t runs from 0 to 1. A positive centre bends t into a tanh S-curve
    // before the cutoff is interpolated linearly.
    float t = float(i) * 0.00024420026f;
    if (c.centre > 0.0f) t = (std::tanh((t - 0.5f) * c.steepness) + 1.0f) * 0.5f;
    const float f = c.cutoffMin + (c.cutoffMax - c.cutoffMin) * t;
    // The coefficient is 2 sin(π·f/181816) scaled by 8191, with f capped at 22727; filterStep uses
    // it with a shift of 13. Negative values become 0.
    const float v = 2.0f * std::sin((kPi / 4.0f) * (std::min(f, 22727.0f) * 4.0f) / 181816.0f) * 8191.0f;
    c.cutoffCurve[i] = v > 0.0f ? uint16_t(v) : 0;
  }
  for (uint32_t j = 0; j < 256; j++) {
    // The factor is 1/255, so r spans resonanceMin to resonanceMax, plus 0.5. Example: j = 0 with
    // a minimum of 0.40 gives r = 0.9 and an entry of 283.
    const float r = float(j) * 0.003921569f * (c.resonanceMax - c.resonanceMin) + c.resonanceMin + 0.5f;
    c.resonanceTable[j] = uint16_t(std::clamp((1.0f / r) * 255.0f, 0.0f, 65535.0f));
  }
}

void applyModel(RefChip& c) {
  struct Model {
    uint8_t flags;
    int32_t mixerBias, waveformBias;
    float cutoffMin, cutoffMax, steepness, centre;
    uint32_t distortion;
    float resonanceMin, resonanceMax;
  };
  static const Model kModels[5] = {
      {5, 1596, 1388, 220, 13500, 6.0f, 0.64f, 25, 0.32f, 1.60f}, {5, 1596, 1388, 220, 13500, 6.0f, 0.45f, 25, 0.40f, 2.00f},
      {5, 1596, 1388, 220, 13500, 6.0f, 0.93f, 25, 0.40f, 2.00f}, {5, 1596, 1388, 220, 13500, 6.0f, 0.64f, 25, 0.40f, 2.00f},
      {3, -128, 2304, 0, 13500, 0.0f, 0.0f, 0, 0.20f, 2.00f}};
  // Models 0-4 come from the table; 5-7 are custom groups of 16 bytes starting at board byte 16,
  // so model 7 reads from byte 48.
  const uint32_t m = c.board[0] & 7;
  Model model;
  if (m < 5) {
    model = kModels[m];
  } else {
    // A custom model's group in the board block: flags, cutoff min and max (Hz), steepness x 10, centre x
    // 100, distortion, resonance min and max x 100, mixer and waveform bias (signed).
    const uint8_t* g = &c.board[16 + (m - 5) * 16];
    model = {g[0], int16_t(u16(g + 10)), int16_t(u16(g + 12)), float(u16(g + 1)), float(u16(g + 3)), g[5] * 0.1f,
             g[6] * 0.01f, g[7], g[8] * 0.01f, g[9] * 0.01f};
  }
  c.modelFlags = model.flags;
  c.mixerBias = model.mixerBias;
  c.waveformBias = model.waveformBias;
  c.cutoffMin = model.cutoffMin;
  c.cutoffMax = model.cutoffMax;
  c.steepness = model.steepness;
  c.centre = model.centre;
  c.distortion = model.distortion;
  c.resonanceMin = model.resonanceMin;
  c.resonanceMax = model.resonanceMax;
  // Example: a centre of 0.64 gives -573 (truncated toward zero), moving every cutoff index down
  // by that much.
  c.curveOffset = c.centre > 0.0f ? int32_t(-(c.centre - 0.5f) * 4096.0f) : 0;
  c.lp = c.bp = c.hp = 0;
  buildFilterCurves(c);
}

void chipReset(RefChip& c) {
  std::memset(c.registers, 0, sizeof(c.registers));
  std::memset(c.readable, 0, sizeof(c.readable));
  // The only readable registers are 25-28, and they start with these values. All other registers
  // read back as the bus value.
  c.registers[25] = c.registers[26] = 0xFF;
  c.registers[31] = 188;
  for (int r = 25; r <= 28; r++) c.readable[r] = true;
  c.busValue = 0;
  c.busHold = 0;
  for (RefVoice& v : c.voices) voiceReset(v);
  c.cutoff = c.resonanceIndex = c.mode = 0;
  c.testCounter = 0;
  applyModel(c);
}

void writeChip(RefChip& c, uint32_t reg, uint8_t value) {
  if (reg < 21) {
    // Each voice has seven registers; its ring and sync source is the previous voice, (n + 2) % 3.
    writeVoice(c, c.voices[reg / 7], c.voices[(reg / 7 + 2) % 3], reg % 7, value);
  } else if (reg == 21 || reg == 22) {
    const uint32_t low = reg == 21 ? value : c.registers[21], high = reg == 22 ? value : c.registers[22];
    // The cutoff has eleven bits: register 22 above the low three bits of register 21. Example:
    // 0x05 and 0x80 give 0x405.
    c.cutoff = (high << 3) | (low & 7);
  } else if (reg == 23) {
    // Only the upper nibble varies the index; value 0xA3 gives 0xAF. The routing bits are read
    // from registers[23] in chipSample.
    c.resonanceIndex = value | 15u;
  } else if (reg == 24) {
    c.mode = (value >> 4) & 7;
  }
  // A write never overwrites a readable register, so OSC3, ENV3 and the pot values stay as the
  // chip set them.
  if (!c.readable[reg]) c.registers[reg] = value;
  const bool frequencyOrPulse = reg < 21 && reg % 7 < 4;
  // The hold is longer after frequency or pulse-width writes.
  c.busHold = frequencyOrPulse ? 110080 : 65024;
  c.busValue = value;
}

int64_t clamp32(int64_t v) { return std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); }

int32_t filterStep(RefChip& c, int32_t x) {
  static const int64_t kHighPassWeight[8] = {100, 100, 100, 100, 55, 55, 55, 80};
  static const int64_t kBandPassWeight[8] = {100, 100, 60, 60, 100, 100, 60, 80};
  int64_t lp = c.lp, bp = c.bp, hp = c.hp;
  int64_t sumLp = 0, sumBp = 0, sumHp = 0;
  // Four sub-steps per sample, with the input scaled by 4 and summed into the high-pass each time.
  const int64_t x4 = int64_t(x) * 4;
  for (int i = 0; i < 4; i++) {
    if (!(c.modelFlags & kFlagDistortion)) {
      // Cutoff 0x405 (1029) with offset -573 gives index 1485.
      const int64_t F = c.cutoffCurve[std::clamp<int64_t>(c.curveOffset + int64_t(c.cutoff) * 2, 0, 4095)];
      const int64_t Q = c.resonanceTable[c.resonanceIndex];
      hp = ((Q * bp) >> 8) - lp - x4;
      bp = bp - ((hp * F) >> 13);
      lp = lp - ((bp * F) >> 13);
    } else {
      const int64_t D = c.distortion;
      const int64_t KH = ((kHighPassWeight[c.mode] * 256) / 100) * D;
      const int64_t KB = (kBandPassWeight[c.mode] * 256) / 100;
      // The distortion path moves each integrator's cutoff index with the signal: up with the
      // high-pass and band-pass magnitudes, and the resonance index down as the band-pass grows.
      const int64_t base = c.curveOffset + int64_t(kSid6581Cutoff[c.cutoff]) * 2;
      const int64_t a = (KH * hp) >> 8;
      const int64_t b = (KB * bp * D) >> 8;
      int64_t a2 = a < 0 ? (-a) >> 1 : a, b2;
      if (b < 0) {
        b2 = (-b) >> 1;
      } else {
        a2 += (b * 9) >> 3;
        b2 = b;
      }
      const int64_t bpIndex = std::clamp<int64_t>((a2 >> 10) + base, 0, 4095);
      const int64_t lpIndex = std::clamp<int64_t>((((a < 0 ? 0 : (a * 6) >> 4) + b2) >> 10) + base, 0, 4095);
      const int64_t resIndex = std::clamp<int64_t>(int64_t(c.resonanceIndex) - ((std::max<int64_t>(b, 0) * 3) >> 14), 0, 255);
      hp = ((int64_t(c.resonanceTable[resIndex]) * bp) >> 8) - lp - x4;
      bp = bp - ((int64_t(c.cutoffCurve[bpIndex]) * hp) >> 13);
      lp = lp - ((int64_t(c.cutoffCurve[lpIndex]) * bp) >> 13);
    }
    sumLp += lp;
    sumBp += bp;
    sumHp += hp;
  }
  // The products are kept in 64 bits inside the loop; only the stored state and the band averages
  // are clamped to 32 bits.
  c.lp = int32_t(clamp32(lp));
  c.bp = int32_t(clamp32(bp));
  c.hp = int32_t(clamp32(hp));
  const int64_t LP = sumLp / 4, BP = sumBp / 4, HP = sumHp / 4;
  c.bandLp = int32_t(clamp32(LP));
  c.bandBp = int32_t(clamp32(BP));
  c.bandHp = int32_t(clamp32(HP));
  int64_t out = 0;
  if (c.modelFlags & kFlag8580) {
    switch (c.mode) {
      case 1: out = LP >> 2; break;
      case 2: out = BP >> 2; break;
      case 3: out = (LP + BP) >> 2; break;
      case 4: out = HP >> 2; break;
      case 5: out = (LP + HP) >> 2; break;
      case 6: out = (BP + HP) >> 2; break;
      case 7: out = (LP + BP + HP) >> 2; break;
      default: break;
    }
  } else {
    switch (c.mode) {
      case 1: out = (LP * 256) >> 10; break;
      case 2: out = (BP * 146) >> 10; break;
      case 3: out = (((LP * 182) >> 8) + ((BP * 146) >> 8)) >> 2; break;
      case 4: out = (HP * 164) >> 10; break;
      case 5: out = (((LP * 241) >> 8) + ((HP * 164) >> 8)) >> 2; break;
      case 6: out = (((HP * 164) >> 8) + ((BP * 146) >> 8)) >> 2; break;
      case 7: out = (((LP * 182) >> 8) + (((BP + HP) * 73) >> 8)) >> 2; break;
      default: break;
    }
  }
  return int32_t(clamp32(out));
}

int32_t chipSample(RefChip& c) {
  const bool nonlinear = !(c.modelFlags & kFlag8580);
  int32_t filterSum = 0, directSum = 0;
  for (int n = 0; n < 3; n++) {
    RefVoice& v = c.voices[n];
    // This is the mean of the 22-cycle running sums, divided by 22 to give an output level. It is
    // 0 if the voice ran no cycles.
    uint32_t avg = v.sampleCycles ? v.sampleSum / (v.sampleCycles * 22) : 0;
    v.sampleSum = v.sampleCycles = 0;
    int32_t out;
    if (nonlinear) {
      // Pulse alone bypasses the 6581 waveform DAC.
      if ((v.control & 0xF0) != kPulse) avg = kSidWaveformDac[avg & 4095];
      out = int32_t(kSidEnvelopeDac[v.envelope]) * 4 * (int32_t(avg) - c.waveformBias);
    } else {
      out = int32_t(v.envelope) * 4 * (int32_t(avg) - c.waveformBias);
    }
    // The mixer bias is part of every voice level, whichever path the voice takes.
    c.voiceLevel[n] = (c.mixerBias << 10) + out;
    if (!(c.board[0] & (0x08 << n))) continue;  // the voice is switched out of the mix
    // Register 23 bit n sends the voice through the filter. Register 24 bit 7 drops voice 3 from
    // the direct path only, so a filtered voice 3 still sounds.
    if (c.registers[23] & (1 << n)) {
      filterSum += c.voiceLevel[n];
    } else if (n < 2 || !(c.registers[24] & 0x80)) {
      directSum += c.voiceLevel[n];
    }
  }
  // The external input is 0: in the mix it adds nothing.
  const int32_t filterInput = filterSum >> 8, directInput = directSum >> 8;
  c.filterInput = filterInput;
  // The test signal is a ramp stepped by board byte 3 and masked to board[2] & 31 bits. It skips
  // the filter, the volume and, in outputStep, the AC coupling.
  if (c.board[1] & 0x80) {  // the test signal
    c.testCounter += c.board[3];
    c.sample = int32_t(c.testCounter & ((1u << (c.board[2] & 31)) - 1)) - 32768;
    return c.sample;
  }
  // With board[0] bit 7 clear, the filter input passes straight through and the filter state is
  // left untouched.
  const int32_t filterOutput = (c.board[0] & 0x80) ? filterStep(c, filterInput) : filterInput;
  c.filterOutput = filterOutput;
  const int64_t volume = c.registers[24] & 15;
  const int64_t mixed = int64_t(directInput) + filterOutput;
  int64_t s;
  // With isolated digi, the volume scales only the mixer bias. Otherwise it scales the whole mix:
  // volume 15 and a mix of 1000 give 15 × 1000 × 66 / 1500 = 660.
  if (c.modelFlags & kFlagIsolatedDigi) {
    c.digiLevel = int32_t((volume * c.mixerBias * 12) / 15);
    s = c.digiLevel + (mixed * 10) / 15;
    s = (s * 66) / 100;
  } else {
    s = (volume * mixed * 66) / 1500;
  }
  c.sample = int32_t(std::clamp<int64_t>(s, -(1 << 20), (1 << 20) - 1));
  return c.sample;
}

void outputStep(RefMachine& m) {
  const int64_t s1 = chipSample(m.chips[0]);
  int64_t left = s1, right = s1;
  if (m.present == 2) {
    const int64_t s2 = chipSample(m.chips[1]);
    // Two chips: each side has its own chip plus a quarter of the other. With three, chip 3 is
    // added to both sides.
    left = s1 + (s2 >> 2);
    right = s2 + (s1 >> 2);
  } else if (m.present == 3) {
    const int64_t s2 = chipSample(m.chips[1]), s3 = chipSample(m.chips[2]);
    left = s1 + s3 + (s2 >> 2);
    right = s2 + s3 + (s1 >> 2);
  }
  // The AC coupling, a one-pole high-pass (pole 4087/4096), unless a present chip plays the test signal.
  int64_t in[2] = {std::clamp<int64_t>(left, -(1 << 23), 1 << 23), std::clamp<int64_t>(right, -(1 << 23), 1 << 23)};
  bool testSignal = false;
  for (int i = 0; i < m.present; i++) testSignal |= (m.chips[i].board[1] & 0x80) != 0;
  int64_t out[2];
  for (int c = 0; c < 2; c++) {
    // On the first step, and the first step after a test signal, the filter starts at rest on the
    // current input so no jump passes through.
    if (m.acSettle) {
      m.acLast[c] = int32_t(in[c]);
      m.acLevel[c] = 0;
    }
    if (testSignal) {
      out[c] = c == 0 ? left : right;
      continue;
    }
    // Example from rest with a step of 1000: level = 4096000 × 4087 / 4096 = 4087000, out = 998.
    // The next equal input decays it to about 996.
    const int64_t target = (m.acLevel[c] + (in[c] - m.acLast[c]) * 4096) * 4087;
    m.acLevel[c] = (target + 2048) >> 12;
    m.acLast[c] = int32_t(in[c]);
    out[c] = (m.acLevel[c] + 2048) >> 12;
  }
  m.acSettle = testSignal;
  m.stereo[0] = int16_t(std::clamp<int64_t>(out[0], -32768, 32767));
  m.stereo[1] = int16_t(std::clamp<int64_t>(out[1], -32768, 32767));
}

}  // namespace

void refCatchUp(RefMachine& m) { catchUpAll(m); }

void refPowerOn(RefMachine& m, int present, const uint8_t boards[3][256]) {
  m.present = present;
  m.owed = 0;
  // The first output step comes on the 22nd cycle after power-on.
  m.stepIn = 22;
  m.stereo[0] = m.stereo[1] = 0;
  m.acSettle = true;
  for (int i = 0; i < 3; i++) {
    // All three chips are reset from their boards, but only `present` of them are ever clocked or
    // mixed.
    std::memcpy(m.chips[i].board, boards[i], 256);
    chipReset(m.chips[i]);
  }
}

bool refCycle(RefMachine& m) {
  m.owed++;
  if (--m.stepIn != 0) return false;
  m.stepIn = 22;
  catchUpAll(m);
  outputStep(m);
  return true;
}

void refWrite(RefMachine& m, int chip, uint32_t reg, uint8_t value) {
  catchUpAll(m);
  // The catch-up comes first, so the write lands after every owed cycle.
  writeChip(m.chips[chip], reg & 31, value);
}

uint8_t refRead(RefMachine& m, int chip, uint32_t reg) {
  catchUpAll(m);
  RefChip& c = m.chips[chip];
  reg &= 31;
  // Unreadable registers return the last bus value, which decays to 0 after busHold; a readable
  // register's value becomes the new bus value.
  if (!c.readable[reg]) return c.busValue;
  c.busValue = c.registers[reg];
  return c.busValue;
}
