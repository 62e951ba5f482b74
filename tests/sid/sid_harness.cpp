/*
 * Test-side driver for the SID engine. Power-on resets three chips and builds their filter curves.
 * Register accesses go through sidAccessRegister at each chip's base address. harnessRun owes
 * cycles one at a time, and on every 22nd it catches up and steps the output. A file-scope counter
 * carries that 22-cycle phase across calls and is cleared only at power-on. Scripts become timed
 * writes, played by running the gap before each one, and helpers write WAV files and compute AC
 * RMS and a Welch spectrum.
 */
#include "sid_harness.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sid/sid_settings.h"

namespace {
// Cycles since the last output step, 0..21; it persists between harnessRun calls so that short
// runs keep the 22-cycle phase.
uint32_t gStepCounter = 0;
}

void harnessPowerOn(int model) {
  gSid2Enabled = 0;
  gSid3Enabled = 0;
  gSidCyclesOwed = 0;
  gStepCounter = 0;
  gEnableVideoLeak = 0;
  for (uint32_t i = 0; i < 3; i++) {
    SidChip& chip = sidChip(i);
    sidDefaultBoardConfig(chip.config);
    chip.configMode = false;
    chip.pendingConfig = -1;
    chip.unlockWindow = 0;
    chip.testCounter = 0;
    chip.busValue = 0;  // nothing has been written yet: no byte on the bus
    // Keeps the board byte's upper five bits and puts the model in bits 0-2: model 5 with byte
    // 0x80 gives 0x85.
    chip.config.bytes[0] = uint8_t((chip.config.bytes[0] & 0xF8) | (model & 7));
    sidReset(chip, 0);
  }
  harnessBuildCurves();
}

void harnessBuildCurves() {
  // sidBuildFilterCurve is called until it returns false, finishing each chip's curve at once.
  for (uint32_t i = 0; i < 3; i++)
    while (sidBuildFilterCurve(sidChip(i))) {
    }
}

void harnessSync() {
  sidCatchUp();
  for (uint32_t i = 0; i < 3; i++) sidSyncVoices(sidChip(i));
}

void harnessWrite(uint32_t chip, uint32_t reg, uint8_t value) {
  // Chip 0 maps to 0xD400, chip 1 to 0xD420 and any other to 0xD440, so register 24 of chip 1 is
  // 0xD438.
  uint16_t base = chip == 0 ? 0xD400 : chip == 1 ? 0xD420 : 0xD440;
  uint8_t data = value;
  sidAccessRegister(false, uint16_t(base + reg), &data, chip);
}

uint8_t harnessRead(uint32_t chip, uint32_t reg) {
  uint16_t base = chip == 0 ? 0xD400 : chip == 1 ? 0xD420 : 0xD440;
  uint8_t data = 0;
  sidAccessRegister(true, uint16_t(base + reg), &data, chip);
  return data;
}

void harnessRun(uint64_t cycles, SidRun* run) {
  for (uint64_t i = 0; i < cycles; i++) {
    gSidCyclesOwed++;
    // Two output steps come from 44 cycles after power-on, none from 21.
    if (++gStepCounter == 22) {
      gStepCounter = 0;
      sidCatchUp();
      sidOutputStep();
      if (run) {
        run->left.push_back(gSidStereoOut[0]);
        run->right.push_back(gSidStereoOut[1]);
        run->chip1.push_back(sidChip(0).sample);
      }
    }
  }
}

static void put16(FILE* f, uint16_t v) {
  uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
  fwrite(b, 1, 2, f);
}
static void put32(FILE* f, uint32_t v) {
  uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  fwrite(b, 1, 4, f);
}

bool harnessWriteWav(const std::string& path, const SidRun& run) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  // 985248 / 22 is exactly 44784, so the rounding only converts to an integer.
  const uint32_t rate = uint32_t(std::lround(kSampleRate));
  const uint32_t frames = uint32_t(run.left.size());
  // Four bytes per frame (two 16-bit channels); the RIFF size 36 + dataBytes counts everything
  // after its first 8 bytes.
  const uint32_t dataBytes = frames * 4;
  fwrite("RIFF", 1, 4, f);
  put32(f, 36 + dataBytes);
  fwrite("WAVEfmt ", 1, 8, f);
  put32(f, 16);
  put16(f, 1);  // PCM
  put16(f, 2);
  put32(f, rate);
  put32(f, rate * 4);
  put16(f, 4);
  put16(f, 16);
  fwrite("data", 1, 4, f);
  put32(f, dataBytes);
  for (uint32_t i = 0; i < frames; i++) {
    // The cast keeps the two's-complement bits, so put16 writes signed PCM little-endian.
    put16(f, uint16_t(run.left[i]));
    put16(f, uint16_t(run.right[i]));
  }
  bool ok = !ferror(f);
  return fclose(f) == 0 && ok;
}

