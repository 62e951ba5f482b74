// The picture writers (read back by this test's BMP reader, LodePNG and TurboJPEG), the picture media's
// decoding with its limits and bad files, and the screenshot job with its worker.
#include <gtest/gtest.h>
#include <lodepng.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/recording/screenshot.h"
#include "app/recording/file_bytes.h"
#include "foundation/temp_folder.h"
#include "platform/platform_time.h"

namespace {

// A picture with a different colour in every pixel (and alpha 255).
std::vector<uint8_t> testPicture(uint32_t width, uint32_t height) {
  std::vector<uint8_t> p(static_cast<size_t>(width) * height * 4);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* q = &p[(static_cast<size_t>(y) * width + x) * 4];
      q[0] = static_cast<uint8_t>(x * 7 + y);
      q[1] = static_cast<uint8_t>(y * 13);
      q[2] = static_cast<uint8_t>(x ^ y);
      q[3] = 255;
    }
  return p;
}

// Reads a 32-bit BMP as this test understands the format: the size fields, then the rows bottom-up with
// the bytes B, G, R, A, given back as RGBA rows from the top.
bool readBmp32(const std::string& path, std::vector<uint8_t>* rgba, uint32_t* width, uint32_t* height) {
  const std::vector<uint8_t> b = readAll(path);
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || le32(b, 10) != 54 || (b[28] | (b[29] << 8)) != 32) return false;
  const uint32_t w = le32(b, 18), h = le32(b, 22);
  if (le32(b, 2) != b.size() || b.size() != 54 + static_cast<size_t>(w) * h * 4) return false;
  rgba->resize(static_cast<size_t>(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* s = &b[54 + (static_cast<size_t>(h - 1 - y) * w + x) * 4];
      uint8_t* d = &(*rgba)[(static_cast<size_t>(y) * w + x) * 4];
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
      d[3] = s[3];
    }
  *width = w;
  *height = h;
  return true;
}

TEST(PictureWriters, ABmpOfTwoPixelsIsSixtyTwoBytes) {
  TempFolder folder;
  uint8_t pixels[8] = {0x11, 0x22, 0x33, 0x44, 0xAA, 0xBB, 0xCC, 0xDD};  // RGBA, RGBA
  ASSERT_TRUE(writeBmp32(folder.file("two.bmp").c_str(), 2, 1, pixels, 0, false, false, true));
  const std::vector<uint8_t> expected = {
      'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,                 // file header
      40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 32, 0,               // info header: 2 x 1, 1 plane, 32 bits
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      0x33, 0x22, 0x11, 0x44, 0xCC, 0xBB, 0xAA, 0xDD};                // B, G, R, A
  EXPECT_EQ(readAll(folder.file("two.bmp")), expected);
}

TEST(PictureWriters, BmpLayoutsReadBack) {
  struct Case {
    uint32_t width, height, rowLength;
    bool doubleWidth, halveHeight;
  };
  const Case cases[] = {{384, 264, 0, false, false}, {5, 3, 0, false, false}, {4, 2, 7, false, false},
                        {3, 2, 0, true, false},      {3, 4, 0, false, true},  {2, 5, 3, true, true}};
  for (const Case& c : cases) {
    TempFolder folder;
    const uint32_t stride = c.rowLength ? c.rowLength : c.width;
    const std::vector<uint8_t> source = testPicture(stride, c.height);
    std::vector<uint8_t> buffer = source;
    ASSERT_TRUE(writeBmp32(folder.file("p.bmp").c_str(), c.width, c.height, buffer.data(), c.rowLength,
                           c.doubleWidth, c.halveHeight, true));
    std::vector<uint8_t> back;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(readBmp32(folder.file("p.bmp"), &back, &w, &h));
    ASSERT_EQ(w, c.doubleWidth ? c.width * 2 : c.width);
    ASSERT_EQ(h, c.halveHeight ? c.height / 2 : c.height);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        for (int k = 0; k < 4; ++k) {
          const uint32_t sx = c.doubleWidth ? x / 2 : x;
          const auto at = [&](uint32_t row) { return source[(static_cast<size_t>(row) * stride + sx) * 4 + k]; };
          const int expected = c.halveHeight ? (at(2 * y) + at(2 * y + 1)) >> 1 : at(y);
          ASSERT_EQ(back[(static_cast<size_t>(y) * w + x) * 4 + k], expected) << x << "," << y << " " << k;
        }
  }
}

