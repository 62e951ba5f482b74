// The VIC-II's two half-cycles: raster counter and raster interrupt, bad lines and the display/idle
// logic, the refresh, c-, g-, p- and s-accesses of every cycle, BA/RDY/AEC and the light pen.
#include <cstdio>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "machine/machine_settings.h"
#include "foundation/console_lines.h"
#include "machine/bus/c64_bus.h"
#include "machine/cia/cia6526.h"
#include "machine/cpu/cpu6502.h"
#include "machine/memory/memory_map.h"
#include "machine/vic/vic_steps.h"

namespace {

VicCycleTables gTables[kVideoStandardCount];
// Bytes of pixels a line writes into the frame from each cycle on (66: none), per chip: the output row's
// fit test takes it instead of counting the cycles.
uint16_t gPixelBytesFrom[kVideoStandardCount][67];

// Cycle of sprite n's p-access per chip (its s-access follows in the next cycle, wrapping to cycle 1).
constexpr uint8_t kPointerCycle[kVideoStandardCount][8] = {
    {58, 60, 62, 1, 3, 5, 7, 9},
    {59, 61, 63, 65, 2, 4, 6, 8},
    {59, 61, 63, 1, 3, 5, 7, 9},
};

void buildTables() {
  for (int standard = 0; standard < kVideoStandardCount; standard++) {
    VicCycleTables& t = gTables[standard];
    const int cycles = kVideoStandardTiming[standard].cyclesPerLine;
    for (int c = 0; c <= 65; c++) {
      t.access[c] = c >= 1 && c <= cycles ? kPhi1Idle : kPhi1None;
      t.phi2[c] = c >= 15 && c <= 54 ? kPhi2Matrix : c >= 55 && c <= 57 ? kPhi2Shift : kPhi2None;
      t.baMask[c] = 0;
      t.badLineBa[c] = c >= 12 && c <= 54;
      const int last = cycles - 2;
      uint8_t output = 0;
      if (c >= 11 && c <= last) output |= kOutputGraphics;
      if (c >= 17 && c <= 56) output |= kOutputMayLoad;
      if (c >= 11 && c <= 62) output |= kOutputPixels;
      if (c == last) output |= kOutputHalf;
      if (c > last) output |= kOutputNone;
      if (c == 17 || c == 18 || c == 55 || c == 56) output |= kOutputBorderEdge;
      if (c == 11) output |= kOutputFirst;
      t.output[c] = output;
      t.outputBorder[c] = static_cast<uint8_t>((output & kOutputPixels) ? output | kOutputDrawBorder : output);
      t.outputGraphics[c] = static_cast<uint8_t>(output & ~kOutputPixels);
      // A line that draws the second frame too sends every pixel cycle the edge way (the hand-over only
      // acts in its own cycles).
      const uint8_t transparent = (output & kOutputPixels) ? kOutputBorderEdge : 0;
      t.outputTransparent[c] = static_cast<uint8_t>(t.output[c] | transparent);
      t.outputBorderTransparent[c] = static_cast<uint8_t>(t.outputBorder[c] | transparent);
    }
    for (int c = 11; c <= 15; c++) t.access[c] = kPhi1Refresh;
    for (int c = 16; c <= 55; c++) t.access[c] = kPhi1Graphics;
    for (int n = 0; n < 8; n++) {
      const int p = kPointerCycle[standard][n];
      const int s = p == cycles ? 1 : p + 1;
      t.access[p] = static_cast<uint8_t>(kPhi1Pointer | n);
      t.phi2[p] = static_cast<uint8_t>(kPhi2SpriteFirst | n);
      t.access[s] = static_cast<uint8_t>(kPhi1SpriteData | n);
      t.phi2[s] = static_cast<uint8_t>(kPhi2SpriteThird | n);
      // BA falls three cycles before the p-access and rises after the s-access.
      for (int k = -3; k <= 1; k++) {
        int c = p + k;
        if (c < 1) c += cycles;
        if (c > cycles) c -= cycles;
        t.baMask[c] |= static_cast<uint8_t>(1 << n);
      }
    }
    for (int c = 0; c < 256; c++) {
      const bool special = c == 1 || c == 2 || (c >= 55 && c <= 59) || c == cycles ||
                           (standard == 1 && (c == 63 || c == 64));
      if (c < 1 || c > cycles) t.phi1[c] = kPhi1NewLine;
      else t.phi1[c] = special ? kPhi1Special : t.access[c];
      if (c == 14) t.phi1[c] = kPhi1RowStart;
      if (c == 15) t.phi1[c] = kPhi1ExpandLatch;
      if (c == 16) t.phi1[c] = kPhi1SpriteBase;
      if (c == 17 || c == 18) t.phi1[c] = kPhi1LeftBorder;
    }
    gPixelBytesFrom[standard][66] = 0;
    for (int c = 65; c >= 0; c--)
      gPixelBytesFrom[standard][c] =
          static_cast<uint16_t>(gPixelBytesFrom[standard][c + 1] + ((t.output[c] & kOutputPixels) ? 8 : 0));
    t.pointer0 = kPointerCycle[standard][0];
    t.dmaCheck1 = standard == 0 ? 55 : 56;
    t.xHoldCycle = standard == 1 ? 63 : 0;
    // The X counter the sprite step sees in each cycle: 0 in cycle 14, + 8 a cycle but where it holds.
    for (int n = 0; n < 8; n++) {
      int x = 0;
      for (int c = 14; c != kPointerCycle[standard][n]; c = c == cycles ? 1 : c + 1)
        if (c != t.xHoldCycle) x += 8;
      t.spriteWindow[n] = static_cast<uint16_t>(x + 2);
    }
    std::memset(t.slotCycles, 0, sizeof(t.slotCycles));
    uint16_t x = 0;
    for (int k = 0, c = 14; k < cycles; k++) {
      uint8_t* slot = t.slotCycles[(x >> 3) & 127];
      slot[slot[0] ? 1 : 0] = static_cast<uint8_t>(c);
      if (c != t.xHoldCycle) x = static_cast<uint16_t>(x + 8);
      c = c == cycles ? 1 : c + 1;
    }
  }
}

const uint8_t kNoOutput[66] = {};

}  // namespace

