// The VIC-II's record in a saved state: every field the chip uses as an index, count or pointer is checked
// against the video standard the state runs on before the record replaces gVic. A record passes when each
// field holds a value the cycle engine leaves between two cycles; each bound names the code that gives it.
#include <cstring>
#include <initializer_list>

#include "machine/vic/vic_ii.h"

namespace {

bool isLevel(uint8_t value) { return value <= 1; }

// The record a chunk of either length stands for: a version-3 record gets the sequencers of a reset.
void recordFromBody(const uint8_t* body, size_t size, VicState* v) {
  std::memcpy(v, body, size);
  if (size == kVicStateVersion3Size) {
    std::memset(reinterpret_cast<uint8_t*>(v) + size, 0, sizeof(VicState) - size);
    vicResetSequencers(&v->sequencers);
  }
}

bool isColorIndexes(uint64_t pixels) { return (pixels & 0xF0F0F0F0F0F0F0F0ull) == 0; }

// The sequencers: each sprite's fixed identity (its number indexes the registers), the counter within the
// data word it shifts (a started sprite ends at 48 half pixels, at 50 with its colours exchanged), X and the
// flags; the modes; the colour indexes handed to the frame below 16.
bool sequencersInRange(const VicSequencers& q) {
  for (int n = 0; n < 8; ++n) {
    const VicSprite& s = q.sprites[n];
    if (s.number != n || s.mask != (1 << n) || s.colorCode != 0x80 + 16 * n) return false;
    if (s.counter > 51 || (s.started && s.counter >= (s.startMulticolor ? 48 : 50))) return false;
    if (s.startX > 0x1FF || !isColorIndexes(s.colors)) return false;
    for (uint8_t flag : {s.started, s.startMulticolor, s.tookFetch, s.dmaEnded, s.lastSet, s.visible, s.multicolor,
                         s.pairBlank})
      if (!isLevel(flag)) return false;
  }
  const VicGraphicsSequencer& g = q.graphics;
  if (g.mode > 7 || g.modeInForce > 7 || !isLevel(g.multicolorFlag) || !isLevel(g.pairPhase) || g.finalLoadPixel > 7)
    return false;
  if (g.singleColorKey != 0xFF && (g.singleColorKey & ~0x60) != 0) return false;
  return isColorIndexes(g.outColors) && isColorIndexes(q.pixels);
}

// The X counter: 0 at cycle 14 (vicRowStart), then 8 more in every cycle but the 6567R8's cycle 63
// (xHoldCycle), so at most 8 x (cycles per line - held cycles) by cycle 13 of the next line (504 on the 6569,
// 512 on both NTSC chips). After a reset it starts at 400 in cycle 1 of the last line (vicReset) and walks on
// to the first cycle 14 of line 0: up to 400 + 8 x (cycles per line + 12) on the last line and line 0.
bool xCounterValid(const VicState& v, uint8_t standard, const VideoStandardTiming& timing) {
  if (v.xCounter % 8 != 0) return false;
  const uint32_t held = standard == 1 ? 1 : 0;
  if (v.xCounter <= 8 * (timing.cyclesPerLine - held)) return true;
  const bool resetWalk = v.rasterLine == timing.rasterLines - 1 || (v.rasterLine == 0 && v.cycle <= 13);
  return resetWalk && v.xCounter <= 400 + 8 * (timing.cyclesPerLine + 12 - held);
}

}  // namespace

