/*
 * Keeps a copy of the last shown frame's colour indexes and palette on the render thread and turns
 * it into RGBA pictures without reading what the emulation thread writes. screenshotRequest picks
 * its source: a pending picture medium first, else the kept frame. At a scale factor above 1 it
 * passes the picture through the CRT renderer hook, keeps a thumbnail and hands the pixels to
 * requestScreenshot. The debug cartridge's request saves the kept frame under a folder chosen by
 * its exit code and then may stop the program. The name prefix and time stamp are shared with the
 * recordings.
 */
#include "frontend/actions/screenshot_actions.h"

#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/config/settings.h"
#include "app/recording/screenshot.h"
#include "foundation/console_lines.h"
#include "foundation/file_buffer.h"
#include "foundation/thread_record.h"
#include "frontend/ui/osd_message.h"
#include "machine/emulation/debug_cart.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/vic/palette.h"
#include "machine/vic/vic_ii.h"
#include "media/autostart/prg_autostart.h"

// While this hook is null, every screenshot at a scale factor above 1 fails with "Cannot create
// screenshot."
CrtPictureRenderer gCrtPictureRenderer = nullptr;

namespace {

// The width of one row of colour indexes; rows are kept for up to 288 lines.
constexpr uint32_t kFrameWidth = 416;
std::vector<uint8_t> gShownFrame;  // render thread
uint32_t gShownLines = 0;
uint32_t gShownPalette[16];  // the palette at the hand-off (the emulation thread may rebuild it on a state load)

// The generation rises with each new thumbnail, so a reader can tell a new one from the last.
ScreenshotThumbnail gThumbnail;  // render thread

// The thumbnail of a request: the whole kept frame, or the picture medium scaled to the frame's size.
void keepThumbnail(const uint8_t* picture, uint32_t width, uint32_t height) {
  // Without a kept frame, the current video standard's visible rows give the height.
  const uint32_t lines = gShownLines ? gShownLines
                                     : kVideoStandardTiming[gVideoStandard < kVideoStandardCount ? gVideoStandard : 0].visibleRows;
  bool have = false;
  if (picture) {
    // The medium is scaled to the kept frame's size, kFrameWidth by lines.
    gThumbnail.pixels = scalePicture(picture, width, height, kFrameWidth, lines);
    gThumbnail.width = kFrameWidth;
    gThumbnail.height = lines;
    have = !gThumbnail.pixels.empty();
  } else {
    have = shownFramePixels(true, &gThumbnail.pixels, &gThumbnail.width, &gThumbnail.height);
  }
  // The generation changes only when pixels were actually produced.
  if (have) ++gThumbnail.generation;
}

void cannotCreate() {
  consoleEcho(&gConsoleLines, "Cannot create screenshot.\n");
  postOsdMessage("Cannot create screenshot.");
}

}  // namespace

void screenshotKeepShownFrame(const uint8_t* indexes, uint32_t lines) {
  // More than 288 lines would overflow the fixed buffer, so such a frame is ignored.
  if (!indexes || lines == 0 || lines > 288) return;
  // Kept at the full 288 lines: the conversion reads the current standard's lines, which may have
  // changed since.
  gShownFrame.assign(static_cast<size_t>(kFrameWidth) * 288, 0);
  // Rows past the given lines stay zero.
  std::copy(indexes, indexes + static_cast<size_t>(kFrameWidth) * lines, gShownFrame.begin());
  gShownLines = lines;
  std::copy(gPalette, gPalette + 16, gShownPalette);
}

uint32_t shownFrameLines() { return gShownLines; }

// Example: 272 lines give 272 x 384 / 416 = 251, cleared to even 250, so y = (272 - 250) / 2 = 11.
// The full picture is 416 by the given lines.
PictureCrop plainPictureCrop(uint32_t lines, bool full) {
  PictureCrop c;
  if (full) {
    c.width = kFrameWidth;
    c.height = lines;
    return c;
  }
  // 16 columns are dropped on each side: 16 + 384 + 16 = 416.
  c.width = 384;
  c.x = 16;
  c.height = (lines * 384 / kFrameWidth) & ~1u;
  c.y = (lines - c.height) / 2;
  return c;
}

