// Pinned pictures: hashes of the colour-index frames, of their RGBA conversions and of the video-leak
// level over several frames of VIC-II-heavy programs, on all three chips and with every display view.
// The hashes were recorded from a version whose pictures were checked by eye and against the other VIC-II
// tests; they stand guard over the pixel path, whose speed work must not change a single pixel.
//
// Re-pinned: the storm's mode phases (modes_*, everything_* and the views over phase 4) when the g-access in
// the cycle after a $D011 bitmap-mode write came to read the old mode's low address byte under the new
// mode's high part (one cell per such write changes); and again (modes_pal, modes_ntsc, everything_pal,
// everything_r56a and the views over phase 4) when a $D016 multicolour write came to reach the colours at
// pixel 4 of its cycle and the shifter at pixel 6 (pixels 0-7 of the write cycle change).
//
// When a change is meant to alter the picture, run with MORVEX_PRINT_PINNED=1 to print the new hashes,
// look at the pictures (MORVEX_VIC_PNG_DIR) and update the table.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "app/config/settings.h"
#include "machine/vic/palette.h"
#include "machine/cpu/cpu6502.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/vic/frame_end.h"
#include "machine/vic/vic_ii.h"
#include "machine/vic/vic_internal.h"
#include "testbench/frame_png.h"
#include "testbench/testbench.h"

namespace {

// The display switches a case turns on (all off is the normal picture).
enum View : uint32_t {
  kViewNormal = 0,
  kViewBorderTransparent = 1,
  kViewSpritesTransparent = 2,
  kViewNoSprites = 4,
  kViewNoBorder = 8,
  kViewSpriteBoxes = 16,
  kViewNoCollisions = 32,
  kViewSpriteTracking = 64,
};

struct PinnedCase {
  const char* name;
  const char* program;  // "storm" (register_storm.prg) or "sprites" (the benchmark's sprite screen)
  int32_t model;        // 0 6569 PAL, 1 6567R8 NTSC, 2 6567R56A NTSC
  uint8_t phase;        // the storm's register set
  uint32_t view;
  int frames;
  uint64_t expected;
};

void PrintTo(const PinnedCase& c, std::ostream* os) { *os << c.name; }

// FNV-1a, 64 bits.
uint64_t hashBytes(uint64_t hash, const void* data, size_t size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; i++) hash = (hash ^ bytes[i]) * 0x100000001B3ull;
  return hash;
}

void setView(uint32_t view) {
  gBorderTransparent = (view & kViewBorderTransparent) != 0;
  gSpritesTransparent = (view & kViewSpritesTransparent) != 0;
  gShowSprites = !(view & kViewNoSprites);
  gShowBorder = !(view & kViewNoBorder);
  gShowSpriteBoxes = gShowSpriteIndices = (view & kViewSpriteBoxes) != 0;
  gSpriteSpriteCollisions = gSpriteBackgroundCollisions = !(view & kViewNoCollisions);
  gSpriteTracking = (view & kViewSpriteTracking) != 0;
}

// Everything the frame shows: the colour indexes, and the RGBA pictures with and without line doubling
// (blended with the second frame when a transparency view is on, as the frame end does).
uint64_t hashFrame(uint64_t hash) {
  hash = hashBytes(hash, benchFrame(), kVicFrameBytes);
  const bool blend = gBorderTransparent || gSpritesTransparent;
  if (blend) hash = hashBytes(hash, gFrameIndexPrevious, kVicFrameBytes);
  std::vector<uint32_t> rgba(kVicFrameWidth * kVicFrameHeight * 2);
  for (bool doubling : {false, true}) {
    convertFrameToRgba(benchFrame(), rgba.data(), doubling, blend ? gFrameIndexPrevious : nullptr);
    hash = hashBytes(hash, rgba.data(), rgba.size() * sizeof(uint32_t));
  }
  if (gSpriteTracking) {
    const SpriteTracker& t = gSpriteTracker;
    const int32_t box[5] = {t.resultValid, t.resultX0, t.resultX1, t.resultY0, t.resultY1};
    hash = hashBytes(hash, box, sizeof(box));
  }
  return hash;
}

class VicPinnedFrames : public ::testing::TestWithParam<PinnedCase> {
 protected:
  void TearDown() override {
    setView(kViewNormal);
    benchMachineDestroy();
  }
};

// How a case runs its frames: straight, or with the chip's cache scrambled and rebuilt at random cycles.
enum class CacheTreatment { kKept, kScrambled };

