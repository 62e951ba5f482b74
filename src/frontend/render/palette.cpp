// The VIC-II palette from a model of the chip's luma/chroma signals, the PAL line-pair table and the
// colour-index frame to RGBA conversion.
#include "frontend/render/palette.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/config/settings.h"
#include "machine/vic/vic_ii.h"

// The 16 display colours, packed by packRgb with R in the low byte and alpha in the top byte.
uint32_t gPalette[16];
// Indexed by colour × 16 + colour of the line above. Entry [0] is scaled by gPaletteRowScale and
// entry [1] by gPaletteScanlineScale.
uint32_t gPalettePairs[256][2];
uint32_t gPaletteLuma[16];
// Both scales are out of 256, because paletteBlend4 shifts right by 8: 255 keeps almost all of a
// channel and 112 keeps about 44%.
uint32_t gPaletteRowScale = 255;
uint32_t gPaletteScanlineScale = 112;
// In frame blending the current frame gets this weight and the previous frame gets 255 minus it.
uint8_t gFrameBlendWeight = 128;

// Indexed by gVicIiModel; only indexes 1 and 2 count as NTSC.
const uint32_t kStandardIsNtsc[4] = {0, 1, 1, 0};
// The luma levels are multiplied by 8 in paletteColorYuv. A chroma step of 0 makes the colour grey
// (u = v = 0).
uint32_t gVicLumaLevels[16] = {0, 32, 10, 20, 12, 16, 8, 24, 12, 8, 16, 10, 15, 24, 15, 20};
uint32_t gVicChromaSteps[16] = {0, 0, 4, 12, 2, 10, 15, 7, 5, 6, 4, 0, 0, 10, 15, 0};

namespace {

constexpr double kPi = 3.14159265358979323846;

// Eight colour indexes are handled as one 64-bit word.
constexpr uint64_t kLowNybbles = 0x0F0F0F0F0F0F0F0Full;
// Multiplying one byte by this repeats it in all eight bytes.
constexpr uint64_t kEveryByte = 0x0101010101010101ull;
// Multiplying a 32-bit colour by this puts two copies of it in one 64-bit word, so one store
// writes two pixels.
constexpr uint64_t kBothHalves = 0x0000000100000001ull;
static_assert(kVicFrameWidth % 8 == 0, "the conversion takes eight pixels per step");

inline uint32_t packRgb(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

bool modelIsNtsc() {
  const int32_t model = gVicIiModel;
  // A model outside 0-3 reads as index 0, which is not NTSC.
  return kStandardIsNtsc[model >= 0 && model < 4 ? model : 0] != 0;
}

}  // namespace

// Clamps x to 0-255, raises x / 255 to the power 2.8 / 2.2 (about 1.27) and rounds. Example: 128
// becomes floor(255 × 0.416 + 0.5) = 106.
int gammaCorrect(double x) {
  x = std::clamp(x, 0.0, 255.0);
  return static_cast<int>(std::floor(255.0 * std::pow(x / 255.0, 2.8 / 2.2) + 0.5));
}

void paletteColorYuv(int color, const uint32_t* luma, double* y, double* u, double* v, double brightness,
                     double contrast, double saturation) {
  // Contrast 100 gives a factor of 1.2. Example: luma 32 at brightness 50 gives y = 256 × 1.2 =
  // 307.2, which gammaCorrect later clamps to 255.
  const double factor = contrast / 100.0 + 0.2;
  *y = (luma[color & 15] * 8.0 + brightness - 50.0) * factor;
  const uint32_t step = gVicChromaSteps[color & 15];
  if (step == 0) {
    *u = 0.0;
    *v = 0.0;
    return;
  }
  // The 16 steps of 22.5 degrees cover the full hue circle, offset by half a step. Example: step 4
  // is 101.25 degrees, or 86.25 degrees on NTSC models.
  double angle = step * 22.5 + 11.25;
  if (modelIsNtsc()) angle -= 15.0;
  const double radians = angle * kPi / 180.0;
  // The chroma amplitude is saturation × 0.8, scaled by the same contrast factor as y.
  const double chroma = saturation * 0.8;
  *u = std::cos(radians) * chroma * factor;
  *v = std::sin(radians) * chroma * factor;
}

uint32_t paletteColorFromYuv(double y, double u, double v) {
  // Standard YUV-to-RGB weights. Each channel is then clamped and gamma-corrected on its own, and
  // alpha is always 255.
  const int r = gammaCorrect(y + 1.14 * v);
  const int g = gammaCorrect(y - 0.396 * u - 0.581 * v);
  const int b = gammaCorrect(y + 2.029 * u);
  return packRgb(static_cast<uint32_t>(r), static_cast<uint32_t>(g), static_cast<uint32_t>(b), 255);
}

uint32_t paletteBlend4(uint32_t a, uint32_t b, uint32_t wa, uint32_t wb) {
  uint32_t result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    // Each byte is weighted, summed, shifted right by 8 and clamped to 255. Example: channel 200
    // at weight 255 against black gives 200 × 255 >> 8 = 199.
    const uint32_t channel = std::min<uint32_t>((((a >> shift) & 255) * wa + ((b >> shift) & 255) * wb) >> 8, 255);
    result |= channel << shift;
  }
  return result;
}

uint32_t paletteBlend3(uint32_t a, uint32_t b, uint32_t wa, uint32_t wb) {
  // Forces alpha to 255 whatever the weights do to the alpha byte.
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
      // Blending with black at weight 0 just scales the base colour by scale / 256. Example: a
      // channel of 200 becomes 199 in the row entry and 200 × 112 >> 8 = 87 in the scanline entry.
      gPalettePairs[c * 16 + a][0] = paletteBlend3(base, 0, gPaletteRowScale, 0);
      gPalettePairs[c * 16 + a][1] = paletteBlend3(base, 0, gPaletteScanlineScale, 0);
    }
    // Copies the luma levels as they are, not the computed y values.
    gPaletteLuma[c] = gVicLumaLevels[c];
  }
}

