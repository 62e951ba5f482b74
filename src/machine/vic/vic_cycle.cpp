// The VIC-II's two half-cycles: raster counter and raster interrupt, bad lines and the display/idle
// logic, the refresh, c-, g-, p- and s-accesses of every cycle, BA/RDY/AEC and the light pen.
#include <cstdio>

#include "app/config/settings.h"
#include "foundation/console_lines.h"
#include "machine/bus/c64_bus.h"
#include "machine/cia/cia6526.h"
#include "machine/cpu/cpu6502.h"
#include "machine/memory/memory_map.h"
#include "machine/vic/vic_steps.h"

namespace {

// First half-cycle actions.
constexpr uint8_t kPhi1None = 0;
constexpr uint8_t kPhi1Idle = 1;
constexpr uint8_t kPhi1Refresh = 2;
constexpr uint8_t kPhi1Graphics = 3;
constexpr uint8_t kPhi1Pointer = 0x10;     // | sprite: p-access
constexpr uint8_t kPhi1SpriteData = 0x20;  // | sprite: second s-access
// Second half-cycle actions.
constexpr uint8_t kPhi2SpriteFirst = 0x10;  // | sprite: first s-access
constexpr uint8_t kPhi2SpriteThird = 0x20;  // | sprite: third s-access

struct CycleTables {
  uint8_t phi1[66];
  uint8_t phi2[66];
  uint8_t baMask[66];  // sprites whose DMA pulls BA low in this cycle
  uint8_t dmaCheck1;
  uint8_t pointer0;    // cycle of sprite 0's p-access
};

CycleTables gTables[kVideoStandardCount];

// Cycle of sprite n's p-access per chip (its s-access follows in the next cycle, wrapping to cycle 1).
constexpr uint8_t kPointerCycle[kVideoStandardCount][8] = {
    {58, 60, 62, 1, 3, 5, 7, 9},
    {59, 61, 63, 65, 2, 4, 6, 8},
    {59, 61, 63, 1, 3, 5, 7, 9},
};

void buildTables() {
  for (int standard = 0; standard < kVideoStandardCount; standard++) {
    CycleTables& t = gTables[standard];
    const int cycles = kVideoStandardTiming[standard].cyclesPerLine;
    for (int c = 0; c <= 65; c++) {
      t.phi1[c] = c >= 1 && c <= cycles ? kPhi1Idle : kPhi1None;
      t.phi2[c] = 0;
      t.baMask[c] = 0;
    }
    for (int c = 11; c <= 15; c++) t.phi1[c] = kPhi1Refresh;
    for (int c = 16; c <= 55; c++) t.phi1[c] = kPhi1Graphics;
    for (int n = 0; n < 8; n++) {
      const int p = kPointerCycle[standard][n];
      const int s = p == cycles ? 1 : p + 1;
      t.phi1[p] = static_cast<uint8_t>(kPhi1Pointer | n);
      t.phi2[p] = static_cast<uint8_t>(kPhi2SpriteFirst | n);
      t.phi1[s] = static_cast<uint8_t>(kPhi1SpriteData | n);
      t.phi2[s] = static_cast<uint8_t>(kPhi2SpriteThird | n);
      // BA falls three cycles before the p-access and rises after the s-access.
      for (int k = -3; k <= 1; k++) {
        int c = p + k;
        if (c < 1) c += cycles;
        if (c > cycles) c -= cycles;
        t.baMask[c] |= static_cast<uint8_t>(1 << n);
      }
    }
    t.pointer0 = kPointerCycle[standard][0];
    t.dmaCheck1 = standard == 0 ? 55 : 56;
  }
}

const CycleTables* gCurrentTables = &gTables[0];

inline const char* hiLo(uint8_t level) { return level ? "HI" : "LO"; }

// A bus-trace line of the VIC-II: the raster position and the bus signals in the columns of the
// processor's trace lines, then the VIC-II's own access (or none) under the address columns.
void traceVicLine(const char* text, bool access, uint16_t address, uint8_t data) {
  const Cpu6502* cpu = &gC64Cpu;
  char line[320];
  int n = std::snprintf(line, sizeof(line), "%3u($%03x) %2u($%02x)  %s %s   %s  %s  %s  %s   %s  %s  %s    %s %s",
                        gVic.rasterLine, gVic.rasterLine, gVic.cycle, gVic.cycle, hiLo(cpu->rdy), hiLo(cpu->aec),
                        hiLo(gVic.irqOutput), hiLo(gCia1.interruptLine), hiLo(gCartridgeIrqLine), hiLo(cpu->irq),
                        hiLo(gCia2.interruptLine), hiLo(gCartridgeNmiLine), hiLo(cpu->nmi), hiLo(gGameLine),
                        hiLo(gExromLine));
  if (n < 0) return;
  // Past the processor's port, registers and flags: 41 columns.
  if (access)
    std::snprintf(line + n, sizeof(line) - n, "%41s$%02x  HI $%04x $%02x %c[R] %s %s", "", vicLastBusValue(), address,
                  data, 6, text, vicBankAreaName(address));
  else
    std::snprintf(line + n, sizeof(line) - n, "%41s%c[-] %s", "", 6, text);
  consolePrintf(&gBusTraceLog, "%s\n", line);
}

inline void evaluateBadLine() {
  if (gVic.rasterLine == 48 && (gVic.regs[0x11] & 0x10)) gVic.badLinesEnabled = 1;
  gVic.badLine = vicBadLineCondition();
}

inline void compareOnNewLine() {
  if (gVic.rasterLine == gVic.rasterCompare) {
    if (!gVic.compareMatched) {
      gVic.regs[0x19] |= 1;
      gVic.compareMatched = 1;
      vicUpdateInterrupt();
    }
  } else {
    gVic.compareMatched = 0;
  }
}

__attribute__((always_inline)) inline void graphicsAccess() {
  VicState& v = gVic;
  const uint8_t d011 = v.regs[0x11];
  uint16_t address;
  if (v.idle) {
    address = (v.badLine && (d011 & 7)) ? 0x38FF : ((d011 & 0x40) ? 0x39FF : 0x3FFF);
    address |= v.bankBase;
  } else {
    const uint8_t matrix = v.matrixLine[v.vmli];
    const bool ecm = d011 & 0x40;
    if (d011 & 0x20) {
      address = static_cast<uint16_t>(v.bitmapBase | ((ecm ? (v.vc & 0x33F) : v.vc) << 3) | v.rc);
    } else if (v.delayedRegs[0x11] & 0x20) {
      address = ecm ? static_cast<uint16_t>(v.charBase | (((matrix & 63) & v.vc) << 3) | v.rc)
                    : static_cast<uint16_t>(v.bitmapBase | (v.vc << 3) | v.rc);
    } else {
      address = static_cast<uint16_t>(v.charBase | ((ecm ? (matrix & 63) : matrix) << 3) | v.rc);
    }
  }
  const uint8_t data = vicBusReadInline(address);
  v.graphicsPipe[2] = data;
  v.lastBusValue = data;
  if (!v.idle) {
    v.vc = (v.vc + 1) & 1023;
    v.vmli = (v.vmli + 1) & 63;
  }
}

void updateMcBase() {
  VicState& v = gVic;
  for (int n = 0; n < 8; n++) {
    VicSprite& s = gVicSprites[n];
    const uint8_t bit = s.mask;
    if (!(v.d017Latch & bit) || (v.regs[0x17] & bit)) {
      if (v.yExpandFlipFlops & bit) s.mcBase = s.mc;
    } else {
      // $D017 cleared between the latch and now: the two counters mix.
      s.mcBase = static_cast<uint8_t>((0x2A & (s.mcBase & s.mc)) | (0x15 & (s.mcBase | s.mc)));
    }
    s.dmaInCycle16 = (v.spriteDma & bit) != 0;
    if (s.mcBase == 63) {
      if (v.spriteDma & bit) {
        v.spriteDma &= static_cast<uint8_t>(~bit);
        s.dmaEnded = 1;
        s.tookFetch = 0;
      }
    }
  }
}

void spriteDmaCheck(bool first) {
  VicState& v = gVic;
  if (first) v.yExpandFlipFlops ^= v.regs[0x17];
  const uint8_t line = static_cast<uint8_t>(v.rasterLine);
  for (int n = 0; n < 8; n++) {
    VicSprite& s = gVicSprites[n];
    const uint8_t bit = s.mask;
    const bool dmaOff = !(v.spriteDma & bit);
    if (first) s.dmaOffAtCheck = dmaOff;
    else if (dmaOff) s.dmaOffAtCheck = 1;
    if (dmaOff && (v.regs[0x15] & bit) && v.delayedRegs[1 + 2 * n] == line) {
      v.spriteDma |= bit;
      s.mcBase = 0;
      s.dmaEnded = 0;
      if (v.regs[0x17] & bit) v.yExpandFlipFlops &= static_cast<uint8_t>(~bit);
      else v.yExpandFlipFlops |= bit;
    }
  }
}

void spriteDisplayCheck() {
  VicState& v = gVic;
  const uint8_t line = static_cast<uint8_t>(v.rasterLine);
  for (int n = 0; n < 8; n++) {
    VicSprite& s = gVicSprites[n];
    const uint8_t bit = s.mask;
    s.mc = s.mcBase;
    if ((v.spriteDma & bit) && (v.regs[0x15] & bit)) {
      if (v.regs[1 + 2 * n] == line || (s.dmaInCycle16 && s.dmaOffAtCheck)) v.spriteDisplay |= bit;
    }
  }
}

inline void setBusSignals(bool baLow) {
  VicState& v = gVic;
  uint8_t aec;
  if (!baLow) {
    if (v.ba) return;
    v.ba = 1;
    v.baCycles = 0;
    aec = 1;
    cpuSetRdy(&gC64Cpu, 1);
  } else {
    if (v.ba) {
      v.ba = 0;
      v.baCycles = 0;
      cpuSetRdy(&gC64Cpu, 0);
    } else if (v.baCycles < 3) {
      v.baCycles++;
    }
    aec = v.baCycles < 3;
  }
  if (aec != gVicAec) {
    gVicAec = aec;
    cpuSetAec(&gC64Cpu, aec);
  }
}

// Debug overlays on a fetched sprite row.
constexpr uint8_t kSpriteDigits[8][8] = {
    {0x00, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x00, 0x00}, {0x00, 0x18, 0x78, 0x18, 0x18, 0x18, 0x00, 0x00},
    {0x00, 0x3C, 0x0C, 0x3C, 0x30, 0x3C, 0x00, 0x00}, {0x00, 0x3C, 0x0C, 0x3C, 0x0C, 0x3C, 0x00, 0x00},
    {0x00, 0x30, 0x30, 0x3C, 0x0C, 0x0C, 0x00, 0x00}, {0x00, 0x3C, 0x30, 0x3C, 0x0C, 0x3C, 0x00, 0x00},
    {0x00, 0x3C, 0x30, 0x3C, 0x3C, 0x3C, 0x00, 0x00}, {0x00, 0x3C, 0x0C, 0x0C, 0x30, 0x30, 0x00, 0x00},
};

uint32_t spriteOverlay(const VicSprite& s, uint32_t word) {
  const int row = ((s.mc - 3) & 63) / 3;
  const bool multicolor = gVic.regs[0x1C] & s.mask;
  uint8_t b0 = static_cast<uint8_t>(word >> 16), b1 = static_cast<uint8_t>(word >> 8),
          b2 = static_cast<uint8_t>(word);
  if (gShowSpriteBoxes) {
    if (row == 0 || row == 20) {
      b0 = b1 = b2 = multicolor ? 0xAA : 0xFF;
    } else if (multicolor) {
      b0 = static_cast<uint8_t>((b0 | 0x80) & ~0x50);
      b2 = static_cast<uint8_t>((b2 & ~3) | 2);
    } else {
      b0 |= 0x80;
      b2 |= 1;
    }
  }
  if (gShowSpriteIndices && row >= 6 && row <= 12) {
    b1 = kSpriteDigits[s.number][row - 6];
    if (multicolor) b1 &= 0xAA;
  }
  return static_cast<uint32_t>(b0) << 16 | static_cast<uint32_t>(b1) << 8 | b2;
}

}  // namespace

