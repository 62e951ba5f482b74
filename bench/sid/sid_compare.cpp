// SID sound survey: renders a fixed set of register-write cases through the engine (the SID test harness,
// one chip, PAL clock, 44784 samples per second) for a 6581 and an 8580 model and prints per case what can
// be set against the chips' published behaviour and against values worked out by hand:
//   pitch      the measured fundamental against the frequency register's (f x 985248 / 2^24)
//   level      RMS (DC removed) against the plain sawtooth at the same pitch, in dB
//   corr       correlation of one averaged period with the ideal waveform worked out from the registers
//              (single waveforms only)
//   -3 dB/peak the filter's response to white noise against the unfiltered noise: where it first falls
//              3 dB below its passband, and its highest point (resonance)
//   envelope   attack, decay and release times measured on the chip's own sample against the rate table
//   clipped    output samples at the 16-bit limits
// Not run by the tests: a survey to read before and after a change of the sound (sid_compare [model ...]).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sid/sid_chip.h"
#include "sid/sid_tables.h"
#include "sid/sid_harness.h"

namespace {

constexpr uint64_t kSecond = 985248;
constexpr uint16_t kFreq = 0x1CD6;  // 433.5 Hz on PAL

int clipped(const std::vector<int16_t>& s) {
  return int(std::count_if(s.begin(), s.end(), [](int16_t v) { return v == 32767 || v == -32768; }));
}

// The fundamental by autocorrelation over lags of 20 Hz .. 4 kHz, refined by parabolic interpolation.
double pitchOf(const std::vector<int16_t>& s, size_t from) {
  const size_t n = std::min<size_t>(s.size() - from, 8192);
  std::vector<double> x(n);
  double mean = 0;
  for (size_t i = 0; i < n; i++) mean += s[from + i];
  mean /= double(n);
  for (size_t i = 0; i < n; i++) x[i] = s[from + i] - mean;
  const size_t lo = size_t(kSampleRate / 4000), hi = size_t(kSampleRate / 20);
  std::vector<double> r(hi + 2, 0.0);
  for (size_t lag = lo - 1; lag <= hi + 1; lag++)
    for (size_t i = 0; i + lag < n; i++) r[lag] += x[i] * x[i + lag];
  // The first lag whose correlation comes within 10 % of the best: the period, not a multiple of it.
  double best = 0;
  for (size_t lag = lo; lag <= hi; lag++) best = std::max(best, r[lag]);
  if (best <= 0) return 0;
  for (size_t lag = lo; lag <= hi; lag++) {
    if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
      const double a = r[lag - 1], b = r[lag], c = r[lag + 1];
      const double d = (a - 2 * b + c) != 0 ? 0.5 * (a - c) / (a - 2 * b + c) : 0;
      return kSampleRate / (double(lag) + d);
    }
  }
  return 0;
}

// Correlation of the rendered output, folded onto one period, with the ideal waveform (phase searched).
double correlationWith(const std::vector<int16_t>& s, size_t from, double hz, double (*ideal)(double)) {
  constexpr int kBins = 64;
  double fold[kBins] = {}, count[kBins] = {};
  for (size_t i = from; i < s.size(); i++) {
    const double phase = std::fmod(double(i) * hz / kSampleRate, 1.0);
    const int b = std::min(kBins - 1, int(phase * kBins));
    fold[b] += s[i];
    count[b] += 1;
  }
  for (int b = 0; b < kBins; b++) fold[b] = count[b] ? fold[b] / count[b] : 0;
  double best = -1;
  for (int shift = 0; shift < kBins; shift++) {
    double mx = 0, my = 0;
    double y[kBins];
    for (int b = 0; b < kBins; b++) {
      y[b] = ideal(std::fmod((b + 0.5) / kBins + double(shift) / kBins, 1.0));
      mx += fold[b];
      my += y[b];
    }
    mx /= kBins;
    my /= kBins;
    double sxy = 0, sxx = 0, syy = 0;
    for (int b = 0; b < kBins; b++) {
      sxy += (fold[b] - mx) * (y[b] - my);
      sxx += (fold[b] - mx) * (fold[b] - mx);
      syy += (y[b] - my) * (y[b] - my);
    }
    if (sxx > 0 && syy > 0) best = std::max(best, sxy / std::sqrt(sxx * syy));
  }
  return best;
}

double idealSaw(double p) { return p; }
double idealTriangle(double p) { return p < 0.5 ? 2 * p : 2 - 2 * p; }
double idealPulse(double p) { return p < 0.5 ? 0 : 1; }

