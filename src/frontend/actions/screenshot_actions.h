// The user's screenshots (ALT+S, menu item 18), the debug cartridge's final picture and screenshots of
// picture media, on the render/UI thread: the file's name, the pixels (the finished frame the last
// hand-off delivered, or the decoded picture), and the CRT-scaled version drawn by the host's CRT
// passes; the screenshot job (app/recording/screenshot.h) writes the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The finished colour-index frame of the last hand-off (416 bytes a line), kept by the frame loop while
// the emulation thread cannot touch it; the screenshots and the plain renderings are made from it.
void screenshotKeepShownFrame(const uint8_t* indexes, uint32_t lines);
// The kept frame's visible lines (0 before the first hand-off).
uint32_t shownFrameLines();

// The plain picture's rectangle within the 416-pixel-wide frame: unless full, 384 pixels from column 16
// and H = (lines x 384 / 416) rounded down to even lines, centred vertically; full: 416 x lines.
struct PictureCrop {
  uint32_t x = 0, y = 0, width = 0, height = 0;
};
PictureCrop plainPictureCrop(uint32_t lines, bool full);
// The kept frame through the palette (RGBA, no line doubling), cropped; false before the first frame.
bool shownFramePixels(bool full, std::vector<uint8_t>* pixels, uint32_t* width, uint32_t* height);
// The kept frame converted with line doubling (416 x 2 lines), the CRT passes' input (waits for the
// parked emulation thread).
bool shownFrameDoubledPixels(std::vector<uint8_t>* pixels, uint32_t* width, uint32_t* height);

// A picture scaled to width x height (bilinear, RGBA): a picture medium drawn into the frame's size.
std::vector<uint8_t> scalePicture(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t toWidth,
                                  uint32_t toHeight);

// The name an output file takes from the last medium: gOutputNamePrefix, or "Morvex" while it is empty.
std::string outputNamePrefixOrDefault();
// "_%u-%02u-%02u_%02u-%02u-%02u_%03u" with the local time (milliseconds included).
std::string outputTimeStamp();

// The host's CRT passes: draw a line-doubled RGBA picture (416 x 2 lines, rows from the top) through the
// CRT program into a framebuffer of factor x 416 by factor x lines and read it back, rows from the top.
// Installed by the render thread (null: no CRT pictures).
using CrtPictureRenderer = bool (*)(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t factor,
                                    uint32_t lines, std::vector<uint8_t>* out, uint32_t* outWidth, uint32_t* outHeight);
extern CrtPictureRenderer gCrtPictureRenderer;

// The picture of the last screenshot request as the on-screen message's thumbnail: 416 x visible lines
// (the whole frame, or a picture medium scaled to it); the generation counts the requests, so the
// render thread uploads it once.
struct ScreenshotThumbnail {
  std::vector<uint8_t> pixels;
  uint32_t width = 0, height = 0;
  uint64_t generation = 0;
};
const ScreenshotThumbnail& screenshotThumbnail();

// ALT+S and menu item 18: names the file, prepares the pixels (of a pending picture medium when there is
// one) and hands them to the job. Without pixels (no frame yet, a picture medium that cannot be decoded)
// "Cannot create screenshot." is printed and shown and the result is true (answered); false when the job
// could not take the request (the caller says "Cannot save screenshot").
bool screenshotRequest();
// The debug cartridge's request (render thread, once the test reported): "DebugCart_FAILED/<prefix>_
// [ExitCode_$%02x]" or "DebugCart_SUCCEEDED/<prefix>", the full 416-pixel frame as PNG; then, unless
// DEBUG_CART_DONT_QUIT, the program is asked to end (it waits for the file at its end). True when a
// request was served.
bool screenshotServeDebugCart();