std::string harnessTempDir() {
  const char* base = getenv("TMPDIR");
  // An empty TMPDIR counts as unset; mkdtemp replaces the six X's and creates the folder, and on
  // failure an empty string is returned.
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/morvex-sid-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  const char* dir = mkdtemp(buf.data());
  return dir ? std::string(dir) : std::string();
}

namespace {
void fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  // Bit-reversal permutation: j is i with its log2(n) bits reversed, kept by a reversed-carry
  // increment; n must be a power of two.
  for (size_t i = 1, j = 0; i < n; i++) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const double ang = -2.0 * M_PI / double(len);
    const std::complex<double> wl(std::cos(ang), std::sin(ang));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w(1.0);
      for (size_t k = 0; k < len / 2; k++) {
        std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= wl;
      }
    }
  }
}
}  // namespace

std::vector<double> harnessPowerSpectrum(const std::vector<int16_t>& samples, size_t size) {
  std::vector<double> power(size / 2 + 1, 0.0);
  std::vector<double> window(size);
  for (size_t i = 0; i < size; i++) window[i] = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(size));
  size_t segments = 0;
  std::vector<std::complex<double>> buf(size);
  // Segments start every size/2 samples; input shorter than size gives no segment and an all-zero
  // spectrum.
  for (size_t start = 0; start + size <= samples.size(); start += size / 2) {
    double mean = 0;
    for (size_t i = 0; i < size; i++) mean += samples[start + i];
    mean /= double(size);
    // Each segment's mean is removed before windowing so that its DC level does not spread into
    // the low bins.
    for (size_t i = 0; i < size; i++) buf[i] = (samples[start + i] - mean) * window[i];
    fft(buf);
    for (size_t k = 0; k <= size / 2; k++) power[k] += std::norm(buf[k]);
    segments++;
  }
  if (segments)
    for (double& p : power) p /= double(segments);
  return power;
}

bool harnessLoadScript(const std::string& path, std::vector<SidScriptWrite>& writes) {
  FILE* f = fopen(path.c_str(), "r");
  if (!f) return false;
  char line[256];
  bool ok = true;
  while (fgets(line, sizeof(line), f)) {
    char* p = line;
    while (*p == ' ' || *p == '\t') p++;
    if (*p == '#' || *p == '\n' || *p == '\r' || *p == 0) continue;
    unsigned long long cycle = 0;
    unsigned reg = 0, value = 0;
    // %i accepts decimal, 0x hex or leading-0 octal; a negative number reads as a large unsigned
    // value and fails the range check.
    if (sscanf(p, "%llu %i %i", &cycle, reinterpret_cast<int*>(&reg), reinterpret_cast<int*>(&value)) != 3 ||
        reg > 31 || value > 255) {
      ok = false;
      break;
    }
    writes.push_back({cycle, reg, uint8_t(value)});
  }
  fclose(f);
  return ok;
}

void harnessPlayScript(const std::vector<SidScriptWrite>& writes, SidRun* run) {
  uint64_t now = 0;
  for (const SidScriptWrite& w : writes) {
    // Cycles are absolute from the start of play; a write at the same or an earlier cycle runs
    // nothing and goes in at once, in file order.
    if (w.cycle > now) {
      harnessRun(w.cycle - now, run);
      now = w.cycle;
    }
    harnessWrite(0, w.reg, w.value);
  }
}

double harnessAcRms(const std::vector<int16_t>& samples, size_t from) {
  // A start at or past the end returns 0 instead of dividing by zero.
  if (samples.size() <= from) return 0;
  double mean = 0;
  for (size_t i = from; i < samples.size(); i++) mean += samples[i];
  mean /= double(samples.size() - from);
  double sum = 0;
  for (size_t i = from; i < samples.size(); i++) sum += (samples[i] - mean) * (samples[i] - mean);
  return std::sqrt(sum / double(samples.size() - from));
}