void vicBuildCycleTables() { buildTables(); }

void vicSelectCycleTables() { gCurrentTables = &gTables[gVideoStandard < kVideoStandardCount ? gVideoStandard : 0]; }

void vicWindowUpdate() {
  VicState& v = gVic;
  // Whoever changed gVideoStandard directly (model selection, state loads): follow it.
  if (gVicTiming != &kVideoStandardTiming[gVideoStandard < kVideoStandardCount ? gVideoStandard : 0])
    vicSelectTiming(gVideoStandard);
  if (v.rasterLine == gVicTiming->firstVisibleLine) {
    // The configuration sets 0 or 1; row 2 runs only when something sets the model to 2 directly.
    const uint8_t model = gVicIiModel >= 0 && gVicIiModel < kVideoStandardCount ? static_cast<uint8_t>(gVicIiModel) : 0;
    if (model != gVideoStandard) vicSelectTiming(model);
  }
  const VideoStandardTiming& t = *gVicTiming;
  const uint16_t line = v.rasterLine;
  uint32_t row;
  if (t.firstVisibleLine < t.endVisibleLine) {
    v.inVisibleWindow = line >= t.firstVisibleLine && line < t.endVisibleLine;
    row = static_cast<uint32_t>(line - t.firstVisibleLine);
  } else {
    v.inVisibleWindow = line >= t.firstVisibleLine || line < t.endVisibleLine;
    row = line >= t.firstVisibleLine ? static_cast<uint32_t>(line - t.firstVisibleLine)
                                     : static_cast<uint32_t>(t.visibleRows - t.endVisibleLine + line);
  }
  if (v.inVisibleWindow) v.frameWriteOffset = row * kVicFrameWidth;
}

