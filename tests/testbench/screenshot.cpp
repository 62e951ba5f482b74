#include "testbench/screenshot.h"

#include <lodepng.h>

#include <cstdlib>
#include <cstring>

#include "machine/memory/memory_map.h"
#include "machine/vic/vic_ii.h"
#include "testbench/testbench.h"

namespace {

// The 16 colours the recorded pictures are drawn in, by colour index (black, white, red, cyan, purple,
// green, blue, yellow, orange, brown, light red, dark grey, grey, light green, light blue, light grey).
constexpr uint8_t kPictureColors[16][3] = {
    {0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF}, {0x68, 0x37, 0x2B}, {0x70, 0xA4, 0xB2},
    {0x6F, 0x3D, 0x86}, {0x58, 0x8D, 0x43}, {0x35, 0x28, 0x79}, {0xB8, 0xC7, 0x6F},
    {0x6F, 0x4F, 0x25}, {0x43, 0x39, 0x00}, {0x9A, 0x67, 0x59}, {0x44, 0x44, 0x44},
    {0x6C, 0x6C, 0x6C}, {0x9A, 0xD2, 0x84}, {0x6C, 0x5E, 0xB5}, {0x95, 0x95, 0x95},
};

// The character area starts at raster line 51 and in the cycle-17 column of the frame (48).
constexpr int kFirstCharacterLine = 51;
constexpr int kFrameCharacterColumn = 48;

}  // namespace

uint8_t screenshotNearestIndex(uint8_t red, uint8_t green, uint8_t blue) {
  uint8_t best = 0;
  int bestDistance = -1;
  for (int i = 0; i < 16; i++) {
    const int dr = red - kPictureColors[i][0];
    const int dg = green - kPictureColors[i][1];
    const int db = blue - kPictureColors[i][2];
    const int distance = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || distance < bestDistance) {
      bestDistance = distance;
      best = static_cast<uint8_t>(i);
    }
  }
  return best;
}

bool screenshotLoad(const std::string& path, ScreenshotPicture* picture, std::string* error) {
  unsigned char* rgba = nullptr;
  unsigned width = 0, height = 0;
  const unsigned status = lodepng_decode32_file(&rgba, &width, &height, path.c_str());
  if (status != 0) {
    *error = "cannot read " + path + ": " + lodepng_error_text(status);
    free(rgba);
    return false;
  }
  picture->width = static_cast<int>(width);
  picture->height = static_cast<int>(height);
  picture->indexes.resize(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < picture->indexes.size(); i++)
    picture->indexes[i] = screenshotNearestIndex(rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2]);
  free(rgba);
  return true;
}

ScreenshotOrigin screenshotReferenceOrigin(int videoStandard) { return {32, videoStandard == 0 ? 35 : 23}; }

ScreenshotOrigin screenshotFrameOrigin(int videoStandard) {
  const VideoStandardTiming& timing =
      kVideoStandardTiming[videoStandard >= 0 && videoStandard < kVideoStandardCount ? videoStandard : 0];
  return {kFrameCharacterColumn, kFirstCharacterLine - timing.firstVisibleLine};
}

ScreenshotComparison screenshotCompare(const uint8_t* frame, int frameRows, ScreenshotOrigin frameOrigin,
                                       const ScreenshotPicture& picture, ScreenshotOrigin pictureOrigin,
                                       std::vector<uint8_t>* differences) {
  ScreenshotComparison result;
  if (differences) differences->assign(picture.indexes.size(), 2);
  const int dx = frameOrigin.x - pictureOrigin.x;
  const int dy = frameOrigin.y - pictureOrigin.y;
  for (int y = 0; y < picture.height; y++) {
    const int row = y + dy;
    if (row < 0 || row >= frameRows) continue;
    for (int x = 0; x < picture.width; x++) {
      const int column = x + dx;
      if (column < 0 || column >= kVicFrameWidth) continue;
      const size_t at = static_cast<size_t>(y) * picture.width + x;
      const bool differ = (frame[row * kVicFrameWidth + column] & 15) != picture.indexes[at];
      result.compared++;
      result.differing += differ;
      if (differences) (*differences)[at] = differ;
    }
  }
  return result;
}

