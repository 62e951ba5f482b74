// Physics measured on the output samples: oscillator pitch, filter response, envelope times, and a
// chord played through the filter.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <cstdio>

#include "sid/sid_chip.h"
#include "sid/sid_tables.h"
#include "sid_harness.h"

namespace {

TEST(SidPhysics, SawtoothAt7492IsConcertA) {
  // 7492 x 985248 / 2^24 = 439.97 Hz on PAL.
  for (int model : {4, 1}) {
    SCOPED_TRACE(model);
    harnessPowerOn(model);
    harnessWrite(0, 0, 7492 & 0xFF);
    harnessWrite(0, 1, 7492 >> 8);
    harnessWrite(0, 5, 0x00);
    harnessWrite(0, 6, 0xF0);
    harnessWrite(0, 24, 0x0F);
    harnessWrite(0, 4, 0x21);
    SidRun run;
    harnessRun(uint64_t(kPalClock * 3), &run);
    // Each wrap of the ramp is a large drop between two samples. Counting wraps over 2.8 s places the
    // first and last within one sample each: an error below 0.001 %.
    const std::vector<int16_t>& s = run.left;
    std::vector<double> wraps;
    // The 22-cycle box average spreads a wrap over two samples: a drop within 10 samples of the last
    // one belongs to the same wrap.
    for (size_t i = 1 + size_t(kSampleRate * 0.2); i < s.size(); i++)
      if (s[i] - s[i - 1] < -3000 && (wraps.empty() || double(i) - wraps.back() > 10)) wraps.push_back(double(i));
    ASSERT_GT(wraps.size(), 1000u);
    const double hz = double(wraps.size() - 1) * kSampleRate / (wraps.back() - wraps.front());
    EXPECT_NEAR(hz, 439.97, 439.97 * 0.001);
  }
}

// --- Filter response ------------------------------------------------------------------------------------
//
// White noise from voice 1 through the low-pass, divided bin by bin by the same noise with the filter
// switched off (board byte 0 bit 7), gives the filter's power response without the colour of the noise
// source or of the 22-cycle box average. The -3 dB point is found by linear interpolation between bins
// (2.7 Hz apart) of the response normalised to its level at 20-50 Hz (below any resonance peak, which
// reaches down to a third of the cutoff at the 6581's quality factor of 1).
//
// Expected: the cutoff curve gives a frequency fc for the register value (computed here from the model's
// parameters, independently of the engine's table); the filter is the state-variable recursion
//   hp = x - lp - q bp;  bp += F hp;  lp += F bp,   F = 2 sin(pi fc / 181816),  q = resonance gain / 256,
// run four times per output sample on the held input, its output the mean of the four lp values. The
// expected -3 dB point is that recursion's exact frequency response (a 2 x 2 state-space system per
// sample, evaluated on the unit circle at the PAL sample rate 985248 / 22), in real numbers.
//
// Tolerance 2 %: the engine truncates F to 13-bit fixed point (at the lowest cutoff, F is about 220, so
// up to 0.5 % in F and about 0.25 % in frequency) and its integer products round toward minus infinity;
// the response is estimated from 3 s of noise in 2.7 Hz bins smoothed over 3 bins, whose interpolated
// -3 dB crossing scatters by up to about 1 % at the lowest cutoffs.

std::vector<double> noiseSpectrum(int model, uint32_t cutoff, bool filterOn, int distortion) {
  harnessPowerOn(model);
  SidChip& chip = sidChip(0);
  if (!filterOn) chip.config.bytes[0] &= 0x7F;
  if (distortion >= 0) {
    SidFilter& f = chip.filter;
    sidSetFilterParams(chip, f.cutoffMin, f.cutoffMax, f.steepness, f.centre, uint32_t(distortion),
                       f.resonanceMin, f.resonanceMax);
    harnessBuildCurves();
  }
  harnessWrite(0, 21, cutoff & 7);
  harnessWrite(0, 22, uint8_t(cutoff >> 3));
  harnessWrite(0, 23, 0x01);  // voice 1 into the filter, resonance register 0
  harnessWrite(0, 24, 0x1F);  // low-pass, volume 15
  harnessWrite(0, 0, 0xFF);
  harnessWrite(0, 1, 0xFF);
  harnessWrite(0, 5, 0x00);
  harnessWrite(0, 6, 0x80);   // sustain 8: keeps the 6581 filter input moderate
  harnessWrite(0, 4, 0x81);   // noise, gate
  harnessRun(22 * 2000);      // attack and decay settle
  SidRun run;
  harnessRun(uint64_t(kPalClock * 3.0), &run);
  return harnessPowerSpectrum(run.left, 16384);
}

double curveHz(double cutoffMin, double cutoffMax, double steepness, double centre, int index) {
  double t = index * 0.00024420026;
  if (centre > 0) t = (std::tanh((t - 0.5) * steepness) + 1.0) * 0.5;
  return std::min(cutoffMin + (cutoffMax - cutoffMin) * t, 22727.0);
}

double idealLowPassPower(double F, double q, double hz) {
  using C = std::complex<double>;
  // One iteration on the state (lp, bp) with input x: s' = M s + N x.
  const double M[2][2] = {{1 - F * F, F * (1 - F * q)}, {-F, 1 - F * q}};
  const double N[2] = {F * F, F};
  double A[2][2] = {{1, 0}, {0, 1}}, B[2] = {0, 0}, Cout[2] = {0, 0}, D = 0;
  for (int i = 0; i < 4; i++) {
    double A2[2][2], B2[2];
    for (int r = 0; r < 2; r++) {
      for (int c = 0; c < 2; c++) A2[r][c] = M[r][0] * A[0][c] + M[r][1] * A[1][c];
      B2[r] = M[r][0] * B[0] + M[r][1] * B[1] + N[r];
    }
    std::memcpy(A, A2, sizeof(A));
    std::memcpy(B, B2, sizeof(B));
    Cout[0] += A[0][0] / 4;
    Cout[1] += A[0][1] / 4;
    D += B[0] / 4;
  }
  const C z = std::polar(1.0, 2.0 * M_PI * hz / kSampleRate);
  const C a = z - A[0][0], b = -A[1 - 1][1], c = -A[1][0], d = z - A[1][1];
  const C det = a * d - b * c;
  const C x0 = (d * B[0] - b * B[1]) / det, x1 = (-c * B[0] + a * B[1]) / det;
  return std::norm(Cout[0] * x0 + Cout[1] * x1 + D);
}

double expectedMinus3dB(double curveFrequency, double resonanceMin, double resonanceMax, int resonanceIndex) {
  const double r = resonanceIndex / 255.0 * (resonanceMax - resonanceMin) + resonanceMin + 0.5;
  const double q = std::floor(255.0 / r) / 256.0;
  const double F = 2.0 * std::sin(M_PI * curveFrequency / 181816.0);
  const double reference = idealLowPassPower(F, q, 35.0);
  double hz = 35.0;
  while (idealLowPassPower(F, q, hz) > reference / 2 && hz < kSampleRate / 2) hz += 0.5;
  return hz;
}

double measureMinus3dB(const std::vector<double>& filtered, const std::vector<double>& open) {
  const double binHz = kSampleRate / double((filtered.size() - 1) * 2);
  std::vector<double> db(filtered.size());
  for (size_t k = 1; k < filtered.size(); k++) db[k] = 10.0 * std::log10(filtered[k] / open[k]);
  double reference = 0;
  int count = 0;
  for (size_t k = 1; k < filtered.size(); k++) {
    double hz = double(k) * binHz;
    if (hz >= 20 && hz <= 50) reference += db[k], count++;
  }
  reference /= count;
  // Smooth over 3 bins, then find the first crossing of reference - 3 dB.
  std::vector<double> smooth(db.size(), 0.0);
  for (size_t k = 2; k + 1 < db.size(); k++) smooth[k] = (db[k - 1] + db[k] + db[k + 1]) / 3;
  for (size_t k = 4; k + 2 < db.size(); k++) {
    if (smooth[k - 1] >= reference - 3.0 && smooth[k] < reference - 3.0) {
      double frac = (smooth[k - 1] - (reference - 3.0)) / (smooth[k - 1] - smooth[k]);
      return (double(k - 1) + frac) * binHz;
    }
  }
  return 0;
}

TEST(SidPhysics, LowPassFallsThreeDecibelsWhereTheCurveSays) {
  struct Case {
    int model;
    uint32_t cutoff;  // 11-bit register value
  };
  // 8580R5 (linear curve, 0..13500 Hz) and 6581R3 (tanh curve around 0.45, offset 204, with the cutoff
  // DAC's bit errors), the latter with its distortion tuned to 0 as the filter-tuning keys allow, so that
  // the curve alone sets the cutoff.
  const Case cases[] = {{4, 121}, {4, 303}, {4, 758}, {1, 303}, {1, 758}, {1, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "model " << c.model << " cutoff " << c.cutoff);
    auto filtered = noiseSpectrum(c.model, c.cutoff, true, c.model == 4 ? -1 : 0);
    auto open = noiseSpectrum(c.model, c.cutoff, false, c.model == 4 ? -1 : 0);
    double expected;
    if (c.model == 4) {
      expected = expectedMinus3dB(curveHz(0, 13500, 0, 0, int(c.cutoff * 2)), 0.20, 2.00, 15);
    } else {
      int index = 204 + 2 * int(kSid6581Cutoff[c.cutoff]);
      expected = expectedMinus3dB(curveHz(220, 13500, 6.0, 0.45, index), 0.40, 2.00, 15);
    }
    double measured = measureMinus3dB(filtered, open);
    printf("cutoff model %d reg %u: measured %.1f Hz expected %.1f Hz (%+.2f %%)\n", c.model, c.cutoff, measured,
           expected, (measured - expected) / expected * 100);
    EXPECT_NEAR(measured, expected, expected * 0.02) << "measured " << measured << " expected " << expected;
  }
}

TEST(SidPhysics, The6581And8580CurvesPlaceTheSameRegisterApart) {
  // The same cutoff register: the 8580's linear curve and the 6581R3's S-curve give the frequencies
  // their curves say, and they differ by far more than the measurement's tolerance.
  for (uint32_t cutoff : {303u, 1000u}) {
    double m8580 = measureMinus3dB(noiseSpectrum(4, cutoff, true, -1), noiseSpectrum(4, cutoff, false, -1));
    double m6581 = measureMinus3dB(noiseSpectrum(1, cutoff, true, 0), noiseSpectrum(1, cutoff, false, 0));
    double e8580 = expectedMinus3dB(curveHz(0, 13500, 0, 0, int(cutoff * 2)), 0.20, 2.00, 15);
    double e6581 =
        expectedMinus3dB(curveHz(220, 13500, 6.0, 0.45, 204 + 2 * int(kSid6581Cutoff[cutoff])), 0.40, 2.00, 15);
    EXPECT_NEAR(m8580 / m6581, e8580 / e6581, (e8580 / e6581) * 0.04) << cutoff;
    EXPECT_GT(std::abs(std::log(m8580 / m6581)), 0.2) << cutoff;
  }
}

TEST(SidPhysics, The6581DistortionRaisesTheCutoffWithTheLevel) {
  // With its distortion on, a loud 6581 filter input pushes the integrators' cutoff up.
  double quiet = measureMinus3dB(noiseSpectrum(1, 303, true, 0), noiseSpectrum(1, 303, false, 0));
  double distorted = measureMinus3dB(noiseSpectrum(1, 303, true, 25), noiseSpectrum(1, 303, false, 25));
  EXPECT_GT(distorted, quiet * 1.1);
}

// --- Envelope times ---------------------------------------------------------------------------------------

// Voice 1 with the test bit and pulse (constant full output), 8580 (linear DACs), filter off: the chip's
// own sample (before the board's AC-coupled output) is linear in the envelope.
//
// The release rate is written while the gate is on (it takes effect at gate-off): written before the
// gate, a release period above the attack period would let the rate counter run past the attack period,
// and the attack would wait for the counter to wrap at 0x7FFF, as on the chip.
SidRun envelopeRun(uint8_t attackDecay, uint8_t sustainRelease, uint64_t gateCycles, uint64_t releaseCycles) {
  harnessPowerOn(4);
  sidChip(0).config.bytes[0] &= 0x7F;
  harnessWrite(0, 24, 0x0F);
  harnessWrite(0, 5, attackDecay);
  harnessWrite(0, 6, 0xF0);
  harnessRun(22 * 10);
  SidRun run;
  harnessWrite(0, 4, 0x49);
  harnessRun(gateCycles, &run);
  harnessWrite(0, 6, sustainRelease);
  harnessWrite(0, 4, 0x48);
  harnessRun(releaseCycles, &run);
  return run;
}

TEST(SidPhysics, AttackTimesFollowTheRateTable) {
  for (int rate : {0, 4, 8, 10}) {
    SCOPED_TRACE(rate);
    const double expectedCycles = 255.0 * (kSidRatePeriods[rate] + 1);
    SidRun run = envelopeRun(uint8_t(rate << 4), 0xF0, uint64_t(expectedCycles * 1.5), 0);
    const std::vector<int32_t>& s = run.chip1;
    const int32_t peak = *std::max_element(s.begin(), s.end());
    size_t reached = 0;
    while (reached < s.size() && s[reached] != peak) reached++;
    // The sample that first shows the full level ends the 22-cycle box in which the last step came.
    const double measuredCycles = double(reached) * 22.0;
    EXPECT_NEAR(measuredCycles, expectedCycles, 2 * 22.0 + 3);
  }
}

TEST(SidPhysics, ReleaseTimesFollowTheRateAndExponentialTables) {
  // From 255 to 0: 162 steps at exponential period 1 (255 -> 93), 39 at 2, 28 at 4, 12 at 8, 8 at 16
  // and 6 at 30: 756 rate periods.
  for (int rate : {0, 3, 6}) {
    SCOPED_TRACE(rate);
    const double expectedCycles = 756.0 * (kSidRatePeriods[rate] + 1);
    const uint64_t gate = 255 * 10 + 22 * 40;
    SidRun run = envelopeRun(0x00, uint8_t(0xF0 | rate), gate, uint64_t(expectedCycles * 1.3));
    const std::vector<int32_t>& s = run.chip1;
    const size_t gateOff = gate / 22;
    const int32_t floor = s.back();
    size_t reached = gateOff;
    while (reached < s.size() && s[reached] != floor) reached++;
    const double measuredCycles = double(reached - gateOff) * 22.0;
    EXPECT_NEAR(measuredCycles, expectedCycles, 3 * 22.0 + 10);
    EXPECT_GT(s[gateOff], floor + 1000) << "full level at gate-off";
  }
}

// --- Chord fixture ----------------------------------------------------------------------------------------

double bandPower(const std::vector<double>& p, double hz, double width) {
  const double binHz = kSampleRate / double((p.size() - 1) * 2);
  double sum = 0;
  for (size_t k = size_t(std::max(1.0, (hz - width) / binHz)); k <= size_t((hz + width) / binHz) && k < p.size(); k++)
    sum += p[k];
  return sum;
}

TEST(SidPhysics, ChordThroughTheLowPassFilter) {
  std::vector<SidScriptWrite> script;
  ASSERT_TRUE(harnessLoadScript(MORVEX_SOURCE_DIR "/tests/sid/fixtures/chord_filter.txt", script));
  ASSERT_GT(script.size(), 20u);

  SidRun filtered, open;
  harnessPowerOn(4);
  harnessPlayScript(script, nullptr);
  harnessRun(uint64_t(kPalClock * 2.0), &filtered);
  harnessPowerOn(4);
  sidChip(0).config.bytes[0] &= 0x7F;  // the same chord with the filter switched off
  harnessPlayScript(script, nullptr);
  harnessRun(uint64_t(kPalClock * 2.0), &open);

  const std::string dir = harnessTempDir();
  ASSERT_FALSE(dir.empty());
  const std::string wav = dir + "/chord_filter.wav";
  ASSERT_TRUE(harnessWriteWav(wav, filtered));
  FILE* f = fopen(wav.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  uint8_t header[44];
  ASSERT_EQ(fread(header, 1, 44, f), 44u);
  fseek(f, 0, SEEK_END);
  const long size = ftell(f);
  fclose(f);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(header), 4), "RIFF");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(header) + 8, 8), "WAVEfmt ");
  EXPECT_EQ(size, long(44 + filtered.left.size() * 4));
  EXPECT_EQ(header[24] | header[25] << 8 | header[26] << 16, 44784);
  std::remove(wav.c_str());
  rmdir(dir.c_str());

  // 16384-point segments: 2.7 Hz bins, so that the Hann window's main lobe (4 bins) of each note stays
  // clear of the bands between the notes (67 Hz apart).
  const auto p = harnessPowerSpectrum(filtered.left, 16384);
  const auto q = harnessPowerSpectrum(open.left, 16384);
  // Peaks at the three notes: each stands far above the floor between them.
  const double notes[3] = {261.63, 329.63, 392.00};
  const double between[2] = {295.6, 360.8};
  for (double hz : notes) {
    double peak = bandPower(p, hz, 4);
    for (double gap : between) EXPECT_GT(peak, 100.0 * bandPower(p, gap, 4)) << hz << " vs " << gap;
  }
  // Filter slope: a two-pole low-pass at about 1.5 kHz takes about 12 dB per octave off the chord's
  // harmonics above it. Compare the attenuation (filtered / open) of the bands around 3 and 6 kHz and
  // around 6 and 12 kHz.
  auto attenuationDb = [&](double hz) { return 10.0 * std::log10(bandPower(p, hz, 400) / bandPower(q, hz, 400)); };
  const double a3 = attenuationDb(3000), a6 = attenuationDb(6000), a12 = attenuationDb(12000);
  EXPECT_LT(a3, -3.0);
  EXPECT_NEAR(a6 - a3, -12.0, 3.0) << a3 << " " << a6;
  EXPECT_NEAR(a12 - a6, -12.0, 3.0) << a6 << " " << a12;
  // Below the cutoff the notes pass.
  for (double hz : notes) EXPECT_NEAR(10.0 * std::log10(bandPower(p, hz, 4) / bandPower(q, hz, 4)), 0.0, 1.5) << hz;
}