// Until the first rebuild (vicInit): the 6569's tables, which vicInit builds, and no output.
constinit VicCache gVicCache = [] {
  VicCache cache;
  cache.cycleTables = &gTables[0];
  cache.outputRow = kNoOutput;
  return cache;
}();

void vicOutputRowUpdate() {
  const VicState& v = gVic;
  const VicCycleTables& t = *gVicCache.cycleTables;
  if (!v.inVisibleWindow) {
    gVicCache.outputRow = kNoOutput;
    return;
  }
  // The pixels still to come on this line, from the current cycle on, must fit in the frame.
  const uint32_t end = v.frameWriteOffset + gPixelBytesFrom[&t - gTables][v.cycle < 66 ? v.cycle : 66];
  if (!gVicOutputFrame || end > static_cast<uint32_t>(kVicFrameBytes)) {
    gVicCache.outputRow = t.outputGraphics;
  } else {
    if (gVicFrameOutput.transparentLine) gVicCache.outputRow = gShowBorder ? t.outputBorderTransparent : t.outputTransparent;
    else gVicCache.outputRow = gShowBorder ? t.outputBorder : t.output;
    gVicCache.frameWrite = gVicOutputFrame + v.frameWriteOffset;
  }
}

namespace {

inline const char* hiLo(uint8_t level) { return level ? "HI" : "LO"; }

}  // namespace

// A bus-trace line of the VIC-II: the raster position and the bus signals in the columns of the
// processor's trace lines, then the VIC-II's own access (or none) under the address columns.
void vicTraceLine(const char* text, bool access, uint16_t address, uint8_t data) {
  const Cpu6502* cpu = &gC64Cpu;
  char line[320];
  int n = std::snprintf(line, sizeof(line), "%3u($%03x) %2u($%02x)  %s %s   %s  %s  %s  %s   %s  %s  %s    %s %s",
                        gVic.rasterLine, gVic.rasterLine, gVic.cycle, gVic.cycle, hiLo(cpu->rdy), hiLo(cpu->aec),
                        hiLo(gVic.irqOutput), hiLo(gCia1.state.interruptLine), hiLo(gCartridgeIrqLine), hiLo(cpu->irq),
                        hiLo(gCia2.state.interruptLine), hiLo(gCartridgeNmiLine), hiLo(cpu->nmi), hiLo(gGameLine),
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




namespace {

// The sprites whose Y coordinate (the odd bytes of regs) equals the low byte of the raster line.
inline uint8_t spritesOnLine(const uint8_t* regs, uint8_t line) {
#if defined(__SSE2__)
  // Compare all sixteen bytes at once, move the odd bytes' results down to the even ones and pack them.
  const __m128i equal = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(regs)),
                                       _mm_set1_epi8(static_cast<char>(line)));
  const __m128i odd = _mm_srli_epi16(equal, 8);
  return static_cast<uint8_t>(_mm_movemask_epi8(_mm_packus_epi16(odd, odd)));
#else
  uint8_t mask = 0;
  for (int n = 0; n < 8; n++) mask |= static_cast<uint8_t>((regs[1 + 2 * n] == line) << n);
  return mask;
#endif
}

}  // namespace

