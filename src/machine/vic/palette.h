// The VIC-II palette: a model of the chip's luma and chroma signals, the PAL line-pair table and the
// conversion of colour-index frames to RGBA. Pure computation (no GL); the emulation thread and the
// render thread both use it.
#pragma once

#include <cstdint>

// Colours are 32-bit words with the bytes R, G, B, A in memory order.
extern uint32_t gPalette[16];
// [colour of this line x 16 + colour of the pixel above]: {row colour, scanline colour}.
extern uint32_t gPalettePairs[256][2];
extern uint32_t gPaletteLuma[16];
extern uint32_t gPaletteRowScale;       // 255 (/256)
extern uint32_t gPaletteScanlineScale;  // 112 (/256)
extern uint8_t gFrameBlendWeight;       // 128

extern const uint32_t kStandardIsNtsc[4];
// Set by the VIC-II initialisation.
extern uint32_t gVicLumaLevels[16];
extern uint32_t gVicChromaSteps[16];

void buildVicPalette();
// model >= 2 counts as 0; false when the model is already current.
bool selectVicModel(uint8_t model, bool alsoSetStandard);
void paletteColorYuv(int color, const uint32_t* luma, double* y, double* u, double* v, double brightness,
                     double contrast, double saturation);
int gammaCorrect(double x);
// Packs Y, U, V into an R, G, B, 255 word.
uint32_t paletteColorFromYuv(double y, double u, double v);
// Blends per channel (a x wa + b x wb) >> 8, clamped to 255; the first form blends alpha too, the
// second forces alpha 255.
uint32_t paletteBlend4(uint32_t a, uint32_t b, uint32_t wa, uint32_t wb);
uint32_t paletteBlend3(uint32_t a, uint32_t b, uint32_t wa, uint32_t wb);

// indexes: 416 bytes per line, as many lines as the current standard shows; out: 416 RGBA pixels per
// row (two rows per line with doubling); previous: the frame to blend with, or nullptr.
void convertFrameToRgba(const uint8_t* indexes, uint32_t* out, bool doubling, const uint8_t* previous);
