// SID filter and model presets: an integer state-variable filter run four times per output sample, its
// cutoff curve (a sine law, optionally bent by a tanh S-curve) and resonance table rebuilt one entry per
// catch-up, the 6581 signal-dependent distortion, and the eight model presets.
#include <algorithm>
#include <cmath>

#include "app/config/settings.h"
#include "sid/sid_chip.h"
#include "sid/sid_filter_step.h"
#include "sid/sid_tables.h"

const char* const kSidModelNames[8] = {"Tulvan (6581R2)", "Tulvan (6581R3)",   "Tulvan (6581R4)",
                                       "Tulvan (6581R4AR)", "Tulvan (8580R5)", "Tulvan (CUSTOM1)",
                                       "Tulvan (CUSTOM2)", "Tulvan (CUSTOM3)"};
const char* const kSidModelShortNames[8] = {"TulvanR2", "TulvanR3",      "TulvanR4",      "TulvanR4AR",
                                            "TulvanR5", "TulvanCustom1", "TulvanCustom2", "TulvanCustom3"};
const char* const kSidModelExternalNames[8] = {
    "External input / Tulvan output (6581R2)",  "External input / Tulvan output (6581R3)",
    "External input / Tulvan output (6581R4)",  "External input / Tulvan output (6581R4AR)",
    "External input / Tulvan output (8580R5)",  "External input / Tulvan output (CUSTOM1)",
    "External input / Tulvan output (CUSTOM2)", "External input / Tulvan output (CUSTOM3)"};

namespace {

struct BuiltInModel {
  uint8_t flags;
  int16_t mixerBias;
  int16_t waveformBias;
  float cutoffMin, cutoffMax, steepness, centre;
  uint32_t distortion;
  float resonanceMin, resonanceMax;
};

constexpr BuiltInModel kBuiltInModels[5] = {
    {5, 1596, 1388, 220, 13500, 6.0f, 0.64f, 25, 0.32f, 1.60f},  // 6581R2
    {5, 1596, 1388, 220, 13500, 6.0f, 0.45f, 25, 0.40f, 2.00f},  // 6581R3
    {5, 1596, 1388, 220, 13500, 6.0f, 0.93f, 25, 0.40f, 2.00f},  // 6581R4
    {5, 1596, 1388, 220, 13500, 6.0f, 0.64f, 25, 0.40f, 2.00f},  // 6581R4AR
    {3, -128, 2304, 0, 13500, 0.0f, 0.0f, 0, 0.20f, 2.00f},      // 8580R5
};

// Distortion weights by filter mode (percent).
constexpr int32_t kHighPassWeight[8] = {100, 100, 100, 100, 55, 55, 55, 80};
constexpr int32_t kBandPassWeight[8] = {100, 100, 60, 60, 100, 100, 60, 80};

// The clock the curve is laid out for: the filter runs four times per 22-cycle sample, so 181816 Hz is
// the update rate of one filter iteration (4 x 45454); an eighth of it is the curve's ceiling.
constexpr float kCurveRate = 181816.0f;
constexpr float kCurveCeiling = 22727.0f;
constexpr float kPi = 3.14159265358979f;

inline const uint8_t* customGroup(const SidChip& chip, uint32_t model) {
  return &chip.config.bytes[16 + (model - 5) * 16];
}

inline uint16_t readU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline int16_t readI16(const uint8_t* p) { return int16_t(readU16(p)); }

inline int32_t clampIndex(int64_t v, int32_t hi) { return int32_t(std::clamp<int64_t>(v, 0, hi)); }

}  // namespace

void sidSelectWaveTables(SidChip& chip) {
  sidRouse(chip);
  // The waveforms of resting voices run on the tables they rested with.
  if (chip.restingVoices) sidWakeVoices(chip, 7);
  if (chip.modelFlags & kSidFlag8580) {
    chip.dacNonlinear = false;
    chip.pulseCompareMask = 0xFFFFFFFFu;
    sidUse8580Tables(chip);
  } else {
    chip.dacNonlinear = true;
    chip.pulseCompareMask = 0x7FFFFFFFu;
    sidUse6581Tables(chip);
  }
}

void sidApplyModel(SidChip& chip) {
  sidRouse(chip);
  if (chip.restingVoices) sidWakeVoices(chip, 7);
  uint32_t m = chip.config.bytes[0] & 7;
  if (m < 5) {
    chip.modelFlags = kBuiltInModels[m].flags;
    chip.mixerBias = kBuiltInModels[m].mixerBias;
    chip.waveformBias = kBuiltInModels[m].waveformBias;
  } else {
    const uint8_t* g = customGroup(chip, m);
    chip.modelFlags = g[0];
    chip.mixerBias = readI16(g + 10);
    chip.waveformBias = readI16(g + 12);
  }
  sidSelectWaveTables(chip);
  chip.masterGain = 66;
  sidApplyFilterPreset(chip);
  sidClearFilterState(chip);
}