bool vicStateCheck(const uint8_t* body, size_t size, uint8_t standard) {
  if ((size != sizeof(VicState) && size != kVicStateVersion3Size) || standard >= kVideoStandardCount) return false;
  VicState v;
  recordFromBody(body, size, &v);
  if (!sequencersInRange(v.sequencers)) return false;
  const VideoStandardTiming& timing = kVideoStandardTiming[standard];
  if (v.cycle < 1 || v.cycle > timing.cyclesPerLine) return false;
  if (v.rasterLine >= timing.rasterLines || v.rasterCompare > 0x1FF) return false;
  // Set when the cycle counter wraps on the last line and cleared by the frame end of the same cycle (the
  // emulation loop asserts it down between cycles).
  if (v.frameComplete) return false;
  // The compare value is $D012 with $D011 bit 7 as bit 8 (both writes keep it so).
  if (v.rasterCompare != (((v.regs[0x11] & 0x80) << 1) | v.regs[0x12])) return false;
  // Line 0 is pending only between the frame start in cycle 1 and cycle 2 (vicSpecialCycle).
  if (v.line0Pending && (v.cycle != 1 || v.rasterLine != timing.rasterLines - 1)) return false;
  // The write position starts each line at a multiple of the line width and moves 8 pixels a cycle.
  if (v.frameWriteOffset > static_cast<uint32_t>(kVicFrameBytes) || v.frameWriteOffset % 8 != 0) return false;
  if (v.vc > 0x3FF || v.vcBase > 0x3FF || v.rc > 7 || v.vmli > 40) return false;
  if (v.bank > 3 || v.bankBase != (v.bank << 14)) return false;
  const uint8_t d018 = v.regs[0x18];
  if (v.matrixBase != (((d018 & 0xF0) << 6) | v.bankBase) || v.bitmapBase != (((d018 & 8) << 10) | v.bankBase) ||
      v.charBase != (((d018 & 14) << 10) | v.bankBase))
    return false;
  if (v.pendingRegister > 63 || !isLevel(v.pendingWrite)) return false;
  if (v.collisionRead != 0 && v.collisionRead != 0x1E && v.collisionRead != 0x1F) return false;
  // A compare match in the middle of a line raises its interrupt in the next cycle (vicImmediateCompare:
  // cycle + 1, or 1 from the line's last cycle), which takes it back to 0.
  if (v.deferredIrqCycle != 0 && v.deferredIrqCycle != (v.cycle >= timing.cyclesPerLine ? 1 : v.cycle + 1))
    return false;
  if (!xCounterValid(v, standard, timing)) return false;
  // BA low counts its cycles up to 3 (vicBusSignalsChange); BA high restarts the count at 0.
  if (v.baCycles > 3 || (v.ba && v.baCycles != 0)) return false;
  // The interrupt latch holds its four sources and IR (bit 7): bits 4-6 are only ever read as 1. IR and the
  // output follow latch AND enable (vicUpdateInterrupt), except while a deferred compare match waits.
  const uint8_t latch = v.regs[0x19];
  if ((latch & 0x70) != 0 || v.irqOutput != ((latch & 0x80) ? 0 : 1)) return false;
  if (v.deferredIrqCycle == 0 && ((latch & 0x80) != 0) != ((latch & v.regs[0x1A] & 15) != 0)) return false;
  // The flip-flop of a sprite without Y expansion stays set ($D017 writes and the cycle-55/56 toggles).
  if ((v.yExpandFlipFlops | v.regs[0x17]) != 0xFF) return false;
  // Colour nibbles: the colour line and its pipeline hold colour RAM's low nibble (vicGraphicsAccess), the
  // border latches a colour index.
  for (uint8_t nibble : v.colorLine)
    if (nibble > 15) return false;
  for (uint8_t nibble : v.colorPipe)
    if (nibble > 15) return false;
  if (v.leftBorderColor > 15 || v.rightBorderColor > 15) return false;
  for (uint8_t flag : v.foreground)
    if (!isLevel(flag)) return false;
  for (uint8_t flag : {v.frameComplete, v.badLinesEnabled, v.badLine, v.idle, v.inVisibleWindow, v.mainBorder,
                       v.verticalBorder, v.verticalBorderLine, v.ba, v.irqOutput, v.lightPenLatched, v.line0Pending,
                       v.compareMatched, v.previousMainBorder, v.lightPenPrevious})
    if (!isLevel(flag)) return false;
  return true;
}

void vicStateApply(const uint8_t* body, size_t size) {
  recordFromBody(body, size, &gVic);
  vicAfterStateLoad();
  // The video leak's sums start afresh: a loaded state does not depend on the machine it replaced.
  gVideoLeakSum = 0;
  gVideoLeakCount = 0;
}
