// SID filter and model presets: an integer state-variable filter run four times per output sample, its
// cutoff curve (a sine law, optionally bent by a tanh S-curve) and resonance table rebuilt one entry per
// catch-up, the 6581 signal-dependent distortion, and the eight model presets.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>

#include "sid/sid_chip.h"
#include "sid/sid_filter_step.h"
#include "sid/sid_mix.h"
#include "sid/sid_settings.h"
#include "sid/sid_tables.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(MORVEX_NO_SIMD)
#include <immintrin.h>
#define MORVEX_SID_FILTER_LANES 1
#endif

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
  if (chip.cache.restingVoices) sidWakeVoices(chip, 7);
  if (chip.modelFlags & kSidFlag8580) {
    chip.dacNonlinear = false;
    chip.pulseCompareMask = 0xFFFFFFFFu;
    sidUse8580Tables(chip);
  } else {
    chip.dacNonlinear = true;
    chip.pulseCompareMask = 0x7FFFFFFFu;
    sidUse6581Tables(chip);
  }
  sidFilterLanesRefresh(chip);
}

void sidApplyModel(SidChip& chip) {
  sidRouse(chip);
  if (chip.cache.restingVoices) sidWakeVoices(chip, 7);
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
  sidFilterLanesRefresh(chip);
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
  chip.cache.upkeep = true;  // the batches build the curves
  sidFilterLanesRefresh(chip);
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
    if (i == f.cutoffCurveIndex) sidFilterLanesRefresh(chip);
  } else if (f.resonanceBuildIndex < 256) {
    uint32_t j = f.resonanceBuildIndex++;
    float r = float(j) * 0.003921569f * (f.resonanceMax - f.resonanceMin) + f.resonanceMin + 0.5f;
    float q = (1.0f / r) * 255.0f;
    f.resonanceTable[j] = uint16_t(std::clamp(q, 0.0f, 65535.0f));
    if (j == f.resonanceIndex) {
      f.resonanceGain = f.resonanceTable[j];
      sidFilterLanesRefresh(chip);
    }
  }
  return f.curveBuildIndex < 4096 || f.resonanceBuildIndex < 256;
}

void sidClearFilterState(SidChip& chip) {
  sidRouse(chip);
  sidFilterLanesRelease();
  chip.filter.lp = chip.filter.bp = chip.filter.hp = 0;
}

void sidResetFilter(SidChip& chip) {
  sidApplyFilterPreset(chip);
  sidClearFilterState(chip);
}


int32_t sidFilterStep(SidChip& chip, int32_t x) {
  sidFilterLanesRelease();
  return sidFilterStepOwnState(chip, x);
}

int32_t sidFilterStepOwnState(SidChip& chip, int32_t x) {
  SidFilter& f = chip.filter;
  if (chip.cache.restingVoices != 7 && !(chip.modelFlags & kSidFlagDistortion)) return sidFilterStepPlaying(chip, x);
  if ((x | f.lp | f.bp | f.hp) == 0) {
    // At rest with no input the filter stays at rest (the usual state of a chip with nothing routed).
    f.sumLp = f.sumBp = f.sumHp = 0;
    f.sumsInLanes = false;
    return 0;
  }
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
  return sidFilterOutput(mode, chip.dacNonlinear, sumLp, sumBp, sumHp);
}

// ---------------------------------------------------------------------------------------------------------
// The linear step in vector lanes
//
// The lanes hold the integers of sidFilterLinearIterations as doubles, where every value of the step stays
// exact: the products are at most 53 bits wide and each shift is a rounding down. That holds while the
// resonance gain is at most 512, the cutoff factor below 8192, the state within 2^28 and the input within
// 2^26: an iteration then multiplies the largest magnitude by at most 5 (plus 3), so four of them stay below
// 2^39, the products below 2^52 and the sums below 2^42. The tables never leave those gains; a state beyond
// them (a loud input against a high resonance) goes the scalar way, as does a master gain beyond 1024 (the
// master volume's product then stays below 2^46). The lanes take a step when the squares of the state and
// of four times the input sum to at most 2^56 (which keeps each of them within 2^28).
//
// The band-pass and the low-pass of an iteration are each formed by one fused multiply-add and one rounding:
// a whole number less the cutoff factor's product is exact as well (the product and the whole number times
// 8192 both stay below 2^52, so their difference in 1/8192ths stays below 2^53), and a whole number less a
// product rounded down is the difference rounded up. The high-pass keeps its rounding apart from the
// low-pass it takes: it can then start before the low-pass is known.
//
// Lane n belongs to chip n. What changes only with a register write, a model or a filter preset is kept in
// the lanes' layout for every chip (the cutoff factor, the resonance gain, the volume times the master
// gain, the output weights), brought up to date where it changes (sidFilterLanesRefresh). While the same
// chips play sample after sample, their filter state stays in the lanes as well (gSidFilterLanesResident):
// their lp, bp and hp are then behind, and whatever reads or writes those brings them up to date first
// (sidFilterLanesRelease). A change of the chips that play does so too.

