/*
 * Drives the emulated SID chips through the harness with a seeded pseudo-random series of register
 * writes and reads, and reduces everything observed to one 64-bit hash. Random picks the gaps,
 * chips, voices, registers and values. Hash takes in each output step's stereo sample and voice
 * levels, and each byte read. At the end it also takes each chip's saved voice fields, registers
 * and bus latch.
 */
#include "sid_workload.h"

#include <algorithm>
#include <cstring>

#include "sid/sid_chip.h"
#include "sid_harness.h"

namespace {

// FNV-1a over bytes; add folds all eight bytes of a word, lowest first, so a 16-bit value still
// feeds six zero bytes.
struct Hash {
  uint64_t value = 14695981039346656037ull;
  void add(uint64_t word) {
    for (int i = 0; i < 8; i++) {
      value ^= (word >> (8 * i)) & 0xFF;
      value *= 1099511628211ull;
    }
  }
  void addBytes(const void* bytes, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < size; i++) {
      value ^= p[i];
      value *= 1099511628211ull;
    }
  }
};

struct Random {
  uint32_t state;
  // Linear congruential step; the low 8 bits, which repeat with short periods, are dropped,
  // leaving 24 bits.
  uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  // n must be nonzero, so w.chips and w.maxGap must be at least 1.
  uint32_t below(uint32_t n) { return next() % n; }
};

// Control bytes: every waveform combination, with and without gate, ring, sync and test.
constexpr uint8_t kControls[] = {0x00, 0x01, 0x08, 0x09, 0x10, 0x11, 0x14, 0x15, 0x12, 0x13, 0x16, 0x17,
                                 0x20, 0x21, 0x22, 0x23, 0x29, 0x30, 0x31, 0x35, 0x40, 0x41, 0x42, 0x43,
                                 0x44, 0x45, 0x49, 0x50, 0x51, 0x55, 0x57, 0x60, 0x61, 0x63, 0x70, 0x71,
                                 0x80, 0x81, 0x88, 0x89, 0x90, 0x91, 0xA1, 0xB1, 0xC1, 0xD1, 0xE1, 0xF1,
                                 0x19, 0x59, 0x83, 0x85};

}  // namespace

uint64_t sidRunWorkload(const SidWorkload& w) {
  harnessPowerOn(w.model);
  // The second and third chips run only when asked for, yet the final hash reads all three.
  gSid2Enabled = w.chips >= 2;
  gSid3Enabled = w.chips >= 3;
  Random rnd{w.seed};
  Hash hash;
  SidRun run;
  uint64_t now = 0;
  while (now < w.cycles) {
    // Mostly short gaps, now and then a long one (releases run out, voices fall silent).
    uint32_t gap = rnd.below(8) == 0 ? rnd.below(w.maxGap) : rnd.below(300);
    // Clamped so the run ends exactly at w.cycles.
    if (now + gap > w.cycles) gap = uint32_t(w.cycles - now);
    // Run up to the access, folding in every output step: its sample and every present chip's levels.
    while (gap > 0) {
      // Steps end on each multiple of 22 cycles: with now at 30 the step is at most 14, ending at
      // 44.
      const uint32_t step = std::min<uint32_t>(gap, 22 - uint32_t(now % 22));
      // Cleared so only samples produced by this step are hashed.
      run.left.clear();
      run.right.clear();
      harnessRun(step, &run);
      gap -= step;
      now += step;
      if (!run.left.empty()) {
        // Left sample in the low 16 bits, right in the next 16.
        hash.add(uint16_t(run.left[0]) | uint32_t(uint16_t(run.right[0])) << 16);
        for (int c = 0; c < w.chips; c++)
          for (int v = 0; v < 3; v++) hash.add(uint32_t(sidChip(uint32_t(c)).voiceLevel[v]));
      }
    }

    const uint32_t chip = rnd.below(uint32_t(w.chips));
    const uint32_t voice = rnd.below(3);
    // Out of 100: 34 control, 14 pitch, 10 pulse width, 12 envelope and 10 filter writes, then 12
    // OSC3/ENV3 reads and 8 other reads.
    const uint32_t action = rnd.below(100);
    // Each voice owns seven registers: 0-1 pitch, 2-3 pulse width, 4 control, 5-6 envelope.
    const uint32_t base = 7 * voice;
    if (action < 34) {
      harnessWrite(chip, base + 4, kControls[rnd.below(sizeof(kControls))]);
    } else if (action < 48) {
      const uint32_t kind = rnd.below(4);
      // Half of these writes use the extremes 0 or 0xFF.
      const uint32_t value = kind == 0 ? 0 : kind == 1 ? 0xFF : rnd.below(256);
      harnessWrite(chip, base + rnd.below(2), uint8_t(value));
    } else if (action < 58) {
      harnessWrite(chip, base + 2 + rnd.below(2), uint8_t(rnd.below(256)));
    } else if (action < 70) {
      harnessWrite(chip, base + 5 + rnd.below(2), uint8_t(rnd.below(256)));
    } else if (action < 80) {
      const uint32_t reg = 21 + rnd.below(4);
      uint32_t value = rnd.below(256);
      if (reg == 24) value |= 0x08;  // mostly audible
      harnessWrite(chip, reg, uint8_t(value));
    } else if (action < 92) {
      hash.add(harnessRead(chip, 27 + rnd.below(2)));
    } else {
      hash.add(harnessRead(chip, rnd.below(25)));
    }
  }
  // Settles owed cycles and voice state before the saved fields are hashed.
  sidCatchUp();
  for (int c = 0; c < 3; c++) {
    SidChip& chip = sidChip(uint32_t(c));
    sidSyncVoices(chip);
    for (int v = 0; v < 3; v++)
      hash.addBytes(reinterpret_cast<const uint8_t*>(&chip.voices[v]) + kSidVoiceSavedOffset, kSidVoiceSavedSize);
    for (int r = 0; r < 32; r++) hash.add(chip.registers[r]);
    hash.add(chip.busValue);
    hash.add(chip.busHold);
  }
  return hash.value;
}
