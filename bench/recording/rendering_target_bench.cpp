// What a full-featured rendering costs: a gameplay of a machine printing text, replayed unpaced and drawn
// frame by frame through the machine screen (CRT emulation, monitor frame) into the rendering target of
// VIDEO_RENDERING_HEIGHT 1080 (1440 x 1080) on an offscreen GL context (SDL_VIDEODRIVER=offscreen: Mesa's
// software renderer without an X server), read back and written as a PNG, JPEG and BMP frame file. The
// figure is frames a second for the whole step: the emulated frame, its conversion and upload, the
// drawing, the read-back and the file (real time is 50.12). `rendering_target_bench [frames]` (default 100).
#include <GL/gl.h>
#include <SDL2/SDL.h>

#include <cstdio>
#include <string>
#include <vector>

#include "rendering_bench_common.h"
#include "app/config/settings.h"
#include "app/recording/rendering.h"
#include "app/recording/screenshot.h"
#include "app/snapshot/gameplay.h"
#include "foundation/file_buffer.h"
#include "foundation/temp_folder.h"
#include "frontend/actions/recording_actions.h"
#include "frontend/render/gl_test_support.h"
#include "host/render/machine_screen.h"
#include "host/render/picture_capture_gl.h"
#include "machine/vic/palette.h"
#include "testbench/testbench.h"

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::stoi(argv[1]) : 100;
  GlTestWindow w;
  if (!glTestOpen(&w, 640, 480)) {
    printf("SKIPPED: no GL context (%s)\n", SDL_GetError());
    return 0;
  }
  MachineScreenResources screen;
  screen.context = &w.context;
  std::string failures;
  if (!machineScreenBuildPrograms(&screen, &failures) || !machineScreenBuildMasks(&screen, false) ||
      !machineScreenBuildMonitor(&screen)) {
    printf("machine screen: %s\n", failures.c_str());
    return 1;
  }
  RenderingTarget target;
  if (!renderingTargetEnsure(&target, 1080)) return 1;
  TempFolder base;
  fileSetBaseFolder(base.path);
  if (!recordPrintingGameplay(static_cast<uint64_t>(frames))) return 1;
  printf("Full-featured rendering at 1440 x 1080 (%s), %d frames each\n",
         reinterpret_cast<const char*>(glGetString(GL_RENDERER)), frames);

  TextureRecord frameTexture;
  std::vector<uint32_t> rgba(416 * 576);
  float zoom = 0.45f;
  const char* names[3] = {"BMP", "PNG", "JPEG"};
  for (int32_t format : {1, 2, 0}) {
    gVideoRenderingFileFormat = format;
    gVideoRenderingFullFeatured = 1;
    gVideoRenderingHeight = 1080;
    gGameplayRenderActive = 1;
    if (!startGameplayReplay(false)) return 1;
    renderingStartWithReplay();
    CrtViewState view;
    crtViewInit(&view, true);
    uint32_t written = 0;
    double drawing = 0.0, reading = 0.0, writing = 0.0;
    const BenchClock::time_point start = BenchClock::now();
    while (gameplayIsReplaying()) {
      uint32_t number = 0;
      const bool slot = renderingTakeFrameSlot(&number);
      benchRunFrames(1);
      // The frame as the render thread draws it: converted with line doubling, uploaded, drawn through the
      // CRT passes into the target.
      convertFrameToRgba(benchFrame(), rgba.data(), true, nullptr);
      textureUpload(&frameTexture, 416, 576, 416, rgba.data(), kMipmapNone, kGlRgba, kGlClamp, kGlRgba,
                    kGlUnsignedByte);
      screen.frameTexture = &frameTexture;
      ++screen.frameGeneration;
      screen.renderTarget = &target.framebuffer;
      MachineScreenInputs in;
      in.clientWidth = target.framebuffer.width;
      in.clientHeight = target.framebuffer.height;
      in.showCrtMonitor = true;
      in.zoom = &zoom;
      in.frameLineDoubled = true;
      const BenchClock::time_point drawStart = BenchClock::now();
      machineScreenDraw(&screen, &view, &in);
      glFinish();
      drawing += secondsSince(drawStart);
      if (!slot) continue;
      std::vector<uint8_t> pixels;
      const BenchClock::time_point readStart = BenchClock::now();
      if (!readFramebufferPixels(&target.framebuffer, &pixels)) return 1;
      reading += secondsSince(readStart);
      const BenchClock::time_point writeStart = BenchClock::now();
      if (!renderingWriteFrame(number, pixels.data(), static_cast<uint32_t>(target.framebuffer.width),
                               static_cast<uint32_t>(target.framebuffer.height))) {
        return 1;
      }
      writing += secondsSince(writeStart);
      ++written;
    }
    const double seconds = secondsSince(start);
    printf("full-featured %-4s rendering: %u frames in %.2f s, %.1f frames a second (a frame: drawing %.1f ms, "
           "read-back %.1f ms, file %.1f ms)\n",
           names[format], written, seconds, written / seconds, 1e3 * drawing / written, 1e3 * reading / written,
           1e3 * writing / written);
  }
  releaseTexture(&frameTexture);
  renderingTargetRelease(&target);
  machineScreenRelease(&screen);
  benchMachineDestroy();
  fileSetBaseFolder("./");
  glTestClose(&w);
  return 0;
}
