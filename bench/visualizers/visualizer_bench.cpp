// The visualizers' cost on the emulation thread: the whole machine (headless, BASIC idle) with one and with
// three SIDs playing a music-like register stream, in every visualizer mode (0: off, where the feed is one
// test). Prints the processor time per emulated cycle and the emulated speed, best of several alternating
// runs. `visualizer_bench [seconds] [--case <sids> <mode>]` (one case alone, for instruction counts under
// perf stat).
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_common.h"
#include "machine/emulation/loop_hooks.h"
#include "sid/sid_chip.h"
#include "testbench/testbench.h"

namespace {

constexpr double kPalClock = kBenchPalClock;
constexpr uint32_t kFrameCycles = kBenchPalFrameCycles;

void busWrite(uint32_t chip, uint8_t reg, uint8_t value) {
  const uint16_t base = chip == 0 ? 0xD400 : chip == 1 ? 0xD420 : 0xD440;
  uint8_t data = value;
  sidAccessRegister(false, uint16_t(base + reg), &data, chip);
}

constexpr uint16_t kNotes[8] = {0x1167, 0x1389, 0x15ED, 0x1751, 0x1A1E, 0x1D46, 0x20DA, 0x22CE};

// One frame of a player: notes every six frames on all three voices, a pulse-width and cutoff sweep.
void playerFrame(uint32_t chip, uint32_t frame) {
  const uint32_t note = frame / 6 + chip * 3;
  const uint32_t width = 0x200 + (frame * 0x30) % 0xC00;
  busWrite(chip, 2, width & 0xFF);
  busWrite(chip, 3, uint8_t(width >> 8));
  const uint32_t cutoff = 0x180 + (frame * 11) % 0x500;
  busWrite(chip, 21, cutoff & 7);
  busWrite(chip, 22, uint8_t(cutoff >> 3));
  if (frame % 6 == 0) {
    for (uint32_t v = 0; v < 3; ++v) {
      const uint32_t pitch = kNotes[(note + v * 2) % 8] >> v;
      busWrite(chip, uint8_t(v * 7), pitch & 0xFF);
      busWrite(chip, uint8_t(v * 7 + 1), uint8_t(pitch >> 8));
      busWrite(chip, uint8_t(v * 7 + 4), v == 0 ? 0x41 : v == 1 ? 0x21 : 0x11);
    }
  } else if (frame % 6 == 4) {
    for (uint32_t v = 0; v < 3; ++v) busWrite(chip, uint8_t(v * 7 + 4), v == 0 ? 0x40 : v == 1 ? 0x20 : 0x10);
  }
}

double machineSeconds(int sids, int mode, double seconds, bool* ok) {
  if (!benchFreeRomMachine(0)) {
    *ok = false;
    return 0;
  }
  benchRunCycles(uint64_t(kPalClock * 0.5));
  gSid2Enabled = sids >= 2;
  gSid3Enabled = sids >= 3;
  for (int c = 0; c < sids; c++) {
    const uint8_t init[][2] = {{5, 0x09}, {6, 0xA6}, {12, 0x22}, {13, 0x84}, {19, 0x05}, {20, 0x53}, {23, 0xC7}, {24, 0x2F}};
    for (const auto& w : init) busWrite(uint32_t(c), w[0], w[1]);
  }
  gVisualizerFeedMode.store(uint8_t(mode));
  const uint64_t frames = uint64_t(kPalClock * seconds / kFrameCycles);
  const double start = benchThreadSeconds();
  for (uint64_t frame = 0; frame < frames; frame++) {
    for (int c = 0; c < sids; c++) playerFrame(uint32_t(c), uint32_t(frame));
    benchRunCycles(kFrameCycles);
  }
  const double host = benchThreadSeconds() - start;
  gVisualizerFeedMode.store(0);
  benchMachineDestroy();
  *ok = true;
  return host;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10.0;
  int onlySids = 0, onlyMode = -1;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--case") && i + 2 < argc) {
      onlySids = atoi(argv[++i]);
      onlyMode = atoi(argv[++i]);
    } else {
      seconds = atof(argv[i]);
    }
  }
  bool ok = false;
  if (onlySids) {
    const double host = machineSeconds(onlySids, onlyMode, seconds, &ok);
    printf("%d SID(s), mode %d: %.2f ns per emulated cycle, %.1f x real time\n", onlySids, onlyMode,
           host * 1e9 / (seconds * kPalClock), seconds / host);
    return ok ? 0 : 1;
  }
  printf("Whole machine (headless, BASIC idle, SIDs playing), %.0f emulated seconds, best of 3:\n", seconds);
  for (int sids : {1, 3}) {
    double best[6];
    std::fill(best, best + 6, 1e9);
    for (int r = 0; r < 3; r++)
      for (int mode = 0; mode <= 5; mode++) {
        best[mode] = std::min(best[mode], machineSeconds(sids, mode, seconds, &ok));
        if (!ok) return 1;
      }
    for (int mode = 0; mode <= 5; mode++)
      printf("  %d SID%s  mode %d  %6.2f ns per cycle  %6.1f x real time  %+6.1f %% against mode 0\n", sids,
             sids > 1 ? "s" : " ", mode, best[mode] * 1e9 / (seconds * kPalClock), seconds / best[mode],
             (best[mode] / best[0] - 1.0) * 100.0);
  }
  return 0;
}