TEST(PictureWriters, PngAndJpegDecodeBackToThePicture) {
  struct Case {
    uint32_t format, width, height;
  };
  const Case cases[] = {{kPicturePng, 384, 264}, {kPicturePng, 1, 1}, {kPictureJpeg, 384, 264}, {kPictureJpeg, 17, 9},
                        {kPictureBmp, 416, 288}};
  for (const Case& c : cases) {
    TempFolder folder;
    // Smooth colours for JPEG (its losses stay small), the every-pixel pattern for the lossless ones.
    std::vector<uint8_t> picture = testPicture(c.width, c.height);
    if (c.format == kPictureJpeg)
      for (uint32_t i = 0; i < c.width * c.height; ++i) {
        picture[4 * i] = static_cast<uint8_t>((i % c.width) * 255 / std::max(1u, c.width - 1));
        picture[4 * i + 1] = static_cast<uint8_t>((i / c.width) * 255 / std::max(1u, c.height - 1));
        picture[4 * i + 2] = 96;
      }
    std::vector<uint8_t> buffer = picture;
    const std::string path = folder.file(std::string("p.") + pictureExtension(c.format));
    ASSERT_TRUE(writePictureFile(path.c_str(), c.format, buffer.data(), c.width, c.height, 90));
    std::vector<uint8_t> back;
    uint32_t w = 0, h = 0;
    if (c.format == kPictureBmp) {
      ASSERT_TRUE(readBmp32(path, &back, &w, &h));
    } else {
      const std::vector<uint8_t> file = readAll(path);
      if (c.format == kPicturePng) {
        unsigned char* out = nullptr;
        unsigned pw = 0, ph = 0;
        ASSERT_EQ(lodepng_decode32(&out, &pw, &ph, file.data(), file.size()), 0u);
        back.assign(out, out + static_cast<size_t>(pw) * ph * 4);
        free(out);
        w = pw;
        h = ph;
      } else {
        tjhandle t = tjInitDecompress();
        int jw = 0, jh = 0, sampling = -1, colourspace = -1;
        ASSERT_EQ(tjDecompressHeader3(t, file.data(), file.size(), &jw, &jh, &sampling, &colourspace), 0);
        EXPECT_EQ(sampling, TJSAMP_444);  // no chroma subsampling
        EXPECT_EQ(colourspace, TJCS_YCbCr);
        back.resize(static_cast<size_t>(jw) * jh * 4);
        ASSERT_EQ(tjDecompress2(t, file.data(), file.size(), back.data(), jw, jw * 4, jh, TJPF_RGBA, 0), 0);
        tjDestroy(t);
        w = jw;
        h = jh;
        // No comment segment (COM, 0xFFFE) in the file.
        for (size_t i = 0; i + 1 < file.size(); ++i)
          if (file[i] == 0xFF && file[i + 1] == 0xDA) break;  // the scan: entropy-coded data follows
          else ASSERT_FALSE(file[i] == 0xFF && file[i + 1] == 0xFE) << "comment at " << i;
      }
    }
    ASSERT_EQ(w, c.width);
    ASSERT_EQ(h, c.height);
    const int tolerance = c.format == kPictureJpeg ? 12 : 0;
    for (size_t i = 0; i < picture.size(); ++i) {
      if (c.format == kPictureJpeg && i % 4 == 3) continue;  // JPEG has no alpha
      ASSERT_NEAR(back[i], picture[i], tolerance) << "byte " << i << " format " << c.format;
    }
  }
}

