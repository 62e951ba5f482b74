// The frame end's RGBA buffers: a still screen is not converted again, and whatever changes the picture
// (the frame, the CRT doubling, the palette, the video standard, a blend, a buffer written elsewhere)
// reaches both buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "app/config/settings.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/machine_settings.h"
#include "machine/vic/frame_end.h"
#include "machine/vic/palette.h"
#include "machine/vic/vic_ii.h"

namespace {

constexpr size_t kRgbaPixels = 416 * 288 * 2;

// The machine's frame globals pointed at buffers of the test: a light-blue border with a white block.
struct FrameEndMachine {
  std::vector<uint8_t> current = std::vector<uint8_t>(kFrameIndexBytes, 14);
  std::vector<uint8_t> previous = std::vector<uint8_t>(kFrameIndexBytes, 0);
  std::vector<uint32_t> rgbaA = std::vector<uint32_t>(kRgbaPixels, 0);
  std::vector<uint32_t> rgbaB = std::vector<uint32_t>(kRgbaPixels, 0);

  FrameEndMachine() {
    for (int line = 100; line < 108; ++line) std::memset(current.data() + line * 416 + 200, 1, 8);
    gFrameIndexCurrent = current.data();
    gFrameIndexPrevious = previous.data();
    gFrameRgbaFront = reinterpret_cast<uint8_t*>(rgbaA.data());
    gFrameRgbaBack = reinterpret_cast<uint8_t*>(rgbaB.data());
    gEnableCrtEmulation = 1;
    gBorderTransparent = gSpritesTransparent = 0;
    gVicIiModel = 0;
    gVideoStandard = 0;
    buildVicPalette();
  }
  ~FrameEndMachine() {
    gFrameIndexCurrent = gFrameIndexPrevious = gFrameRgbaFront = gFrameRgbaBack = nullptr;
    gEnableCrtEmulation = 1;
    gBorderTransparent = gSpritesTransparent = 0;
    gBrightness = 60;
    gVicIiModel = 0;
    gVideoStandard = 0;
    buildVicPalette();
    frameRgbaForget();
  }