void fullVoice(uint16_t frequency, uint16_t width, uint8_t control) {
  harnessWrite(0, 0, uint8_t(frequency));
  harnessWrite(0, 1, uint8_t(frequency >> 8));
  harnessWrite(0, 2, uint8_t(width));
  harnessWrite(0, 3, uint8_t(width >> 8));
  harnessWrite(0, 5, 0x00);
  harnessWrite(0, 6, 0xF0);
  harnessWrite(0, 4, control);
}

SidRun renderWave(int model, uint8_t control) {
  harnessPowerOn(model);
  harnessWrite(0, 24, 0x0F);
  fullVoice(kFreq, 0x800, control);
  SidRun run;
  harnessRun(kSecond / 2, &run);
  return run;
}

void waveforms(int model) {
  const SidRun saw = renderWave(model, 0x21);
  const double sawRms = harnessAcRms(saw.left, 2000);
  const double expected = kFreq * 985248.0 / 16777216.0;
  struct Case {
    const char* name;
    uint8_t control;
    double (*ideal)(double);
  };
  const Case cases[] = {{"triangle", 0x11, idealTriangle}, {"sawtooth", 0x21, idealSaw}, {"pulse 50%", 0x41, idealPulse},
                        {"noise", 0x81, nullptr},          {"saw+tri", 0x31, nullptr},   {"pulse+tri", 0x51, nullptr},
                        {"pulse+saw", 0x61, nullptr},      {"pulse+saw+tri", 0x71, nullptr}};
  printf("  %-16s %10s %10s %8s %7s %8s\n", "waveform", "pitch Hz", "expected", "level dB", "corr", "clipped");
  for (const Case& c : cases) {
    const SidRun run = renderWave(model, c.control);
    const double rms = harnessAcRms(run.left, 2000);
    const double level = rms > 0 ? 20 * std::log10(rms / sawRms) : -999;
    const double hz = c.control == 0x81 ? 0 : pitchOf(run.left, 2000);
    char corr[16] = "-";
    if (c.ideal) snprintf(corr, sizeof corr, "%.3f", correlationWith(run.left, 2000, expected, c.ideal));
    printf("  %-16s %10.2f %10.2f %8.2f %7s %8d\n", c.name, hz, expected, level, corr, clipped(run.left));
  }
}

// White noise through the filter (voice 1 noise at a high pitch) against the same unfiltered.
std::vector<double> noiseThrough(int model, uint8_t mode, uint16_t cutoff, uint8_t resonance, bool filtered) {
  harnessPowerOn(model);
  harnessWrite(0, 21, uint8_t(cutoff & 7));
  harnessWrite(0, 22, uint8_t(cutoff >> 3));
  harnessWrite(0, 23, uint8_t(resonance << 4 | (filtered ? 1 : 0)));
  harnessWrite(0, 24, uint8_t(mode | 0x0F));
  fullVoice(0xFFFF, 0, 0x81);
  SidRun run;
  harnessRun(kSecond * 2, &run);
  run.left.erase(run.left.begin(), run.left.begin() + 2000);
  return harnessPowerSpectrum(run.left, 4096);
}

void filters(int model) {
  printf("  %-22s %10s %10s %10s\n", "filter", "-3 dB Hz", "peak Hz", "peak dB");
  const std::vector<double> open = noiseThrough(model, 0x10, 0, 0, false);
  const double binHz = kSampleRate / 4096.0;
  for (uint8_t mode : {0x10, 0x20, 0x40}) {
    for (uint16_t cutoff : {0x100, 0x400, 0x700}) {
      for (uint8_t res : {0, 15}) {
        const std::vector<double> p = noiseThrough(model, mode, cutoff, res, true);
        std::vector<double> db(p.size());
        for (size_t k = 1; k < p.size(); k++) db[k] = 10 * std::log10((p[k] + 1e-9) / (open[k] + 1e-9));
        // Smoothed over 5 bins against the noise's own ripple.
        std::vector<double> sm(db.size(), 0);
        for (size_t k = 3; k + 3 < db.size(); k++) {
          for (int j = -2; j <= 2; j++) sm[k] += db[k + j];
          sm[k] /= 5;
        }
        size_t peak = 3;
        for (size_t k = 3; k + 3 < sm.size(); k++)
          if (sm[k] > sm[peak]) peak = k;
        // Passband: the low end for a low-pass, the peak for a band-pass, the high end for a high-pass.
        double pass = mode == 0x10 ? sm[4] : mode == 0x40 ? sm[sm.size() - 8] : sm[peak];
        size_t edge = 0;
        if (mode == 0x40) {
          for (size_t k = sm.size() - 8; k > 3; k--)
            if (sm[k] < pass - 3) {
              edge = k;
              break;
            }
        } else {
          for (size_t k = mode == 0x10 ? 4 : peak; k + 3 < sm.size(); k++)
            if (sm[k] < pass - 3) {
              edge = k;
              break;
            }
        }
        char name[32];
        snprintf(name, sizeof name, "%s $%03X res %d", mode == 0x10 ? "LP" : mode == 0x20 ? "BP" : "HP", cutoff, res);
        printf("  %-22s %10.0f %10.0f %10.2f\n", name, double(edge) * binHz, double(peak) * binHz, sm[peak]);
      }
    }
  }
}