// ---- Picture media -----------------------------------------------------------------------------------

std::vector<uint8_t> pngBytes(uint32_t width, uint32_t height) {
  const std::vector<uint8_t> p = testPicture(width, height);
  unsigned char* png = nullptr;
  size_t size = 0;
  lodepng_encode32(&png, &size, p.data(), width, height);
  std::vector<uint8_t> bytes(png, png + size);
  free(png);
  return bytes;
}
std::vector<uint8_t> jpegBytes(uint32_t width, uint32_t height) {
  std::vector<uint8_t> out;
  const std::vector<uint8_t> p = testPicture(width, height);
  encodeJpeg(&out, p.data(), width, height, 80);
  return out;
}
// The PNG with other sizes in its header (the chunk's check sum made right again).
std::vector<uint8_t> pngClaiming(uint32_t width, uint32_t height) {
  std::vector<uint8_t> b = pngBytes(8, 8);
  for (int i = 0; i < 4; ++i) {
    b[16 + i] = static_cast<uint8_t>(width >> (24 - 8 * i));
    b[20 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
  }
  lodepng_chunk_generate_crc(&b[8]);
  return b;
}
// The JPEG with other sizes in its frame header (SOF0: FF C0, length, precision, height, width).
std::vector<uint8_t> jpegClaiming(uint32_t width, uint32_t height) {
  std::vector<uint8_t> b = jpegBytes(8, 8);
  for (size_t i = 2; i + 9 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] == 0xC0) {
      b[i + 5] = static_cast<uint8_t>(height >> 8);
      b[i + 6] = static_cast<uint8_t>(height);
      b[i + 7] = static_cast<uint8_t>(width >> 8);
      b[i + 8] = static_cast<uint8_t>(width);
      break;
    }
  return b;
}

TEST(PictureMedia, GoodPicturesDecode) {
  struct Case {
    bool jpeg;
    std::vector<uint8_t> bytes;
    uint32_t width, height;
  };
  const Case cases[] = {{false, pngBytes(320, 200), 320, 200}, {true, jpegBytes(640, 480), 640, 480},
                        {false, pngBytes(1, 1), 1, 1}};
  for (const Case& c : cases) {
    std::vector<uint8_t> rgba;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(decodePictureFile(c.bytes.data(), c.bytes.size(), c.jpeg, &rgba, &w, &h));
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    EXPECT_EQ(rgba.size(), static_cast<size_t>(w) * h * 4);
  }
  std::vector<uint8_t> rgba;
  uint32_t w = 0, h = 0;
  const std::vector<uint8_t> png = pngBytes(5, 4);
  ASSERT_TRUE(decodePictureFile(png.data(), png.size(), false, &rgba, &w, &h));
  EXPECT_EQ(rgba, testPicture(5, 4));
}

TEST(PictureMedia, BadAndOversizedPicturesAreRefused) {
  struct Case {
    const char* what;
    bool jpeg;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> png = pngBytes(64, 64), jpeg = jpegBytes(64, 64);
  std::vector<uint8_t> corruptPng = png, corruptJpeg = jpeg;
  corruptPng[png.size() / 2] ^= 0x5A;  // a data byte: the check sums fail
  for (size_t i = jpeg.size() / 2; i < jpeg.size() / 2 + 16; ++i) corruptJpeg[i] = 0xFF;
  const Case cases[] = {
      {"empty png", false, {}},
      {"truncated png", false, std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2)},
      {"png header only", false, std::vector<uint8_t>(png.begin(), png.begin() + 33)},
      {"corrupt png", false, corruptPng},
      {"png 16385 wide", false, pngClaiming(16385, 8)},
      {"png 16384 x 16384", false, pngClaiming(16384, 16384)},  // above 64 million pixels
      {"png 8 x 100000", false, pngClaiming(8, 100000)},
      {"jpeg as png", false, jpeg},
      {"empty jpeg", true, {}},
      {"truncated jpeg", true, std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + jpeg.size() * 2 / 3)},
      {"jpeg header only", true, std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 20)},
      {"corrupt jpeg", true, corruptJpeg},
      {"jpeg 20000 x 20000", true, jpegClaiming(20000, 20000)},
      {"jpeg 16000 x 8000", true, jpegClaiming(16000, 8000)},  // 128 million pixels
      {"png as jpeg", true, png},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> rgba;
    uint32_t w = 0, h = 0;
    EXPECT_FALSE(decodePictureFile(c.bytes.data(), c.bytes.size(), c.jpeg, &rgba, &w, &h)) << c.what;
    EXPECT_EQ(rgba.capacity(), 0u) << c.what << ": pixels left allocated";
  }
}

