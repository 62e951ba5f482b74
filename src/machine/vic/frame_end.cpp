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

namespace {

// What an RGBA buffer holds: the conversion of finished frame number `frame` (the number moves on
// whenever the finished frame's bytes change) with or without line doubling, over `rows` lines, with the
// palette of its time. picture 0 means unknown: never converted, written by someone else, the palette
// rebuilt since, or blended with the frame before. Two buffers with the same picture are byte-identical.
struct RgbaBufferRecord {
  const uint8_t* buffer = nullptr;
  uint64_t picture = 0;
  uint64_t frame = 0;
  uint8_t doubled = 0;
  uint16_t rows = 0;

  bool holds(const RgbaBufferRecord& wanted) const {
    return picture != 0 && buffer == wanted.buffer && frame == wanted.frame && doubled == wanted.doubled &&
           rows == wanted.rows;
  }
};

RgbaBufferRecord gRecordFront;
RgbaBufferRecord gRecordBack;
uint64_t gFinishedFrameNumber = 1;
uint64_t gLastPicture = 0;

uint16_t visibleRows() {
  return kVideoStandardTiming[gVideoStandard < kVideoStandardCount ? gVideoStandard : 0].visibleRows;
}

// Keeps the finished frame; a frame equal to the one before keeps its number.
void keepFinishedFrame() {
  if (std::memcmp(gFrameIndexFinished, gFrameIndexCurrent, sizeof(gFrameIndexFinished)) == 0) return;
  std::memcpy(gFrameIndexFinished, gFrameIndexCurrent, sizeof(gFrameIndexFinished));
  ++gFinishedFrameNumber;
}

}  // namespace

void frameRgbaForget() {
  gRecordFront = RgbaBufferRecord{};
  gRecordBack = RgbaBufferRecord{};
}

uint64_t frameRgbaPicture(const uint8_t* buffer) {
  if (buffer && gRecordFront.buffer == buffer) return gRecordFront.picture;
  if (buffer && gRecordBack.buffer == buffer) return gRecordBack.picture;
  return 0;
}

void finishEmulatedFrame() {
  std::swap(gFrameRgbaFront, gFrameRgbaBack);
  std::swap(gRecordFront, gRecordBack);
  gFrameCrtFront = gFrameCrtBack;
  gFrameCrtBack = gEnableCrtEmulation ? 1 : 0;
  if (gFrameRgbaBack && gFrameIndexCurrent) {
    keepFinishedFrame();
    // The buffer about to be reused holds the frame of two frame ends ago: at a still screen it already
    // is this frame's conversion. A blend with the frame before is made every time.
    const bool blended = gBorderTransparent || gSpritesTransparent;
    RgbaBufferRecord wanted{gFrameRgbaBack, 0, gFinishedFrameNumber, gFrameCrtBack, visibleRows()};
    if (blended || !gRecordBack.holds(wanted)) {
      const uint8_t* previous = blended ? gFrameIndexPrevious : nullptr;
      convertFrameToRgba(gFrameIndexCurrent, reinterpret_cast<uint32_t*>(gFrameRgbaBack), gFrameCrtBack != 0, previous);
      RgbaBufferRecord front = wanted;
      front.buffer = gFrameRgbaFront;
      wanted.picture = blended ? 0 : gRecordFront.holds(front) ? gRecordFront.picture : ++gLastPicture;
      gRecordBack = wanted;
    }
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
