// The VIC-II's own cost per emulated second: a 25-row text screen (a bad line every 8 lines) with all
// eight sprites enabled, expanded and moving, frames converted to RGBA at every frame end, as the
// emulation loop calls it (the processor, CIAs and SIDs are not run here; see bench/machine for the
// whole machine). Prints the speed as a multiple of real time for each chip.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/config/settings.h"
#include "machine/vic/palette.h"
#include "machine/cpu/cpu6502.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/memory/memory_map.h"
#include "machine/vic/frame_end.h"
#include "machine/vic/vic_ii.h"

namespace {

void write(uint8_t reg, uint8_t value) {
  vicRegisterAccess(0, 0xD000 | reg, &value);
  vicApplyDelayedWrite();
}

void setUpScreen(bool sprites) {
  write(0x11, 0x1B);
  write(0x16, 0x08);
  write(0x18, 0x14);
  write(0x20, 14);
  write(0x21, 6);
  for (int i = 0; i < 1000; i++) {
    gRam[0x400 + i] = static_cast<uint8_t>(i & 0xFF);
    gColorRam[i] = static_cast<uint8_t>(i % 15 + 1);
  }
  for (int n = 0; n < 8; n++) {
    gRam[0x7F8 + n] = 13;
    write(static_cast<uint8_t>(2 * n), static_cast<uint8_t>(30 + 40 * n));
    write(static_cast<uint8_t>(2 * n + 1), static_cast<uint8_t>(60 + 20 * n));
    write(static_cast<uint8_t>(0x27 + n), static_cast<uint8_t>(n + 1));
  }
  for (int i = 0; i < 63; i++) gRam[13 * 64 + i] = static_cast<uint8_t>(0xA5 ^ i);
  write(0x15, sprites ? 0xFF : 0x00);
  write(0x1C, 0x0F);
  write(0x1D, 0x33);
  write(0x17, 0x55);
}

double run(int standard, bool sprites, int frames) {
  gVicIiModel = standard;
  gVideoStandard = static_cast<uint8_t>(standard);
  gC64Cpu.rdy = 1;
  gC64Cpu.aec = 1;
  vicInit();
  vicUpdateBank(3);
  buildVicPalette();
  setUpScreen(sprites);
  const auto start = std::chrono::steady_clock::now();
  uint64_t cycles = 0;
  for (int frame = 0; frame < frames;) {
    // The emulation loop's two calls per cycle (it compiles the same steps into its own cycle).
    vicPhi1Step();
    vicPhi2Step(gShowSprites, gShowBorder);
    cycles++;
    if (gVic.frameComplete) {
      gVic.frameComplete = 0;
      finishEmulatedFrame();
      frame++;
      // Move the sprites so that they keep colliding and crossing the text.
      for (int n = 0; n < 8; n++) gVic.regs[2 * n] = static_cast<uint8_t>(gVic.regs[2 * n] + 1);
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double speed = cycles / static_cast<double>(kVideoStandardTiming[standard].clockHz) / seconds;
  printf("%-16s %-22s %6d frames %10llu cycles %7.3f s  %7.1f x real time  %6.2f ns/cycle\n",
         kVideoStandardTiming[standard].name, sprites ? "bad lines + 8 sprites" : "bad lines, no sprites", frames,
         static_cast<unsigned long long>(cycles), seconds, speed, seconds * 1e9 / cycles);
  return speed;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? atoi(argv[1]) : 3000;
  std::vector<uint8_t> index0(kFrameIndexBytes), index1(kFrameIndexBytes), rgba0(kFrameRgbaBytes), rgba1(kFrameRgbaBytes);
  gFrameIndexCurrent = gVicOutputFrame = index0.data();
  gFrameIndexPrevious = index1.data();
  gFrameRgbaFront = rgba0.data();
  gFrameRgbaBack = rgba1.data();
  run(0, false, frames);
  run(0, true, frames);
  run(1, true, frames);
  gVicOutputFrame = gFrameIndexCurrent = gFrameIndexPrevious = gFrameRgbaFront = gFrameRgbaBack = nullptr;
  return 0;
}
