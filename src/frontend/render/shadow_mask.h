// CRT shadow masks: tiny 8 x 8 phosphor patterns, each cell glowing into its neighbours, tiled to the
// picture's line count. Generated once at start-up and uploaded as repeating, mipmapped RGBA textures.
#pragma once

#include <cstdint>

// Cell codes of a pattern.
enum ShadowMaskCell : uint8_t { kMaskDark = 0, kMaskRed = 1, kMaskGreen = 2, kMaskBlue = 3, kMaskWhite = 4 };

// Builds (width x tilesAcross) x (height x tilesDown) RGBA pixels from the pattern (width x height codes,
// row by row). The buffer is allocated with new[]; the caller uploads it and frees it with delete[].
uint8_t* crtMaskGenerate(const uint8_t* pattern, uint32_t width, uint32_t height, float radius,
                         uint32_t tilesAcross, uint32_t tilesDown, uint32_t* outWidth, uint32_t* outHeight);

// Colour triads (colour monitor): one tile row per picture line, 360 tiles across.
uint8_t* crtMaskTriads(uint32_t* outWidth, uint32_t* outHeight, uint32_t lines);
// White bricks (monochrome monitor): one tile row per two picture lines, 180 tiles across.
uint8_t* crtMaskBricks(uint32_t* outWidth, uint32_t* outHeight, uint32_t lines);

// Capture qualities (screenshots and video renderings) and their file-name tags, index 0-4.
extern const char* const kCaptureQualityNames[5];
extern const char* const kCaptureQualityTags[5];
