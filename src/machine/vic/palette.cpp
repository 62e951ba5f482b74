// The VIC-II palette from a model of the chip's luma/chroma signals, the PAL line-pair table and the
// colour-index frame to RGBA conversion.
#include "machine/vic/palette.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "machine/machine_settings.h"
#include "machine/vic/frame_end.h"
#include "machine/vic/vic_ii.h"

uint32_t gPalette[16];
uint32_t gPalettePairs[256][2];
uint32_t gPaletteLuma[16];
uint32_t gPaletteRowScale = 255;
uint32_t gPaletteScanlineScale = 112;
uint8_t gFrameBlendWeight = 128;

const uint32_t kStandardIsNtsc[4] = {0, 1, 1, 0};
uint32_t gVicLumaLevels[16] = {0, 32, 10, 20, 12, 16, 8, 24, 12, 8, 16, 10, 15, 24, 15, 20};
uint32_t gVicChromaSteps[16] = {0, 0, 4, 12, 2, 10, 15, 7, 5, 6, 4, 0, 0, 10, 15, 0};

namespace {

constexpr double kPi = 3.14159265358979323846;

// Eight colour indexes are handled as one 64-bit word.
constexpr uint64_t kLowNybbles = 0x0F0F0F0F0F0F0F0Full;
constexpr uint64_t kEveryByte = 0x0101010101010101ull;
constexpr uint64_t kBothHalves = 0x0000000100000001ull;

inline uint32_t packRgb(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

bool modelIsNtsc() {
  const int32_t model = gVicIiModel;
  return kStandardIsNtsc[model >= 0 && model < 4 ? model : 0] != 0;
}

}  // namespace

int gammaCorrect(double x) {
  x = std::clamp(x, 0.0, 255.0);
  return static_cast<int>(std::floor(255.0 * std::pow(x / 255.0, 2.8 / 2.2) + 0.5));
}

void paletteColorYuv(int color, const uint32_t* luma, double* y, double* u, double* v, double brightness,
                     double contrast, double saturation) {
  const double factor = contrast / 100.0 + 0.2;
  *y = (luma[color & 15] * 8.0 + brightness - 50.0) * factor;
  const uint32_t step = gVicChromaSteps[color & 15];
  if (step == 0) {
    *u = 0.0;
    *v = 0.0;
    return;
  }
  double angle = step * 22.5 + 11.25;
  if (modelIsNtsc()) angle -= 15.0;
  const double radians = angle * kPi / 180.0;
  const double chroma = saturation * 0.8;
  *u = std::cos(radians) * chroma * factor;
  *v = std::sin(radians) * chroma * factor;
}

uint32_t paletteColorFromYuv(double y, double u, double v) {
  const int r = gammaCorrect(y + 1.14 * v);
  const int g = gammaCorrect(y - 0.396 * u - 0.581 * v);
  const int b = gammaCorrect(y + 2.029 * u);
  return packRgb(static_cast<uint32_t>(r), static_cast<uint32_t>(g), static_cast<uint32_t>(b), 255);
}

uint32_t paletteBlend4(uint32_t a, uint32_t b, uint32_t wa, uint32_t wb) {
  uint32_t result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t channel = std::min<uint32_t>((((a >> shift) & 255) * wa + ((b >> shift) & 255) * wb) >> 8, 255);
    result |= channel << shift;
  }
  return result;
}

uint32_t paletteBlend3(uint32_t a, uint32_t b, uint32_t wa, uint32_t wb) {
  return (paletteBlend4(a, b, wa, wb) & 0x00FFFFFFu) | 0xFF000000u;
}

void buildVicPalette() {
  const bool ntsc = modelIsNtsc();
  double y[16], u[16], v[16];
  for (int c = 0; c < 16; c++) {
    paletteColorYuv(c, gVicLumaLevels, &y[c], &u[c], &v[c], gBrightness, gContrast, gSaturation);
    gPalette[c] = paletteColorFromYuv(y[c], u[c], v[c]);
  }
  for (int c = 0; c < 16; c++) {
    for (int a = 0; a < 16; a++) {
      // PAL: the delay line averages the chroma of this line and the line above.
      const uint32_t base = ntsc ? gPalette[c] : paletteColorFromYuv(y[c], (u[c] + u[a]) / 2.0, (v[c] + v[a]) / 2.0);
      gPalettePairs[c * 16 + a][0] = paletteBlend3(base, 0, gPaletteRowScale, 0);
      gPalettePairs[c * 16 + a][1] = paletteBlend3(base, 0, gPaletteScanlineScale, 0);
    }
    gPaletteLuma[c] = gVicLumaLevels[c];
  }
  // The RGBA buffers were converted with the old colours.
  frameRgbaForget();
}

bool selectVicModel(uint8_t model, bool alsoSetStandard) {
  if (model >= 2) model = 0;
  if (static_cast<int32_t>(model) == gVicIiModel) return false;
  gVicIiModel = model;
  if (alsoSetStandard) gVideoStandard = model;
  buildVicPalette();
  return true;
}

namespace {

#if defined(__SSE2__)
// Sixteen pixels: whether all sixteen indexes are the same.
inline bool sixteenSame(__m128i index) {
  const __m128i first = _mm_set1_epi8(static_cast<char>(_mm_cvtsi128_si32(index)));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(index, first)) == 0xFFFF;
}
#endif

