// The render thread's time for the visualizer screens: each mode drawn into a 1024 x 768 window on an
// offscreen GL context (Mesa's software renderer without an X server: SDL_VIDEODRIVER=offscreen), with
// the spectrum on and off, one and three SIDs playing. Between frames the SIDs run a frame with the feed
// (not timed); the time is the drawing and glFinish, median and 95th percentile over the frames, against
// mode 0 (the frame cleared, nothing drawn). `visualizer_draw_bench [frames]`.
#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void start(int sids) {
  harnessPowerOn(4);
  gSid2Enabled = sids >= 2;
  gSid3Enabled = sids >= 3;
  for (int c = 0; c < sids; ++c) {
    harnessWrite(c, 24, 0x1F);
    harnessWrite(c, 23, 0x01);
    harnessWrite(c, 22, 0x30);
    for (uint32_t v = 0; v < 3; ++v) {
      harnessWrite(c, v * 7 + 0, uint8_t(0x40 * v));
      harnessWrite(c, v * 7 + 1, uint8_t(8 + 5 * v + c));
      harnessWrite(c, v * 7 + 3, 0x08);
      harnessWrite(c, v * 7 + 6, 0xF0);
      harnessWrite(c, v * 7 + 4, v == 0 ? 0x11 : v == 1 ? 0x21 : 0x41);
    }
  }
}

void runFrame(int mode) {
  visualizersTakeWhileParked(mode, 0);
  for (int step = 0; step < 312 * 63 / 22; ++step) {
    harnessRun(22, nullptr);
    feedVisualizerScopes();
  }
  visualizersFrameEnd();
  visualizersTakeWhileParked(mode, 0);
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? atoi(argv[1]) : 200;
  GlTestWindow w;
  if (!glTestOpen(&w, W, H)) {
    printf("SKIPPED: no GL context (%s)\n", SDL_GetError());
    return 0;
  }
  TextureRecord images[kEmbeddedImageCount], fontTexture, chargen;
  BitmapFont font;
  const std::vector<uint8_t> rom = loadChargen();
  overlayResourcesLoad(&fontTexture, &font, images, &chargen, rom.data());
  printf("Render thread, visualizer screens at %d x %d (%s), %d frames each: drawing + glFinish in ms\n", W, H,
         reinterpret_cast<const char*>(glGetString(GL_RENDERER)), frames);
  printf("  %-5s %-5s %-9s %8s %8s\n", "SIDs", "mode", "spectrum", "median", "p95");
  for (int sids : {1, 3}) {
    for (int mode = 0; mode <= 5; ++mode) {
      for (int spectrum = 1; spectrum >= 0; --spectrum) {
        if ((mode == 0 || mode == 5) && spectrum == 0) continue;
        start(sids);
        for (int k = 0; k < 10; ++k) runFrame(mode);
        std::vector<double> times;
        for (int f = 0; f < frames; ++f) {
          runFrame(mode);
          setViewport(&w.context, 0, 0, W, H);
          glClear(GL_COLOR_BUFFER_BIT);
          glFinish();
          const double t0 = now();
          VisualizerDrawInputs in;
          in.mode = mode;
          in.width = W;
          in.height = H;
          in.spectrum = spectrum != 0;
          in.font = &font;
          in.rasterFraction = 0.5f;
          drawVisualizers(in);
          glFinish();
          times.push_back((now() - t0) * 1e3);
        }
        std::sort(times.begin(), times.end());
        printf("  %-5d %-5d %-9s %8.3f %8.3f\n", sids, mode, mode == 0 || mode == 5 ? "-" : spectrum ? "on" : "off",
               times[times.size() / 2], times[times.size() * 95 / 100]);
      }
    }
  }
  // The spectrum alone: one panel's analysis (512 bands over 512 samples).
  std::vector<double> times;
  for (int k = 0; k < 400; ++k) {
    const double t0 = now();
    spectrumAnalyze(&gScopeChannels[kScopeChannelOutput], k % 2 == 0);
    times.push_back((now() - t0) * 1e3);
  }
  std::sort(times.begin(), times.end());
  printf("One panel's spectrum (triggered frame + 512 Goertzel bands): median %.3f ms, p95 %.3f ms\n",
         times[times.size() / 2], times[times.size() * 95 / 100]);
  visualizersReleaseTextures();
  overlayResourcesRelease(&fontTexture, &font, images, &chargen);
  glTestClose(&w);
  return 0;
}