  void frames(int count) {
    for (int i = 0; i < count; ++i) finishEmulatedFrame();
  }
};

uint32_t rowsShown(bool doubled) {
  return kVideoStandardTiming[gVideoStandard].visibleRows * (doubled ? 2u : 1u);
}

// The frame converted from scratch into a fresh buffer under the settings of now.
std::vector<uint32_t> convertedNow(const FrameEndMachine& m) {
  std::vector<uint32_t> out(kRgbaPixels, 0);
  const bool blended = gBorderTransparent || gSpritesTransparent;
  convertFrameToRgba(m.current.data(), out.data(), gEnableCrtEmulation != 0, blended ? m.previous.data() : nullptr);
  out.resize(rowsShown(gEnableCrtEmulation != 0) * 416);
  return out;
}

std::vector<uint32_t> shown(const uint8_t* buffer) {
  const uint32_t* pixels = reinterpret_cast<const uint32_t*>(buffer);
  return std::vector<uint32_t>(pixels, pixels + rowsShown(gEnableCrtEmulation != 0) * 416);
}

struct Change {
  const char* name;
  std::function<void(FrameEndMachine&)> apply;
  bool looksDifferent;  // the conversion of the frame changes
  bool newPicture;      // the buffers' picture number changes
};

const Change kChanges[] = {
    {"nothing", [](FrameEndMachine&) {}, false, false},
    {"one pixel", [](FrameEndMachine& m) { m.current[104 * 416 + 203] = 2; }, true, true},
    {"a pixel of the last PAL line", [](FrameEndMachine& m) { m.current[287 * 416 + 5] = 0; }, true, true},
    {"CRT doubling off", [](FrameEndMachine&) { gEnableCrtEmulation = 0; }, true, true},
    {"brightness", [](FrameEndMachine&) {
       gBrightness = 30;
       buildVicPalette();
     }, true, true},
    {"NTSC model and standard", [](FrameEndMachine&) { selectVicModel(1, true); }, true, true},
    // The standard follows the model at a frame's first visible line, after the palette was rebuilt: a
    // line NTSC does not show, changed meanwhile, shows when PAL returns.
    {"PAL lines after NTSC", [](FrameEndMachine& m) {
       gVideoStandard = 1;
       m.frames(2);
       m.current[250 * 416 + 10] = 2;
       m.frames(2);
       gVideoStandard = 0;
     }, true, true},
    {"transparent border", [](FrameEndMachine& m) {
       gBorderTransparent = 1;
       std::memset(m.previous.data(), 6, m.previous.size());
     }, true, true},
    {"back buffer written by someone else", [](FrameEndMachine&) {
       std::memset(gFrameRgbaBack, 0x55, kRgbaPixels * 4);
       std::memset(gFrameRgbaFront, 0x55, kRgbaPixels * 4);
       frameRgbaForget();
     }, false, true},
};

TEST(FrameEnd, ChangesReachBothBuffersAfterAStillScreen) {
  for (const Change& change : kChanges) {
    SCOPED_TRACE(change.name);
    FrameEndMachine m;
    m.frames(4);
    const std::vector<uint32_t> before = convertedNow(m);
    ASSERT_EQ(shown(gFrameRgbaBack), before);
    ASSERT_EQ(shown(gFrameRgbaFront), before);
    const uint64_t stillPicture = frameRgbaPicture(gFrameRgbaBack);
    ASSERT_NE(stillPicture, 0u);

    change.apply(m);
    const std::vector<uint32_t> after = convertedNow(m);
    if (change.looksDifferent) ASSERT_NE(after, before) << "the change must show";
    m.frames(1);
    EXPECT_EQ(shown(gFrameRgbaBack), after);
    m.frames(1);
    EXPECT_EQ(shown(gFrameRgbaBack), after);
    EXPECT_EQ(shown(gFrameRgbaFront), after);
    m.frames(3);
    EXPECT_EQ(shown(gFrameRgbaBack), after);
    EXPECT_EQ(shown(gFrameRgbaFront), after);

    const uint64_t picture = frameRgbaPicture(gFrameRgbaBack);
    if (gBorderTransparent) {
      EXPECT_EQ(picture, 0u) << "a blend is not numbered";
    } else if (change.newPicture) {
      EXPECT_NE(picture, stillPicture);
    } else {
      EXPECT_EQ(picture, stillPicture);
    }
  }
}

// Colours checked by hand against the palette rather than against another conversion.
TEST(FrameEnd, ChangedPixelShowsItsColourInBothRowsOfTheLine) {
  FrameEndMachine m;
  m.frames(3);
  m.current[104 * 416 + 203] = 2;
  m.frames(2);
  for (const uint8_t* buffer : {gFrameRgbaBack, gFrameRgbaFront}) {
    const uint32_t* pixels = reinterpret_cast<const uint32_t*>(buffer);
    // Line 104 is display rows 208 and 209; the pixel above is white.
    EXPECT_EQ(pixels[208 * 416 + 203], gPalettePairs[2 * 16 + 1][0]);
    EXPECT_EQ(pixels[209 * 416 + 203], gPalettePairs[2 * 16 + 1][1]);
    EXPECT_EQ(pixels[208 * 416 + 202], gPalettePairs[1 * 16 + 1][0]);
  }
  gEnableCrtEmulation = 0;
  m.frames(2);
  for (const uint8_t* buffer : {gFrameRgbaBack, gFrameRgbaFront}) {
    const uint32_t* pixels = reinterpret_cast<const uint32_t*>(buffer);
    EXPECT_EQ(pixels[104 * 416 + 203], gPalette[2]);
    EXPECT_EQ(pixels[104 * 416 + 202], gPalette[1]);
    EXPECT_EQ(pixels[10 * 416], gPalette[14]);
  }
}

// The render thread takes equal numbers as equal pictures: a still screen keeps one number in both
// buffers, a change gets a number neither buffer had.
TEST(FrameEnd, StillScreenKeepsOnePictureNumber) {
  FrameEndMachine m;
  m.frames(2);
  const uint64_t still = frameRgbaPicture(gFrameRgbaBack);
  ASSERT_NE(still, 0u);
  EXPECT_EQ(frameRgbaPicture(gFrameRgbaFront), still);
  m.frames(5);
  EXPECT_EQ(frameRgbaPicture(gFrameRgbaBack), still);
  EXPECT_EQ(frameRgbaPicture(gFrameRgbaFront), still);

  m.current[50 * 416 + 50] = 7;
  m.frames(1);
  const uint64_t changed = frameRgbaPicture(gFrameRgbaBack);
  EXPECT_NE(changed, still);
  EXPECT_EQ(frameRgbaPicture(gFrameRgbaFront), still);
  m.frames(1);
  EXPECT_EQ(frameRgbaPicture(gFrameRgbaFront), changed);
  EXPECT_EQ(frameRgbaPicture(gFrameRgbaBack), changed);
  EXPECT_EQ(frameRgbaPicture(nullptr), 0u);
}

// Buffers put in place of the machine's own (as a benchmark does) are converted, whatever the old ones
// held.
TEST(FrameEnd, ReplacedBuffersAreConverted) {
  FrameEndMachine m;
  m.frames(3);
  std::vector<uint32_t> otherA(kRgbaPixels, 0), otherB(kRgbaPixels, 0);
  gFrameRgbaFront = reinterpret_cast<uint8_t*>(otherA.data());
  gFrameRgbaBack = reinterpret_cast<uint8_t*>(otherB.data());
  m.frames(2);
  EXPECT_EQ(shown(gFrameRgbaBack), convertedNow(m));
  EXPECT_EQ(shown(gFrameRgbaFront), convertedNow(m));
  gFrameRgbaFront = gFrameRgbaBack = nullptr;
}

}  // namespace