void vicVerticalBorderCheck(uint8_t verticalOnly) {
  VicState& v = gVic;
  const uint8_t d011 = v.regs[0x11];
  const bool rsel = d011 & 8;
  const uint16_t line = v.rasterLine;
  if ((d011 & 0x10) && line == (rsel ? 51 : 55)) {
    v.verticalBorder = 0;
    if (!verticalOnly) v.verticalBorderLine = 0;
  }
  if (line == (rsel ? 251 : 247)) {
    v.verticalBorder = 1;
    if (!verticalOnly) v.verticalBorderLine = 1;
  }
}

namespace {

__attribute__((always_inline)) inline void firstHalfCycle() {
  VicState& v = gVic;
  const uint8_t cycle = v.cycle;

  if (cycle == 1) {
    if (v.rasterLine < gVicTiming->rasterLines - 1) {
      v.rasterLine++;
      vicWindowUpdate();
      compareOnNewLine();
    } else {
      // Frame start; the counter shows line 0 from cycle 2 on.
      v.frameCounter++;
      v.line0Pending = 1;
      v.lightPenLatched = 0;
      v.badLinesEnabled = 0;
      v.vcBase = 0;
      v.idle = 1;
      v.refreshCounter = 255;
    }
    evaluateBadLine();
    vicVerticalBorderCheck(0);
  } else if (cycle == 2 && v.line0Pending) {
    v.line0Pending = 0;
    v.rasterLine = 0;
    vicWindowUpdate();
    compareOnNewLine();
    if (!v.lightPenPrevious) {
      v.regs[0x13] = static_cast<uint8_t>(((v.xCounter + 10) >> 1) & 255);
      v.regs[0x14] = 0;
      v.lightPenLatched = 1;
      v.regs[0x19] |= 8;
      vicUpdateInterrupt();
    }
    evaluateBadLine();
  } else {
    evaluateBadLine();
  }

  const CycleTables& tables = *gCurrentTables;
  const uint8_t action = tables.phi1[cycle];
  switch (action) {
    case kPhi1None: break;
    case kPhi1Idle: vicIdleReadInline(); break;
    case kPhi1Refresh:
      v.lastBusValue = vicBusReadInline(v.bankBase | 0x3F00 | v.refreshCounter);
      v.refreshCounter--;
      if (cycle == 14) {
        v.vc = v.vcBase;
        v.vmli = 0;
        v.xCounter = 0;
        if (v.badLine) v.rc = 0;
      } else if (cycle == 15) {
        v.d017Latch = v.regs[0x17];
      }
      break;
    case kPhi1Graphics:
      if (cycle == 16) updateMcBase();
      graphicsAccess();
      break;
    default:
      if (cycle == tables.pointer0) spriteDisplayCheck();
      vicSpriteFetch(&gVicSprites[action & 7], (action & kPhi1Pointer) ? 0 : 2);
      break;
  }

  if (cycle >= 55) {
    if (cycle == tables.dmaCheck1) spriteDmaCheck(true);
    else if (cycle == tables.dmaCheck1 + 1) spriteDmaCheck(false);
    if (cycle == 58) {
      if (v.rc == 7) {
        v.vcBase = v.vc;
        v.idle = !v.badLine;
      }
      if (!v.idle) v.rc = (v.rc + 1) & 7;
    }
  }

  const bool csel = v.regs[0x16] & 8;
  if (cycle == (csel ? 17 : 18)) {
    vicVerticalBorderCheck(1);
    if (!v.verticalBorder) v.mainBorder = 0;
  } else if (cycle == (csel ? 57 : 56)) {
    v.mainBorder = 1;
  }
  if (cycle == gVicTiming->cyclesPerLine) vicVerticalBorderCheck(0);

  setBusSignals((v.badLine && cycle >= 12 && cycle <= 54) || (v.spriteDma & tables.baMask[cycle]));

  if (v.badLine) v.idle = 0;
  if (v.deferredIrqCycle == cycle) {
    v.deferredIrqCycle = 0;
    vicUpdateInterrupt();
  }
}

__attribute__((always_inline)) inline void secondHalfCycle() {
  VicState& v = gVic;
  const uint8_t cycle = v.cycle;
  v.graphicsPipe[0] = v.graphicsPipe[1];
  v.graphicsPipe[1] = v.graphicsPipe[2];
  v.matrixPipe[0] = v.matrixPipe[1];
  v.matrixPipe[1] = v.matrixPipe[2];
  v.colorPipe[0] = v.colorPipe[1];
  v.colorPipe[1] = v.colorPipe[2];

  if (cycle >= 15 && cycle <= 54) {
    const uint8_t vmli = v.vmli;
    if (v.badLine) {
      uint16_t address;
      if (gVicAec) {
        // The processor still drives the bus: the matrix reads $FF, the colour nibble floats.
        v.matrixLine[vmli] = 0xFF;
        address = static_cast<uint16_t>(v.bankBase | (((cpuGetAddressHigh(&gC64Cpu) << 8) |
                                                      cpuGetAddressLow(&gC64Cpu)) & 0x3FFF));
        v.colorLine[vmli] = vicBusReadInline(address) & 15;
      } else {
        address = static_cast<uint16_t>(v.matrixBase | v.vc);
        v.matrixLine[vmli] = vicBusReadInline(address);
        v.colorLine[vmli] = v.colorRam[v.vc] & 15;
      }
      if (gTraceMode != kTraceOff) traceVicLine("VIC-II C-ACCESS", true, address, v.matrixLine[vmli]);
    }
    if (!v.idle) {
      v.matrixPipe[2] = v.matrixLine[vmli];
      v.colorPipe[2] = v.colorLine[vmli];
    } else {
      if (!((v.regs[0x11] & 0x20) && v.verticalBorderLine)) v.matrixPipe[2] = 0;
      v.colorPipe[2] = 0;
    }
  }

  const uint8_t action = gCurrentTables->phi2[cycle];
  if (action) vicSpriteFetch(&gVicSprites[action & 7], (action & kPhi2SpriteFirst) ? 1 : 3);

  if (gTraceMode != kTraceOff && (cycle < 15 || cycle > 54) && !gC64Cpu.rdy && gC64Cpu.aec && gC64Cpu.halted)
    traceVicLine("CPU STOPPED ", false, 0, 0);

  v.accessData = 255;
}

}  // namespace