// The sums of the last step in lanes, by band (low, band, high pass) and lane (chip index), whole numbers
// held exactly.
alignas(32) double gSidLaneSums[3][4];
alignas(32) int32_t gSidLaneInputs[8];
uint8_t gSidLaneInputsCurrent = 0;

namespace {

// The three-chip step's inputs into the chips' own fields, for a step that reads them there.
void putLaneInputsIntoChips() {
  for (uint32_t n = 0; n < 3; n++) {
    sidChip(n).filterInput = gSidLaneInputs[n];
    sidChip(n).directInput = gSidLaneInputs[4 + n];
  }
}

}  // namespace
uint8_t gSidFilterLanesResident = 0;

namespace {

// The output's weights by mode and DAC curve (sidFilterOutput), over 256 (exact): the low-pass, band-pass and
// high-pass quarters each rounded down after their weight, and the band-pass plus high-pass sum (the
// curved DAC's mode 7) the same.
#define W(l, b, h, bh) {l / 256.0, b / 256.0, h / 256.0, bh / 256.0}
alignas(32) const double kOutputWeights[16][4] = {
    W(0, 0, 0, 0),     W(256, 0, 0, 0),   W(0, 256, 0, 0),   W(256, 256, 0, 0),
    W(0, 0, 256, 0),   W(256, 0, 256, 0), W(0, 256, 256, 0), W(256, 256, 256, 0),
    W(0, 0, 0, 0),     W(256, 0, 0, 0),   W(0, 146, 0, 0),   W(182, 146, 0, 0),
    W(0, 0, 164, 0),   W(241, 0, 164, 0), W(0, 146, 164, 0), W(182, 0, 0, 73),
};
#undef W

// The lanes' own layout, lane n for chip n (the fourth lane belongs to no chip and stays zero).
struct alignas(32) FilterLanes {
  double lp[4], bp[4], hp[4];          // the state of the resident chips (the others' lanes zero)
  double F[4], Q[4], gain[4];          // cutoff factor / 8192, resonance gain / 256, volume x master gain
  double wL[4], wB[4], wH[4], wBH[4];  // the output weights by band
  double qL[4], qB[4], qH[4];          // the same over 4, for the linear DAC (weights 0 and 1)
  double limit[4];  // the largest sum of squares the lane takes; -1 for a chip whose resonance or master
                    // gain leaves the exact range (it takes none)
  double linearLimit[4];  // the same for the three chips' linear step: -1 as well for a chip with the curved
                         // DAC or the isolated digi (the general step takes those)
  // The step's constants in every lane: read from here, each is an operand of the instruction that takes it
  // (a constant of the code would be spread into a register by an instruction of its own first).
#define L(v) {v, v, v, v}
  double four[4] = L(4.0), quarter[4] = L(0.25), outputLow[4] = L(double(INT32_MIN)),
         outputHigh[4] = L(double(INT32_MAX)), divisor[4] = L(1500.0), sampleLow[4] = L(double(kSidSampleLow)),
         sampleHigh[4] = L(double(kSidSampleHigh));
#undef L
  // Last, so that every array above stays on a 32-byte line.
  uint32_t general;  // bit n: chip n has the curved DAC (weights other than 0 and 1); bit n + 4: chip n
                     // has the isolated digi
};
static_assert(offsetof(FilterLanes, sampleHigh) % 32 == 0, "the lanes' arrays are read whole");
FilterLanes gLanes;

inline int32_t laneTo32(double v) { return int32_t(std::clamp(v, double(INT32_MIN), double(INT32_MAX))); }

}  // namespace