ScreenshotComparison screenshotCompareWithFrame(const ScreenshotPicture& picture, std::vector<uint8_t>* differences) {
  const int standard = gVideoStandard < kVideoStandardCount ? gVideoStandard : 0;
  return screenshotCompare(benchFrame(), kVideoStandardTiming[standard].visibleRows, screenshotFrameOrigin(standard),
                           picture, screenshotReferenceOrigin(standard), differences);
}

void screenshotSetBorder(uint8_t colour) { vicRegisterAccess(0, 0xD020, &colour); }

bool screenshotPatchInterruptEntry(std::string* error) {
  // $EA53 as the free KERNAL has it: PHA TXA PHA TYA PHA CLD TSX LDA $0104,X AND #$10 BNE $EA6C
  // LDA $0315 BEQ $EA69 JMP ($0314); $FFFE points there.
  static const uint8_t kFree[] = {0x48, 0x8A, 0x48, 0x98, 0x48, 0xD8, 0xBA, 0xBD, 0x04, 0x01, 0x29, 0x10,
                                  0xD0, 0x0B, 0xAD, 0x15, 0x03, 0xF0, 0x03, 0x6C, 0x14, 0x03};
  // PHA TXA PHA TYA PHA TSX LDA $0104,X AND #$10 BEQ +3 JMP $EA6C JMP ($0314): 3+2+3+2+3+2+4+2, the
  // taken branch's 3 and the JMP's 5 = 29 cycles from the first PHA to the handler, as the original's
  // (the free entry's takes 36). A BRK still reaches the free KERNAL's BRK path at $EA6C.
  static const uint8_t kOriginalLength[] = {0x48, 0x8A, 0x48, 0x98, 0x48, 0xBA, 0xBD, 0x04, 0x01, 0x29,
                                            0x10, 0xF0, 0x03, 0x4C, 0x6C, 0xEA, 0x6C, 0x14, 0x03};
  const size_t at = 0xEA53 - 0xE000;
  if (memcmp(&gKernalRom[at], kFree, sizeof(kFree)) != 0 || gKernalRom[0x1FFE] != 0x53 || gKernalRom[0x1FFF] != 0xEA) {
    *error = "--original-timing: the KERNAL's interrupt entry is not the free KERNAL's";
    return false;
  }
  memcpy(&gKernalRom[at], kOriginalLength, sizeof(kOriginalLength));
  return true;
}

void screenshotSetOriginalStartColours() {
  static const uint8_t kColours[] = {14, 6, 1, 2, 3, 4, 0, 1, 2, 3, 4, 5, 6, 7, 12};
  for (uint16_t i = 0; i < sizeof(kColours); i++) {
    uint8_t value = kColours[i];
    vicRegisterAccess(0, static_cast<uint16_t>(0xD020 + i), &value);
    vicApplyDelayedWriteNow();  // the chip holds one delayed write: each lands before the next
  }
  // The original KERNAL clears the screen with the cursor colour, light blue, which its boot text is
  // printed in as well: all of colour RAM is 14, and so is what is typed next.
  for (uint8_t& colour : gColorRam) colour = 14;
  gRam[0x0286] = 14;
}

bool screenshotWriteDifferences(const std::string& path, const ScreenshotPicture& picture,
                                const std::vector<uint8_t>& differences, std::string* error) {
  std::vector<uint8_t> rgba(picture.indexes.size() * 4, 0);
  for (size_t i = 0; i < picture.indexes.size() && i < differences.size(); i++) {
    uint8_t* out = &rgba[4 * i];
    out[3] = 255;
    if (differences[i] == 1) {
      out[0] = 255;
    } else if (differences[i] == 0) {
      for (int c = 0; c < 3; c++) out[c] = kPictureColors[picture.indexes[i]][c] / 4;
    }
  }
  const unsigned status = lodepng_encode32_file(path.c_str(), rgba.data(), static_cast<unsigned>(picture.width),
                                                static_cast<unsigned>(picture.height));
  if (status != 0) {
    *error = std::string("PNG: ") + lodepng_error_text(status);
    return false;
  }
  return true;
}