// Attack, decay and release of voice 1 (test bit + pulse: a constant full wave), measured on the chip's
// own sample; times from the rate table worked out by hand.
void envelope(int model) {
  harnessPowerOn(model);
  harnessWrite(0, 24, 0x0F);
  harnessWrite(0, 5, 0x8A);  // attack 8 (391 + 1 cycles a step), decay 10 (1953 + 1)
  harnessWrite(0, 6, 0x86);  // sustain 8 (136), release 6 (266 + 1)
  SidRun run;
  harnessRun(22 * 20, &run);
  harnessWrite(0, 4, 0x49);
  harnessRun(kSecond * 2, &run);
  harnessWrite(0, 4, 0x48);
  harnessRun(kSecond * 2, &run);
  const std::vector<int32_t>& s = run.chip1;
  const int32_t base = s[5];
  const int32_t top = *std::max_element(s.begin(), s.end());
  const size_t gate = 20;
  size_t attackEnd = gate;
  while (attackEnd < s.size() && s[attackEnd] != top) attackEnd++;
  const int32_t sustain = s[gate + kSecond * 2 / 22 - 2];
  size_t decayEnd = attackEnd;
  while (decayEnd < s.size() && s[decayEnd] != sustain) decayEnd++;
  const size_t releaseStart = gate + kSecond * 2 / 22;
  size_t releaseEnd = releaseStart;
  while (releaseEnd < s.size() && s[releaseEnd] != base) releaseEnd++;
  const auto ms = [](size_t samples) { return double(samples) * 22.0 / 985.248; };
  // By hand: the attack 255 steps of 392 cycles; the decay 255 -> 136, 119 steps of 1954 cycles at the
  // exponential period 1; the release 136 -> 0: 43 steps at period 1 (to 93), then 39 at 2, 28 at 4, 12 at
  // 8, 8 at 16 and 6 at 30: 637 periods of 267 cycles.
  printf("  envelope: attack %.1f ms (by hand %.1f), decay to sustain %.1f ms (%.1f), release %.1f ms (%.1f)\n",
         ms(attackEnd - gate), 255 * 392 / 985.248, ms(decayEnd - attackEnd), 119 * 1954 / 985.248,
         ms(releaseEnd - releaseStart), 637 * 267 / 985.248);
}

void digiAndChord(int model) {
  harnessPowerOn(model);
  SidRun digi;
  for (int k = 0; k < 1000; k++) {
    harnessWrite(0, 24, (k & 1) ? 0x0F : 0x00);
    harnessRun(493, &digi);
  }
  const SidRun saw = renderWave(model, 0x21);
  printf("  volume-register digi: %.2f dB against the sawtooth, %d clipped\n",
         20 * std::log10(harnessAcRms(digi.left, 2000) / harnessAcRms(saw.left, 2000)), clipped(digi.left));
  harnessPowerOn(model);
  harnessWrite(0, 24, 0x0F);
  const uint16_t notes[3] = {0x1167, 0x15ED, 0x1A1E};
  for (uint32_t v = 0; v < 3; v++) {
    harnessWrite(0, 7 * v + 0, uint8_t(notes[v]));
    harnessWrite(0, 7 * v + 1, uint8_t(notes[v] >> 8));
    harnessWrite(0, 7 * v + 3, 0x08);
    harnessWrite(0, 7 * v + 5, 0x00);
    harnessWrite(0, 7 * v + 6, 0xF0);
    harnessWrite(0, 7 * v + 4, 0x41);
  }
  SidRun chord;
  harnessRun(kSecond, &chord);
  int peak = 0;
  for (int16_t v : chord.left) peak = std::max(peak, std::abs(int(v)));
  double mean = 0;
  for (int16_t v : chord.left) mean += v;
  printf("  C-E-G chord of 50%% pulses: peak %d, mean %.0f, %d of %zu samples clipped\n", peak,
         mean / double(chord.left.size()), clipped(chord.left), chord.left.size());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> models;
  for (int i = 1; i < argc; i++) models.push_back(std::atoi(argv[i]) & 7);
  if (models.empty()) models = {0, 4};
  for (int model : models) {
    printf("model %d (%s)\n", model, model == 4 || model == 7 ? "8580 type" : "6581 type");
    waveforms(model);
    filters(model);
    envelope(model);
    digiAndChord(model);
  }
  return 0;
}