void sidStepModel(SidChip& chip, bool backwards) {
  uint32_t m = chip.config.bytes[0] & 7;
  for (int tries = 0; tries < 8; tries++) {
    m = (m + (backwards ? 7u : 1u)) & 7u;
    if (m < 5 || (customGroup(chip, m)[0] & kSidFlagSelectable)) break;
  }
  chip.config.bytes[0] = uint8_t((chip.config.bytes[0] & 0xF8) | m);
  sidApplyModel(chip);
}

void sidApplyFilterPreset(SidChip& chip) {
  uint32_t m = chip.config.bytes[0] & 7;
  if (m < 5) {
    const BuiltInModel& b = kBuiltInModels[m];
    sidSetFilterParams(chip, b.cutoffMin, b.cutoffMax, b.steepness, b.centre, b.distortion, b.resonanceMin,
                       b.resonanceMax);
  } else {
    const uint8_t* g = customGroup(chip, m);
    sidSetFilterParams(chip, float(readU16(g + 1)), float(readU16(g + 3)), g[5] * 0.1f, g[6] * 0.01f, g[7],
                       g[8] * 0.01f, g[9] * 0.01f);
  }
}

int32_t sidSetFilterParams(SidChip& chip, float cutoffMin, float cutoffMax, float steepness, float centre,
                           uint32_t distortion, float resonanceMin, float resonanceMax) {
  sidRouse(chip);
  SidFilter& f = chip.filter;
  f.cutoffMin = cutoffMin;
  f.cutoffMax = cutoffMax;
  f.steepness = steepness;
  f.centre = centre;
  f.distortion = distortion;
  f.resonanceMin = resonanceMin;
  f.resonanceMax = resonanceMax;
  f.curveOffset = centre > 0.0f ? int32_t(-(centre - 0.5f) * 4096.0f) : 0;
  sidFilterPlaceCutoff(f);
  f.curveBuildIndex = 0;
  f.resonanceBuildIndex = 0;
  f.restValid = false;
  return f.curveOffset;
}

bool sidBuildFilterCurve(SidChip& chip) {
  SidFilter& f = chip.filter;
  if (f.curveBuildIndex < 4096) {
    uint32_t i = f.curveBuildIndex++;
    float t = float(i) * 0.00024420026f;
    if (f.centre > 0.0f) t = (std::tanh((t - 0.5f) * f.steepness) + 1.0f) * 0.5f;
    float hz = f.cutoffMin + (f.cutoffMax - f.cutoffMin) * t;
    float v = 2.0f * std::sin((kPi / 4.0f) * (std::min(hz, kCurveCeiling) * 4.0f) / kCurveRate) * 8191.0f;
    f.cutoffCurve[i] = v > 0.0f ? uint16_t(v) : 0;  // a custom model below 0 Hz gives no cutoff
  } else if (f.resonanceBuildIndex < 256) {
    uint32_t j = f.resonanceBuildIndex++;
    float r = float(j) * 0.003921569f * (f.resonanceMax - f.resonanceMin) + f.resonanceMin + 0.5f;
    float q = (1.0f / r) * 255.0f;
    f.resonanceTable[j] = uint16_t(std::clamp(q, 0.0f, 65535.0f));
    if (j == f.resonanceIndex) f.resonanceGain = f.resonanceTable[j];
  }
  return f.curveBuildIndex < 4096 || f.resonanceBuildIndex < 256;
}

void sidClearFilterState(SidChip& chip) {
  sidRouse(chip);
  chip.filter.lp = chip.filter.bp = chip.filter.hp = 0;
}

void sidResetFilter(SidChip& chip) {
  sidApplyFilterPreset(chip);
  sidClearFilterState(chip);
}

namespace {

// Everything a step reads besides the input, the state and the curves.
inline uint64_t filterSettings(const SidChip& chip) {
  const SidFilter& f = chip.filter;
  return uint64_t(f.cutoff) | uint64_t(f.resonanceIndex) << 11 | uint64_t(f.mode & 7) << 19 |
         uint64_t(f.distortion) << 22 | uint64_t(chip.modelFlags & kSidFlagDistortion) << 54 |
         uint64_t(chip.dacNonlinear) << 58;
}

}  // namespace