int screenshotGlyphsFromPicture(const ScreenshotPicture& picture, uint8_t* chargen) {
  const int standard = gVideoStandard < kVideoStandardCount ? gVideoStandard : 0;
  // The character ROM shows at $1000-$1FFF of banks 0 and 2.
  if ((gVic.bankBase & 0x4000) != 0 || gVic.charBase < 0x1000 || gVic.charBase >= 0x2000) return 0;
  const uint8_t d011 = vicPeekRegister(0x11);
  const uint8_t d016 = vicPeekRegister(0x16);
  if ((d011 & 0x60) != 0 || (d016 & 0x10) != 0) return 0;  // plain text only
  const int romBase = gVic.charBase - 0x1000;
  const uint8_t background = vicPeekRegister(0x21) & 15;
  const uint8_t border = vicPeekRegister(0x20) & 15;
  const ScreenshotOrigin frameOrigin = screenshotFrameOrigin(standard);
  const ScreenshotOrigin pictureOrigin = screenshotReferenceOrigin(standard);
  const int shiftX = d016 & 7;
  const int shiftY = (d011 & 7) - 3;
  const int frameRows = kVideoStandardTiming[standard].visibleRows;
  const uint8_t* frame = benchFrame();
  int glyphsTaken = 0;
  std::vector<int8_t> state(512, 0);  // per ROM glyph: 0 untouched, 1 or 2 taken, -1 seen two ways
  std::vector<uint8_t> taken(4096, 0);
  for (int row = 0; row < 25; row++) {
    for (int column = 0; column < 40; column++) {
      const uint16_t cell = static_cast<uint16_t>(row * 40 + column);
      const uint8_t code = gRam[(gVic.bankBase + gVic.matrixBase + cell) & 0xFFFF];
      const uint8_t colour = gColorRam[cell] & 15;
      if (colour == background) continue;
      const int glyph = romBase / 8 + code;
      if (glyph >= 512) continue;
      // A row the border covers in both pictures keeps the ROM's bits; a cell with such rows is taken
      // only for a glyph no whole cell shows.
      bool drawnAsRom = true;
      bool pictureTwoColour = true;
      int rowsSeen = 0;
      uint8_t bits[8] = {};
      for (int y = 0; y < 8 && drawnAsRom && pictureTwoColour; y++) {
        const int frameRow = frameOrigin.y + shiftY + row * 8 + y;
        const int pictureRow = pictureOrigin.y + shiftY + row * 8 + y;
        const int frameColumn = frameOrigin.x + shiftX + column * 8;
        const int pictureColumn = pictureOrigin.x + shiftX + column * 8;
        if (frameRow < 0 || frameRow >= frameRows || pictureRow < 0 || pictureRow >= picture.height ||
            pictureColumn + 8 > picture.width || frameColumn + 8 > kVicFrameWidth) {
          drawnAsRom = false;
          break;
        }
        const uint8_t* frameLine = &frame[frameRow * kVicFrameWidth + frameColumn];
        const uint8_t* pictureLine = &picture.indexes[static_cast<size_t>(pictureRow) * picture.width + pictureColumn];
        bool frameBorder = true;
        bool pictureBorder = true;
        for (int x = 0; x < 8; x++) {
          frameBorder = frameBorder && (frameLine[x] & 15) == border;
          pictureBorder = pictureBorder && pictureLine[x] == border;
        }
        if (frameBorder || pictureBorder) {
          if (frameBorder != pictureBorder) drawnAsRom = false;
          bits[y] = chargen[glyph * 8 + y];
          continue;
        }
        rowsSeen++;
        for (int x = 0; x < 8; x++) {
          const bool romBit = (chargen[glyph * 8 + y] >> (7 - x)) & 1;
          if ((frameLine[x] & 15) != (romBit ? colour : background)) drawnAsRom = false;
          if (pictureLine[x] == colour) {
            bits[y] = static_cast<uint8_t>(bits[y] | (0x80 >> x));
          } else if (pictureLine[x] != background) {
            pictureTwoColour = false;
          }
        }
      }
      if (!drawnAsRom || !pictureTwoColour || rowsSeen == 0 || state[glyph] < 0) continue;
      const int8_t kind = rowsSeen == 8 ? 1 : 2;  // 1 a whole cell, 2 a cell partly under the border
      if (state[glyph] == kind) {
        if (memcmp(&taken[glyph * 8], bits, 8) != 0) state[glyph] = -1;
        continue;
      }
      if (state[glyph] == 1) continue;
      memcpy(&taken[glyph * 8], bits, 8);
      state[glyph] = kind;
    }
  }
  for (int glyph = 0; glyph < 512; glyph++) {
    if (state[glyph] <= 0) continue;
    memcpy(&chargen[glyph * 8], &taken[glyph * 8], 8);
    glyphsTaken++;
  }
  return glyphsTaken;
}
