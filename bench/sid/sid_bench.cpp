// SID engine speed.
//
//   sid_bench [seconds] [--case NAME]
//
// 1. The engine alone, driven as the emulation loop drives it (one owed cycle per processor cycle, a
//    catch-up and an output step every 22 cycles), with a small player writing the registers the way a
//    music routine does once a frame: one chip playing, three chips present with two of them silent,
//    three chips playing, and three chips present with none playing.
// 2. The whole machine (headless, free ROMs, BASIC idling) with one and with three SIDs playing the same
//    player through the bus entry, as emulated seconds per second of this thread's processor time; the
//    three-chip machine must cost less than 20 % more.
//
// Figures are per emulated cycle: nanoseconds of processor time of this thread. --case runs one case once
// (one-chip, two-silent, three-chips, all-silent, machine-one, machine-three), for instruction counts
// under a profiler.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_common.h"
#include "sid/sid_chip.h"
#ifdef MORVEX_SID_BENCH_MACHINE
#include "testbench/testbench.h"
#endif

namespace {

constexpr double kPalClock = kBenchPalClock;
constexpr uint32_t kFrameCycles = kBenchPalFrameCycles;
constexpr uint32_t kWriteSpacing = 8;  // cycles between a player's register writes (LDA/STA pairs)

// ---------------------------------------------------------------------------------------------------------
// The player: what a music routine writes once a frame, as register/value pairs.
//
// Voice 1 plays a pulse with a width sweep, voice 2 a sawtooth with vibrato, voice 3 a noise drum that turns
// into a pulse bass after two frames; all three through a band-pass with resonance and a cutoff sweep. A
// note lasts six frames: gate on with a new pitch, gate off in the fifth frame, so releases run out.

struct Write {
  uint8_t reg, value;
};

constexpr uint16_t kNotes[8] = {0x1167, 0x1389, 0x15ED, 0x1751, 0x1A1E, 0x1D46, 0x20DA, 0x22CE};

int playerFrame(uint32_t frame, int transpose, Write* out) {
  int n = 0;
  auto w = [&](uint32_t reg, uint32_t value) { out[n++] = Write{uint8_t(reg), uint8_t(value)}; };
  const uint32_t step = frame % 6;
  const uint32_t note = frame / 6;
  const uint32_t pitch1 = kNotes[(note + transpose) % 8];
  const uint32_t pitch2 = kNotes[(note * 3 + transpose) % 8] >> 1;
  const uint32_t pitch3 = kNotes[(note * 5 + transpose) % 8] >> 2;
  // Voice 1: pulse, width sweep every frame.
  const uint32_t width = 0x200 + (frame * 0x30) % 0xC00;
  w(2, width & 0xFF);
  w(3, width >> 8);
  // Voice 2: sawtooth with vibrato.
  const int vibrato = int((frame % 8) < 4 ? (frame % 4) : 4 - (frame % 4)) * 24 - 48;
  const uint32_t f2 = uint32_t(int(pitch2) + vibrato);
  w(7, f2 & 0xFF);
  w(8, f2 >> 8);
  // Filter cutoff sweep.
  const uint32_t cutoff = 0x180 + (frame * 11) % 0x500;
  w(21, cutoff & 7);
  w(22, cutoff >> 3);
  if (step == 0) {
    w(0, pitch1 & 0xFF);
    w(1, pitch1 >> 8);
    w(4, 0x41);
    w(9, 0x00);
    w(11, 0x21);
    w(14, 0x00);
    w(15, 0x28);
    w(18, 0x81);  // drum
  } else if (step == 2) {
    w(14, pitch3 & 0xFF);
    w(15, pitch3 >> 8);
    w(18, 0x41);  // bass
  } else if (step == 4) {
    w(4, 0x40);
    w(11, 0x20);
    w(18, 0x40);
  }
  return n;
}

// Voice set-up once: envelopes, pulse widths, filter routing, volume.
int playerInit(Write* out) {
  const Write init[] = {{5, 0x09}, {6, 0xA6}, {12, 0x22}, {13, 0x84}, {16, 0x00}, {17, 0x08},
                        {19, 0x05}, {20, 0x53}, {23, 0xC7}, {24, 0x2F}};
  std::memcpy(out, init, sizeof(init));
  return int(std::size(init));
}

void busWrite(uint32_t chip, uint8_t reg, uint8_t value) {
  const uint16_t base = chip == 0 ? 0xD400 : chip == 1 ? 0xD420 : 0xD440;
  uint8_t data = value;
  sidAccessRegister(false, uint16_t(base + reg), &data, chip);
}

// ---------------------------------------------------------------------------------------------------------
// The engine alone.

void resetChips(int present) {
  for (uint32_t i = 0; i < 3; i++) {
    sidDefaultBoardConfig(sidChip(i).config);
    sidReset(sidChip(i), 0);
    while (sidBuildFilterCurve(sidChip(i))) {
    }
  }
  gSidCyclesOwed = 0;
  gSid2Enabled = present >= 2;
  gSid3Enabled = present >= 3;
}

// Runs the engine for the given cycles as the emulation loop does, with the player's writes spread over
// the first cycles of every frame. Returns this thread's processor seconds.
double engineSeconds(int playing, int present, double seconds, int64_t* checksum) {
  resetChips(present);
  Write writes[3][64];
  int count[3] = {0, 0, 0};
  for (int c = 0; c < playing; c++) {
    count[c] = playerInit(writes[c]);
    for (int i = 0; i < count[c]; i++) busWrite(uint32_t(c), writes[c][i].reg, writes[c][i].value);
  }
  const uint64_t frames = uint64_t(kPalClock * seconds / kFrameCycles);
  int64_t sum = 0;
  uint32_t step = 0;
  const double start = benchThreadSeconds();
  for (uint64_t frame = 0; frame < frames; frame++) {
    for (int c = 0; c < playing; c++) count[c] = playerFrame(uint32_t(frame), c * 3, writes[c]);
    uint32_t nextWrite = 0;  // index over the chips' writes in turn
    const uint32_t totalWrites = uint32_t(count[0] + count[1] + count[2]);
    for (uint32_t cycle = 0; cycle < kFrameCycles; cycle++) {
      gSidCyclesOwed++;
      if (++step == 22) {
        step = 0;
        sidCatchUp();
        sidOutputStep();
        sum += gSidStereoOut[0] + gSidStereoOut[1];
      }
      if (nextWrite < totalWrites && cycle == (nextWrite + 1) * kWriteSpacing) {
        uint32_t i = nextWrite++, c = 0;
        while (i >= uint32_t(count[c])) i -= uint32_t(count[c++]);
        busWrite(c, writes[c][i].reg, writes[c][i].value);
      }
    }
  }
  const double host = benchThreadSeconds() - start;
  *checksum = sum;
  return host;
}

// ---------------------------------------------------------------------------------------------------------
// The whole machine.

#ifdef MORVEX_SID_BENCH_MACHINE
double machineSeconds(int sids, double seconds, bool* ok) {
  if (!benchFreeRomMachine(0)) {
    *ok = false;
    return 0;
  }
  benchRunCycles(uint64_t(kPalClock * 0.5));
  gSid2Enabled = sids >= 2;
  gSid3Enabled = sids >= 3;
  Write writes[64];
  for (int c = 0; c < sids; c++) {
    const int n = playerInit(writes);
    for (int i = 0; i < n; i++) busWrite(uint32_t(c), writes[i].reg, writes[i].value);
  }
  const uint64_t frames = uint64_t(kPalClock * seconds / kFrameCycles);
  const double start = benchThreadSeconds();
  for (uint64_t frame = 0; frame < frames; frame++) {
    uint32_t ran = 0;
    for (int c = 0; c < sids; c++) {
      const int n = playerFrame(uint32_t(frame), c * 3, writes);
      for (int i = 0; i < n; i++) {
        benchRunCycles(kWriteSpacing);
        ran += kWriteSpacing;
        busWrite(uint32_t(c), writes[i].reg, writes[i].value);
      }
    }
    benchRunCycles(kFrameCycles - ran);
  }
  const double host = benchThreadSeconds() - start;
  benchMachineDestroy();
  *ok = true;
  return host;
}
#endif

struct EngineCase {
  const char* name;
  const char* label;
  int playing, present;
};
constexpr EngineCase kEngineCases[] = {{"one-chip", "one chip playing", 1, 1},
                                       {"two-silent", "three chips, two silent", 1, 3},
                                       {"three-chips", "three chips playing", 3, 3},
                                       {"all-silent", "three chips, all silent", 0, 3}};

double nsPerCycle(double hostSeconds, double emulatedSeconds) {
  return hostSeconds * 1e9 / (emulatedSeconds * kPalClock);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 20.0;
  std::string only;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--case") && i + 1 < argc)
      only = argv[++i];
    else
      seconds = atof(argv[i]);
  }
  int64_t checksum = 0;
  if (!only.empty()) {
    for (const EngineCase& c : kEngineCases) {
      if (only != c.name) continue;
      const double host = engineSeconds(c.playing, c.present, seconds, &checksum);
      printf("%s: %.2f ns per emulated cycle (checksum %lld)\n", c.label, nsPerCycle(host, seconds),
             static_cast<long long>(checksum));
      return 0;
    }
#ifdef MORVEX_SID_BENCH_MACHINE
    if (only == "machine-one" || only == "machine-three") {
      bool ok = false;
      const double host = machineSeconds(only == "machine-one" ? 1 : 3, seconds, &ok);
      printf("%s: %.2f ns per emulated cycle\n", only.c_str(), nsPerCycle(host, seconds));
      return ok ? 0 : 1;
    }
#endif
    printf("unknown case %s\n", only.c_str());
    return 1;
  }

