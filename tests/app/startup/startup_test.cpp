// Start-up pieces that run without a window: ROM loading, the command line, the media request and the
// main-thread call queue; and the frame loop's GL-free decisions and pixel work.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/config/config_keys.h"
#include "app/startup/startup.h"
#include "app/window/main_thread_calls.h"
#include "app/window/media_request.h"
#include "frontend/frame_loop/frame_loop.h"
#include "machine/memory/memory_map.h"
#include "media/drive/drive1541.h"

namespace {

std::string makeTempFolder() {
  char pattern[] = "/tmp/morvex_startup_XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir ? std::string(dir) + "/" : std::string();
}

void writeFile(const std::string& path, size_t size, uint8_t fill) {
  std::vector<uint8_t> bytes(size, fill);
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

TEST(StartupRoms, RequiredImagesMustHaveTheirExactSize) {
  struct Case {
    size_t basic, chargen, kernal, drive;
    bool ok;
    uint8_t driveLoaded;
  };
  const Case cases[] = {
      {8192, 4096, 8192, 16384, true, 1},
      {8192, 4096, 8192, 0, true, 0},       // the drive ROM is optional
      {8192, 4097, 8192, 16384, false, 1},  // one byte too many counts as missing
      {8192, 4096, 0, 16384, false, 1},
      {8191, 4096, 8192, 0, false, 0},
  };
  for (const Case& c : cases) {
    const std::string dir = makeTempFolder();
    if (c.basic) writeFile(dir + "basic.bin", c.basic, 0x11);
    if (c.chargen) writeFile(dir + "chargen.bin", c.chargen, 0x22);
    if (c.kernal) writeFile(dir + "kernal.bin", c.kernal, 0x33);
    if (c.drive) writeFile(dir + "1541.bin", c.drive, 0x44);
    std::string error;
    EXPECT_EQ(startupLoadRoms(dir, &error), c.ok) << dir;
    EXPECT_EQ(gDrive1541RomLoaded, c.driveLoaded != 0);
    // The drive cores read the image that was loaded.
    if (c.driveLoaded) {
      EXPECT_EQ(gDrive1541Rom[0], 0x44);
      EXPECT_EQ(gDrive1541Rom[16383], 0x44);
    }
    if (c.ok) {
      EXPECT_EQ(gBasicRom[0], 0x11);
      EXPECT_EQ(gCharRom[4095], 0x22);
      EXPECT_EQ(gKernalRom[8191], 0x33);
      EXPECT_TRUE(error.empty());
    } else {
      EXPECT_EQ(error, "Error on loading ROM files.\n\n  '" + dir + "basic.bin' (8K)\n  '" + dir +
                           "chargen.bin' (4K)\n  '" + dir + "kernal.bin' (8K)\n  '" + dir +
                           "1541.bin' (16K, optional)\n");
    }
    std::string cleanup = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(cleanup.c_str()), 0);
  }
}

// A ROM image or Morvex.cfg that is a named pipe (nobody writing to it) does not hold start-up: the ROMs
// fail with their message, the settings count as missing, at once (the test's timeout guards it).
TEST(StartupRoms, NamedPipesAreRefusedAtOnce) {
  const std::string dir = makeTempFolder();
  writeFile(dir + "basic.bin", 8192, 0x11);
  writeFile(dir + "chargen.bin", 4096, 0x22);
  ASSERT_EQ(mkfifo((dir + "kernal.bin").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo((dir + "1541.bin").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo((dir + "Morvex.cfg").c_str(), 0644), 0);
  const auto start = std::chrono::steady_clock::now();
  std::string error;
  EXPECT_FALSE(startupLoadRoms(dir, &error));
  EXPECT_NE(error.find("Error on loading ROM files."), std::string::npos);
  EXPECT_FALSE(gDrive1541RomLoaded);
  ConfigStore store;
  EXPECT_FALSE(configLoadFile(&store, dir + "Morvex.cfg"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  std::string cleanup = "rm -rf '" + dir + "'";
  EXPECT_EQ(system(cleanup.c_str()), 0);
}

TEST(CommandLine, HelpAnywhereExactSpellingOnly) {
  EXPECT_EQ(commandLineHelpText(), "inputfile.prg .d64 .g64 .tap .crt .sid\n");
  char prog[] = "morvex", file[] = "game.d64", help[] = "--help", upper[] = "--HELP";
  char* helpSecond[] = {prog, file, help};
  EXPECT_TRUE(commandLineWantsHelp(3, helpSecond));
  testing::internal::CaptureStdout();
  EXPECT_FALSE(parseCommandLine(3, helpSecond));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "inputfile.prg .d64 .g64 .tap .crt .sid\n");

  char* upperCase[] = {prog, upper, file};
  EXPECT_FALSE(commandLineWantsHelp(3, upperCase));
  EXPECT_TRUE(parseCommandLine(3, upperCase));  // an unknown option is skipped
  EXPECT_STREQ(commandLineInputFile(3, upperCase), "game.d64");
  char* none[] = {prog};
  EXPECT_EQ(commandLineInputFile(1, none), nullptr);
}

// A file argument is taken only whole: the media request holds 4095 bytes of a path, and a longer one
// (which, cut short, could name another file) is refused with its length.
TEST(CommandLine, AFilePathIsTakenWholeOrRefused) {
  const std::string validThenMore = [] {
    std::string path;
    for (int i = 0; i < 2043; ++i) path += "./";
    return path + "valid.prgx.d64";  // cut at 4095 bytes it would read "...valid.prg"
  }();
  struct Case {
    std::string path;
    bool accepted;
    const char* refusal;
  };
  const Case cases[] = {
      {"game.d64", true, ""},
      {std::string(4095, 'a'), true, ""},
      {std::string(4096, 'a'), false, "Refused: the path is longer than 4095 bytes. (4096 bytes)"},
      {validThenMore, false, "Refused: the path is longer than 4095 bytes. (4100 bytes)"},
      {"", false, "Refused: no path was sent. (0 bytes)"},
  };
  for (const Case& c : cases) {
    std::string refusal;
    EXPECT_EQ(commandLineFileAccepted(c.path.c_str(), &refusal), c.accepted) << c.path.size();
    EXPECT_EQ(refusal, c.refusal);
  }
}

TEST(MediaRequest, PosterWaitsForTheConsumerAndGivesUpWhenTheProgramStops) {
  gAppRunning.store(1);
  gMediaRequestPath.store(nullptr);
  ASSERT_TRUE(postMediaRequest("/tmp/first.prg"));
  EXPECT_STREQ(gMediaRequestPath.load(), "/tmp/first.prg");

  // A second post waits: the first request's text stays untouched until it is taken.
  std::thread poster([] { EXPECT_TRUE(postMediaRequest("/tmp/second.d64")); });
  usleep(20000);
  EXPECT_STREQ(gMediaRequestPath.load(), "/tmp/first.prg");
  gMediaRequestPath.store(nullptr, std::memory_order_release);
  poster.join();
  EXPECT_STREQ(gMediaRequestPath.load(), "/tmp/second.d64");
  EXPECT_EQ(gMediaRequestKind.load(), kMediaByExtension);

  // Nobody will take a request once the program stops: the waiting poster returns.
  std::thread late([] { EXPECT_FALSE(postMediaRequest("/tmp/third.tap")); });
  usleep(20000);
  gAppRunning.store(0);
  late.join();
  EXPECT_STREQ(gMediaRequestPath.load(), "/tmp/second.d64");
  gAppRunning.store(1);
  gMediaRequestPath.store(nullptr);
}

// The window and the instance server post at the same time, and the render/UI thread posts its own
// requests between taking them: every request the consumer sees is one poster's whole path.
TEST(MediaRequest, ConcurrentPostersNeverMixTheirPaths) {
  gAppRunning.store(1);
  gMediaRequestPath.store(nullptr);
  constexpr int kPosts = 200;
  const std::string pathA(2000, 'a'), pathB(2000, 'b'), pathOwn(1000, 'c');
  std::thread posterA([&] {
    for (int i = 0; i < kPosts; ++i) EXPECT_TRUE(postMediaRequest(pathA.c_str()));
  });
  std::thread posterB([&] {
    for (int i = 0; i < kPosts; ++i) EXPECT_TRUE(postMediaRequest(pathB.c_str()));
  });
  int takenA = 0, takenB = 0, takenOwn = 0, mixed = 0;
  while (takenA < kPosts || takenB < kPosts) {
    const char* path = gMediaRequestPath.load(std::memory_order_acquire);
    if (!path) {
      if (postMediaRequestIfIdle(pathOwn.c_str())) continue;
      std::this_thread::yield();
      continue;
    }
    const std::string text = path;
    if (text == pathA) {
      ++takenA;
    } else if (text == pathB) {
      ++takenB;
    } else if (text == pathOwn) {
      ++takenOwn;
    } else {
      ++mixed;
    }
    gMediaRequestPath.store(nullptr, std::memory_order_release);
  }
  posterA.join();
  posterB.join();
  EXPECT_EQ(mixed, 0);
  EXPECT_EQ(takenA, kPosts);
  EXPECT_EQ(takenB, kPosts);
  EXPECT_GT(takenOwn, 0);
  gMediaRequestPath.store(nullptr);
}

// The render/UI thread reads the clipboard through the main thread: each waiting caller gets the answer to
// its own call.
TEST(MainThreadCalls, ClipboardRoundTripFromOtherThreads) {
  gAppRunning.store(1);
  MainThreadCall call;
  while (mainThreadTake(&call)) {
  }
  std::atomic<bool> stop{false};
  std::atomic<int> served{0};
  std::thread mainThread([&] {
    MainThreadCall c;
    while (!stop.load()) {
      while (mainThreadTake(&c)) {
        if (c.kind == MainThreadCallKind::GetClipboardText) {
          served.fetch_add(1);  // before the answer: the caller may look at once
          mainThreadAnswer(c, "10 PRINT \"HELLO\"" + std::to_string(c.value));
        }
      }
      usleep(1000);
    }
  });
  std::vector<std::thread> callers;
  std::atomic<int> good{0};
  for (int t = 0; t < 3; ++t) {
    callers.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        std::string text;
        const int32_t tag = t * 100 + i;
        if (mainThreadCallAndWait(MainThreadCallKind::GetClipboardText, tag, nullptr, &text) &&
            text == "10 PRINT \"HELLO\"" + std::to_string(tag)) {
          good.fetch_add(1);
        }
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(good.load(), 60);
  EXPECT_EQ(served.load(), 60);
  // The render/UI thread's wrapper.
  EXPECT_EQ(clipboardRequestText(), "10 PRINT \"HELLO\"0");
  stop.store(true);
  mainThread.join();
}

// When the program stops while a caller waits (the message loop has ended and answers nothing more), the
// caller returns with an empty text instead of hanging; the late answer of a taken call is harmless.
TEST(MainThreadCalls, WaitingCallerGivesUpWhenTheProgramStops) {
  gAppRunning.store(1);
  MainThreadCall call;
  while (mainThreadTake(&call)) {
  }
  std::atomic<bool> returned{false};
  bool answered = true;
  std::string text = "unset";
  std::thread caller([&] {
    answered = mainThreadCallAndWait(MainThreadCallKind::GetClipboardText, 0, nullptr, &text);
    returned.store(true);
  });
  usleep(50000);
  EXPECT_FALSE(returned.load());
  gAppRunning.store(0);
  caller.join();
  EXPECT_FALSE(answered);
  EXPECT_EQ(text, "");
  ASSERT_TRUE(mainThreadTake(&call));
  mainThreadAnswer(call, "too late");
  gAppRunning.store(1);

  // A full queue refuses at once.
  for (int i = 0; i < kMainThreadCallCapacity; ++i) ASSERT_TRUE(mainThreadPost(MainThreadCallKind::ShowWindow));
  EXPECT_FALSE(mainThreadCallAndWait(MainThreadCallKind::GetClipboardText, 0, nullptr, &text));
  while (mainThreadTake(&call)) {
  }
}

TEST(MainThreadCalls, KeepsOrderAndRefusesWhenFull) {
  MainThreadCall call;
  while (mainThreadTake(&call)) {
  }
  for (int i = 0; i < kMainThreadCallCapacity; ++i) {
    EXPECT_TRUE(mainThreadPost(MainThreadCallKind::ToggleFullscreen, i));
  }
  EXPECT_FALSE(mainThreadPost(MainThreadCallKind::ShowWindow));
  for (int i = 0; i < kMainThreadCallCapacity; ++i) {
    ASSERT_TRUE(mainThreadTake(&call));
    EXPECT_EQ(call.value, i);
  }
  EXPECT_FALSE(mainThreadTake(&call));
  EXPECT_TRUE(mainThreadPost(MainThreadCallKind::SetClipboardText, 0, "10 PRINT"));
  ASSERT_TRUE(mainThreadTake(&call));
  EXPECT_EQ(call.kind, MainThreadCallKind::SetClipboardText);
  EXPECT_EQ(call.text, "10 PRINT");
}

TEST(FramePacing, UntrustedVsyncPacesByTheClock) {
  PacingInputs in;
  in.vsyncSetting = true;
  in.vsyncTrusted = true;
  EXPECT_TRUE(frameEffectiveVsync(in));
  EXPECT_TRUE(frameSwapPaced(in));
  // The swap interval could not be set (or swaps return at once): the clock paces the loop.
  in.vsyncTrusted = false;
  EXPECT_TRUE(frameEffectiveVsync(in));
  EXPECT_FALSE(frameSwapPaced(in));
  // Warp runs free whatever VSync does; minimised or a speed override without blending use the clock.
  in.warp = true;
  EXPECT_FALSE(frameEffectiveVsync(in));
  EXPECT_TRUE(frameSwapPaced(in));
  in.warp = false;
  in.vsyncTrusted = true;
  in.minimized = true;
  EXPECT_FALSE(frameSwapPaced(in));
  in.minimized = false;
  in.speedOverride = true;
  EXPECT_FALSE(frameSwapPaced(in));
  in.interpolation = true;
  EXPECT_TRUE(frameSwapPaced(in));
}

TEST(FrameTake, BlendWeightsFollowTheRasterLine) {
  const uint32_t front[2] = {0xFF0000FFu, 0x10203040u};  // bytes R, G, B, A in memory (little-endian)
  const uint32_t back[2] = {0x00FFFF00u, 0x80808080u};
  uint32_t out[2];
  // Raster line 0: the front buffer alone (weight 0), scaled by 255/256.
  frameTake(out, front, back, 2, true, 0, 312);
  EXPECT_EQ(out[0], 0xFF0000FEu);
  // The last line: the back buffer with weight 255, so a channel of 255 becomes 254.
  frameTake(out, front, back, 2, true, 311, 312);
  EXPECT_EQ(out[0], 0xFFFEFE00u);
  EXPECT_EQ(out[1], 0xFF7F7F7Fu);
  // Without blending the back buffer is copied as it is.
  frameTake(out, front, back, 2, false, 100, 312);
  EXPECT_EQ(out[0], back[0]);
  EXPECT_EQ(out[1], back[1]);
}

TEST(FrameSpeedLine, PercentRoundsHalfUpAndLoadColourRamps) {
  EXPECT_EQ(frameSpeedPercent(50.0, 50.0), 100);
  EXPECT_EQ(frameSpeedPercent(37.25, 50.0), 75);  // 74.5 rounds up
  EXPECT_EQ(frameSpeedPercent(37.245, 50.0), 74);
  float c[3];
  frameLoadColour(10, c);
  EXPECT_FLOAT_EQ(c[0], 0.0f);
  EXPECT_FLOAT_EQ(c[1], 1.0f);
  frameLoadColour(62.5, c);
  EXPECT_FLOAT_EQ(c[0], 0.5f);
  EXPECT_FLOAT_EQ(c[1], 1.0f);
  frameLoadColour(87.5, c);
  EXPECT_FLOAT_EQ(c[0], 1.0f);
  EXPECT_FLOAT_EQ(c[1], 0.5f);
  frameLoadColour(120, c);
  EXPECT_FLOAT_EQ(c[1], 0.0f);
}

}  // namespace