bool selectVicModel(uint8_t model, bool alsoSetStandard) {
  // Any model of 2 or above falls back to 0. An unchanged model returns false without rebuilding
  // the palette.
  if (model >= 2) model = 0;
  if (static_cast<int32_t>(model) == gVicIiModel) return false;
  gVicIiModel = model;
  // The video standard takes the same number as the model.
  if (alsoSetStandard) gVideoStandard = model;
  buildVicPalette();
  return true;
}

void convertFrameToRgba(const uint8_t* indexes, uint32_t* out, bool doubling, const uint8_t* previous) {
  // An out-of-range standard falls back to index 0 for the visible row count.
  const int lines = kVideoStandardTiming[gVideoStandard < kVideoStandardCount ? gVideoStandard : 0].visibleRows;
  constexpr int w = kVicFrameWidth;
  const uint32_t weight = gFrameBlendWeight;
  for (int line = 0; line < lines; line++) {
    const uint8_t* row = indexes + line * w;
    const uint8_t* above = line > 0 ? row - w : nullptr;
    if (!doubling) {
      uint32_t* o = out + line * w;
      if (!previous) {
        // Eight pixels per step; a run of one colour (border, background) is two-pixel stores.
        for (int x = 0; x < w; x += 8) {
          uint64_t here;
          std::memcpy(&here, row + x, 8);
          const uint64_t index = here & kLowNybbles;
          // The low byte repeated in all eight bytes equals the word only when all eight pixels
          // share one colour index.
          if (index == (index & 0xFF) * kEveryByte) {
            const uint64_t two = gPalette[index & 0xFF] * kBothHalves;
            std::memcpy(o + x, &two, 8);
            std::memcpy(o + x + 2, &two, 8);
            std::memcpy(o + x + 4, &two, 8);
            std::memcpy(o + x + 6, &two, 8);
            continue;
          }
          // Mixed colours: each byte's index looks up its own palette entry.
          for (int i = 0; i < 8; i++) o[x + i] = gPalette[(index >> (8 * i)) & 0xFF];
        }
      } else {
        const uint8_t* prow = previous + line * w;
        // Blending with the previous frame goes pixel by pixel and skips the eight-pixel shortcut.
        for (int x = 0; x < w; x++)
          o[x] = paletteBlend3(gPalette[row[x] & 15], gPalette[prow[x] & 15], weight, 255 - weight);
      }
      continue;
    }
    // When doubling, each source line writes two output rows (o0 and o1), so the output stride is
    // 2 × w.
    uint32_t* o0 = out + 2 * line * w;
    uint32_t* o1 = o0 + w;
    if (!previous) {
      // Pair index = colour x 16 + colour above; the first line has black above it.
      if (above) {
        // Eight pixels per step: pair index = colour << 4 | colour above, for each byte of the two words.
        // Where all eight pairs are the same (border, background, the inside of characters) both rows
        // are filled with two-pixel stores.
        for (int x = 0; x < w; x += 8) {
          uint64_t here;
          uint64_t up;
          std::memcpy(&here, row + x, 8);
          std::memcpy(&up, above + x, 8);
          // The colour takes the high nybble and the colour above the low one. Example: colour 6
          // over colour 14 gives index 0x6E = 110.
          const uint64_t index = ((here & kLowNybbles) << 4) | (up & kLowNybbles);
          if (index == (index & 0xFF) * kEveryByte) {
            const uint32_t* pair = gPalettePairs[index & 0xFF];
            const uint64_t two0 = pair[0] * kBothHalves;
            const uint64_t two1 = pair[1] * kBothHalves;
            std::memcpy(o0 + x, &two0, 8);
            std::memcpy(o0 + x + 2, &two0, 8);
            std::memcpy(o0 + x + 4, &two0, 8);
            std::memcpy(o0 + x + 6, &two0, 8);
            std::memcpy(o1 + x, &two1, 8);
            std::memcpy(o1 + x + 2, &two1, 8);
            std::memcpy(o1 + x + 4, &two1, 8);
            std::memcpy(o1 + x + 6, &two1, 8);
            continue;
          }
          for (int i = 0; i < 8; i++) {
            const uint32_t* pair = gPalettePairs[(index >> (8 * i)) & 0xFF];
            o0[x + i] = pair[0];
            o1[x + i] = pair[1];
          }
        }
      } else {
        for (int x = 0; x < w; x++) {
          // The colour above is taken as 0, so the index is colour × 16.
          const uint32_t* pair = gPalettePairs[(row[x] & 15) << 4];
          o0[x] = pair[0];
          o1[x] = pair[1];
        }
      }
    } else {
      const uint8_t* prow = previous + line * w;
      const uint8_t* pabove = line > 0 ? prow - w : nullptr;
      for (int x = 0; x < w; x++) {
        // Both frames use their own pair entries, each with colour 0 above the first line, before
        // the two are blended.
        const uint32_t* pair = gPalettePairs[(row[x] & 15) * 16 + (above ? above[x] & 15 : 0)];
        const uint32_t* ppair = gPalettePairs[(prow[x] & 15) * 16 + (pabove ? pabove[x] & 15 : 0)];
        o0[x] = paletteBlend3(pair[0], ppair[0], weight, 255 - weight);
        o1[x] = paletteBlend3(pair[1], ppair[1], weight, 255 - weight);
      }
    }
  }
}