void vicCycle() { firstHalfCycle(); }

void vicCyclePhi2() { secondHalfCycle(); }

void vicPhi1Step() {
  vicAdvanceCycle();
  firstHalfCycle();
  vicApplyDelayedWrite();
}

void vicPhi2Step(uint8_t drawSprites, uint8_t drawBorder) {
  secondHalfCycle();
  vicGraphicsStepInline();
  vicSpriteStepInline(drawSprites);
  vicPixelOutputInline(drawBorder);
}

static void traceSpriteAccess(const VicSprite& sprite, uint16_t address, uint8_t data) {
  char text[40];
  std::snprintf(text, sizeof(text), "VIC-II SPRITE %u DATA ACCESS", sprite.number);
  traceVicLine(text, true, address, data);
}

void vicSpriteFetch(VicSprite* sprite, int phase) {
  VicState& v = gVic;
  const bool dma = v.spriteDma & sprite->mask;
  const uint16_t address = static_cast<uint16_t>(v.bankBase | (sprite->pointer << 6) | sprite->mc);
  switch (phase) {
    case 0:
      sprite->pointer = vicBusReadInline(v.matrixBase | 0x3F8 | sprite->number);
      v.lastBusValue = sprite->pointer;
      break;
    case 1:
      if (dma) {
        sprite->fetchWord = static_cast<uint32_t>(vicPhi2ReadInline(address)) << 16;
        sprite->mc = (sprite->mc + 1) & 63;
        if (gTraceMode != kTraceOff) traceSpriteAccess(*sprite, address, static_cast<uint8_t>(sprite->fetchWord >> 16));
      } else {
        vicPhi2ReadInline(v.bankBase | 0x3FFF);
      }
      break;
    case 2:
      if (dma) {
        const uint8_t data = vicBusReadInline(address);
        v.lastBusValue = data;
        sprite->fetchWord = (sprite->fetchWord & 0xFF00FF) | static_cast<uint32_t>(data) << 8;
        sprite->mc = (sprite->mc + 1) & 63;
      } else {
        vicIdleReadInline();
      }
      break;
    default:
      if (dma) {
        sprite->fetchWord = (sprite->fetchWord & 0xFFFF00) | vicPhi2ReadInline(address);
        sprite->mc = (sprite->mc + 1) & 63;
        if (gTraceMode != kTraceOff) traceSpriteAccess(*sprite, address, static_cast<uint8_t>(sprite->fetchWord));
        if (gShowSpriteBoxes | gShowSpriteIndices) sprite->fetchWord = spriteOverlay(*sprite, sprite->fetchWord);
        sprite->displayWord = sprite->fetchWord;
      } else {
        vicPhi2ReadInline(v.bankBase | 0x3FFF);
        sprite->displayWord = 0;
      }
      break;
  }
}

void vicLightPenInput(uint8_t level) {
  VicState& v = gVic;
  if (v.lightPenPrevious && !level && !v.lightPenLatched && v.rasterLine < gVicTiming->rasterLines - 1) {
    const uint32_t x = v.xCounter;
    const uint32_t adjusted = (x >= 492 && x <= 65523) ? x + 12 - 504 : x + 12;
    const uint8_t lpx = static_cast<uint8_t>((adjusted >> 1) & 255);
    v.regs[0x13] = lpx;
    v.regs[0x14] = static_cast<uint8_t>(v.rasterLine + (lpx == 202 ? 1 : 0));
    v.lightPenLatched = 1;
    v.regs[0x19] |= 8;
    vicUpdateInterrupt();
  }
  v.lightPenPrevious = level;
}