bool shownFramePixels(bool full, std::vector<uint8_t>* pixels, uint32_t* width, uint32_t* height) {
  if (gShownLines == 0) return false;
  // Each colour index through the palette kept with the frame (what the frame end's conversion does
  // without line doubling), so that nothing the emulation thread writes is read.
  const PictureCrop c = plainPictureCrop(gShownLines, full);
  // 4 bytes per pixel, each copied whole from a 32-bit palette entry.
  pixels->resize(static_cast<size_t>(c.width) * c.height * 4);
  uint8_t* out = pixels->data();
  for (uint32_t y = 0; y < c.height; ++y) {
    const uint8_t* row = &gShownFrame[static_cast<size_t>(c.y + y) * kFrameWidth + c.x];
    // Masked to 15 so any index stays within the 16 kept palette entries.
    for (uint32_t x = 0; x < c.width; ++x, out += 4) memcpy(out, &gShownPalette[row[x] & 15], 4);
  }
  *width = c.width;
  *height = c.height;
  return true;
}

bool shownFrameDoubledPixels(std::vector<uint8_t>* pixels, uint32_t* width, uint32_t* height) {
  if (gShownLines == 0) return false;
  // The line-pair conversion reads the palette's tables and the video standard: the machine is held.
  waitEmulationParked();
  // Sized for 288 doubled lines before the conversion, then cut to the lines shown.
  pixels->assign(static_cast<size_t>(kFrameWidth) * 288 * 2 * 4, 0);
  convertFrameToRgba(gShownFrame.data(), reinterpret_cast<uint32_t*>(pixels->data()), true, nullptr);
  pixels->resize(static_cast<size_t>(kFrameWidth) * gShownLines * 2 * 4);
  *width = kFrameWidth;
  *height = gShownLines * 2;
  return true;
}

// Bilinear scaling that maps pixel centres onto each other. A null or empty source gives a
// zero-filled picture of the target size. Example: width 2 to 4 gives source x of -0.25 (clamped
// to 0), 0.25, 0.75 and 1.25 (clamped to 1).
std::vector<uint8_t> scalePicture(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t toWidth,
                                  uint32_t toHeight) {
  std::vector<uint8_t> out(static_cast<size_t>(toWidth) * toHeight * 4);
  if (!pixels || width == 0 || height == 0) return out;
  for (uint32_t y = 0; y < toHeight; ++y) {
    const double sy = std::clamp((y + 0.5) * height / toHeight - 0.5, 0.0, height - 1.0);
    const uint32_t y0 = static_cast<uint32_t>(sy), y1 = std::min(y0 + 1, height - 1);
    const double fy = sy - y0;
    for (uint32_t x = 0; x < toWidth; ++x) {
      const double sx = std::clamp((x + 0.5) * width / toWidth - 0.5, 0.0, width - 1.0);
      const uint32_t x0 = static_cast<uint32_t>(sx), x1 = std::min(x0 + 1, width - 1);
      const double fx = sx - x0;
      for (int c = 0; c < 4; ++c) {
        auto at = [&](uint32_t px, uint32_t py) { return pixels[(static_cast<size_t>(py) * width + px) * 4 + c]; };
        const double top = at(x0, y0) * (1 - fx) + at(x1, y0) * fx;
        const double bottom = at(x0, y1) * (1 - fx) + at(x1, y1) * fx;
        // Adding 0.5 rounds to the nearest value.
        out[(static_cast<size_t>(y) * toWidth + x) * 4 + c] = static_cast<uint8_t>(top * (1 - fy) + bottom * fy + 0.5);
      }
    }
  }
  return out;
}

// An empty configured prefix is replaced by the built-in one.
std::string outputNamePrefixOrDefault() { return gOutputNamePrefix.empty() ? std::string("Morvex") : gOutputNamePrefix; }

std::string outputTimeStamp() {
  timeval now;
  gettimeofday(&now, nullptr);
  const time_t seconds = now.tv_sec;
  tm local;
  localtime_r(&seconds, &local);
  char text[64];
  // The local date and time with milliseconds taken from tv_usec.
  snprintf(text, sizeof(text), "_%u-%02u-%02u_%02u-%02u-%02u_%03u", static_cast<unsigned>(local.tm_year + 1900),
           static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday),
           static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
           static_cast<unsigned>(local.tm_sec), static_cast<unsigned>(now.tv_usec / 1000));
  return text;
}