// Eight pixels of one row, by colour index (low nibble of each byte).
inline void convertEight(uint64_t index, uint32_t* o) {
  if (index == (index & 0xFF) * kEveryByte) {
    const uint64_t two = gPalette[index & 0xFF] * kBothHalves;
    std::memcpy(o, &two, 8);
    std::memcpy(o + 2, &two, 8);
    std::memcpy(o + 4, &two, 8);
    std::memcpy(o + 6, &two, 8);
    return;
  }
  for (int i = 0; i < 8; i++) o[i] = gPalette[(index >> (8 * i)) & 0xFF];
}

// Eight pixels as two rows, by pair index (colour << 4 | colour above).
inline void convertEightDoubled(uint64_t index, uint32_t* o0, uint32_t* o1) {
  if (index == (index & 0xFF) * kEveryByte) {
    const uint32_t* pair = gPalettePairs[index & 0xFF];
    const uint64_t two0 = pair[0] * kBothHalves;
    const uint64_t two1 = pair[1] * kBothHalves;
    for (int i = 0; i < 8; i += 2) {
      std::memcpy(o0 + i, &two0, 8);
      std::memcpy(o1 + i, &two1, 8);
    }
    return;
  }
  for (int i = 0; i < 8; i++) {
    const uint32_t* pair = gPalettePairs[(index >> (8 * i)) & 0xFF];
    o0[i] = pair[0];
    o1[i] = pair[1];
  }
}

}  // namespace

void convertFrameToRgba(const uint8_t* indexes, uint32_t* out, bool doubling, const uint8_t* previous) {
  const int lines = kVideoStandardTiming[gVideoStandard < kVideoStandardCount ? gVideoStandard : 0].visibleRows;
  constexpr int w = kVicFrameWidth;
  const uint32_t weight = gFrameBlendWeight;
  static_assert(kVicFrameWidth % 16 == 0, "the conversion takes sixteen pixels per step");
  for (int line = 0; line < lines; line++) {
    const uint8_t* row = indexes + line * w;
    const uint8_t* above = line > 0 ? row - w : nullptr;
    if (!doubling) {
      uint32_t* o = out + line * w;
      if (!previous) {
        // Sixteen pixels per step; a run of one colour (border, background) is whole-vector stores, else
        // eight pixels at a time, a run of eight as two-pixel stores.
        for (int x = 0; x < w; x += 16) {
#if defined(__SSE2__)
          const __m128i index = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)),
                                              _mm_set1_epi8(0x0F));
          if (sixteenSame(index)) {
            const __m128i four = _mm_set1_epi32(static_cast<int>(gPalette[_mm_cvtsi128_si32(index) & 0xFF]));
            for (int i = 0; i < 16; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(o + x + i), four);
            continue;
          }
#endif
          for (int half = 0; half < 16; half += 8) {
            uint64_t here;
            std::memcpy(&here, row + x + half, 8);
            convertEight(here & kLowNybbles, o + x + half);
          }
        }
      } else {
        const uint8_t* prow = previous + line * w;
        for (int x = 0; x < w; x++)
          o[x] = paletteBlend3(gPalette[row[x] & 15], gPalette[prow[x] & 15], weight, 255 - weight);
      }
      continue;
    }
    uint32_t* o0 = out + 2 * line * w;
    uint32_t* o1 = o0 + w;
    if (!previous) {
      // Pair index = colour << 4 | colour above; the first line has black above it. Sixteen pixels per
      // step: where all sixteen pairs are the same (border, background, the inside of characters) both
      // rows are filled with whole-vector stores, else eight pixels at a time.
      for (int x = 0; x < w; x += 16) {
#if defined(__SSE2__)
        const __m128i nybbles = _mm_set1_epi8(0x0F);
        const __m128i here = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)), nybbles);
        const __m128i up = above ? _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x)), nybbles)
                                 : _mm_setzero_si128();
        // Every byte is below 16: the 16-bit shift keeps each nybble in its own byte.
        const __m128i index = _mm_or_si128(_mm_slli_epi16(here, 4), up);
        if (sixteenSame(index)) {
          const uint32_t* pair = gPalettePairs[_mm_cvtsi128_si32(index) & 0xFF];
          const __m128i four0 = _mm_set1_epi32(static_cast<int>(pair[0]));
          const __m128i four1 = _mm_set1_epi32(static_cast<int>(pair[1]));
          for (int i = 0; i < 16; i += 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o0 + x + i), four0);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o1 + x + i), four1);
          }
          continue;
        }
#endif
        for (int half = 0; half < 16; half += 8) {
          uint64_t here8;
          uint64_t up8 = 0;
          std::memcpy(&here8, row + x + half, 8);
          if (above) std::memcpy(&up8, above + x + half, 8);
          convertEightDoubled(((here8 & kLowNybbles) << 4) | (up8 & kLowNybbles), o0 + x + half, o1 + x + half);
        }
      }
    } else {
      const uint8_t* prow = previous + line * w;
      const uint8_t* pabove = line > 0 ? prow - w : nullptr;
      for (int x = 0; x < w; x++) {
        const uint32_t* pair = gPalettePairs[(row[x] & 15) * 16 + (above ? above[x] & 15 : 0)];
        const uint32_t* ppair = gPalettePairs[(prow[x] & 15) * 16 + (pabove ? pabove[x] & 15 : 0)];
        o0[x] = paletteBlend3(pair[0], ppair[0], weight, 255 - weight);
        o1[x] = paletteBlend3(pair[1], ppair[1], weight, 255 - weight);
      }
    }
  }
}
