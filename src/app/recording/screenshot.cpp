/*
 * Writes RGBA pixel buffers as BMP, PNG or JPEG files, decodes PNG and JPEG picture files, and
 * saves screenshots on a worker thread. The writers share writePictureFile as their dispatch by
 * format. The decoders reject pictures outside the kPictureMax limits before they allocate. A
 * single pending-picture slot holds one picture file's bytes until they are taken.
 * requestScreenshot fills the one ScreenshotJob and starts the worker; gScreenshotSaving keeps
 * further requests out until the worker ends, and screenshotTakeResult hands over each result once
 * through gScreenshotDone.
 */
#include "app/recording/screenshot.h"

#include <lodepng.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/recording/little_endian.h"
#include "foundation/console_lines.h"
#include "foundation/file_buffer.h"
#include "foundation/thread_record.h"

namespace {


constexpr const char* kQualityNames[5] = {"Plain", "CRT Low (2X)", "CRT Normal (4X)", "CRT High (8X)",
                                          "CRT Ultra (16X)"};
constexpr const char* kQualityShortNames[5] = {"Plain", "CRT(2X)", "CRT(4X)", "CRT(8X)", "CRT(16X)"};

// Out-of-range qualities are clamped, so -1 acts as 0 and 9 acts as 4 in every lookup below.
int32_t qualityIndex(int32_t quality) { return std::clamp(quality, 0, 4); }

}  // namespace

const char* pictureExtension(uint32_t format) {
  switch (format) {
    case kPictureBmp: return "bmp";
    case kPicturePng: return "png";
    case kPictureJpeg: return "jpg";
    // Unknown formats still get an extension, so a path can always be built.
    default: return "dat";
  }
}

// The scale doubles per step: quality 0 gives 1, quality 3 gives 8 and quality 4 gives 16.
uint32_t screenshotScaleFactor(int32_t quality) { return 1u << qualityIndex(quality); }
const char* screenshotQualityName(int32_t quality) { return kQualityNames[qualityIndex(quality)]; }
const char* screenshotQualityShortName(int32_t quality) { return kQualityShortNames[qualityIndex(quality)]; }

// ---- Writers -------------------------------------------------------------------------------------------