int32_t sidFilterStep(SidChip& chip, int32_t x) {
  SidFilter& f = chip.filter;
  if (chip.restingVoices != 7 && !(chip.modelFlags & kSidFlagDistortion)) return sidFilterStepPlaying(chip, x);
  if ((x | f.lp | f.bp | f.hp) == 0) {
    // At rest with no input the filter stays at rest (the usual state of a chip with nothing routed).
    f.sumLp = f.sumBp = f.sumHp = 0;
    return 0;
  }
  // Only a chip whose voices all rest can have a standing input; only there is a fixed point looked for.
  const bool quietInput = chip.restingVoices == 7;
  const uint64_t settings = quietInput ? filterSettings(chip) : 0;
  if (quietInput && f.restValid && x == f.restInput && f.lp == f.restLp && f.bp == f.restBp && f.hp == f.restHp &&
      settings == f.restSettings)
    return f.restOutput;
  const int32_t oldLp = f.lp, oldBp = f.bp, oldHp = f.hp;
  // Products are formed in 64 bits: with a loud input and high resonance they leave the 32-bit range.
  int64_t lp = f.lp, bp = f.bp, hp = f.hp;
  int64_t sumLp = 0, sumBp = 0, sumHp = 0;
  const int64_t x4 = int64_t(x) * 4;
  const uint32_t mode = f.mode & 7;
  if (!(chip.modelFlags & kSidFlagDistortion)) {
    sidFilterLinearIterations(f, x4, lp, bp, hp, sumLp, sumBp, sumHp);
  } else {
    // 6581: the filter's integrators distort with the signal; the high-pass and band-pass levels move
    // the effective cutoff of each integrator and lower the resonance.
    const int64_t D = f.distortion;
    const int64_t KH = int64_t((kHighPassWeight[mode] * 256) / 100) * D;
    const int64_t KB = (kBandPassWeight[mode] * 256) / 100 * D;
    const int64_t base = int64_t(f.curveOffset) + f.cutoffDacIndex;
    int64_t lpx = lp + x4;  // as above
    for (int i = 0; i < 4; i++) {
      int64_t a = (KH * hp) >> 8;
      int64_t b = (KB * bp) >> 8;
      int64_t a2 = a < 0 ? ((-a) >> 1) : a;
      int64_t b2;
      if (b < 0) {
        b2 = (-b) >> 1;
      } else {
        a2 += (b * 9) >> 3;
        b2 = b;
      }
      int32_t bpIndex = clampIndex((a2 >> 10) + base, 4095);
      int32_t lpIndex = clampIndex((((a < 0 ? 0 : (a * 6) >> 4) + b2) >> 10) + base, 4095);
      int32_t resIndex = clampIndex(int64_t(f.resonanceIndex) - ((std::max<int64_t>(b, 0) * 3) >> 14), 255);
      hp = ((int64_t(f.resonanceTable[resIndex]) * bp) >> 8) - lpx;
      bp = bp - ((int64_t(f.cutoffCurve[bpIndex]) * hp) >> 13);
      lpx = lpx - ((int64_t(f.cutoffCurve[lpIndex]) * bp) >> 13);
      sumLp += lpx;
      sumBp += bp;
      sumHp += hp;
    }
    lp = lpx - x4;
    sumLp -= 4 * x4;
  }
  sidFilterKeepState(f, lp, bp, hp, sumLp, sumBp, sumHp);
  const int32_t result = sidFilterOutput(mode, chip.dacNonlinear, sumLp, sumBp, sumHp);
  if (quietInput) {
    // A step that changed nothing is a fixed point: remember it (only on complete curves).
    f.restValid = f.lp == oldLp && f.bp == oldBp && f.hp == oldHp && f.curveBuildIndex >= 4096 &&
                  f.resonanceBuildIndex >= 256;
    f.restInput = x;
    f.restOutput = result;
    f.restLp = oldLp;
    f.restBp = oldBp;
    f.restHp = oldHp;
    f.restSettings = settings;
  }
  return result;
}

void sidFilterBands(const SidChip& chip, int32_t bands[3]) {
  const SidFilter& f = chip.filter;
  const int64_t sums[3] = {f.sumLp, f.sumBp, f.sumHp};
  for (int i = 0; i < 3; i++) bands[i] = int32_t(std::clamp<int64_t>(sums[i] / 4, INT32_MIN, INT32_MAX));
}

int32_t sidFilterCutoffToScale(SidChip& chip, uint8_t value, uint8_t scale) {
  const SidFilter& f = chip.filter;
  // A custom model can have cutoffMax <= cutoffMin (any program can write it through the board port):
  // there is no range to scale into.
  if (f.cutoffMax <= 0.0f || f.cutoffMax <= f.cutoffMin) return 0;
  int32_t i = clampIndex(int64_t(value) * 16 + f.curveOffset, 4095);
  float hz = std::asin(float(f.cutoffCurve[i]) / 8191.0f * 0.5f) / (kPi / kCurveRate);
  return int32_t((hz - f.cutoffMin) * float(scale) / (f.cutoffMax - f.cutoffMin));
}

void sidSetConfiguredModel(int model) {
  gSidModel = model & 7;
  if (model < 4) gPreferred6581SidModel = model & 7;
}