  printf("SID engine alone, %.0f emulated seconds (PAL), processor time per emulated cycle:\n", seconds);
  engineSeconds(3, 3, 1.0, &checksum);  // warm-up: caches, page faults, clock ramp
  double base = 0;
  for (const EngineCase& c : kEngineCases) {
    double best = 1e9;
    for (int r = 0; r < 3; r++) best = std::min(best, engineSeconds(c.playing, c.present, seconds, &checksum));
    if (base == 0) base = best;
    printf("  %-26s %6.2f ns  %7.1f x real time  %+6.1f %%\n", c.label, nsPerCycle(best, seconds),
           seconds / best, (best / base - 1.0) * 100.0);
  }
#ifdef MORVEX_SID_BENCH_MACHINE
  printf("Whole machine (headless, BASIC idle), %.0f emulated seconds:\n", seconds);
  bool ok = false;
  double one = 1e9, three = 1e9;
  // Alternating runs, the best of five each: on a shared host the minimum is the figure least disturbed
  // by other work.
  for (int r = 0; r < 5; r++) {
    one = std::min(one, machineSeconds(1, seconds, &ok));
    if (!ok) return 1;
    three = std::min(three, machineSeconds(3, seconds, &ok));
  }
  printf("  one SID playing            %6.2f ns  %7.1f x real time\n", nsPerCycle(one, seconds), seconds / one);
  printf("  three SIDs playing         %6.2f ns  %7.1f x real time  %+6.1f %%  (limit +20 %%)\n",
         nsPerCycle(three, seconds), seconds / three, (three / one - 1.0) * 100.0);
  return three < one * 1.2 ? 0 : 2;
#else
  return 0;
#endif
}