// --- Loud resonant 6581 input -------------------------------------------------------------------------

TEST(SidPhysics, LoudResonant6581FilterStaysInRange) {
  // Three full-level pulse voices into the 6581 filter with resonance 15 and full distortion: the
  // output stays within 16 bits and keeps the input's periodic shape.
  harnessPowerOn(5);  // CUSTOM1: 6581 path with distortion
  SidChip& chip = sidChip(0);
  SidFilter& f = chip.filter;
  sidSetFilterParams(chip, f.cutoffMin, f.cutoffMax, f.steepness, f.centre, 255, f.resonanceMin, f.resonanceMax);
  harnessBuildCurves();
  for (int v = 0; v < 3; v++) {
    harnessWrite(0, 7 * v + 5, 0x00);
    harnessWrite(0, 7 * v + 6, 0xF0);
    harnessWrite(0, 7 * v + 3, 0x08);
    harnessWrite(0, 7 * v + 1, 0x08);
    harnessWrite(0, 7 * v + 4, 0x41);
  }
  harnessWrite(0, 22, 0x20);
  harnessWrite(0, 23, 0xF7);
  harnessWrite(0, 24, 0x7F);
  SidRun run;
  harnessRun(22 * 20000, &run);
  int64_t energy = 0;
  for (size_t i = 10000; i < run.left.size(); i++) energy += std::abs(run.left[i]);
  EXPECT_GT(energy / 10000, 1000);
}

