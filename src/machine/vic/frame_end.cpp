// Frame end: the finished colour-index frame becomes RGBA for the render thread; sprite tracking.
#include "machine/vic/frame_end.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "machine/machine_settings.h"
#include "machine/vic/palette.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/emulation/loop_hooks.h"
#include "machine/vic/vic_ii.h"

uint8_t gFrameCrtFront = 0;
uint8_t gFrameCrtBack = 0;
SpriteTracker gSpriteTracker;
uint8_t gFrameIndexFinished[416 * 288];

void finishEmulatedFrame() {
  std::swap(gFrameRgbaFront, gFrameRgbaBack);
  gFrameCrtFront = gFrameCrtBack;
  gFrameCrtBack = gEnableCrtEmulation ? 1 : 0;
  if (gFrameRgbaBack && gFrameIndexCurrent) {
    std::memcpy(gFrameIndexFinished, gFrameIndexCurrent, sizeof(gFrameIndexFinished));
    const uint8_t* previous = (gBorderTransparent || gSpritesTransparent) ? gFrameIndexPrevious : nullptr;
    convertFrameToRgba(gFrameIndexCurrent, reinterpret_cast<uint32_t*>(gFrameRgbaBack), gFrameCrtBack != 0, previous);
  }
  visualizersFrameEnd();
}

static void trackerStartFrame(SpriteTracker* tracker) {
  tracker->found = 0;
  tracker->x0 = 504;
  tracker->x1 = 0;
  tracker->y0 = kVideoStandardTiming[gVideoStandard].rasterLines;
  tracker->y1 = 0;
}

void spriteTrackerInit(SpriteTracker* tracker) {
  if (!tracker->lastMask) tracker->lastMask = new uint8_t[kSpriteTrackerSlots]();
  if (!tracker->holdCounter) tracker->holdCounter = new uint8_t[kSpriteTrackerSlots]();
  std::memset(tracker->lastMask, 0, kSpriteTrackerSlots);
  std::memset(tracker->holdCounter, 0, kSpriteTrackerSlots);
  tracker->resultValid = 0;
  trackerStartFrame(tracker);
}

void trackSprites(SpriteTracker* tracker, uint8_t mask) {
  const VicState& v = gVic;
  const VideoStandardTiming& timing = kVideoStandardTiming[gVideoStandard];
  if (v.frameComplete) {
    tracker->resultValid = tracker->found;
    if (tracker->found) {
      tracker->resultX0 = std::max(tracker->x0 - 104, 0);
      tracker->resultX1 = std::min(tracker->x1 - 56, 416);
      tracker->resultY0 = std::max(tracker->y0 - static_cast<int32_t>(timing.firstVisibleLine) - 24, 0);
      tracker->resultY1 =
          std::min(tracker->y1 - static_cast<int32_t>(timing.firstVisibleLine) + 24, static_cast<int32_t>(timing.rasterLines));
    }
    trackerStartFrame(tracker);
  }
  if (!tracker->lastMask) spriteTrackerInit(tracker);
  const uint32_t slot = static_cast<uint32_t>(v.rasterLine) * 66 + v.cycle;
  if (slot >= static_cast<uint32_t>(kSpriteTrackerSlots)) return;
  if (mask != tracker->lastMask[slot]) {
    tracker->lastMask[slot] = mask;
    tracker->holdCounter[slot] = 150;
  }
  if (!mask || !tracker->holdCounter[slot]) return;
  tracker->holdCounter[slot]--;
  tracker->found = 1;
  const int32_t x = v.cycle * 8;
  const int32_t first = __builtin_ctz(mask);
  const int32_t last = 31 - __builtin_clz(mask);
  tracker->x0 = std::min(tracker->x0, x + first);
  tracker->x1 = std::max(tracker->x1, x + last);
  tracker->y0 = std::min(tracker->y0, static_cast<int32_t>(v.rasterLine));
  tracker->y1 = std::max(tracker->y1, static_cast<int32_t>(v.rasterLine));
}
