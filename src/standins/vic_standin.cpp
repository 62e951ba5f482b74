// Stand-in for the VIC-II; replaced by the VIC-II (src/machine/vic/) with its palette and frame end.
// It keeps only what the machine needs to boot: the cycle and raster counters, the frame-complete flag,
// the $D011/$D012 reads and the raster compare latch in $D019. No bus stealing, no picture.
#include <cstring>

#include "frontend/render/palette.h"
#include "machine/vic/frame_end.h"
#include "machine/vic/vic_ii.h"

const VideoStandardTiming kVideoStandardTiming[kVideoStandardCount] = {
    {"6569R3 (PAL)", 985248, 312, 63, 12, 300, 288, 0},
    {"6567R8 (NTSC)", 1022727, 263, 65, 34, 12, 240, 16},
    {"6567R56A (NTSC)", 1022727, 262, 64, 34, 13, 240, 8},
};
uint8_t gVideoStandard = 0;
VicState gVic;
uint8_t gShowSprites = 1;
uint8_t gShowBorder = 1;

void vicReset(VicState* vic) {
  memset(vic, 0, sizeof(*vic));
  vic->accessData = 255;
  vic->rasterLine = kVideoStandardTiming[gVideoStandard].rasterLines - 1;
  vic->cycle = 1;
  vic->irqOutput = 1;
  vic->ba = 1;
  memset(vic->colorRam, 15, sizeof(vic->colorRam));
}

void vicInit() { vicReset(&gVic); }

void vicRegisterAccess(uint8_t rw, uint16_t address, uint8_t* data) {
  const uint8_t reg = address & 63;
  if (rw) {
    switch (reg) {
      case 0x11: *data = (gVic.regs[0x11] & 0x7F) | ((gVic.rasterLine >> 1) & 0x80); break;
      case 0x12: *data = gVic.rasterLine & 0xFF; break;
      case 0x19: *data = gVic.regs[0x19] | 0x70; break;
      default: *data = reg >= 0x2F ? 0xFF : gVic.regs[reg]; break;
    }
    return;
  }
  if (reg == 0x19) {
    gVic.regs[0x19] &= ~*data & 15;
    return;
  }
  gVic.regs[reg] = *data;
  if (reg == 0x11 || reg == 0x12) gVic.rasterCompare = ((gVic.regs[0x11] & 0x80) << 1) | gVic.regs[0x12];
}

uint8_t vicPeekRegister(uint8_t reg) {
  uint8_t value = 0;
  vicRegisterAccess(1, reg, &value);
  return value;
}

void vicApplyDelayedWrite() {}
void vicUpdateBank(uint8_t ciaPortAPins) {
  gVic.bank = ~ciaPortAPins & 3;
  gVic.bankBase = static_cast<uint16_t>(gVic.bank << 14);
}
void vicLightPenInput(uint8_t level) { (void)level; }

void vicAdvanceCycle() {
  const VideoStandardTiming& timing = kVideoStandardTiming[gVideoStandard];
  if (++gVic.cycle > timing.cyclesPerLine) {
    gVic.cycle = 1;
    if (gVic.rasterLine == timing.rasterLines - 1) gVic.frameComplete = 1;
  }
}

void vicCycle() {
  if (gVic.cycle != 1) return;
  const VideoStandardTiming& timing = kVideoStandardTiming[gVideoStandard];
  gVic.rasterLine = gVic.rasterLine + 1 >= timing.rasterLines ? 0 : gVic.rasterLine + 1;
  if (gVic.rasterLine == 0) ++gVic.frameCounter;
  if (gVic.rasterLine == gVic.rasterCompare) gVic.regs[0x19] |= 1;
}

void vicCyclePhi2() {}
void vicGraphicsStep() {}
void vicSpriteStep(uint8_t drawSprites) { (void)drawSprites; }
bool vicPixelOutput(uint8_t drawBorder) {
  (void)drawBorder;
  return false;
}

void buildVicPalette() {}
void finishEmulatedFrame() {}

// Video leak: nothing draws pixels here, so the sum stays empty and the level keeps its last value.
int32_t gVideoLeakSum = 0;
uint32_t gVideoLeakCount = 0;
int32_t gVideoLeakLevel = 0;
int32_t vicVideoLeakAverage() {
  if (gVideoLeakCount != 0) {
    gVideoLeakLevel = gVideoLeakSum / static_cast<int32_t>(gVideoLeakCount);
    gVideoLeakSum = 0;
    gVideoLeakCount = 0;
  }
  return gVideoLeakLevel;
}
