// Screenshots: the picture files (BMP by hand, PNG through LodePNG, JPEG through TurboJPEG), the decoding
// of picture media (JPEG and PNG files given as a medium), and the screenshot job with its worker thread.
//
// The render thread prepares the pixels and the name and hands them to requestScreenshot; a worker thread
// (one run per request, at most one request in flight) encodes and writes the file and reports whether it
// was written. The same writers serve the frame files of a rendering (rendering.h).
//
// Threads: requestScreenshot, screenshotTakeResult, screenshotSetPendingPicture and
// screenshotTakePendingPicture belong to the render/UI thread; gScreenshotSaving may be read anywhere.
// screenshotWaitIdle joins the worker (called before the program ends, so no file is left half written).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// SCREENSHOT_FILE_FORMAT and VIDEO_RENDERING_FILE_FORMAT values.
enum PictureFormat : uint32_t { kPictureBmp = 0, kPicturePng = 1, kPictureJpeg = 2 };
// "bmp", "png", "jpg" (anything else: "dat").
const char* pictureExtension(uint32_t format);

// SCREENSHOT_QUALITY 0-4: the CRT scale factor 1, 2, 4, 8, 16 and the names of the menu and of the files.
uint32_t screenshotScaleFactor(int32_t quality);
const char* screenshotQualityName(int32_t quality);       // "Plain", "CRT Low (2X)", ...
const char* screenshotQualityShortName(int32_t quality);  // "Plain", "CRT(2X)", ...

// ---- Writers (pixels: RGBA bytes, rows from the top) -------------------------------------------------

// A 32-bit BMP (54-byte headers, rows bottom-up, 4 bytes a pixel as they stand in the buffer). rowLength
// in pixels (0 = width); doubleWidth writes each pixel twice; halveHeight writes each output row as the
// byte-wise average ((a + b) >> 1) of two source rows; swapRedBlue exchanges bytes 0 and 2 of every pixel
// of the caller's buffer in place first (RGBA memory is then stored as B, G, R, A). The file is built in
// memory and written in one go; true when all of it was written.
bool writeBmp32(const char* path, uint32_t width, uint32_t height, uint8_t* pixels, uint32_t rowLength,
                bool doubleWidth, bool halveHeight, bool swapRedBlue);
// A 32-bit RGBA PNG; true when written whole.
bool savePngFile(const char* path, const uint8_t* pixels, uint32_t width, uint32_t height);
// A colour JPEG of the red, green and blue bytes (alpha ignored) at quality 1-100 (clamped), without
// chroma subsampling (4:4:4) and without a comment, into *out. False when encoding fails.
bool encodeJpeg(std::vector<uint8_t>* out, const uint8_t* pixels, uint32_t width, uint32_t height, int32_t quality);
// encodeJpeg into *scratch, then the bytes written whole; nothing is written when encoding fails.
bool saveJpegFile(std::vector<uint8_t>* scratch, const char* path, const uint8_t* pixels, uint32_t width,
                  uint32_t height, int32_t quality);
// One picture file in the format (BMP swaps red and blue in the caller's buffer); true when written.
bool writePictureFile(const char* path, uint32_t format, uint8_t* pixels, uint32_t width, uint32_t height,
                      int32_t jpegQuality);

// ---- Picture media -----------------------------------------------------------------------------------

// Pictures larger than this are refused from their header, before anything is decoded.
constexpr uint32_t kPictureMaxSide = 16384;
constexpr uint64_t kPictureMaxPixels = 64ull * 1000 * 1000;
// The largest picture file read: 64 MiB (more than a well-compressed picture of kPictureMaxPixels needs).
constexpr uint64_t kPictureLargestFile = 64ull << 20;
// Decodes a JPEG (jpeg true) or PNG file's bytes to RGBA. False for a truncated, corrupt or oversized
// picture (nothing allocated for the pixels then).
bool decodePictureFile(const uint8_t* bytes, size_t size, bool jpeg, std::vector<uint8_t>* rgba, uint32_t* width,
                       uint32_t* height);

// A picture medium waiting to become a screenshot (the media dispatch reads the file into it and asks
// for a screenshot; the next screenshot request takes it): its bytes, JPEG or PNG, and the base name the
// screenshot is named after.
void screenshotSetPendingPicture(std::vector<uint8_t> bytes, bool jpeg, const std::string& baseName);
bool screenshotPictureIsPending();
// Takes the pending picture (false when none); the pending bytes are dropped in any case.
bool screenshotTakePendingPicture(std::vector<uint8_t>* bytes, bool* jpeg, std::string* baseName);

// ---- The job -------------------------------------------------------------------------------------------

// Set from an accepted request until its worker has finished.
extern std::atomic<uint8_t> gScreenshotSaving;

// Hands the pixels (width x height RGBA, taken over) to the worker, which writes
// "<pathWithoutExtension>.<ext>" in the format (JPEG at jpegQuality). False while a screenshot is being
// saved, for empty pixels, or when the worker cannot start; the job is then left free. Prints
// "Saving screenshot...".
bool requestScreenshot(const std::string& pathWithoutExtension, std::vector<uint8_t> pixels, uint32_t width,
                       uint32_t height, uint32_t format, int32_t jpegQuality);
// Once a worker has finished: its file's path (with the extension) and whether the whole file was
// written; false when nothing has finished since the last look.
bool screenshotTakeResult(std::string* path, bool* saved);
// Waits until no worker runs (joins it). Render thread, or at the program's end.
void screenshotWaitIdle();