TEST(PictureMedia, PendingPictureIsTakenOnce) {
  screenshotSetPendingPicture(pngBytes(2, 2), false, "Picture_Name");
  EXPECT_TRUE(screenshotPictureIsPending());
  std::vector<uint8_t> bytes;
  bool jpeg = true;
  std::string name;
  ASSERT_TRUE(screenshotTakePendingPicture(&bytes, &jpeg, &name));
  EXPECT_FALSE(jpeg);
  EXPECT_EQ(name, "Picture_Name");
  EXPECT_EQ(bytes, pngBytes(2, 2));
  EXPECT_FALSE(screenshotPictureIsPending());
  EXPECT_FALSE(screenshotTakePendingPicture(&bytes, &jpeg, &name));
}

// ---- The job -------------------------------------------------------------------------------------------

// Every case ends with the worker joined, also when it fails early.
struct ScreenshotJob : ::testing::Test {
  void TearDown() override { screenshotWaitIdle(); }
};

bool waitResult(std::string* path, bool* saved) {
  const uint32_t start = platformTickMs();
  while (platformTickMs() - start < 120000) {
    if (screenshotTakeResult(path, saved)) return true;
    usleep(1000);
  }
  return false;
}

TEST_F(ScreenshotJob, TheWorkerWritesTheFileAndReportsIt) {
  struct Case {
    uint32_t format;
    const char* extension;
  };
  const Case cases[] = {{kPictureBmp, ".bmp"}, {kPicturePng, ".png"}, {kPictureJpeg, ".jpg"}};
  for (const Case& c : cases) {
    TempFolder folder;
    ASSERT_TRUE(requestScreenshot(folder.file("shot"), testPicture(384, 264), 384, 264, c.format, 90));
    std::string path;
    bool saved = false;
    ASSERT_TRUE(waitResult(&path, &saved));
    EXPECT_TRUE(saved);
    EXPECT_EQ(path, folder.file(std::string("shot") + c.extension));  // the path with its extension
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_GT(st.st_size, 1000);
    EXPECT_FALSE(screenshotTakeResult(&path, &saved));  // reported once
    screenshotWaitIdle();
    EXPECT_EQ(gScreenshotSaving.load(), 0);
  }
}

TEST_F(ScreenshotJob, TwoQuickRequestsWriteOneFile) {
  TempFolder folder;
  // A picture that takes the worker many milliseconds to encode keeps it busy while the second request
  // comes at once.
  ASSERT_TRUE(requestScreenshot(folder.file("first"), testPicture(1024, 1024), 1024, 1024, kPicturePng, 90));
  EXPECT_FALSE(requestScreenshot(folder.file("second"), testPicture(8, 8), 8, 8, kPicturePng, 90));
  std::string path;
  bool saved = false;
  ASSERT_TRUE(waitResult(&path, &saved));
  EXPECT_TRUE(saved);
  screenshotWaitIdle();
  EXPECT_EQ(access(folder.file("first.png").c_str(), F_OK), 0);
  EXPECT_NE(access(folder.file("second.png").c_str(), F_OK), 0);
}

