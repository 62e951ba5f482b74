// What the recordings cost: a gameplay rendered unpaced in plain BMP, PNG and JPEG (frames a second: the
// emulated frame plus its frame file, as the render loop does them one after the other; real time is
// 50.12), and the screenshot worker's time for a 16X CRT picture (6656 x 4608) in each format.
// `recording_bench [frames]` records an idle machine for that many frames (default 500) and renders it.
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
#include "frontend/actions/screenshot_actions.h"
#include "machine/input/input_events.h"
#include "machine/vic/frame_end.h"
#include "testbench/testbench.h"

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::stoi(argv[1]) : 500;
  TempFolder base;
  fileSetBaseFolder(base.path);
  if (!recordPrintingGameplay(static_cast<uint64_t>(frames))) return 1;

  const char* names[3] = {"BMP", "PNG", "JPEG"};
  for (int32_t format = 0; format < 3; ++format) {
    gVideoRenderingFileFormat = format;
    gGameplayRenderActive = 1;
    if (!startGameplayReplay(false)) return 1;
    renderingStartWithReplay();
    uint32_t written = 0;
    const BenchClock::time_point start = BenchClock::now();
    while (gameplayIsReplaying()) {
      // The frame the machine drew (a headless run does not fill the hand-off's copy).
      screenshotKeepShownFrame(benchFrame(), 288);
      uint32_t number = 0;
      if (renderingTakeFrameSlot(&number)) {
        std::vector<uint8_t> pixels;
        uint32_t w = 0, h = 0;
        shownFramePixels(false, &pixels, &w, &h);
        if (!renderingWriteFrame(number, pixels.data(), w, h)) return 1;
        ++written;
      }
      benchRunFrames(1);
    }
    const double seconds = secondsSince(start);
    printf("plain %-4s rendering: %u frames in %.2f s, %.1f frames a second\n", names[format], written, seconds,
           written / seconds);
  }

  // The 16X screenshot's worker: encoding and writing a CRT picture of 6656 x 4608.
  std::vector<uint8_t> picture(6656ull * 4608 * 4);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>((i * 2654435761u) >> 24 & (i % 7 ? 0x3F : 0xFF));
  for (uint32_t format = 0; format < 3; ++format) {
    std::vector<uint8_t> pixels = picture;
    const BenchClock::time_point start = BenchClock::now();
    const std::string path = base.file(std::string("crt16.") + pictureExtension(format));
    if (!writePictureFile(path.c_str(), format, pixels.data(), 6656, 4608, 90)) return 1;
    printf("16X screenshot worker, %-4s: %.2f s\n", names[format], secondsSince(start));
  }
  benchMachineDestroy();
  fileSetBaseFolder("./");
  return 0;
}
