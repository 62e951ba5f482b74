// The VIC-II's record in a saved state: every field the chip uses as an index, count or pointer is checked
// against the video standard the state runs on before the record replaces gVic.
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

}  // namespace

bool vicStateCheck(const uint8_t* body, size_t size, uint8_t standard) {
  if ((size != sizeof(VicState) && size != kVicStateVersion3Size) || standard >= kVideoStandardCount) return false;
  VicState v;
  recordFromBody(body, size, &v);
  if (!sequencersInRange(v.sequencers)) return false;
  const VideoStandardTiming& timing = kVideoStandardTiming[standard];
  if (v.cycle < 1 || v.cycle > timing.cyclesPerLine) return false;
  if (v.rasterLine >= timing.rasterLines || v.rasterCompare > 0x1FF) return false;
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
  if (v.deferredIrqCycle > timing.cyclesPerLine) return false;
  // The X counter starts at 0 in cycle 14 and goes on by 8 a cycle until cycle 14 of the next line.
  if (v.xCounter > 8 * timing.cyclesPerLine || v.baCycles > 3) return false;
  for (uint8_t flag : {v.frameComplete, v.badLinesEnabled, v.badLine, v.idle, v.inVisibleWindow, v.mainBorder,
                       v.verticalBorder, v.ba, v.irqOutput, v.lightPenLatched, v.line0Pending, v.compareMatched})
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