TEST_F(ScreenshotJob, NoPixelsLeaveTheJobFree) {
  TempFolder folder;
  EXPECT_FALSE(requestScreenshot(folder.file("none"), {}, 384, 264, kPicturePng, 90));
  EXPECT_FALSE(requestScreenshot(folder.file("short"), std::vector<uint8_t>(16), 384, 264, kPicturePng, 90));
  EXPECT_EQ(gScreenshotSaving.load(), 0);
  ASSERT_TRUE(requestScreenshot(folder.file("next"), testPicture(4, 4), 4, 4, kPicturePng, 90));
  std::string path;
  bool saved = false;
  ASSERT_TRUE(waitResult(&path, &saved));
  EXPECT_TRUE(saved);
  screenshotWaitIdle();
}

TEST_F(ScreenshotJob, AnUnwritableFolderReportsTheFailure) {
  // A read-only folder does not stop root: a path below a regular file cannot be written by anyone.
  TempFolder folder;
  folder.write("file", "x");
  ASSERT_TRUE(requestScreenshot(folder.file("file/shot"), testPicture(8, 8), 8, 8, kPictureJpeg, 90));
  std::string path;
  bool saved = true;
  ASSERT_TRUE(waitResult(&path, &saved));
  EXPECT_FALSE(saved);
  EXPECT_EQ(path, folder.file("file/shot.jpg"));
  screenshotWaitIdle();
}

// While it lives, files of this process may not grow past `bytes` (the soft limit; SIGXFSZ ignored, so
// a write past it fails with EFBIG as on a full disk); both are put back at the end.
struct FileSizeLimit {
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old);
    previous = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old;
    limit.rlim_cur = bytes;
    ok = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, previous);
  }
  rlimit old{};
  sighandler_t previous = SIG_DFL;
  bool ok = false;
};

// A full disk (files may not grow past 512 bytes): the worker reports the failure and nothing of the
// picture is left, in every format; an older file of the same name is not left half written either.
TEST_F(ScreenshotJob, AFullDiskLeavesNoPartialPicture) {
  struct Case {
    uint32_t format;
    const char* extension;
    bool older;  // a file of the name is there before
  };
  const Case cases[] = {{kPictureBmp, ".bmp", false}, {kPicturePng, ".png", false}, {kPictureJpeg, ".jpg", false},
                        {kPicturePng, ".png", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    TempFolder folder;
    const std::string file = folder.file(std::string("shot") + c.extension);
    if (c.older) folder.write(std::string("shot") + c.extension, "older picture");
    std::string path;
    bool saved = true;
    {
      FileSizeLimit full(512);
      ASSERT_TRUE(full.ok);
      ASSERT_TRUE(requestScreenshot(folder.file("shot"), testPicture(384, 264), 384, 264, c.format, 90));
      ASSERT_TRUE(waitResult(&path, &saved));
      screenshotWaitIdle();
    }
    EXPECT_FALSE(saved) << "reported as saved";
    EXPECT_EQ(path, file);
    EXPECT_NE(access(file.c_str(), F_OK), 0) << "a partial picture was left: " << file;
  }
}

TEST(ScreenshotQuality, NamesAndFactors) {
  struct Case {
    int32_t quality;
    uint32_t factor;
    const char* name;
    const char* shortName;
  };
  const Case cases[] = {{0, 1, "Plain", "Plain"},
                        {1, 2, "CRT Low (2X)", "CRT(2X)"},
                        {2, 4, "CRT Normal (4X)", "CRT(4X)"},
                        {3, 8, "CRT High (8X)", "CRT(8X)"},
                        {4, 16, "CRT Ultra (16X)", "CRT(16X)"}};
  for (const Case& c : cases) {
    EXPECT_EQ(screenshotScaleFactor(c.quality), c.factor);
    EXPECT_STREQ(screenshotQualityName(c.quality), c.name);
    EXPECT_STREQ(screenshotQualityShortName(c.quality), c.shortName);
  }
}

}  // namespace