bool screenshotRequest() {
  // Returns false only while a save is in progress; once handled it returns true even when the
  // screenshot could not be made.
  if (gScreenshotSaving.load(std::memory_order_acquire)) return false;
  const int32_t quality = gScreenshotQuality;
  const uint32_t factor = screenshotScaleFactor(quality);
  std::vector<uint8_t> pixels;
  uint32_t width = 0, height = 0;
  std::string path;
  std::vector<uint8_t> picture;
  bool jpeg = false;
  std::string baseName;
  const bool isPicture = screenshotTakePendingPicture(&picture, &jpeg, &baseName);
  bool have = false;
  if (isPicture) {
    path = dataSubfolderPath("Screenshots") + baseName + "_" + screenshotQualityShortName(quality);
    have = decodePictureFile(picture.data(), picture.size(), jpeg, &pixels, &width, &height);
    // The swap releases the encoded file's memory right after decoding.
    std::vector<uint8_t>().swap(picture);
    if (have) keepThumbnail(pixels.data(), width, height);
  } else {
    path = dataSubfolderPath("Screenshots") + outputNamePrefixOrDefault() + outputTimeStamp() + "_" +
           screenshotQualityShortName(quality);
    // Factor 1 uses the plain picture, cropped unless FULL_VIDEO_SIZE is set; larger factors use
    // the line-doubled frame.
    have = factor == 1 ? shownFramePixels(gFullVideoSize != 0, &pixels, &width, &height)
                       : shownFrameDoubledPixels(&pixels, &width, &height);
  }
  if (have && factor > 1) {
    const uint32_t lines = kVideoStandardTiming[gVideoStandard < kVideoStandardCount ? gVideoStandard : 0].visibleRows;
    if (isPicture) {
      // A medium is scaled to 416 by 2 x lines, the size of the doubled frame, before the CRT
      // renderer runs.
      pixels = scalePicture(pixels.data(), width, height, kFrameWidth, 2 * lines);
      width = kFrameWidth;
      height = 2 * lines;
    }
    std::vector<uint8_t> scaled;
    uint32_t scaledWidth = 0, scaledHeight = 0;
    // A missing renderer, or one that fails, makes the screenshot fail.
    have = gCrtPictureRenderer &&
           gCrtPictureRenderer(pixels.data(), width, height, factor, lines, &scaled, &scaledWidth, &scaledHeight);
    pixels = std::move(scaled);
    width = scaledWidth;
    height = scaledHeight;
  }
  if (!have || pixels.empty()) {
    cannotCreate();
    return true;
  }
  // A kept-frame screenshot gets its thumbnail only once the pixels are known good.
  if (!isPicture) keepThumbnail(nullptr, 0, 0);
  return requestScreenshot(path, std::move(pixels), width, height, static_cast<uint32_t>(gScreenshotFileFormat),
                           gJpegQuality);
}

const ScreenshotThumbnail& screenshotThumbnail() { return gThumbnail; }

bool screenshotServeDebugCart() {
  // The exchange consumes the request, so each request is served once.
  if (!gDebugCartScreenshotRequest.exchange(0, std::memory_order_acq_rel)) return false;
  const int32_t code = gDebugCartExitCode.load(std::memory_order_acquire);
  std::string path;
  if (code != 0) {
    char name[64];
    // The low byte of the exit code goes into the name as two hex digits.
    snprintf(name, sizeof(name), "_[ExitCode_$%02x]", static_cast<unsigned>(code & 0xFF));
    path = dataSubfolderPath("DebugCart_FAILED") + outputNamePrefixOrDefault() + name;
  } else {
    path = dataSubfolderPath("DebugCart_SUCCEEDED") + outputNamePrefixOrDefault();
  }
  std::vector<uint8_t> pixels;
  uint32_t width = 0, height = 0;
  // A user's screenshot still being written finishes first: the test's picture is never refused.
  screenshotWaitIdle();
  if (!shownFramePixels(true, &pixels, &width, &height)) {
    cannotCreate();
  } else if (!requestScreenshot(path, std::move(pixels), width, height, kPicturePng, gJpegQuality)) {
    consoleEcho(&gConsoleLines, "Cannot save screenshot\n");
    postOsdMessage("Cannot save screenshot");
  }
  // Whatever the outcome, the program is stopped afterwards unless gDebugCartDontQuit is set.
  if (!gDebugCartDontQuit) gAppRunning.store(0, std::memory_order_release);
  return true;
}
