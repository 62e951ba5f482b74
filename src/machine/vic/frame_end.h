// The end of an emulated frame (RGBA hand-off to the render thread) and sprite tracking.
#pragma once

#include <cstdint>

// CRT-emulation setting under which each RGBA buffer was converted (line doubling).
extern uint8_t gFrameCrtFront;
extern uint8_t gFrameCrtBack;

// Box around the moving sprites of the last frame (sprite-tracking view).
struct SpriteTracker {
  uint8_t found;
  int32_t x0, x1, y0, y1;           // being collected: cycle x 8 + pixel, raster lines
  uint8_t resultValid;
  int32_t resultX0, resultX1, resultY0, resultY1;  // in frame pixels
  uint8_t* lastMask;                 // per slot (raster line x 66 + cycle)
  uint8_t* holdCounter;
};

constexpr int kSpriteTrackerSlots = 312 * 66;

extern SpriteTracker gSpriteTracker;

// Allocates the slot arrays (once) and starts collecting.
void spriteTrackerInit(SpriteTracker* tracker);
void trackSprites(SpriteTracker* tracker, uint8_t mask);

// The last finished colour-index frame (416 bytes a line, the current standard's visible lines), kept
// at each frame end beside its RGBA conversion: the screenshots and renderings take it at the hand-off
// (while gFrameCopyBusy holds the emulation thread off it), never the frame being drawn.
extern uint8_t gFrameIndexFinished[416 * 288];

// Swaps the RGBA buffers and converts the finished colour-index frame (emulation thread). The buffer
// about to be reused is left as it is when it already holds the conversion of the same frame under the
// same line doubling, visible lines and palette.
void finishEmulatedFrame();

// Whoever writes an RGBA buffer other than through finishEmulatedFrame, or changes the palette, calls this
// (the emulation thread parked): both buffers count as unknown and the next frame ends convert again.
void frameRgbaForget();
// The picture an RGBA buffer holds: equal non-zero numbers are byte-identical buffers; 0 is unknown.
// Read while the emulation thread is parked.
uint64_t frameRgbaPicture(const uint8_t* buffer);