void vicUpdateMcBase() {
  VicState& v = gVic;
  const uint8_t dmaBefore = v.spriteDma;
  gVicSequencers.dmaInCycle16 = dmaBefore;
  for (int n = 0; n < 8; n++) {
    VicSprite& s = gVicSprites[n];
    const uint8_t bit = s.mask;
    if (!(v.d017Latch & bit) || (v.regs[0x17] & bit)) {
      if (v.yExpandFlipFlops & bit) s.mcBase = s.mc;
    } else {
      // $D017 cleared between the latch and now: the two counters mix.
      s.mcBase = static_cast<uint8_t>((0x2A & (s.mcBase & s.mc)) | (0x15 & (s.mcBase | s.mc)));
    }
    if (s.mcBase == 63 && (v.spriteDma & bit)) {
      v.spriteDma &= static_cast<uint8_t>(~bit);
      s.dmaEnded = 1;
      s.tookFetch = 0;
    }
  }
  if (v.spriteDma != dmaBefore) vicRebuildBaLine();
}

void vicSpriteDmaCheck(bool first) {
  VicState& v = gVic;
  if (first) v.yExpandFlipFlops ^= v.regs[0x17];
  const uint8_t off = static_cast<uint8_t>(~v.spriteDma);
  gVicSequencers.dmaOffAtCheck = first ? off : static_cast<uint8_t>(gVicSequencers.dmaOffAtCheck | off);
  uint8_t start = off & v.regs[0x15];
  if (!start) return;
  start &= spritesOnLine(v.delayedRegs, static_cast<uint8_t>(v.rasterLine));
  if (!start) return;
  v.spriteDma |= start;
  // Y expansion: the flip-flop of a starting sprite is cleared when it is expanded, set otherwise.
  v.yExpandFlipFlops = static_cast<uint8_t>((v.yExpandFlipFlops & ~(start & v.regs[0x17])) | (start & ~v.regs[0x17]));
  for (uint8_t m = start; m; m &= static_cast<uint8_t>(m - 1)) {
    VicSprite& s = gVicSprites[__builtin_ctz(m)];
    s.mcBase = 0;
    s.dmaEnded = 0;
  }
  vicRebuildBaLine();
}

void vicSpriteDisplayCheck() {
  VicState& v = gVic;
  for (VicSprite& s : gVicSprites) s.mc = s.mcBase;
  const uint8_t candidates = v.spriteDma & v.regs[0x15];
  if (!candidates) return;
  const uint8_t onLine = spritesOnLine(v.regs, static_cast<uint8_t>(v.rasterLine));
  const uint8_t display = v.spriteDisplay | (candidates & (onLine | (gVicSequencers.dmaInCycle16 & gVicSequencers.dmaOffAtCheck)));
  if (display != v.spriteDisplay) {
    v.spriteDisplay = display;
    vicSpriteWorkUpdate();
  }
}

namespace {

// Debug overlays on a fetched sprite row.
constexpr uint8_t kSpriteDigits[8][8] = {
    {0x00, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x00, 0x00}, {0x00, 0x18, 0x78, 0x18, 0x18, 0x18, 0x00, 0x00},
    {0x00, 0x3C, 0x0C, 0x3C, 0x30, 0x3C, 0x00, 0x00}, {0x00, 0x3C, 0x0C, 0x3C, 0x0C, 0x3C, 0x00, 0x00},
    {0x00, 0x30, 0x30, 0x3C, 0x0C, 0x0C, 0x00, 0x00}, {0x00, 0x3C, 0x30, 0x3C, 0x0C, 0x3C, 0x00, 0x00},
    {0x00, 0x3C, 0x30, 0x3C, 0x3C, 0x3C, 0x00, 0x00}, {0x00, 0x3C, 0x0C, 0x0C, 0x30, 0x30, 0x00, 0x00},
};

}  // namespace

