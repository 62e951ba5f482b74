// The render thread's cost of the machine screen in a 1024 x 768 window: the frame upload, the CRT passes
// (with the monitor frame: the monitor's screen, four blur passes, glow, body and bezel), the clears and
// the swap, each setting with a new picture every frame (a running game), with the same picture (the
// READY prompt between two cursor blinks: the kept images are drawn) and with the cursor's cell changed
// every frame, its rows told as the render thread tells them (only the rows that show them are drawn
// again); and a new picture with the monitor's screen and its blurs drawn whole, not only where the bezel's
// reflection reads them. Wall time per frame (median and
// 95th percentile, glFinish included) and the process's CPU time per frame (all threads: Mesa's llvmpipe
// workers draw for the render thread), which a loaded host does not inflate as much.
// `machine_screen_bench [frames]`; SDL_VIDEODRIVER=offscreen runs it without an X server, under xvfb-run
// the swap is the X server's copy of the window.
#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/render/gl_test_support.h"
#include "host/render/machine_screen.h"

namespace {

constexpr int W = 1024, H = 768;

double clockSeconds(clockid_t id) {
  timespec t;
  clock_gettime(id, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Setting {
  const char* name;
  bool crt, monitor, newPicture;
  bool draw = true, upload = true, swap = true;
  bool keptDrawn = false;  // the kept screen drawn as a textured pass instead of copied
  bool told = false;       // the new picture's changed rows told (the cursor's cell): only they are redrawn
  bool wholeTargets = false;  // the monitor's screen and its blurs drawn whole, also where the bezel never reads
};

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? atoi(argv[1]) : 120;
  GlTestWindow w;
  if (!glTestOpen(&w, W, H)) {
    printf("SKIPPED: no GL context (%s)\n", SDL_GetError());
    return 0;
  }
  MachineScreenResources res;
  res.context = &w.context;
  std::string failures;
  if (!machineScreenBuildPrograms(&res, &failures) || !machineScreenBuildMasks(&res, false) ||
      !machineScreenBuildMonitor(&res)) {
    printf("the machine screen's resources failed: %s\n", failures.c_str());
    return 1;
  }
  const std::vector<uint8_t> chargen = loadChargen();
  std::vector<uint8_t> indexes = readyFrameIndexes(chargen);
  // Two pictures that differ (the cursor's cell reversed), so that a new picture is a real upload.
  std::vector<uint8_t> other = indexes;
  for (int y = kTextTop + 6 * 8; y < kTextTop + 7 * 8; ++y)
    for (int x = kTextLeft; x < kTextLeft + 8; ++x) other[y * kFrameWidth + x] ^= 14 ^ 6;
  const std::vector<uint8_t> pictures[2][2] = {{frameToRgba(indexes, false), frameToRgba(other, false)},
                                               {frameToRgba(indexes, true), frameToRgba(other, true)}};
  TextureRecord frame;
  float zoom = 0.45f;
  printf("Machine screen at %d x %d (%s), %d frames each: ms per frame\n", W, H,
         reinterpret_cast<const char*>(glGetString(GL_RENDERER)), frames);
  printf("  %-46s %8s %8s %10s\n", "setting", "median", "p95", "CPU/frame");
  const Setting settings[] = {
      {"clear and swap only", true, true, true, false, false, true},
      {"upload only (416 x 576)", true, true, true, false, true, false},
      {"CRT off, new picture", false, false, true},
      {"CRT off, same picture", false, false, false},
      {"CRT on, monitor off, new picture", true, false, true},
      {"CRT on, monitor off, same picture", true, false, false},
      {"CRT on, monitor frame, new picture", true, true, true},
      {"CRT on, monitor frame, same picture", true, true, false},
      {"CRT on, monitor frame, same picture, drawn", true, true, false, true, true, true, true},
      {"CRT on, monitor frame, new picture, no swap", true, true, true, true, true, false},
      {"CRT on, monitor frame, new picture, whole blur", true, true, true, true, true, true, false, false, true},
      {"CRT off, the cursor blinks (rows told)", false, false, true, true, true, true, false, true},
      {"CRT on, monitor off, the cursor blinks", true, false, true, true, true, true, false, true},
      {"CRT on, monitor frame, the cursor blinks", true, true, true, true, true, true, false, true},
  };
  MonitorTargetRegion regions[5];
  std::copy(res.monitorRegions, res.monitorRegions + 5, regions);
  for (const Setting& s : settings) {
    for (int k = 0; k < 5; ++k) res.monitorRegions[k] = s.wholeTargets ? MonitorTargetRegion{} : regions[k];
    CrtViewState view;
    crtViewInit(&view, s.monitor);
    res.compositeCopy = s.keptDrawn ? 2 : 0;
    MachineScreenInputs in;
    in.clientWidth = W;
    in.clientHeight = H;
    in.showCrtMonitor = s.monitor;
    in.zoom = &zoom;
    in.frameLineDoubled = s.crt;
    in.visibleLines = kFrameLines;
    in.frameInterval = 0.02;
    std::vector<double> wall;
    double cpu = 0.0;
    const uint32_t rows = s.crt ? kFrameLines * 2 : kFrameLines;
    // The view animates to its place (as it has long done in a running program) before the measured
    // frames; the first frames after it make the kept images.
    for (int i = 0; i < 1000; ++i) crtViewUpdate(&view, &in);
    const int settle = -10;
    for (int f = settle; f < frames; ++f) {
      const double t0 = clockSeconds(CLOCK_MONOTONIC), c0 = clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
      const int picture = s.newPicture ? (f & 1) : 0;
      if (s.upload && (s.newPicture || f == settle)) {
        if (s.told && f != settle) {
          const RowBand changed = frameChangedRows(pictures[s.crt][picture ^ 1].data(), pictures[s.crt][picture].data(),
                                                   rows, kFrameWidth * 4);
          res.changeGeneration = res.frameGeneration + 1;
          res.changeFirstRow = changed.top;
          res.changeLastRow = changed.bottom;
        }
        textureUpload(&frame, kFrameWidth, rows, kFrameWidth, pictures[s.crt][picture].data(), kMipmapNone, GL_RGBA,
                      GL_CLAMP, GL_RGBA, GL_UNSIGNED_BYTE);
        ++res.frameGeneration;
      }
      res.frameTexture = &frame;
      setViewport(&w.context, 0, 0, W, H);
      presentPacedFrame(&w.context, true, true, 0.0);
      if (s.draw) machineScreenDraw(&res, &view, &in);
      if (s.swap) glSwapWindowBuffers(&w.context);
      glFinish();
      if (f < 0) continue;  // the view settles and the kept images are made
      wall.push_back(1000.0 * (clockSeconds(CLOCK_MONOTONIC) - t0));
      cpu += 1000.0 * (clockSeconds(CLOCK_PROCESS_CPUTIME_ID) - c0);
    }
    std::sort(wall.begin(), wall.end());
    printf("  %-46s %8.2f %8.2f %10.2f\n", s.name, wall[wall.size() / 2], wall[wall.size() * 95 / 100], cpu / frames);
  }
  machineScreenRelease(&res);
  releaseTexture(&frame);
  glTestClose(&w);
  return 0;
}
