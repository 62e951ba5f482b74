// The visualizer screens drawn on a real GL context (Mesa's software renderer, no X server) into a
// 1024 x 768 window for a machine whose SID plays a 440 Hz triangle on voice 1, read back and kept as PNG
// artefacts: the spectrum's tallest bar at the 440 Hz band, voice 1's triangle beside flat voices, the
// history's lit A4 row beside the note names.
#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "frontend/render/embedded_assets.h"
#include "frontend/render/gl_test_support.h"
#include "frontend/ui/overlay_draw.h"
#include "frontend/visualizers/scope_buffer.h"
#include "frontend/visualizers/visualizers.h"
#include "machine/emulation/loop_hooks.h"
#include "sid/sid_chip.h"
#include "sid/sid_harness.h"

namespace {

constexpr int W = 1024, H = 768;

struct Rgb {
  int r, g, b;
};
Rgb at(const std::vector<uint8_t>& img, int x, int y) {
  const uint8_t* p = &img[(static_cast<size_t>(y) * W + x) * 4];
  return {p[0], p[1], p[2]};
}

class VisualizerGl : public ::testing::Test {
 protected:
  GlTestWindow w;
  TextureRecord images[kEmbeddedImageCount];
  TextureRecord fontTexture, chargen;
  BitmapFont font;
  void SetUp() override {
    ASSERT_TRUE(glTestOpen(&w, W, H)) << SDL_GetError();
    const std::vector<uint8_t> rom = loadChargen();
    ASSERT_TRUE(overlayResourcesLoad(&fontTexture, &font, images, &chargen, rom.data()));
  }
  void TearDown() override {
    visualizersReleaseTextures();
    overlayResourcesRelease(&fontTexture, &font, images, &chargen);
    glTestClose(&w);
    gVisualizerFeedMode.store(0);
    harnessPowerOn(4);
  }

  // The machine: voice 1 plays a 440 Hz triangle at full volume for a while in the mode (frames of 312 x 63
  // cycles, with the frame end's history and the render thread's hand-over in between).
  void play(int mode, int frames) {
    harnessPowerOn(4);
    for (ScopeChannel& c : gScopeChannels) visualizerChannelReset(&c.buffer);
    frequencyHistoryInit(&gFrequencyHistory, kHistoryColumns, kHistoryRows, kHistoryLowNote, kHistoryHighNote);
    gFrequencyHistoryMirror = FrequencyHistoryMirror{};
    harnessWrite(0, 24, 15);
    harnessWrite(0, 0, 7493 & 0xFF);  // 440.03 Hz at the PAL clock
    harnessWrite(0, 1, 7493 >> 8);
    harnessWrite(0, 6, 0xF0);
    harnessWrite(0, 4, 0x11);
    for (int frame = 0; frame < frames; ++frame) {
      visualizersTakeWhileParked(mode, 0);
      for (int step = 0; step < 312 * 63 / 22; ++step) {
        SidRun run;
        harnessRun(22, &run);
        feedVisualizerScopes();
      }
      visualizersFrameEnd();
    }
    visualizersTakeWhileParked(mode, 0);
  }

  std::vector<uint8_t> draw(int mode, const char* name) {
    setViewport(&w.context, 0, 0, W, H);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    VisualizerDrawInputs in;
    in.mode = mode;
    in.width = W;
    in.height = H;
    in.font = &font;
    drawVisualizers(in);
    glFinish();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    std::vector<uint8_t> img = readPixelsTopDown(W, H);
    saveArtifact(name, img, W, H);
    return img;
  }
};

TEST_F(VisualizerGl, OutputSpectrumPeaksAt440) {
  play(1, 30);
  const std::vector<uint8_t> img = draw(1, "visualizer_mode1");
  // The spectrum's bars (blue) rise from the bottom: the column whose bar reaches highest.
  int bestX = -1, bestTop = H;
  for (int x = 0; x < W; ++x) {
    for (int y = 0; y < H; ++y) {
      const Rgb c = at(img, x, y);
      if (c.b > 90 && c.b > c.g + 20 && c.b > c.r + 40) {
        if (y < bestTop) bestTop = y, bestX = x;
        break;
      }
    }
  }
  // Logarithmic bands: 440 Hz lies between bands 224 and 225 of 512, x 448-451 at two pixels a band.
  ASSERT_GE(bestX, 0);
  EXPECT_GE(bestX, 440);
  EXPECT_LE(bestX, 458);
  EXPECT_LT(bestTop, H - 100);
}

TEST_F(VisualizerGl, OscillatorsShowVoiceOneBesideFlatVoices) {
  play(2, 30);
  const std::vector<uint8_t> img = draw(2, "visualizer_mode2");
  // One chip: three panels stacked over the whole height. The green trace's vertical extent in each.
  for (int panel = 0; panel < 3; ++panel) {
    int top = H, bottom = -1;
    for (int y = panel * H / 3 + 2; y < (panel + 1) * H / 3 - 2; ++y)
      for (int x = 100; x < W - 100; x += 3) {
        const Rgb c = at(img, x, y);
        if (c.g > 90 && c.g > c.r + 40 && c.g > c.b + 40) {
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
      }
    SCOPED_TRACE(panel);
    ASSERT_GE(bottom, 0);
    if (panel == 0) {
      EXPECT_GT(bottom - top, H / 3 / 5);  // the triangle
    } else {
      EXPECT_LE(bottom - top, 4);  // flat
    }
  }
}

TEST_F(VisualizerGl, HistoryLightsTheA4Row) {
  play(5, 60);
  const std::vector<uint8_t> img = draw(5, "visualizer_mode5");
  const int y = static_cast<int>(historyNoteY(H, 69));
  // Voice 1's colour (a light red) along the row: 60 frames of two columns each (of 512 across the window)
  // reach from the right edge to x 790.
  int lit = 0;
  for (int x = 800; x < W - 80; x += 4) {
    const Rgb c = at(img, x, y);
    lit += c.r > 150 && c.r > c.g + 50 && c.r > c.b + 50;
  }
  EXPECT_GT(lit, 30);
  // Nothing lit an octave away, nor left of the columns painted so far.
  const int y2 = static_cast<int>(historyNoteY(H, 57));
  for (int x = 800; x < W - 80; x += 4) EXPECT_LT(at(img, x, y2).r, 120);
  for (int x = 100; x < 700; x += 4) EXPECT_LT(at(img, x, y).r, 120);
  // The note name at the right edge beside the row: bright text pixels.
  int text = 0;
  for (int yy = y - 6; yy <= y + 6; ++yy)
    for (int x = W - 60; x < W - 4; ++x) text += at(img, x, yy).g > 120;
  EXPECT_GT(text, 10);
}

TEST_F(VisualizerGl, EveryModeDraws) {
  for (int mode : {3, 4}) {
    play(mode, 20);
    const std::vector<uint8_t> img = draw(mode, mode == 3 ? "visualizer_mode3" : "visualizer_mode4");
    int green = 0;
    for (size_t i = 0; i < img.size(); i += 4) green += img[i + 1] > 90 && img[i + 1] > img[i] + 40;
    EXPECT_GT(green, 500) << mode;
  }
}

}  // namespace