uint32_t vicSpriteOverlay(const VicSprite& s, uint32_t word) {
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

void vicBuildCycleTables() { buildTables(); }


void vicSpriteWorkUpdate() {
  const uint8_t display = gVic.spriteDisplay;
  if (gVicCache.xSynced) {
    // Each displayed sprite into the cycles of its slot (entry 0 takes the slots no cycle has).
    const VicCycleTables& t = *gVicCache.cycleTables;
    std::memset(gVicCache.spriteWork, 0, sizeof(gVicCache.spriteWork));
    for (uint8_t m = display; m; m &= static_cast<uint8_t>(m - 1)) {
      const unsigned n = __builtin_ctz(m);
      const uint8_t* cycles = t.slotCycles[gVicCache.spriteX[n] >> 3];
      gVicCache.spriteWork[cycles[0]] |= static_cast<uint8_t>(1u << n);
      gVicCache.spriteWork[cycles[1]] |= static_cast<uint8_t>(1u << n);
    }
    gVicCache.spriteWork[0] = 0;
  } else {
    std::memset(gVicCache.spriteWork, 0xFF, sizeof(gVicCache.spriteWork));
  }
  gVicCache.spriteBusy = static_cast<uint8_t>((gVicSequencers.spritesStarted & display) | gVicSequencers.spritesWithPixels);
}

void vicSelectCycleTables() {
  gVicCache.cycleTables = &gTables[gVideoStandard < kVideoStandardCount ? gVideoStandard : 0];
  gVicCache.xSynced = 0;
  vicSpriteWorkUpdate();
  vicOutputRowUpdate();
}

void vicWindowUpdate() {
  VicState& v = gVic;
  // Whoever changed gVideoStandard directly (model selection, state loads): follow it.
  if (gVicCache.timing != &kVideoStandardTiming[gVideoStandard < kVideoStandardCount ? gVideoStandard : 0])
    vicRebuildCache();
  if (v.rasterLine == gVicCache.timing->firstVisibleLine) {
    // The configuration sets 0 or 1; row 2 runs only when something sets the model to 2 directly.
    const uint8_t model = gVicIiModel >= 0 && gVicIiModel < kVideoStandardCount ? static_cast<uint8_t>(gVicIiModel) : 0;
    if (model != gVideoStandard) {
      gVideoStandard = model;
      vicRebuildCache();
    }
  }
  const VideoStandardTiming& t = *gVicCache.timing;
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
  if (v.inVisibleWindow) {
    // Lines follow each other in the frame: the offset only jumps at the frame's first line.
    const uint32_t offset = row * kVicFrameWidth;
    if (offset != v.frameWriteOffset) vicLeakRestart(offset);
    v.frameWriteOffset = offset;
  }
  vicOutputRowUpdate();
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
  if (!verticalOnly) vicUpdateGraphicsPath();
}

void vicPhi1FollowUp(uint8_t cycle, bool applyWrite) {
  VicState& v = gVic;
  // The bad-line condition may have been evaluated again (vicFirstHalfCycle).
  if (v.badLine && v.idle) {
    v.idle = 0;
    vicUpdateTextFetch();
  }
  if (v.deferredIrqCycle == cycle) {
    v.deferredIrqCycle = 0;
    vicUpdateInterrupt();
  }
  if (applyWrite) vicApplyDelayedWrite();
  gVicCache.phi1Work = (v.deferredIrqCycle != 0 || v.pendingWrite || v.collisionRead || gVicCache.busSettled == 2) ? kPhi1Work : 0;
}

void vicFirstHalfCycleWork(uint8_t cycle, bool applyWrite) {
  vicEvaluateBadLine();
  cycle = vicFirstHalfAction(cycle, gVicCache.cycleTables->phi1[cycle]);
  vicSetBusSignals(gVicCache.baLine[cycle]);
  vicPhi1FollowUp(cycle, applyWrite);
}


void vicRebuildBaLine() {
  const VicCycleTables& t = *gVicCache.cycleTables;
  const uint8_t badLine = gVic.badLine;
  const uint8_t dma = gVic.spriteDma;
  for (int c = 0; c < 66; c++) gVicCache.baLine[c] = ((badLine & t.badLineBa[c]) | (dma & t.baMask[c])) != 0;
}

void vicUpdateBusSettled() {
  gVicCache.busSettled = gVic.ba ? 0 : gVic.baCycles >= 3 ? 1 : 2;
}

void vicBusSignalsChange(uint8_t baLow) {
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
  if (aec != gVicCache.aec) {
    gVicCache.aec = aec;
    cpuSetAec(&gC64Cpu, aec);
  }
  vicUpdateBusSettled();
}

void vicTraceStopped() {
  if (!gC64Cpu.rdy && gC64Cpu.aec && gC64Cpu.halted) vicTraceLine("CPU STOPPED ", false, 0, 0);
}

void vicCycle() { vicFirstHalfCycle(); }

void vicCyclePhi2() { vicSecondHalfCycle(); }

void vicPhi1Step() {
  vicPhi1StepInline();
}

void vicPhi2Step(uint8_t drawSprites, uint8_t drawBorder) {
  vicPhi2StepInline(drawSprites, drawBorder);
}

void vicTraceSpriteAccess(const VicSprite& sprite, uint16_t address, uint8_t data) {
  char text[40];
  std::snprintf(text, sizeof(text), "VIC-II SPRITE %u DATA ACCESS", sprite.number);
  vicTraceLine(text, true, address, data);
}

void vicSpriteFetch(VicSprite* sprite, int phase) { vicSpriteFetchInline(sprite, phase); }

void vicLightPenInput(uint8_t level) {
  VicState& v = gVic;
  if (v.lightPenPrevious && !level && !v.lightPenLatched && v.rasterLine < gVicCache.timing->rasterLines - 1) {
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
