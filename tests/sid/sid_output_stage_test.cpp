// The chip's output as the C64 board passes it on: AC-coupled (the chips' DC level never reaches the
// speaker), loud enough, and never clipped by three voices at full level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "sid/sid_chip.h"
#include "sid_harness.h"

namespace {

constexpr uint64_t kSecond = 985248;

int peakOf(const std::vector<int16_t>& s) {
  int peak = 0;
  for (int16_t v : s) peak = std::max(peak, std::abs(int(v)));
  return peak;
}

// Voice v (0..2) at full envelope: attack 0, sustain 15, the gate on with the control byte.
void fullVoice(int v, uint16_t frequency, uint16_t width, uint8_t control) {
  const uint32_t base = 7 * uint32_t(v);
  harnessWrite(0, base + 0, uint8_t(frequency));
  harnessWrite(0, base + 1, uint8_t(frequency >> 8));
  harnessWrite(0, base + 2, uint8_t(width));
  harnessWrite(0, base + 3, uint8_t(width >> 8));
  harnessWrite(0, base + 5, 0x00);
  harnessWrite(0, base + 6, 0xF0);
  harnessWrite(0, base + 4, control);
}

TEST(SidOutputStage, ThreePulseChordAtFullLevelNeverClipsOnAnyModel) {
  // C, E and G (PAL frequency registers), three 50 % pulses at full envelope, volume 15, filter unused.
  for (int model = 0; model < 8; model++) {
    SCOPED_TRACE(model);
    harnessPowerOn(model);
    harnessWrite(0, 24, 0x0F);
    fullVoice(0, 0x1167, 0x800, 0x41);
    fullVoice(1, 0x15ED, 0x800, 0x41);
    fullVoice(2, 0x1A1E, 0x800, 0x41);
    SidRun run;
    harnessRun(kSecond, &run);
    EXPECT_LT(peakOf(run.left), 32767);
    EXPECT_LT(peakOf(run.right), 32767);
    // Loud all the same: the chord swings over most of the range.
    EXPECT_GT(peakOf(run.left), 12000);
  }
}

TEST(SidOutputStage, AConstantLevelDecaysWithinOnePercentInATenthOfASecond) {
  // The master volume stepped from 0 to 15 with the voices silent: the chip's level jumps by the voices'
  // DC (their mixer bias) and stays there; the speaker sees the step and then nothing.
  for (int model : {0, 4}) {
    SCOPED_TRACE(model);
    harnessPowerOn(model);
    SidRun settle;
    harnessRun(kSecond / 5, &settle);
    harnessWrite(0, 24, 0x0F);
    SidRun run;
    harnessRun(kSecond / 10 + 22, &run);
    const int step = std::abs(int(run.left.front()));
    EXPECT_GT(step, model == 0 ? 10000 : 500) << "the step reaches the output";
    EXPECT_LE(std::abs(int(run.left.back())) * 100, step);
  }
}

TEST(SidOutputStage, VolumeRegisterDigiKeepsItsLevelAgainstTheSawtooth) {
  // A 4-bit digi through the master volume (0 and 15 in turn at about 1 kHz, the voices silent) against
  // a full sawtooth at 440 Hz: on the 6581 the digi stood 6.5 dB above the sawtooth before the output was
  // AC-coupled (the DC level it rides on is the mixer bias), and stays there within 1 dB.
  harnessPowerOn(0);
  SidRun digi;
  for (int k = 0; k < 1000; k++) {
    harnessWrite(0, 24, (k & 1) ? 0x0F : 0x00);
    harnessRun(493, &digi);
  }
  harnessPowerOn(0);
  harnessWrite(0, 24, 0x0F);
  fullVoice(0, 0x1CD6, 0, 0x21);
  SidRun saw;
  harnessRun(kSecond / 2, &saw);
  const double db = 20 * std::log10(harnessAcRms(digi.left, 2000) / harnessAcRms(saw.left, 2000));
  printf("digi against sawtooth: %.2f dB\n", db);
  EXPECT_NEAR(db, 6.5, 1.0);
}

}  // namespace