void runPinnedCase(const PinnedCase& c, CacheTreatment treatment) {
  BenchMachineOptions options;
  options.romDirectory = MORVEX_SHARED_DIR "/roms";
  options.vicModel = c.model == 2 ? 1 : c.model;
  std::string error;
  ASSERT_TRUE(benchMachineCreate(options, &error)) << error;
  // The 6567R56A is taken on at the next frame's first visible line.
  if (c.model == 2) gVicIiModel = 2;
  buildVicPalette();
  ASSERT_TRUE(benchWaitForReady(20000000));

  std::vector<uint8_t> prg;
  const std::string path = std::string(c.program) == "storm" ? VIC_TESTPROG_DIR "/register_storm.prg" : VIC_BENCH_PRG;
  ASSERT_TRUE(benchReadFile(path, &prg)) << path;
  ASSERT_TRUE(benchLoadPrg(prg, nullptr, nullptr));
  for (int guard = 0; guard < 100 && !(gC64Cpu.cycleState == 0 && !gC64Cpu.irqTaken && !gC64Cpu.nmiTaken); guard++)
    benchRunCycles(1);
  gC64Cpu.pc = benchProgramEntry(prg);
  benchRunFrames(3);
  benchPoke(0xFB, c.phase);
  setView(c.view);
  ASSERT_EQ(gVideoStandard, c.model);

  // The frames, then the video-leak level the sound output takes every 22 cycles over one more frame.
  uint64_t hash = 0xCBF29CE484222325ull;
  std::mt19937 random(static_cast<uint32_t>(c.expected));
  for (int frame = 0; frame < c.frames; frame++) {
    if (treatment == CacheTreatment::kScrambled) {
      // Somewhere in the first 15000 cycles of the frame (every chip's frame is longer), between two
      // cycles: whatever lies in the cache, the rebuild forms it afresh from the state.
      benchRunCycles(1 + random() % 15000);
      auto* bytes = reinterpret_cast<uint8_t*>(&gVicCache);
      for (size_t i = 0; i < sizeof(VicCache); i++) bytes[i] = static_cast<uint8_t>(random());
      vicRebuildCache();
    }
    benchRunFrames(1);
    hash = hashFrame(hash);
    if (const char* dir = std::getenv("MORVEX_VIC_PNG_DIR")) {
      EXPECT_TRUE(benchWriteFramePng(std::string(dir) + "/" + c.name + "_" + std::to_string(frame) + ".png", &error))
          << error;
    }
  }
  for (int cycle = 0; cycle < 20000; cycle++) {
    benchRunCycles(1);
    hash = hashBytes(hash, &gVideoLeakLevel, sizeof(gVideoLeakLevel));
  }
  if (std::getenv("MORVEX_PRINT_PINNED")) std::printf("PINNED %s 0x%016llXull\n", c.name, static_cast<unsigned long long>(hash));
  EXPECT_EQ(hash, c.expected) << c.name;
}

TEST_P(VicPinnedFrames, FramesMatchThePinnedHashes) { runPinnedCase(GetParam(), CacheTreatment::kKept); }

// What the chip derives from its state is only a cache: scrambled and rebuilt once in every frame, the
// pictures, the views and the leak level stay exactly the pinned ones.
TEST_P(VicPinnedFrames, ScrambledCacheRebuiltKeepsThePinnedHashes) {
  runPinnedCase(GetParam(), CacheTreatment::kScrambled);
}

const PinnedCase kCases[] = {
    {"sprite_screen_pal", "sprites", 0, 0, kViewNormal, 6, 0x4B30AF05A2A7D6D5ull},
    {"sprite_screen_ntsc", "sprites", 1, 0, kViewNormal, 6, 0x6297B229357F0F9Aull},
    {"colours_pal", "storm", 0, 0, kViewNormal, 10, 0x71F10C0FAD66A38Eull},
    {"modes_pal", "storm", 0, 1, kViewNormal, 10, 0x31651A2B68BD9D50ull},
    {"sprites_pal", "storm", 0, 2, kViewNormal, 10, 0x80C37302A69FD676ull},
    {"borders_pal", "storm", 0, 3, kViewNormal, 10, 0xF42594EFE9DE367Dull},
    {"everything_pal", "storm", 0, 4, kViewNormal, 10, 0xC749E8FF73F97027ull},
    {"raster_border_pal", "storm", 0, 6, kViewNormal, 10, 0xC2FD7FE7D018C8C5ull},
    {"modes_ntsc", "storm", 1, 1, kViewNormal, 10, 0xC937746AC1340595ull},
    {"sprites_ntsc", "storm", 1, 2, kViewNormal, 10, 0x761FBBD86F5879ABull},
    {"everything_ntsc", "storm", 1, 4, kViewNormal, 10, 0x9444D8ABE79BCFB4ull},
    {"sprites_r56a", "storm", 2, 2, kViewNormal, 10, 0x41F889410889F0D3ull},
    {"everything_r56a", "storm", 2, 4, kViewNormal, 10, 0xC844E2C822498E6Full},
    {"border_transparent", "storm", 0, 4, kViewBorderTransparent, 10, 0x33245D0C212A6AAEull},
    {"sprites_transparent", "storm", 0, 2, kViewSpritesTransparent, 10, 0xEDC3E32D82BC9FCFull},
    {"both_transparent_ntsc", "storm", 1, 4, kViewBorderTransparent | kViewSpritesTransparent, 10, 0xA16CDBF10A79F953ull},
    {"hidden_sprites_and_border", "storm", 0, 4, kViewNoSprites | kViewNoBorder, 10, 0xB3626887476630B2ull},
    {"boxes_no_collisions", "storm", 0, 2, kViewSpriteBoxes | kViewNoCollisions, 10, 0xAE9ED55B2E50A345ull},
    {"sprite_tracking", "sprites", 0, 0, kViewSpriteTracking, 5, 0xADC35D1BF2B05BD7ull},
};

INSTANTIATE_TEST_SUITE_P(Cases, VicPinnedFrames, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PinnedCase>& info) { return std::string(info.param.name); });

}  // namespace