void sidFilterLanesRefresh(const SidChip& chip) {
  // Only the engine's own chips have lanes (a copy of one, as tests make, keeps them alone).
  if (chip.index > 2 || &chip != &sidChip(chip.index)) return;
  const SidFilter& f = chip.filter;
  const uint32_t n = chip.index;
  gLanes.F[n] = f.cutoffCurve[f.cutoffCurveIndex & 4095] / 8192.0;
  gLanes.Q[n] = f.resonanceGain / 256.0;
  gLanes.gain[n] = double(chip.registers[24] & 15) * chip.masterGain;
  const double* w = kOutputWeights[(f.mode & 7) | uint32_t(chip.dacNonlinear) << 3];
  gLanes.wL[n] = w[0];
  gLanes.wB[n] = w[1];
  gLanes.wH[n] = w[2];
  gLanes.wBH[n] = w[3];
  gLanes.qL[n] = w[0] * 0.25;
  gLanes.qB[n] = w[1] * 0.25;
  gLanes.qH[n] = w[2] * 0.25;
  const bool beyond = f.resonanceGain > 512 || chip.masterGain > 1024 || chip.masterGain < -1024;
  gLanes.limit[n] = beyond ? -1.0 : 72057594037927936.0;  // 2^56
  const uint32_t isolated = (chip.modelFlags & kSidFlagIsolatedDigi) != 0;
  gLanes.general = (gLanes.general & ~(0x11u << n)) | (uint32_t(chip.dacNonlinear) | isolated << 4) << n;
  gLanes.linearLimit[n] = beyond || chip.dacNonlinear || isolated ? -1.0 : gLanes.limit[n];
}

void sidFilterLanesRelease() {
  const uint32_t resident = gSidFilterLanesResident;
  if (!resident) return;
  gSidFilterLanesResident = 0;
  for (uint32_t n = 0; n < 3; n++) {
    if (!(resident >> n & 1)) continue;
    // Within 32 bits, as the scalar step keeps it (the lanes hold a state beyond them for one step at most).
    SidFilter& f = sidChip(n).filter;
    f.lp = laneTo32(gLanes.lp[n]);
    f.bp = laneTo32(gLanes.bp[n]);
    f.hp = laneTo32(gLanes.hp[n]);
    gLanes.lp[n] = gLanes.bp[n] = gLanes.hp[n] = 0.0;
  }
}

#ifdef MORVEX_SID_FILTER_LANES

