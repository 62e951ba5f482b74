// The engine against the reference model (sid_reference.h): random workloads over all eight models and one
// to three chips, with register writes at random cycles (the test bit, sync and ring among the control
// bytes), OSC3/ENV3 and bus-value reads and changes of the board block's mix bits, compared at every output
// step, every read and, now and then, field by field. A difference names its first cycle and field.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "sid/sid_chip.h"
#include "sid_harness.h"
#include "sid_reference.h"

namespace {

struct Workload {
  uint32_t seed;
  int model;
  int chips;
  uint64_t cycles;
  bool fieldChecks;  // compare the records field by field now and then (they are brought up to date for it)
  bool everyStep;    // ... after every output step
  // At the first output step from here on, and 15000 and 30000 cycles later: the engine's caches
  // scrambled and rebuilt.
  uint64_t scrambleAt = ~0ull;
};

// The first difference found, or empty.
struct Finding {
  std::string what;
  explicit operator bool() const { return !what.empty(); }
};

// Control bytes: every waveform combination with and without gate, ring, sync and test.
uint8_t randomControl(std::mt19937& random) {
  uint8_t control = uint8_t(random() & 0xF0);
  if (random() % 3 == 0) control &= 0x70;  // noise combinations are rarer in music
  control |= uint8_t(random() & 0x07);    // gate, sync, ring
  if (random() % 6 == 0) control |= 0x08;  // test
  return control;
}

std::string describe(const Workload& w, uint64_t cycle, const std::string& field, uint64_t engine, uint64_t reference) {
  char text[300];
  std::snprintf(text, sizeof(text), "seed %u (model %d, %d chips): cycle %llu, %s: engine %llu (0x%llx), reference %llu (0x%llx)",
                w.seed, w.model, w.chips, static_cast<unsigned long long>(cycle), field.c_str(),
                static_cast<unsigned long long>(engine), static_cast<unsigned long long>(engine),
                static_cast<unsigned long long>(reference), static_cast<unsigned long long>(reference));
  return text;
}

// The records field by field (the engine's brought up to date first, as a snapshot does).
Finding compareFields(const Workload& w, uint64_t cycle, const RefMachine& ref) {
  harnessSync();
  sidFilterLanesRelease();
  for (int c = 0; c < w.chips; c++) {
    const SidChip& e = sidChip(uint32_t(c));
    const RefChip& r = ref.chips[c];
    const std::string chip = "chip " + std::to_string(c + 1) + " ";
    auto check = [&](const std::string& field, uint64_t engine, uint64_t reference) -> Finding {
      if (engine == reference) return {};
      return {describe(w, cycle, chip + field, engine, reference)};
    };
    for (int n = 0; n < 3; n++) {
      const SidVoice& ev = e.voices[n];
      const RefVoice& rv = r.voices[n];
      const std::string voice = "voice " + std::to_string(n + 1) + " ";
      const struct {
        const char* name;
        uint64_t engine, reference;
      } fields[] = {
          {"accumulator", ev.accumulator, rv.accumulator},
          {"LFSR", ev.lfsr & 0x7FFFFF, rv.lfsr & 0x7FFFFF},  // (bits above 22 are never read)
          {"output", ev.output, rv.output},
          {"noise output", ev.noiseOutput, rv.noiseOutput},
          {"output mask", ev.outputMask, rv.outputMask},
          {"noise countdown", uint32_t(ev.noiseCountdown), uint32_t(rv.noiseCountdown)},
          {"test countdown", uint32_t(ev.testCountdown), uint32_t(rv.testCountdown)},
          {"fill bit", ev.fillBit, rv.fillBit},
          {"envelope", ev.env.envelope, rv.envelope},
          {"envelope flags", ev.env.flags & 0x17,
           uint64_t(rv.attack) | uint64_t(rv.gate) << 1 | uint64_t(rv.frozen) << 2 | uint64_t(rv.lfsrLatched) << 4},
          {"rate counter", ev.env.rateCounter, rv.rateCounter},
          {"current period", ev.env.currentPeriod, rv.currentPeriod},
          {"exponential counter", ev.env.expCounter, rv.expCounter},
          {"exponential period", ev.env.expPeriod, rv.expPeriod},
          {"envelope pipeline", ev.env.pipeline, rv.pipeline},
          {"running sum", ev.runningSum, rv.runningSum},
          {"history index", ev.historyIndex, rv.historyIndex},
      };
      for (const auto& f : fields)
        if (Finding found = check(voice + f.name, f.engine, f.reference)) return found;
      for (int k = 0; k < 256; k++)
        if (Finding found = check(voice + "history[" + std::to_string(k) + "]", ev.history[k], rv.history[k])) return found;
    }
    if (Finding found = check("OSC3", e.registers[27] & 0xFF, r.registers[27])) return found;
    if (Finding found = check("ENV3", e.registers[28] & 0xFF, r.registers[28])) return found;
    if (Finding found = check("bus value", e.busValue, r.busValue)) return found;
    if (Finding found = check("bus hold", e.busHold, r.busHold)) return found;
    if (Finding found = check("filter LP", uint32_t(e.filter.lp), uint32_t(r.lp))) return found;
    if (Finding found = check("filter BP", uint32_t(e.filter.bp), uint32_t(r.bp))) return found;
    if (Finding found = check("filter HP", uint32_t(e.filter.hp), uint32_t(r.hp))) return found;
  }
  return {};
}

// Runs one workload on both; returns the first difference.
Finding runWorkload(const Workload& w) {
  harnessPowerOn(w.model);
  gSid2Enabled = w.chips >= 2;
  gSid3Enabled = w.chips >= 3;
  uint8_t boards[3][256];
  for (int c = 0; c < 3; c++) std::memcpy(boards[c], sidChip(uint32_t(c)).config.bytes, 256);
  static RefMachine ref;
  refPowerOn(ref, w.chips, boards);

  std::mt19937 random(w.seed);
  uint64_t nextAction = 0;
  uint64_t nextFieldCheck = w.fieldChecks ? 500 + random() % 20000 : ~0ull;
  // MORVEX_SID_REFERENCE_CHECK_AT: the workload ends with a field check at the first output step from that
  // cycle on (to find where a difference arose).
  const char* checkAt = std::getenv("MORVEX_SID_REFERENCE_CHECK_AT");
  const uint64_t onlyCheck = checkAt ? std::strtoull(checkAt, nullptr, 10) : ~0ull;
  SidRun run;
  int scrambles = 0;
  for (uint64_t cycle = 0; cycle < w.cycles; cycle++) {
    if (cycle == nextAction) {
      // Mostly short gaps, now and then a long one (releases run out, voices fall silent and rest).
      nextAction = cycle + 1 + (random() % 8 == 0 ? random() % 60000 : random() % 300);
      const int chip = int(random() % uint32_t(w.chips));
      const uint32_t base = 7 * (random() % 3);
      const uint32_t action = random() % 100;
      if (std::getenv("MORVEX_SID_REFERENCE_TRACE"))  // each action's cycle, chip, voice and kind
        std::printf("cycle %llu chip %d voice base %u action %u\n", static_cast<unsigned long long>(cycle), chip, base, action);
      if (action < 30) {
        const uint8_t control = randomControl(random);
        harnessWrite(uint32_t(chip), base + 4, control);
        refWrite(ref, chip, base + 4, control);
      } else if (action < 44) {
        const uint32_t kind = random() % 4;
        const uint8_t value = uint8_t(kind == 0 ? 0 : kind == 1 ? 0xFF : random());
        const uint32_t reg = base + random() % 2;
        harnessWrite(uint32_t(chip), reg, value);
        refWrite(ref, chip, reg, value);
      } else if (action < 52) {
        const uint32_t reg = base + 2 + random() % 2;
        const uint8_t value = uint8_t(random());
        harnessWrite(uint32_t(chip), reg, value);
        refWrite(ref, chip, reg, value);
      } else if (action < 64) {
        const uint32_t reg = base + 5 + random() % 2;
        const uint8_t value = uint8_t(random());
        harnessWrite(uint32_t(chip), reg, value);
        refWrite(ref, chip, reg, value);
      } else if (action < 74) {
        const uint32_t reg = 21 + random() % 4;
        uint8_t value = uint8_t(random());
        if (reg == 24) value |= 0x08;  // mostly audible
        harnessWrite(uint32_t(chip), reg, value);
        refWrite(ref, chip, reg, value);
      } else if (action < 90) {
        // OSC3, ENV3, or any register (a write-only one gives the bus value).
        const uint32_t reg = action < 86 ? 27 + random() % 2 : random() % 29;
        const uint8_t engine = harnessRead(uint32_t(chip), reg);
        const uint8_t reference = refRead(ref, chip, reg);
        if (engine != reference) return {describe(w, cycle, "chip " + std::to_string(chip + 1) + " read of register " + std::to_string(reg), engine, reference)};
      } else {
        // The board block's mix bits, changed directly as the front end does: a voice in or out of the
        // mix, the filter on or off, and now and then the test signal.
        uint8_t& byte0 = sidChip(uint32_t(chip)).config.bytes[0];
        uint8_t& byte1 = sidChip(uint32_t(chip)).config.bytes[1];
        if (random() % 8 == 0) {
          byte1 ^= 0x80;
          sidChip(uint32_t(chip)).config.bytes[2] = uint8_t(8 + random() % 9);
          sidChip(uint32_t(chip)).config.bytes[3] = uint8_t(random());
        } else {
          byte0 ^= uint8_t(0x08 << (random() % 3 == 0 ? 4 : random() % 3));
        }
        std::memcpy(ref.chips[chip].board, sidChip(uint32_t(chip)).config.bytes, 4);
      }
    }
    run.left.clear();
    run.right.clear();
    harnessRun(1, &run);
    const bool step = refCycle(ref);
    if (step != !run.left.empty()) return {describe(w, cycle, "output step", !run.left.empty(), step)};
    if (!step) continue;
    if (run.left[0] != ref.stereo[0]) return {describe(w, cycle, "left sample", uint16_t(run.left[0]), uint16_t(ref.stereo[0]))};
    if (run.right[0] != ref.stereo[1]) return {describe(w, cycle, "right sample", uint16_t(run.right[0]), uint16_t(ref.stereo[1]))};
    if (scrambles < 3 && cycle >= w.scrambleAt + uint64_t(scrambles) * 15000) {
      // The records brought up to date (as before a snapshot), the caches filled with noise and rebuilt.
      ++scrambles;
      harnessSync();
      for (int c = 0; c < w.chips; c++) {
        SidChip& chip = sidChip(uint32_t(c));
        auto* bytes = reinterpret_cast<uint8_t*>(&chip.cache);
        for (size_t k = 0; k < sizeof(SidCache); k++) bytes[k] = uint8_t(random());
        sidRebuildCache(chip);
      }
    }
    if (checkAt && cycle >= onlyCheck) {
      for (int c = 0; c < w.chips; c++)
        for (uint32_t reg = 27; reg <= 28; reg++) {
          const uint8_t engine = harnessRead(uint32_t(c), reg), reference = refRead(ref, c, reg);
          if (engine != reference) return {describe(w, cycle, "chip " + std::to_string(c + 1) + " read of register " + std::to_string(reg), engine, reference)};
        }
      return compareFields(w, cycle, ref);
    }
    if (cycle >= nextFieldCheck) {
      const uint64_t gap = 500 + random() % 40000;
      nextFieldCheck = w.everyStep ? cycle : cycle + gap;
      if (Finding found = compareFields(w, cycle, ref)) return found;
    }
  }
  refCatchUp(ref);
  return compareFields(w, w.cycles, ref);
}

// How many workloads: MORVEX_SID_REFERENCE_WORKLOADS overrides the count (the default runs in seconds).
uint32_t workloadCount(uint32_t fallback) {
  const char* text = std::getenv("MORVEX_SID_REFERENCE_WORKLOADS");
  return text ? uint32_t(std::strtoul(text, nullptr, 10)) : fallback;
}

TEST(SidReference, EngineMatchesTheReferenceOnRandomWorkloads) {
  const uint32_t count = workloadCount(480);
  // MORVEX_SID_REFERENCE_SEED runs one workload (with MORVEX_SID_REFERENCE_EVERY_STEP the records are
  // compared after every output step).
  const char* only = std::getenv("MORVEX_SID_REFERENCE_SEED");
  for (uint32_t seed = only ? uint32_t(std::atoi(only)) : 1; seed <= (only ? uint32_t(std::atoi(only)) : count); seed++) {
    const Workload w{seed, int(seed % 8), 1 + int((seed / 8) % 3), 60000 + (seed % 5) * 40000, seed % 4 != 0,
                     only != nullptr && std::getenv("MORVEX_SID_REFERENCE_EVERY_STEP") != nullptr};
    const Finding found = runWorkload(w);
    ASSERT_TRUE(found.what.empty()) << found.what;
  }
}

// The engine's caches are derived data: scrambled and rebuilt at any output step (after the records were
// brought up to date, as for a snapshot), the chips run on exactly as the reference does.
TEST(SidReference, ScrambledCachesRebuiltRunOnIdentically) {
  const uint32_t count = workloadCount(480) / 4;
  for (uint32_t seed = 1; seed <= count; seed++) {
    Workload w{seed * 7919, int(seed % 8), 1 + int((seed / 8) % 3), 120000, false, false};
    w.scrambleAt = 20000 + (seed * 7717) % 60000;
    const Finding found = runWorkload(w);
    ASSERT_TRUE(found.what.empty()) << found.what;
  }
}

}  // namespace