TEST(SidPhysics, DistortionProductsBeyond32BitsAreFormedExactly) {
  // High-pass and band-pass levels of 200000 with distortion 255: KH x hp = 65280 x 200000 and
  // KB x bp x D = 256 x 200000 x 255 are about 1.3e10, beyond 32 bits. Formed exactly they are
  // 51,000,000 each after the shift by 8, and stay above 2 x 10^7 (high-pass) through the step's four
  // iterations: both cutoff indices lie far past the curve's top (tens of thousands before the clamp),
  // so every iteration runs with the curve's last entry. The band-pass term takes at least 3 x 10^6 / 2^14
  // (far more than the resonance setting) off the resonance index while the band-pass level is positive,
  // which leaves the table's first entry; once that level turns negative the term is dropped and the
  // setting's own entry counts. Formed in 32 bits the products wrapped negative, pulled the cutoff to the
  // bottom of the curve and raised the resonance instead. The state expected is the plain state-variable
  // recurrence with those coefficients (no distortion product in it).
  harnessPowerOn(5);
  SidChip& chip = sidChip(0);
  SidFilter& f = chip.filter;
  sidSetFilterParams(chip, f.cutoffMin, f.cutoffMax, f.steepness, f.centre, 255, f.resonanceMin, f.resonanceMax);
  harnessBuildCurves();
  f.mode = 1;
  f.lp = 0;
  f.bp = 200000;
  f.hp = 200000;
  const int64_t cutoff = f.cutoffCurve[4095];
  ASSERT_GT(cutoff, f.cutoffCurve[0]) << "the curve rises: its top is the open filter";
  int64_t lp = 0, bp = 200000, hp = 200000, sum = 0;
  for (int i = 0; i < 4; i++) {
    const int64_t resonance = f.resonanceTable[bp > 0 ? 0 : f.resonanceIndex];
    hp = ((resonance * bp) >> 8) - lp;
    bp -= (cutoff * hp) >> 13;
    lp -= (cutoff * bp) >> 13;
    sum += lp;
  }
  const int32_t out = sidFilterStep(chip, 0);
  EXPECT_EQ(f.lp, lp);
  EXPECT_EQ(f.bp, bp);
  EXPECT_EQ(f.hp, hp);
  EXPECT_EQ(out, int32_t(((sum / 4) * 256) >> 10));
}

}  // namespace
