// SID engine speed.
//
//   sid_bench [seconds]
//
// 1. The engine alone, driven as the emulation loop drives it (one owed cycle per processor cycle, a
//    catch-up and an output step every 22 cycles): one chip playing, three chips playing, and three
//    chips present with two of them silent.
// 2. The whole machine (headless, free ROMs, BASIC idling) with one and with three SIDs playing, as
//    emulated seconds per second of this thread's processor time; the three-chip machine must cost less
//    than 20 % more.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "sid/sid_chip.h"
#ifdef MORVEX_SID_BENCH_MACHINE
#include "testbench/testbench.h"
#endif

namespace {

constexpr double kPalClock = 985248.0;

// Processor time of this thread: on a shared host it leaves out the time other work holds the core.
double threadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void write(uint32_t chip, uint32_t reg, uint8_t value) {
  uint16_t base = chip == 0 ? 0xD400 : chip == 1 ? 0xD420 : 0xD440;
  uint8_t data = value;
  sidAccessRegister(false, uint16_t(base + reg), &data, chip);
}

// A busy patch on one chip: sawtooth, pulse and noise with different envelopes, all three through the
// band-pass filter with resonance, sync and ring modulation on.
void playPatch(uint32_t chip, int transpose) {
  const uint16_t freq[3] = {uint16_t(4455 + transpose), uint16_t(5613 + transpose), uint16_t(20000 + transpose)};
  const uint8_t control[3] = {0x21, 0x43, 0x81 | 0x04};
  for (uint32_t v = 0; v < 3; v++) {
    write(chip, 7 * v + 0, uint8_t(freq[v]));
    write(chip, 7 * v + 1, uint8_t(freq[v] >> 8));
    write(chip, 7 * v + 2, 0x00);
    write(chip, 7 * v + 3, 0x08);
    write(chip, 7 * v + 5, 0x22);
    write(chip, 7 * v + 6, 0xA4);
    write(chip, 7 * v + 4, control[v]);
  }
  write(chip, 21, 0x05);
  write(chip, 22, 0x60);
  write(chip, 23, 0xA7);
  write(chip, 24, 0x3F);
}

void resetChips() {
  for (uint32_t i = 0; i < 3; i++) {
    sidDefaultBoardConfig(sidChip(i).config);
    sidReset(sidChip(i), 0);
    while (sidBuildFilterCurve(sidChip(i))) {
    }
  }
}

double engineSeconds(int playing, int present, double seconds) {
  resetChips();
  gSid2Enabled = present >= 2;
  gSid3Enabled = present >= 3;
  for (int i = 0; i < playing; i++) playPatch(uint32_t(i), i * 37);
  const uint64_t cycles = uint64_t(kPalClock * seconds);
  int64_t checksum = 0;
  const double start = threadSeconds();
  uint32_t step = 0;
  for (uint64_t c = 0; c < cycles; c++) {
    gSidCyclesOwed++;
    if (++step == 22) {
      step = 0;
      sidCatchUp();
      sidOutputStep();
      checksum += gSidStereoOut[0];
    }
  }
  const double host = threadSeconds() - start;
  if (checksum == 42) printf(" ");
  return host;
}

#ifdef MORVEX_SID_BENCH_MACHINE
double machineSeconds(int sids, double seconds, bool* ok) {
  BenchMachineOptions options;
  options.romDirectory = MORVEX_SHARED_DIR "/roms";
  std::string error;
  if (!benchMachineCreate(options, &error)) {
    printf("machine: %s\n", error.c_str());
    *ok = false;
    return 0;
  }
  benchRunCycles(uint64_t(kPalClock * 0.5));
  gSid2Enabled = sids >= 2;
  gSid3Enabled = sids >= 3;
  for (int i = 0; i < sids; i++) playPatch(uint32_t(i), i * 37);
  const double start = threadSeconds();
  benchRunCycles(uint64_t(kPalClock * seconds));
  const double host = threadSeconds() - start;
  benchMachineDestroy();
  *ok = true;
  return host;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? atof(argv[1]) : 20.0;
  printf("SID engine alone, %.0f emulated seconds (PAL):\n", seconds);
  struct Case {
    const char* name;
    int playing, present;
  };
  const Case cases[] = {{"one chip playing", 1, 1}, {"three chips, two silent", 1, 3}, {"three chips playing", 3, 3}};
  engineSeconds(3, 3, 1.0);  // warm-up: caches, page faults, clock ramp
  double base = 0;
  for (const Case& c : cases) {
    double best = 1e9;
    for (int r = 0; r < 3; r++) best = std::min(best, engineSeconds(c.playing, c.present, seconds));
    if (base == 0) base = best;
    printf("  %-26s %7.3f s cpu   %8.1f x real time  %+6.1f %%\n", c.name, best, seconds / best,
           (best / base - 1.0) * 100.0);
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
  printf("  one SID playing            %7.3f s cpu   %8.1f x real time\n", one, seconds / one);
  printf("  three SIDs playing         %7.3f s cpu   %8.1f x real time  %+6.1f %%  (limit +20 %%)\n", three,
         seconds / three, (three / one - 1.0) * 100.0);
  return three < one * 1.2 ? 0 : 2;
#else
  return 0;
#endif
}