namespace {

bool lanesAvailable() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

const bool gSidFilterLanesAvailable = lanesAvailable();
bool gSidFilterLanes = gSidFilterLanesAvailable;

// Stands in for a chip that does not take part: its inputs are zero, and stay so.
SidChip gIdleLane;

// The lanes that take part, by bit (lane n: bit n), as store masks.
#define M(n) {-int64_t((n) & 1), -int64_t(((n) >> 1) & 1), -int64_t(((n) >> 2) & 1), 0}
alignas(32) const int64_t kTakingLanes[8][4] = {M(0), M(1), M(2), M(3), M(4), M(5), M(6), M(7)};
#undef M

__attribute__((target("avx2"), always_inline)) inline __m256d lanesDown(__m256d v) {
  return _mm256_round_pd(v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
}

__attribute__((target("avx2"), always_inline)) inline __m256d lanesUp(__m256d v) {
  return _mm256_round_pd(v, _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC);
}

// One iteration of the linear integrators (sidFilterLinearIterations) in the lanes: the high-pass is the
// band-pass times the resonance gain rounded down less the low-pass (with the input); the band-pass less the
// high-pass times the cutoff factor, rounded up, is the new band-pass; the low-pass the same from it.
__attribute__((target("avx2,fma"), always_inline)) inline void laneIteration(__m256d F, __m256d Q, __m256d& lpx,
                                                                             __m256d& bp, __m256d& hp) {
  hp = _mm256_sub_pd(lanesDown(_mm256_mul_pd(Q, bp)), lpx);
  bp = lanesUp(_mm256_fnmadd_pd(hp, F, bp));
  lpx = lanesUp(_mm256_fnmadd_pd(bp, F, lpx));
}

// The samples of the chips with the isolated digi (sidVolumeSample), after the lanes' step; with mix, the
// stereo mix of three chips again.
__attribute__((noinline)) bool isolatedDigiSamples(SidChip* c0, SidChip* c1, SidChip* c2, int32_t* mix) {
  for (SidChip* chip : {c0, c1, c2})
    if (chip->modelFlags & kSidFlagIsolatedDigi) sidVolumeSample(*chip);
  if (mix) {
    mix[0] = c0->sample + c2->sample + (c1->sample >> 2);
    mix[1] = c1->sample + c2->sample + (c0->sample >> 2);
  }
  return true;
}

// A step declined: the lanes released.
__attribute__((noinline)) bool declineLanes() {
  sidFilterLanesRelease();
  return false;
}

// The three chips' linear step declined a lane: the general step takes them (or declines in turn).
bool linearDeclined(int32_t* mix);

// The step of the resident chips (mask: bit n for chip n, the resident set). kAll: all three take part
// (the usual case of a three-chip machine), known to the code; with kMix the stereo mix of their samples
// goes into mix (left, right). False when a value leaves the exact range: the lanes are then released,
// with nothing else changed.
// kLinear: the three chips' usual step, for no chip with the curved DAC (each weight 0 or 1, each product
// whole) or the isolated digi; such a chip's lane declines it (linearLimit), and the general step takes over.
template <bool kAll, bool kMix = false, bool kLinear = false>
__attribute__((target("avx2,fma"))) bool residentStep(uint32_t mask, int32_t* mix = nullptr) {
  SidChip* const c0 = kAll || (mask & 1) ? &gSidChip1 : &gIdleLane;
  SidChip* const c1 = kAll || (mask & 2) ? &gSidChip2 : &gIdleLane;
  SidChip* const c2 = kAll || (mask & 4) ? &gSidChip3 : &gIdleLane;
  // The filter and direct inputs, side by side in each chip.
  static_assert(offsetof(SidChip, directInput) == offsetof(SidChip, filterInput) + 4, "the inputs are read as a pair");
  // The linear step takes them from gSidLaneInputs, where the three-chip step's mix put them.
  __m128i xi, direct;
  if (kLinear) {
    xi = _mm_load_si128(reinterpret_cast<const __m128i*>(gSidLaneInputs));
    direct = _mm_load_si128(reinterpret_cast<const __m128i*>(gSidLaneInputs + 4));
  } else {
    const __m128i zero = _mm_setzero_si128();
    const __m128i p0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&c0->filterInput));
    const __m128i p1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&c1->filterInput));
    const __m128i p2 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&c2->filterInput));
    const __m128i p01 = _mm_unpacklo_epi32(p0, p1), p2z = _mm_unpacklo_epi32(p2, zero);
    xi = _mm_unpacklo_epi64(p01, p2z);
    direct = _mm_unpackhi_epi64(p01, p2z);
  }

  __m256d lp = _mm256_load_pd(gLanes.lp);
  __m256d bp = _mm256_load_pd(gLanes.bp);
  __m256d hp = _mm256_load_pd(gLanes.hp);
  const __m256d four = _mm256_load_pd(gLanes.four);
  const __m256d x4 = _mm256_mul_pd(_mm256_cvtepi32_pd(xi), four);
  // The bounds above: the squares of the state and of four times the input sum to at most 2^56 (the lane's
  // limit; below zero for a chip whose gains leave the exact range, and in the linear step for a chip it does
  // not take). The sum formed may lie a few units of its last place below the exact one: a whole number whose
  // square passes still lies within 2^28.
  const __m256d squares =
      _mm256_fmadd_pd(x4, x4, _mm256_fmadd_pd(hp, hp, _mm256_fmadd_pd(bp, bp, _mm256_mul_pd(lp, lp))));
  const __m256d over =
      _mm256_cmp_pd(squares, _mm256_load_pd(kLinear ? gLanes.linearLimit : gLanes.limit), _CMP_GT_OQ);
  // The lanes that take part (all of them with kAll: the fourth lane's values are zero).
  if (kAll ? !_mm256_testz_pd(over, over)
           : !_mm256_testz_pd(over, _mm256_castsi256_pd(_mm256_load_si256(
                                        reinterpret_cast<const __m256i*>(kTakingLanes[mask])))))
    return kLinear ? linearDeclined(mix) : declineLanes();

  const __m256d F = _mm256_load_pd(gLanes.F);
  const __m256d Q = _mm256_load_pd(gLanes.Q);
  __m256d lpx = _mm256_add_pd(lp, x4);
  // The first iteration starts the sums.
  laneIteration(F, Q, lpx, bp, hp);
  __m256d sumLp = lpx, sumBp = bp, sumHp = hp;
  for (int i = 1; i < 4; i++) {
    laneIteration(F, Q, lpx, bp, hp);
    sumLp = _mm256_add_pd(sumLp, lpx);
    sumBp = _mm256_add_pd(sumBp, bp);
    sumHp = _mm256_add_pd(sumHp, hp);
  }
  lp = _mm256_sub_pd(lpx, x4);
  sumLp = _mm256_fnmadd_pd(x4, four, sumLp);
  // The state stays in the lanes (an idle lane's stays zero: its input is zero).
  _mm256_store_pd(gLanes.lp, lp);
  _mm256_store_pd(gLanes.bp, bp);
  _mm256_store_pd(gLanes.hp, hp);

  // The sums, kept for the lanes that take part (all of them: the fourth lane belongs to no chip).
  if (kAll) {
    _mm256_store_pd(gSidLaneSums[0], sumLp);
    _mm256_store_pd(gSidLaneSums[1], sumBp);
    _mm256_store_pd(gSidLaneSums[2], sumHp);
  } else {
    const __m256i taking = _mm256_load_si256(reinterpret_cast<const __m256i*>(kTakingLanes[mask]));
    _mm256_maskstore_pd(gSidLaneSums[0], taking, sumLp);
    _mm256_maskstore_pd(gSidLaneSums[1], taking, sumBp);
    _mm256_maskstore_pd(gSidLaneSums[2], taking, sumHp);
  }

  // The output: the quarters of the sums (truncated), weighted by mode, each rounded down, then a quarter of
  // their total rounded down, within 32 bits. With the linear DAC each weight is 0 or 1: the quarter of a
  // sum taken with the weight (a sum times 1/4 or 0, truncated) is its weighted quarter.
  const __m256d quarter = _mm256_load_pd(gLanes.quarter);
  constexpr int kTruncate = _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC;
  __m256d total;
  if (kLinear) {
    total = _mm256_add_pd(_mm256_add_pd(_mm256_round_pd(_mm256_mul_pd(sumLp, _mm256_load_pd(gLanes.qL)), kTruncate),
                                        _mm256_round_pd(_mm256_mul_pd(sumBp, _mm256_load_pd(gLanes.qB)), kTruncate)),
                          _mm256_round_pd(_mm256_mul_pd(sumHp, _mm256_load_pd(gLanes.qH)), kTruncate));
  } else {
    const __m256d qLp = _mm256_round_pd(_mm256_mul_pd(sumLp, quarter), kTruncate);
    const __m256d qBp = _mm256_round_pd(_mm256_mul_pd(sumBp, quarter), kTruncate);
    const __m256d qHp = _mm256_round_pd(_mm256_mul_pd(sumHp, quarter), kTruncate);
    total = _mm256_add_pd(
        _mm256_add_pd(lanesDown(_mm256_mul_pd(qLp, _mm256_load_pd(gLanes.wL))),
                      lanesDown(_mm256_mul_pd(qBp, _mm256_load_pd(gLanes.wB)))),
        _mm256_add_pd(lanesDown(_mm256_mul_pd(qHp, _mm256_load_pd(gLanes.wH))),
                      lanesDown(_mm256_mul_pd(_mm256_add_pd(qBp, qHp), _mm256_load_pd(gLanes.wBH)))));
  }
  const __m256d output = _mm256_min_pd(
      _mm256_max_pd(lanesDown(_mm256_mul_pd(total, quarter)), _mm256_load_pd(gLanes.outputLow)),
      _mm256_load_pd(gLanes.outputHigh));
  const __m128i out = _mm256_cvtpd_epi32(output);

  // The sample at the master volume: volume x (direct + filter) x gain / 1500, truncated (the quotient is
  // correctly rounded and below 2^36, so it never rounds across a whole number), within the chip sample's
  // bounds: they are whole numbers, so the quotient is held within them first and truncated as it is
  // converted. A chip
  // with the isolated digi takes sidVolumeSample instead.
  const __m256d product = _mm256_mul_pd(_mm256_add_pd(_mm256_cvtepi32_pd(direct), output), _mm256_load_pd(gLanes.gain));
  const __m256d level = _mm256_div_pd(product, _mm256_load_pd(gLanes.divisor));
  const __m128i sample =
      _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(level, _mm256_load_pd(gLanes.sampleLow)),
                                        _mm256_load_pd(gLanes.sampleHigh)));

  c0->filterOutput = _mm_cvtsi128_si32(out);
  c1->filterOutput = _mm_extract_epi32(out, 1);
  c2->filterOutput = _mm_extract_epi32(out, 2);
  c0->sample = _mm_cvtsi128_si32(sample);
  c1->sample = _mm_extract_epi32(sample, 1);
  c2->sample = _mm_extract_epi32(sample, 2);
  if (kMix) {
    // Left: chip 1 + chip 3 + a quarter of chip 2 (rounded down); right: chip 2 + chip 3 + a quarter of
    // chip 1.
    const __m128i quarters = _mm_srai_epi32(sample, 2);
    const __m128i sum = _mm_add_epi32(_mm_add_epi32(sample, _mm_shuffle_epi32(sample, _MM_SHUFFLE(2, 2, 2, 2))),
                                      _mm_shuffle_epi32(quarters, _MM_SHUFFLE(0, 0, 0, 1)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(mix), sum);
  }
  if (!kLinear && ((c0->modelFlags | c1->modelFlags | c2->modelFlags) & kSidFlagIsolatedDigi))
    return isolatedDigiSamples(c0, c1, c2, mix);
  return true;
}