bool writeBmp32(const char* path, uint32_t width, uint32_t height, uint8_t* pixels, uint32_t rowLength,
                bool doubleWidth, bool halveHeight, bool swapRedBlue) {
  if (!pixels || width == 0 || height == 0) return false;
  // A rowLength of 0 means rows are packed; the stride is counted in pixels of 4 bytes.
  const uint32_t stride = rowLength ? rowLength : width;
  const uint32_t outWidth = doubleWidth ? width * 2 : width;
  // Halving drops an odd last row, e.g. a height of 5 gives 2; a height of 1 gives 0 and is
  // rejected.
  const uint32_t outHeight = halveHeight ? height / 2 : height;
  if (outHeight == 0) return false;
  // The swap is done in place on the caller's buffer, row by row over the source width.
  if (swapRedBlue) {
    for (uint32_t y = 0; y < height; ++y) {
      uint8_t* row = pixels + static_cast<size_t>(y) * stride * 4;
      for (uint32_t x = 0; x < width; ++x) std::swap(row[4 * x], row[4 * x + 2]);
    }
  }
  const uint64_t imageBytes = static_cast<uint64_t>(outWidth) * outHeight * 4;
  // The file-size field of the BMP header is 32 bits wide, so larger images are refused.
  if (imageBytes + 54 > UINT32_MAX) return false;
  std::vector<uint8_t> file;
  try {
    file.assign(54 + imageBytes, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  uint8_t* h = file.data();
  // The 54-byte header is the 14-byte file header plus the 40-byte info header; compression and
  // all other fields stay 0 from the zero-filled buffer.
  h[0] = 'B';
  h[1] = 'M';
  storeLe32(h + 2, static_cast<uint32_t>(54 + imageBytes));
  storeLe32(h + 10, 54);
  storeLe32(h + 14, 40);
  storeLe32(h + 18, outWidth);
  // A positive height tells readers that the rows are stored bottom-up, which the loop below
  // follows.
  storeLe32(h + 22, outHeight);
  storeLe16(h + 26, 1);
  storeLe16(h + 28, 32);
  uint8_t* out = h + 54;
  // Rows bottom-up: the last output row first.
  for (uint32_t oy = 0; oy < outHeight; ++oy) {
    const uint32_t sourceRow = outHeight - 1 - oy;
    // Halving averages source rows 2r and 2r+1, e.g. channel values 100 and 50 give 75; without
    // halving a and b coincide and (x + x) >> 1 returns x unchanged.
    const uint8_t* a = pixels + static_cast<size_t>(halveHeight ? 2 * sourceRow : sourceRow) * stride * 4;
    const uint8_t* b = halveHeight ? a + static_cast<size_t>(stride) * 4 : a;
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t pixel[4];
      for (int c = 0; c < 4; ++c) pixel[c] = static_cast<uint8_t>((a[4 * x + c] + b[4 * x + c]) >> 1);
      memcpy(out, pixel, 4);
      out += 4;
      if (doubleWidth) {
        memcpy(out, pixel, 4);
        out += 4;
      }
    }
  }
  return writeBufferToFile(path, file.data(), file.size());
}

bool savePngFile(const char* path, const uint8_t* pixels, uint32_t width, uint32_t height) {
  if (!pixels || width == 0 || height == 0) return false;
  unsigned char* png = nullptr;
  size_t size = 0;
  // The output buffer is freed on failure as well, since lodepng may already have allocated it.
  if (lodepng_encode32(&png, &size, pixels, width, height) != 0) {
    free(png);
    return false;
  }
  FileBuffer buffer;
  const bool written = fileBufferWriteFile(&buffer, path, png, size);
  free(png);
  return written;
}

bool encodeJpeg(std::vector<uint8_t>* out, const uint8_t* pixels, uint32_t width, uint32_t height, int32_t quality) {
  out->clear();
  // JPEG image sides cannot exceed 65535, so larger sizes are refused before the compressor is
  // created.
  if (!pixels || width == 0 || height == 0 || width > 65535 || height > 65535) return false;
  tjhandle handle = tjInitCompress();
  if (!handle) return false;
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  const int q = std::clamp(quality, 1, 100);
  const int result = tjCompress2(handle, pixels, static_cast<int>(width), static_cast<int>(width) * 4,
                                 static_cast<int>(height), TJPF_RGBA, &jpeg, &size, TJSAMP_444, q, 0);
  bool ok = result == 0 && jpeg && size > 0;
  if (ok) {
    try {
      out->assign(jpeg, jpeg + size);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  // tjFree and tjDestroy run on success and on failure alike.
  tjFree(jpeg);
  tjDestroy(handle);
  return ok;
}

bool saveJpegFile(std::vector<uint8_t>* scratch, const char* path, const uint8_t* pixels, uint32_t width,
                  uint32_t height, int32_t quality) {
  if (!encodeJpeg(scratch, pixels, width, height, quality)) return false;
  FileBuffer buffer;
  return fileBufferWriteFile(&buffer, path, scratch->data(), scratch->size());
}

bool writePictureFile(const char* path, uint32_t format, uint8_t* pixels, uint32_t width, uint32_t height,
                      int32_t jpegQuality) {
  switch (format) {
    case kPictureBmp: return writeBmp32(path, width, height, pixels, 0, false, false, true);
    case kPicturePng: return savePngFile(path, pixels, width, height);
    case kPictureJpeg: {
      std::vector<uint8_t> scratch;
      return saveJpegFile(&scratch, path, pixels, width, height, jpegQuality);
    }
    default: return false;
  }
}

// ---- Picture media -------------------------------------------------------------------------------------

namespace {

bool pictureSizeAccepted(uint64_t width, uint64_t height) {
  // The factors are 64-bit, so the product cannot wrap before it is compared with the limit.
  return width > 0 && height > 0 && width <= kPictureMaxSide && height <= kPictureMaxSide &&
         width * height <= kPictureMaxPixels;
}

bool decodeJpeg(const uint8_t* bytes, size_t size, std::vector<uint8_t>* rgba, uint32_t* width, uint32_t* height) {
  // turbojpeg takes the size as unsigned long, so sizes beyond 32 bits are refused.
  if (size == 0 || size > 0xFFFFFFFFul) return false;
  tjhandle handle = tjInitDecompress();
  if (!handle) return false;
  int w = 0, h = 0, subsampling = 0, colourspace = 0;
  // The header is read first, so an oversized picture is refused before its pixel buffer is
  // allocated.
  bool ok = tjDecompressHeader3(handle, bytes, static_cast<unsigned long>(size), &w, &h, &subsampling, &colourspace) == 0 &&
            pictureSizeAccepted(static_cast<uint64_t>(std::max(w, 0)), static_cast<uint64_t>(std::max(h, 0)));
  if (ok) {
    try {
      rgba->assign(static_cast<size_t>(w) * h * 4, 0);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  // A warning (a truncated file among them) fails the decoding as an error does.
  if (ok) ok = tjDecompress2(handle, bytes, static_cast<unsigned long>(size), rgba->data(), w, w * 4, h, TJPF_RGBA,
                             TJFLAG_STOPONWARNING) == 0;
  tjDestroy(handle);
  if (!ok) {
    // Swapping with an empty vector releases the memory, so a failed decode leaves an empty,
    // unallocated buffer.
    std::vector<uint8_t>().swap(*rgba);
    return false;
  }
  *width = static_cast<uint32_t>(w);
  *height = static_cast<uint32_t>(h);
  return true;
}

bool decodePng(const uint8_t* bytes, size_t size, std::vector<uint8_t>* rgba, uint32_t* width, uint32_t* height) {
  unsigned w = 0, h = 0;
  LodePNGState state;
  lodepng_state_init(&state);
  // Inspecting only the header lets the size limits reject a picture before the full decode
  // allocates its pixels.
  const unsigned inspected = lodepng_inspect(&w, &h, &state, bytes, size);
  lodepng_state_cleanup(&state);
  if (inspected != 0 || !pictureSizeAccepted(w, h)) return false;
  unsigned char* out = nullptr;
  // The size is checked again on the decoded result, as the decoder reports it afresh.
  if (lodepng_decode32(&out, &w, &h, bytes, size) != 0 || !out || !pictureSizeAccepted(w, h)) {
    free(out);
    return false;
  }
  bool ok = true;
  try {
    rgba->assign(out, out + static_cast<size_t>(w) * h * 4);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  free(out);
  if (!ok) return false;
  *width = w;
  *height = h;
  return true;
}

struct PendingPicture {
  std::vector<uint8_t> bytes;
  bool jpeg = false;
  std::string baseName;
};
PendingPicture gPendingPicture;

}  // namespace

bool decodePictureFile(const uint8_t* bytes, size_t size, bool jpeg, std::vector<uint8_t>* rgba, uint32_t* width,
                       uint32_t* height) {
  rgba->clear();
  if (!bytes || size == 0) return false;
  return jpeg ? decodeJpeg(bytes, size, rgba, width, height) : decodePng(bytes, size, rgba, width, height);
}

// A new picture replaces any picture still pending.
void screenshotSetPendingPicture(std::vector<uint8_t> bytes, bool jpeg, const std::string& baseName) {
  gPendingPicture.bytes = std::move(bytes);
  gPendingPicture.jpeg = jpeg;
  gPendingPicture.baseName = baseName;
}

// An empty byte vector means that nothing is pending, so an empty file can never be pending.
bool screenshotPictureIsPending() { return !gPendingPicture.bytes.empty(); }

bool screenshotTakePendingPicture(std::vector<uint8_t>* bytes, bool* jpeg, std::string* baseName) {
  if (gPendingPicture.bytes.empty()) return false;
  *bytes = std::move(gPendingPicture.bytes);
  *jpeg = gPendingPicture.jpeg;
  *baseName = gPendingPicture.baseName;
  // The swap leaves the slot empty for certain after the move, so screenshotPictureIsPending turns
  // false.
  std::vector<uint8_t>().swap(gPendingPicture.bytes);
  return true;
}

// ---- The job -------------------------------------------------------------------------------------------

std::atomic<uint8_t> gScreenshotSaving{0};

namespace {

struct ScreenshotJob {
  std::string path;  // with the extension
  std::vector<uint8_t> pixels;
  uint32_t width = 0, height = 0, format = kPicturePng;
  int32_t jpegQuality = 90;
  bool written = false;  // the worker's result
};
ScreenshotJob gScreenshotJob;
std::atomic<uint8_t> gScreenshotDone{0};
// Never destroyed: the worker is joined by screenshotWaitIdle before the program ends.
ThreadRecord& gScreenshotThread = *new ThreadRecord();

// Runs on the worker: the pixels are released after writing, and the done flag is stored before
// the busy flag clears, so a new request never sees the worker idle before its result is ready.
void screenshotSaverThread(void*) {
  ScreenshotJob& job = gScreenshotJob;
  job.written = writePictureFile(job.path.c_str(), job.format, job.pixels.data(), job.width, job.height, job.jpegQuality);
  std::vector<uint8_t>().swap(job.pixels);
  gScreenshotDone.store(1, std::memory_order_release);
  gScreenshotSaving.store(0, std::memory_order_release);
}

}  // namespace

bool requestScreenshot(const std::string& pathWithoutExtension, std::vector<uint8_t> pixels, uint32_t width,
                       uint32_t height, uint32_t format, int32_t jpegQuality) {
  // Only one screenshot is saved at a time; a request made while another is saving is refused.
  if (gScreenshotSaving.load(std::memory_order_acquire)) return false;
  // The buffer must hold at least width * height RGBA pixels, e.g. 320 x 200 needs 256000 bytes.
  if (pixels.empty() || width == 0 || height == 0 || pixels.size() < static_cast<size_t>(width) * height * 4) return false;
  // The busy flag is raised before the join and the job writes, so a second request cannot touch
  // the job in between.
  gScreenshotSaving.store(1, std::memory_order_release);
  consoleEcho(&gConsoleLines, "Saving screenshot...\n");
  // The previous worker has cleared the busy flag as its last step: join it before the job is reused.
  stopThreadRecord(&gScreenshotThread);
  ScreenshotJob& job = gScreenshotJob;
  job.path = pathWithoutExtension + "." + pictureExtension(format);
  job.pixels = std::move(pixels);
  job.width = width;
  job.height = height;
  job.format = format;
  job.jpegQuality = jpegQuality;
  job.written = false;
  // If the worker cannot start, the pixels are released and the busy flag cleared, so later
  // requests are not blocked.
  if (!setThreadRecordFunction(&gScreenshotThread, screenshotSaverThread, nullptr) ||
      !startThreadRecord(&gScreenshotThread, false)) {
    std::vector<uint8_t>().swap(job.pixels);
    gScreenshotSaving.store(0, std::memory_order_release);
    return false;
  }
  return true;
}

bool screenshotTakeResult(std::string* path, bool* saved) {
  // The exchange consumes the done flag, so each result is reported only once.
  if (!gScreenshotDone.exchange(0, std::memory_order_acq_rel)) return false;
  *path = gScreenshotJob.path;
  *saved = gScreenshotJob.written;
  return true;
}

// Joins any running worker, so its job is no longer in use after this returns.
void screenshotWaitIdle() { stopThreadRecord(&gScreenshotThread); }
