// The frame loop's pacing decision, its pixel work (the beam marking of trace mode) and the render/UI thread's start-up and
// shutdown services (forbidden-ADSR list, drive 8, the last-exit state).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/config/settings.h"
#include "app/snapshot/state_container.h"
#include "platform/platform_time.h"
#include "app/startup/startup.h"
#include "app/window/media_request.h"
#include "foundation/file_buffer.h"
#include "frontend/frame_loop/frame_loop.h"
#include "frontend/render/gl_layer.h"
#include "frontend/ui/osd_message.h"
#include "media/iec/iec_bus.h"
#include "sid/sid_chip.h"
#include "media/player/sid_tune.h"

namespace {

// R 0x10, G 0x20, B 0x40, A 0x80 in memory.
constexpr uint32_t kPixel = 0x80402010u;
constexpr uint32_t kDrawn = 0x80FF2010u;    // blue byte 255
constexpr uint32_t kPending = 0x40201008u;  // every byte halved

// The pacing decision of one pass. Rates: a 50 Hz machine of 19656 cycles per frame (so a period is
// 20 ms), a display measured at 60 Hz when swaps pace, 59 Hz stored from before.
TEST(FramePacing, DecisionTable) {
  enum Mode { kClock, kSwap };
  struct Case {
    const char* name;
    bool vsync, trusted, warp, minimized, override_, interpolation, paused;
    double smoothed, measured, since, carry;
    // expected
    Mode mode;
    bool effective;
    double displayRate, c64Rate, requestRate;
    bool interpolate;
    double wait, pass;
    uint32_t budget;
    double carryOut;
  };
  const Case cases[] = {
      // name                         vsync  trust  warp   min    over   interp pause  fps  meas  since   carry
      {"clock, early: waits the rest", false, false, false, false, false, false, false, 50, 60, 0.005, 0.0,
       kClock, false, 50, 50, 50, false, 0.015, 0.020, 19656, 0.0},
      {"clock, exactly on time", false, false, false, false, false, false, false, 50, 60, 0.020, 0.0,
       kClock, false, 50, 50, 50, false, 0.0, 0.020, 19656, 0.0},
      {"clock, 1.5 periods late", false, false, false, false, false, false, false, 50, 60, 0.030, 0.0,
       kClock, false, 50, 50, 50, false, 0.0, 0.030, 29484, 0.0},
      {"clock, 27 frames/s: 37 ms", false, false, false, false, false, false, false, 50, 60, 0.037, 0.0,
       kClock, false, 50, 50, 50, false, 0.0, 0.037, 36363, 0.6},
      {"clock, the carry comes back", false, false, false, false, false, false, false, 50, 60, 0.037, 0.6,
       kClock, false, 50, 50, 50, false, 0.0, 0.037, 36364, 0.2},
      {"clock, a stall: four frames at most", false, false, false, false, false, false, false, 50, 60, 0.5, 0.0,
       kClock, false, 50, 50, 50, false, 0.0, 0.5, 78624, 0.0},
      {"clock, paused: waits, asks nothing", false, false, false, false, false, false, true, 50, 60, 0.005, 0.3,
       kClock, false, 50, 50, 50, false, 0.015, 0.020, 0, 0.3},
      {"VSync not honoured: the clock", true, false, false, false, false, false, false, 50, 60, 0.025, 0.0,
       kClock, true, 50, 50, 50, false, 0.0, 0.025, 24570, 0.0},
      {"minimised: the clock", true, true, false, true, false, true, false, 50, 60, 0.01, 0.0,
       kClock, false, 50, 50, 50, false, 0.010, 0.020, 19656, 0.0},
      {"slow speed: a frame per 40 ms", true, true, false, false, true, false, false, 25, 60, 0.010, 0.0,
       kClock, false, 25, 50, 25, false, 0.030, 0.040, 19656, 0.0},
      {"fast speed, late", false, false, false, false, true, false, false, 100, 60, 0.015, 0.0,
       kClock, false, 100, 50, 100, false, 0.0, 0.015, 29484, 0.0},
      {"warp runs free, frame mode", true, true, true, false, false, true, false, 50, 60, 0.5, 0.0,
       kSwap, false, 60, 50, 50, false, 0.0, 0.0, 0, 0.0},
      {"warp ignores the speed override", false, false, true, false, true, false, false, 25, 60, 0.5, 0.0,
       kSwap, false, 60, 50, 50, false, 0.0, 0.0, 0, 0.0},
      {"VSync paces, blending", true, true, false, false, false, true, false, 50, 60, 0.0, 0.0,
       kSwap, true, 60, 50, 60, true, 0.0, 0.0, 0, 0.0},
      {"VSync paces, no blending", true, true, false, false, false, false, false, 50, 60, 0.0, 0.0,
       kSwap, true, 60, 50, 50, false, 0.0, 0.0, 0, 0.0},
      {"VSync paces, rate below 12.5 Hz kept", true, true, false, false, false, true, false, 50, 10, 0.0, 0.0,
       kSwap, true, 59, 50, 59, true, 0.0, 0.0, 0, 0.0},
      {"VSync and blending with slow speed", true, true, false, false, true, true, false, 25, 60, 0.0, 0.0,
       kSwap, true, 60, 25, 60, true, 0.0, 0.0, 0, 0.0},
  };
  for (const Case& c : cases) {
    PacingInputs in;
    in.vsyncSetting = c.vsync;
    in.vsyncTrusted = c.trusted;
    in.warp = c.warp;
    in.minimized = c.minimized;
    in.speedOverride = c.override_;
    in.interpolation = c.interpolation;
    PacingRates rates;
    rates.nominal = 50.0;
    rates.smoothed = c.smoothed;
    rates.measured = c.measured;
    rates.lastDisplayRate = 59.0;
    rates.cyclesPerFrame = 19656;
    rates.paused = c.paused;
    rates.sinceLastPass = c.since;
    rates.cycleCarry = c.carry;
    const PacingDecision d = framePacingDecide(in, rates);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(d.byClock, c.mode == kClock);
    EXPECT_EQ(d.effectiveVsync, c.effective);
    EXPECT_DOUBLE_EQ(d.displayRate, c.displayRate);
    EXPECT_DOUBLE_EQ(d.c64Rate, c.c64Rate);
    EXPECT_DOUBLE_EQ(d.requestRate, c.requestRate);
    EXPECT_EQ(d.interpolate, c.interpolate);
    if (c.mode != kClock) continue;
    EXPECT_NEAR(d.waitSeconds, c.wait, 1e-12);
    EXPECT_NEAR(d.passSeconds, c.pass, 1e-12);
    EXPECT_EQ(d.budgetCycles, c.budget);
    EXPECT_NEAR(d.cycleCarry, c.carryOut, 1e-6);
    // Sound follows the C64 time the clock asks for: cycles per real second / 45454.
    EXPECT_NEAR(d.cyclesPerAudioSample, 19656.0 * c.displayRate / 45454.0, 1e-9);
  }
}

// Passes at any frame rate, on time or late, add up to the real time: a second of passes is a second of
// C64 cycles (50 x 19656), until a pass is later than four frames.
TEST(FramePacing, LatePassesKeepEmulatedTimeOnRealTime) {
  for (double loopSeconds : {0.005, 0.020, 0.0213, 0.037, 0.047, 0.066, 0.079}) {
    PacingInputs in;
    PacingRates rates;
    rates.nominal = 50.0;
    rates.cyclesPerFrame = 19656;
    double now = 0.0, lastPass = 0.0;
    uint64_t cycles = 0;
    while (now < 10.0) {
      rates.sinceLastPass = now - lastPass;
      const PacingDecision d = framePacingDecide(in, rates);
      now += d.waitSeconds;
      lastPass += d.passSeconds;
      rates.cycleCarry = d.cycleCarry;
      cycles += d.budgetCycles;
      now += loopSeconds;  // the pass's drawing
    }
    // lastPass is the real time the budgets stand for; they never run ahead of it by a frame.
    EXPECT_NEAR(static_cast<double>(cycles), lastPass * 50 * 19656, 1.0) << loopSeconds;
    EXPECT_GT(lastPass, 10.0 - 0.08);
  }
}

// Paced by the swap with blending, the passes' C64 time keeps to real time when the frame rate changes:
// a display that misses refreshes under load (each frame then shows for two refreshes or more), a frame
// rate that falls by half and comes back, slow and fast speed. The loop's rate is measured as the frame
// loop measures it (the frame meter, once per frame shown). C64 time, and the sound that lasts as long,
// never runs more than 70 ms from real time (the sound ring holds 80 ms), and ends within 30 ms of it (the
// smoothed rate alone: up to 0.78 s away, and 0.2 s at the end). A stall (a file loaded for half a second)
// is asked for four C64 frames at most, as with the clock. While the frames come regularly, each pass
// asks for the same period: the motion stays as even as the smoothed rate makes it.
TEST(FramePacing, SwapPacedBlendingKeepsC64TimeOnRealTime) {
  struct Case {
    const char* name;
    double hz;                                // the display's refresh rate
    double speed;                             // C64 rate / nominal (the speed override's)
    std::vector<int> refreshes;               // refreshes per frame shown, repeated
    double slowFrom, slowTo;                  // seconds in which each frame shows for twice as long
    double stallAt, stall;                    // one frame that takes this long
  };
  const Case cases[] = {
      {"60 Hz, every frame on time", 60, 1.0, {1}, 0, 0, 0, 0},
      {"60 Hz, every third frame misses a refresh", 60, 1.0, {1, 1, 2}, 0, 0, 0, 0},
      {"144 Hz halved from 2 s to 5 s", 144, 1.0, {1}, 2, 5, 0, 0},
      {"50 Hz, irregular misses, halved from 3 s", 50, 1.0, {1, 2, 1, 1, 2, 1}, 3, 8, 0, 0},
      {"60 Hz, slow speed, halved from 1 s to 4 s", 60, 0.5, {1, 1, 2}, 1, 4, 0, 0},
      {"144 Hz, fast speed, misses", 144, 2.0, {1, 2, 1, 3}, 0, 0, 0, 0},
      {"50 Hz, a stall of 0.5 s at 3 s", 50, 1.0, {1}, 0, 0, 3, 0.5},
  };
  const double nominal = 985248.0 / (312.0 * 63.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PacingInputs in;
    in.vsyncSetting = in.vsyncTrusted = in.interpolation = true;
    in.speedOverride = c.speed != 1.0;
    PacingRates rates;
    rates.nominal = nominal;
    rates.smoothed = nominal * c.speed;
    rates.lastDisplayRate = nominal;
    PacingMeter meter;  // as reset at start: 60 frames a second
    meter.lastInterval = meter.smoothedInterval = meter.meanInterval = 1.0 / 60.0;
    double now = 0.0, c64 = 0.0, worst = 0.0, askedMin = 1.0, askedMax = 0.0;
    bool stalled = false;
    double dropped = 0.0;  // the part of the stall that is not asked for
    for (size_t frame = 0; now < 12.0; ++frame) {
      rates.measured = meter.smoothedInterval > 0.0 ? 1.0 / meter.smoothedInterval : 0.0;
      rates.frameSeconds = meter.lastInterval;
      const PacingDecision d = framePacingDecide(in, rates);
      ASSERT_FALSE(d.byClock);
      rates.lastDisplayRate = d.displayRate;
      rates.owedSeconds = d.owedSeconds;
      c64 += d.c64Rate / nominal / d.requestRate / c.speed;  // in real seconds of the speed
      const double drift = c64 - (now - dropped);
      if (now > 1.0) worst = std::max(worst, std::abs(drift));
      if (now > 4.0) {
        askedMin = std::min(askedMin, 1.0 / d.requestRate);
        askedMax = std::max(askedMax, 1.0 / d.requestRate);
      }
      // The frame is drawn, measured, and shown at a refresh.
      measureSwapInterval(&meter, now);
      double shown = c.refreshes[frame % c.refreshes.size()] / c.hz;
      if (now >= c.slowFrom && now < c.slowTo) shown *= 2.0;
      if (!stalled && c.stall > 0.0 && now >= c.stallAt) {
        stalled = true;
        shown = c.stall;
        dropped = c.stall - kPacingMaxFramesPerPass / nominal;
      }
      now += shown;
    }
    EXPECT_LT(worst, 0.070) << "C64 time from real time (seconds)";
    EXPECT_NEAR(c64, now - dropped, 0.03) << "at the end";
    if (c.refreshes.size() == 1 && c.slowTo == 0.0 && c.stall == 0.0) {
      EXPECT_NEAR(askedMin, 1.0 / c.hz, 1e-4) << "regular frames";
      EXPECT_NEAR(askedMax, 1.0 / c.hz, 1e-4) << "regular frames";
    }
  }
}

TEST(FrameMarkBeam, DrawnPixelsBlueTheRestHalved) {
  struct Case {
    const char* name;
    uint32_t rows;
    bool doubled;
    uint32_t position;
  };
  const Case cases[] = {
      {"nothing drawn", 3, false, 0},
      {"mid second line", 3, false, 416 + 5},
      {"last pixel pending", 3, false, 3 * 416 - 1},
      {"past the frame", 3, false, 5 * 416},
      {"doubled, nothing drawn", 6, true, 0},
      {"doubled, beam at column 0 of line 1", 6, true, 416},
      {"doubled, beam inside line 0", 6, true, 3},
      {"doubled, beam inside line 1", 6, true, 416 + 10},
      {"doubled, beam at column 0 of the last line", 6, true, 2 * 416},
      {"doubled, past the frame", 6, true, 4 * 416 + 7},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> frame(c.rows * 416, kPixel);
    frameMarkBeam(frame.data(), c.rows, c.position, c.doubled);
    const uint32_t line = c.position / 416, column = c.position % 416;
    uint32_t mismatches = 0;
    for (uint32_t row = 0; row < c.rows; ++row) {
      for (uint32_t x = 0; x < 416; ++x) {
        // A display row shows frame line row / 2 when doubled.
        const bool drawn = c.doubled ? (row / 2 < line || (row / 2 == line && x < column))
                                     : row * 416 + x < c.position;
        if (frame[row * 416 + x] != (drawn ? kDrawn : kPending)) ++mismatches;
      }
    }
    EXPECT_EQ(mismatches, 0u) << c.name;
  }
}

// Beam at column 0: every earlier row blue, the whole rest dimmed, channels of 255 become 127.
TEST(FrameMarkBeam, ColumnZeroSplitsTheFrameAtTheRow) {
  std::vector<uint32_t> frame(4 * 416, 0xFFFFFFFFu);
  frameMarkBeam(frame.data(), 4, 2 * 416, false);
  EXPECT_EQ(frame[2 * 416 - 1], 0xFFFFFFFFu);
  EXPECT_EQ(frame[2 * 416], 0x7F7F7F7Fu);
  EXPECT_EQ(frame[4 * 416 - 1], 0x7F7F7F7Fu);
}

std::string makeTempFolder() {
  char pattern[] = "/tmp/morvex_frame_loop_XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir ? std::string(dir) + "/" : std::string();
}

bool fileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

bool adsrForbidden(uint16_t value) { return (gForbiddenAdsrSet[value >> 3] >> (value & 7)) & 1; }

// With nothing asked for, the last-exit state becomes the first media request (kind 0, classified by its
// extension); the ADSR list is normalised and takes effect; drive 8 serves "IEC_Files".
TEST(FrameStartup, RequestsTheLastExitStateWhenNothingElseWasAsked) {
  const std::string base = makeTempFolder();
  ASSERT_FALSE(base.empty());
  fileSetBaseFolder(base);
  gAppRunning.store(1);
  gMediaRequestPath.store(nullptr);
  gMediaRequestKind.store(kMediaDone);
  gListOfForbiddenAdsrValues = "0f 00;1a2b";
  gEnableOsdMessages = 1;
  osdMessageReset();
  sidChip(0).config.bytes[0] = static_cast<uint8_t>((sidChip(0).config.bytes[0] & ~7) | 4);
  frameStartupServices();

  OsdMessageFrame message;
  osdMessageTakeFrame(platformTickMs(), &message);
  EXPECT_TRUE(message.visible);
  EXPECT_STREQ(message.text, "Tulvan (8580R5)");

  const char* path = gMediaRequestPath.load();
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::string(path), base + "MorvexData/Morvex.MorvexState");
  EXPECT_EQ(gMediaRequestKind.load(), kMediaByExtension);
  EXPECT_EQ(gListOfForbiddenAdsrValues, "000f,1a2b");
  EXPECT_TRUE(adsrForbidden(0x000f));
  EXPECT_TRUE(adsrForbidden(0x1a2b));
  EXPECT_FALSE(adsrForbidden(0x0000));
  EXPECT_EQ(gDriveRecords[0].present, 1);
  EXPECT_EQ(gDriveRecords[0].workingDirectory, base + "MorvexData/IEC_Files/");
  EXPECT_TRUE(fileExists(base + "MorvexData/IEC_Files"));