__attribute__((noinline)) bool linearDeclined(int32_t* mix) {
  // The general step and the chips stepping alone take the inputs from the chips' fields.
  putLaneInputsIntoChips();
  return gLanes.general & 0x77 ? residentStep<true, true>(7, mix) : declineLanes();
}

inline bool stepResident(uint32_t mask) { return mask == 7 ? residentStep<true>(7) : residentStep<false>(mask); }

// The chips of the mask begin to step in the lanes: their state and settings move into them.
__attribute__((noinline)) bool enterAndStep(uint32_t mask) {
  if (!gSidFilterLanes) return false;
  sidFilterLanesRelease();
  for (uint32_t n = 0; n < 3; n++) {
    if (!(mask >> n & 1)) continue;
    const SidChip& chip = sidChip(n);
    sidFilterLanesRefresh(chip);
    gLanes.lp[n] = chip.filter.lp;
    gLanes.bp[n] = chip.filter.bp;
    gLanes.hp[n] = chip.filter.hp;
  }
  gSidFilterLanesResident = uint8_t(mask);
  if (!stepResident(mask)) return false;
  // From now on their sums are in the lanes, until a step of their own.
  for (uint32_t n = 0; n < 3; n++)
    if (mask >> n & 1) sidChip(n).filter.sumsInLanes = true;
  return true;
}

}  // namespace

