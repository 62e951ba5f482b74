// The screenshot check of the test bench: the VIC-II's colour-index frame against a picture recorded on a
// real C64. Both are taken as colour indexes (the frame holds them; each pixel of the recorded picture
// becomes the nearest of the 16 colours such pictures are drawn in), aligned at the top-left pixel of the
// character area, and every pixel of their overlap, border included, must be equal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A recorded picture as colour indexes, row by row.
struct ScreenshotPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> indexes;
};

// The colour index nearest to an RGB colour among the 16 colours of the recorded pictures.
uint8_t screenshotNearestIndex(uint8_t red, uint8_t green, uint8_t blue);

// Reads a PNG picture and maps it to colour indexes. False with a reason when it cannot be read.
bool screenshotLoad(const std::string& path, ScreenshotPicture* picture, std::string* error);

// Where the character area's top-left pixel lies in a recorded picture of a video standard (0 PAL, 1 and
// 2 NTSC), and in the colour-index frame of that standard.
struct ScreenshotOrigin {
  int x;
  int y;
};
ScreenshotOrigin screenshotReferenceOrigin(int videoStandard);
ScreenshotOrigin screenshotFrameOrigin(int videoStandard);

// The comparison of a frame (kVicFrameWidth wide, `frameRows` rows) with a recorded picture, the two laid
// on each other at their origins. `differences` (optional) gets one byte per pixel of the picture: 0 equal,
// 1 different, 2 outside the overlap.
struct ScreenshotComparison {
  uint32_t compared = 0;   // pixels in the overlap
  uint32_t differing = 0;  // of those, the ones whose indexes differ
};
ScreenshotComparison screenshotCompare(const uint8_t* frame, int frameRows, ScreenshotOrigin frameOrigin,
                                       const ScreenshotPicture& picture, ScreenshotOrigin pictureOrigin,
                                       std::vector<uint8_t>* differences);

// The same for the machine's frame as the VIC-II has drawn it so far, in its current video standard.
ScreenshotComparison screenshotCompareWithFrame(const ScreenshotPicture& picture, std::vector<uint8_t>* differences);

// Writes the border colour register of the machine (as the processor would between two cycles).
void screenshotSetBorder(uint8_t colour);

// A fixture for pictures recorded with the original ROMs (the test bench's --original-timing): the
// free KERNAL's interrupt entry is rewritten to take the original's 29 cycles from its first PHA to the
// handler at ($0314) (the same saves, without the CLD and the $0315 check), and the VIC-II registers get the
// original KERNAL's start values after the boot ($D020 light blue, $D021 blue, $D022-$D024 1, 2, 3,
// $D025 4, $D026 0, the sprite colours $D027-$D02E 1 to 7 and 12), colour RAM light blue (14) throughout
// and the cursor colour ($0286) light blue, as its boot screen leaves them. The patch needs the free KERNAL's
// entry at $EA53 as it is: false with a reason when the KERNAL there differs.
bool screenshotPatchInterruptEntry(std::string* error);
void screenshotSetOriginalStartColours();

// The glyphs a recorded picture shows, for a fixture character set: for every cell of the text screen
// (as the VIC-II's registers, CIA 2's bank, the screen and colour RAM stand now) that the machine's frame
// draws exactly as the character ROM's glyph of its screen code in the cell's colour on the background
// colour, the recorded picture's cell in those two colours is taken as that glyph. A glyph seen two ways
// is dropped. `chargen` (4096 bytes, the ROM to patch) gets the glyphs; the count of glyphs taken is
// returned (0 when the character base is not the ROM).
int screenshotGlyphsFromPicture(const ScreenshotPicture& picture, uint8_t* chargen);

// A PNG of the differences, as large as the picture: where frame and picture agree the picture's colour
// at a quarter of its brightness, where they differ bright red, outside the overlap black. False with a
// reason when it cannot be written.
bool screenshotWriteDifferences(const std::string& path, const ScreenshotPicture& picture,
                                const std::vector<uint8_t>& differences, std::string* error);