  // A file from the command line (or a second instance) is pending: it stays the first request.
  gMediaRequestPath.store(nullptr);
  ASSERT_TRUE(postMediaRequest("/games/disk.d64"));
  EXPECT_FALSE(frameRequestLastExitState());
  EXPECT_EQ(std::string(gMediaRequestPath.load()), "/games/disk.d64");
  gMediaRequestPath.store(nullptr);
  gDriveRecords[0].present = 0;
  EXPECT_EQ(system(("rm -rf '" + base + "'").c_str()), 0);
}

// Without a snapshot of the machine nothing is written, and an earlier last-exit state stays as it was.
TEST(FrameStartup, ExitStateIsWrittenWholeAndNotInPsidMode) {
  const std::string base = makeTempFolder();
  ASSERT_FALSE(base.empty());
  fileSetBaseFolder(base);
  ASSERT_TRUE(writeBufferToFile(lastExitStatePath().c_str(), "old", 3));
  // A tune playing: nothing is written, the old file stays.
  gPsidMode = 1;
  EXPECT_FALSE(frameSaveLastExitState());
  gPsidMode = 0;
  uint8_t old[3] = {};
  EXPECT_TRUE(readFileExact(lastExitStatePath().c_str(), old, 3));
  EXPECT_EQ(old[0], 'o');
  // Otherwise the state replaces it: a container with the machine's required parts and drive 8's
  // protocol state (15).
  EXPECT_TRUE(frameSaveLastExitState());
  FileBuffer file;
  ASSERT_TRUE(fileBufferLoad(&file, lastExitStatePath().c_str()));
  StateChunkList chunks;
  ASSERT_EQ(readStateContainer(kStateMagic, file.bytes.data(), file.bytes.size(), &chunks), kContainerOk);
  std::vector<uint32_t> ids;
  for (const StateChunk& chunk : chunks) ids.push_back(chunk.id);
  EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 15}));
  EXPECT_EQ(system(("rm -rf '" + base + "'").c_str()), 0);
}

}  // namespace