bool sidFilterLanesStep(uint32_t mask) {
  if (mask == gSidFilterLanesResident) return stepResident(mask);
  return enterAndStep(mask);
}

// Reached only with the three chips resident, so on a processor with the lanes.
__attribute__((target("avx2,fma"))) bool sidFilterLanesStepThree(int32_t mix[2]) {
  return residentStep<true, true, true>(7, mix);
}

bool sidFilterStepLanes(SidChip* const lanes[3]) {
  if (!gSidFilterLanes) return false;
  uint32_t mask = 0;
  for (uint32_t n = 0; n < 3; n++) {
    if (!lanes[n]) continue;
    assert(lanes[n] == &sidChip(n));
    mask |= 1u << n;
  }
  if (mask == 0) return true;
  sidFilterLanesRelease();
  if (!enterAndStep(mask)) return false;
  sidFilterLanesRelease();
  return true;
}

bool sidFilterUseLanes(bool on) {
  sidFilterLanesRelease();
  gSidFilterLanes = on && gSidFilterLanesAvailable;
  return gSidFilterLanes;
}

#else

bool sidFilterLanesStep(uint32_t) { return false; }
bool sidFilterLanesStepThree(int32_t[2]) {
  // Not reached (no chip is ever resident); declined as a step of the lanes is.
  putLaneInputsIntoChips();
  return false;
}
bool sidFilterStepLanes(SidChip* const[3]) { return false; }
bool sidFilterUseLanes(bool) { return false; }

#endif

void sidFilterBands(const SidChip& chip, int32_t bands[3]) {
  const SidFilter& f = chip.filter;
  int64_t sums[3] = {f.sumLp, f.sumBp, f.sumHp};
  if (f.sumsInLanes)
    for (int i = 0; i < 3; i++) sums[i] = int64_t(gSidLaneSums[i][chip.index]);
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
