// TAP tapes on the tape record alone: the mount messages byte for byte, what a refused file leaves, the
// pulse reader's countdown, PLAY, rewinding and ejecting, the controls queued from other threads, and the
// saved-state body (checked before it is applied).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/console_lines.h"
#include "machine/memory/memory_map.h"
#include "media/tape/tap_builder.h"
#include "media/tape/tape_image.h"

namespace {

constexpr const char* kSizeMessage = "\r\n[TAP] Incorrect file size.\r\n\r\n";
constexpr const char* kHeaderMessage = "\r\n[TAP] Incorrect file header.\r\n\r\n";
constexpr const char* kMountedMessage = "\r\n[TAP] Tape image mounted successfully.\r\n\r\n";

// The processor port with DDR $2F: data $07 runs the motor (pin 5 low), $27 stops it.
void motor(bool on) { c64PortUpdate(0x2F, on ? 0x07 : 0x27); }

// Each test starts with no tape, the motor pin driven to run and the request queue drained, since
// gTapeImage and the queue are globals shared by every test; TearDown ejects again so no tape
// outlives its test.
struct TapeRecordTest : ::testing::Test {
  void SetUp() override {
    ejectTape(&gTapeImage);
    motor(true);
    tapeTakeRequests();
  }
  void TearDown() override { ejectTape(&gTapeImage); }
};

// Joins the console's lines, each followed by "|", into one string that can be searched and
// printed in a failure message.
std::string consoleText() {
  std::string all;
  for (int i = 0; i < logBufferCountLines(&gConsoleLines); i++) all += logBufferGetLine(&gConsoleLines, i) + "|";
  return all;
}

// Mounts and returns what went to standard output.
std::string mountCapturing(const std::vector<uint8_t>& bytes, bool* mounted) {
  // Cleared first, so later console lookups see only what this mount wrote.
  consoleClear(&gConsoleLines);
  ::testing::internal::CaptureStdout();
  *mounted = mountTapImage(&gTapeImage, bytes.data(), bytes.size());
  // Flushed so that buffered printf output has reached the capture before it is read back.
  fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

// A file and the exact text its mount should print; success is judged by which of the three
// message constants this points to.
struct MountCase {
  const char* name;
  std::vector<uint8_t> bytes;
  const char* message;
};

std::vector<uint8_t> withVersion(uint8_t version) { return makeTap(version, {0x30, 0x30}); }
// Spoils one magic byte of an otherwise valid one-pulse TAP; offsets 0 and 11 are the first and
// last bytes of the magic.
std::vector<uint8_t> withMagicByte(size_t at, uint8_t value) {
  std::vector<uint8_t> tap = makeTap(0, {0x30});
  tap[at] = value;
  return tap;
}

TEST_F(TapeRecordTest, MountMessagesByteForByte) {
  const std::vector<uint8_t> empty = makeTap(0, {});
  // One byte short of the 20-byte header.
  const std::vector<uint8_t> nineteen(empty.begin(), empty.begin() + 19);
  // makeTap's third argument overrides the header's data length. The wrapping cases: 0xFFFFFFEC +
  // 20 gives exactly 0 in 32 bits and 0xFFFFFFFF + 20 gives 19. The bad-magic case with version 2
  // shows the size check runs before the header check.
  const MountCase cases[] = {
      {"no bytes", {}, kSizeMessage},
      {"19 bytes", nineteen, kSizeMessage},
      {"version 2", withVersion(2), kSizeMessage},
      {"version 255", withVersion(255), kSizeMessage},
      {"data length one past the file", makeTap(0, {1, 2, 3}, 4), kSizeMessage},
      // Lengths near 2^32: length + 20 wraps to a small number in 32 bits.
      {"data length FFFFFFFF", makeTap(0, {}, 0xFFFFFFFFll), kSizeMessage},
      {"data length FFFFFFEC", makeTap(1, {9, 9, 9}, 0xFFFFFFECll), kSizeMessage},
      {"wrong magic", withMagicByte(0, 'c'), kHeaderMessage},
      {"wrong last magic byte", withMagicByte(11, 'w'), kHeaderMessage},
      {"wrong magic and version 2 (the size comes first)",
       [] { std::vector<uint8_t> t = withVersion(2); t[3] = 'x'; return t; }(), kSizeMessage},
      {"empty tape", makeTap(0, {}), kMountedMessage},
      {"version 1", makeTap(1, {0, 1, 2, 3}), kMountedMessage},
      {"bytes after the data", makeTap(0, {0x30, 0x40, 0x50}, 1), kMountedMessage},
      {"reserved bytes set", [] { std::vector<uint8_t> t = makeTap(0, {1}); t[13] = t[14] = t[15] = 0xEE; return t; }(),
       kMountedMessage},
  };
  for (const MountCase& c : cases) {
    SCOPED_TRACE(c.name);
    bool mounted = false;
    EXPECT_EQ(mountCapturing(c.bytes, &mounted), c.message);
    // Compares pointers, not text: c.message holds one of the constants themselves.
    EXPECT_EQ(mounted, c.message == kMountedMessage);
    // The console holds the same text (its blank lines dropped from the view).
    std::string line(c.message);
    // Drops the leading "\r\n" (2 characters) and the trailing "\r\n\r\n" (4), leaving for example
    // "[TAP] Incorrect file size.".
    line = line.substr(2, line.size() - 6);
    EXPECT_NE(consoleText().find("|" + line + "|"), std::string::npos) << consoleText();
    // SetUp ejected the tape, so a refused file must leave no data at all.
    EXPECT_EQ(gTapeImage.data.empty(), !mounted);
    EXPECT_EQ(gTapeImage.playFlag, 0);
    // Mute stays set while no tape is in.
    EXPECT_EQ(gTapeImage.muteFlag, mounted ? 0 : 1);
  }
}

TEST_F(TapeRecordTest, RefusedFileLeavesThePreviousTapeAsItWas) {
  std::vector<uint8_t> noMagic = makeTap(0, {0x30});
  noMagic[0] = 'X';
  std::vector<uint8_t> longer = makeTap(0, {0x30});
  // One data byte is present, so a length of 2 runs past the file.
  longer[16] = 2;  // data length past the end
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* line;
  };
  const Case cases[] = {
      {"version 2", makeTap(2, {0x30}), "[TAP] Incorrect file size."},
      {"data length past the end", longer, "[TAP] Incorrect file size."},
      {"short", std::vector<uint8_t>(19, 0), "[TAP] Incorrect file size."},
      {"no magic", noMagic, "[TAP] Incorrect file header."},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> good = makeTap(0, {0x30, 0x30, 0x30});
    // A fresh playing tape each round, so every refusal is checked against a tape in motion.
    ASSERT_TRUE(mountTapImage(&gTapeImage, good.data(), good.size()));
    ASSERT_EQ(tapeTogglePlay(&gTapeImage), 1);
    // Three 0x30 pulses last 384 cycles each, so 500 cycles moves the tape past its first byte.
    for (int cycle = 0; cycle < 500; ++cycle) tapeClockCycle();
    // A full copy, taken before the refused mount, to compare field by field.
    const TapeImage before = gTapeImage;
    ASSERT_GT(before.position, 0u);
    consoleClear(&gConsoleLines);
    EXPECT_FALSE(mountTapImage(&gTapeImage, c.bytes.data(), c.bytes.size())) << c.name;
    EXPECT_NE(consoleText().find(c.line), std::string::npos) << c.name << consoleText();
    EXPECT_EQ(gTapeImage.data, good) << c.name;
    EXPECT_EQ(gTapeImage.position, before.position) << c.name;
    EXPECT_EQ(gTapeImage.cyclesLeft, before.cyclesLeft) << c.name;
    EXPECT_EQ(gTapeImage.cycleCount, before.cycleCount) << c.name;
    EXPECT_EQ(gTapeImage.playFlag, 1) << c.name;
    EXPECT_EQ(gTapeImage.muteFlag, 0) << c.name;
    EXPECT_EQ(gTapeRunning, 1) << c.name;
    // The refused mount must not touch PLAY, the motor or the held state that sound is driven
    // from.
    EXPECT_EQ(tapeSoundFacts(), kTapeFactPlay | kTapeFactMotor | kTapeFactHeld) << c.name;
  }
}

// The size limit: 20 header bytes and 16 MiB of pulses. At the limit a file mounts; one byte over it is
// refused with its size named, and the tape mounted before stays.
TEST_F(TapeRecordTest, FilesOverTheSizeLimitAreRefused) {
  const std::vector<uint8_t> good = makeTap(0, {0x30});
  ASSERT_TRUE(mountTapImage(&gTapeImage, good.data(), good.size()));
  std::vector<uint8_t> big = makeTap(1, {});
  // 16777236 is 20 + 16 * 1048576. The header says 0 data bytes, so the padding counts as bytes
  // after the data, which mount accepts.
  big.resize(16777236, 0x40);
  EXPECT_TRUE(mountTapImage(&gTapeImage, big.data(), big.size()));
  EXPECT_EQ(gTapeImage.data.size(), 16777236u);
  // Remounting the small tape makes it the one the refused file must leave in place.
  ASSERT_TRUE(mountTapImage(&gTapeImage, good.data(), good.size()));
  big.push_back(0x40);
  consoleClear(&gConsoleLines);
  EXPECT_FALSE(mountTapImage(&gTapeImage, big.data(), big.size()));
  EXPECT_NE(consoleText().find("[TAP] File too large (16777237 bytes, at most 16777236)."), std::string::npos)
      << consoleText();
  EXPECT_EQ(gTapeImage.data, good);
}

// The cycles (counted from the first one the tape moves) in which the tape record gives a pulse, until it
// stops, at most `limit` cycles.
std::vector<uint64_t> pulseCycles(uint64_t limit) {
  // Counts from 0 on each call, so results are relative to where the previous run stopped; the
  // loop ends as soon as the tape stops.
  std::vector<uint64_t> at;
  for (uint64_t cycle = 0; cycle < limit && gTapeRunning; ++cycle)
    if (tapeClockCycle()) at.push_back(cycle);
  return at;
}

TEST_F(TapeRecordTest, MotorOffOrPlayUpNothingAdvances) {
  const std::vector<uint8_t> tap = makeTap(0, {0x01, 0x01});
  ASSERT_TRUE(mountTapImage(&gTapeImage, tap.data(), tap.size()));
  // Motor off, PLAY pressed: PLAY is reported but nothing runs.
  motor(false);
  tapeTogglePlay(&gTapeImage);
  EXPECT_EQ(gTapeRunning, 0);
  EXPECT_EQ(tapeSoundFacts(), kTapeFactPlay | kTapeFactHeld);
  // PLAY released, motor on: still stopped; both are needed.
  tapeTogglePlay(&gTapeImage);
  motor(true);
  EXPECT_EQ(gTapeRunning, 0);
  EXPECT_EQ(tapeSoundFacts(), kTapeFactMotor | kTapeFactHeld);
  tapeTogglePlay(&gTapeImage);
  EXPECT_EQ(gTapeRunning, 1);
  // In version 0 a byte n lasts n * 8 cycles: pulses at 0 and 8, and one more at 16 when the data
  // runs out.
  EXPECT_EQ(pulseCycles(100), (std::vector<uint64_t>{0, 8, 16}));
  // Running out of data releases PLAY.
  EXPECT_EQ(gTapeImage.playFlag, 0);
  // Cycles 0 through 16 inclusive, 17 in all.
  EXPECT_EQ(gTapeImage.cycleCount, 17u);
}

TEST_F(TapeRecordTest, RewindAndEject) {
  const std::vector<uint8_t> tap = makeTap(0, {0x02, 0x03});
  ASSERT_TRUE(mountTapImage(&gTapeImage, tap.data(), tap.size()));
  tapeTogglePlay(&gTapeImage);
  // Bytes 2 and 3 last 16 and 24 cycles; the limit of 20 stops before the end pulse at 40.
  EXPECT_EQ(pulseCycles(20), (std::vector<uint64_t>{0, 16}));
  EXPECT_EQ(gTapeImage.position, 2u);
  rewindTape(&gTapeImage);
  EXPECT_EQ(gTapeImage.position, 0u);
  // Rewind clears the countdown and cycle counter and releases PLAY, but keeps the data.
  EXPECT_EQ(gTapeImage.cyclesLeft, 0u);
  EXPECT_EQ(gTapeImage.cycleCount, 0u);
  EXPECT_EQ(gTapeImage.playFlag, 0);
  EXPECT_EQ(gTapeRunning, 0);
  EXPECT_EQ(gTapeImage.data, tap);
  tapeTogglePlay(&gTapeImage);
  EXPECT_EQ(pulseCycles(100), (std::vector<uint64_t>{0, 16, 40}));
  // PLAY was released by the run-out, so this presses it again; the eject must release it, as the
  // facts read 0.
  tapeTogglePlay(&gTapeImage);
  ejectTape(&gTapeImage);
  EXPECT_TRUE(gTapeImage.data.empty());
  EXPECT_EQ(gTapeImage.muteFlag, 1);
  EXPECT_EQ(gTapeImage.position, 0u);
  EXPECT_EQ(gTapeRunning, 0);
  EXPECT_EQ(tapeSoundFacts(), 0);
}

// Controls queued from other threads are taken in the order queued.
TEST_F(TapeRecordTest, QueuedControlsTakenInOrder) {
  const std::vector<uint8_t> tap = makeTap(0, {0x02, 0x03});
  ASSERT_TRUE(mountTapImage(&gTapeImage, tap.data(), tap.size()));
  // These counters keep counting across tests, so only their growth is checked.
  const uint32_t toggles = tapeRequestsTaken(kTapeRequestTogglePlay);
  const uint32_t ejects = tapeRequestsTaken(kTapeRequestEject);
  // Three toggles from released leave PLAY pressed.
  ASSERT_TRUE(tapeQueueRequest(kTapeRequestTogglePlay));
  ASSERT_TRUE(tapeQueueRequest(kTapeRequestTogglePlay));
  ASSERT_TRUE(tapeQueueRequest(kTapeRequestTogglePlay));
  EXPECT_EQ(gTapeImage.playFlag, 0);  // nothing happens until the loop takes them
  EXPECT_TRUE(tapeRequestsWaiting());
  tapeTakeRequests();
  EXPECT_FALSE(tapeRequestsWaiting());
  EXPECT_EQ(gTapeImage.playFlag, 1);
  EXPECT_EQ(tapeRequestsTaken(kTapeRequestTogglePlay), toggles + 3);
  // Eject, then PLAY: PLAY finds no tape. PLAY, then eject: the eject releases PLAY too.
  ASSERT_TRUE(tapeQueueRequest(kTapeRequestTogglePlay));
  ASSERT_TRUE(tapeQueueRequest(kTapeRequestEject));
  ASSERT_TRUE(tapeQueueRequest(kTapeRequestTogglePlay));
  tapeTakeRequests();
  EXPECT_TRUE(gTapeImage.data.empty());
  EXPECT_EQ(gTapeImage.playFlag, 0);
  EXPECT_EQ(tapeRequestsTaken(kTapeRequestEject), ejects + 1);
  // The queue holds 28 controls; the 29th is refused and nothing of it is queued.
  for (uint32_t i = 0; i < kTapeRequestQueueSize; ++i) ASSERT_TRUE(tapeQueueRequest(kTapeRequestRewind)) << i;
  EXPECT_FALSE(tapeQueueRequest(kTapeRequestTogglePlay));
  const uint32_t rewinds = tapeRequestsTaken(kTapeRequestRewind);
  const uint32_t togglesBefore = tapeRequestsTaken(kTapeRequestTogglePlay);
  tapeTakeRequests();
  EXPECT_EQ(tapeRequestsTaken(kTapeRequestRewind), rewinds + kTapeRequestQueueSize);
  // The refused toggle was never counted.
  EXPECT_EQ(tapeRequestsTaken(kTapeRequestTogglePlay), togglesBefore);
}

// ---- Saved state ------------------------------------------------------------------------------------

std::vector<uint8_t> longTap() {
  // 3000 pulses of 8 to 2040 cycles, and 2048-cycle zeros.
  std::vector<uint8_t> pulses;
  // 37 is odd, so every run of 256 pulses holds each byte value once, zeros included.
  for (uint32_t i = 0; i < 3000; ++i) pulses.push_back(uint8_t((i * 37) % 256));
  return makeTap(0, pulses);
}

TEST_F(TapeRecordTest, StateBodyMidTapeGivesTheSamePulses) {
  const std::vector<uint8_t> tap = longTap();
  ASSERT_TRUE(mountTapImage(&gTapeImage, tap.data(), tap.size()));
  tapeTogglePlay(&gTapeImage);
  // Stops far into the tape, mid-pulse, with the motor still running.
  pulseCycles(123457);
  ASSERT_EQ(gTapeRunning, 1);
  std::vector<uint8_t> body;
  tapeStateWrite(&gTapeImage, &body);
  // The body is a 20-byte state header followed by the TAP file byte for byte.
  ASSERT_EQ(body.size(), 20 + tap.size());
  EXPECT_EQ(std::vector<uint8_t>(body.begin() + 20, body.end()), tap);
  // The pulses that follow the save, as the reference the restored tape must repeat.
  const std::vector<uint64_t> first = pulseCycles(100000);
  ASSERT_GT(first.size(), 50u);
  const uint32_t position = gTapeImage.position;

  // Ejecting first shows the apply rebuilds the tape from the body alone.
  ejectTape(&gTapeImage);
  ASSERT_TRUE(tapeStateCheck(body.data(), body.size()));
  ASSERT_TRUE(tapeStateApply(&gTapeImage, body.data(), body.size()));
  EXPECT_EQ(gTapeRunning, 1);
  EXPECT_EQ(pulseCycles(100000), first);
  EXPECT_EQ(gTapeImage.position, position);
}

TEST_F(TapeRecordTest, StateBodiesRefusedChangeNothing) {
  const std::vector<uint8_t> tap = makeTap(0, {0x10, 0x20, 0x30});
  ASSERT_TRUE(mountTapImage(&gTapeImage, tap.data(), tap.size()));
  tapeTogglePlay(&gTapeImage);
  pulseCycles(200);
  std::vector<uint8_t> good;
  tapeStateWrite(&gTapeImage, &good);
  ASSERT_TRUE(tapeStateCheck(good.data(), good.size()));

  // A different tape is mounted, so any body applied by mistake would show in data, position or
  // PLAY.
  const std::vector<uint8_t> other = makeTap(1, {0x40, 0x40, 0x40, 0x40});
  ASSERT_TRUE(mountTapImage(&gTapeImage, other.data(), other.size()));
  const TapeImage before = gTapeImage;

  // A copy of the good body with one byte replaced.
  auto changed = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> body = good;
    body[at] = value;
    return body;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> body;
  };
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  std::vector<uint8_t> shorter(good.begin(), good.end() - 1);
  // From these cases, the state header holds the position from byte 0, a countdown byte at 7, the
  // play and mute flags at 12 and 13 (0 or 1 only), zero padding at 14 and 15, and the TAP's size
  // at 16 to 19. The embedded TAP is checked as a mounted file would be: magic at 20, version at
  // 32, data length from 36.
  const Case cases[] = {
      {"one byte more than its size says", longer},
      {"one byte less", shorter},
      {"only 19 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 19)},
      {"TAP size near 2^32", changed(19, 0xFF)},
      {"position past the data length", changed(0, 4)},
      {"countdown longer than any pulse", changed(7, 0x01)},
      {"play flag 2", changed(12, 2)},
      {"mute flag 255", changed(13, 255)},
      {"padding byte 14 set", changed(14, 1)},
      {"padding byte 15 set", changed(15, 0x80)},
      {"TAP of version 2", changed(20 + 12, 2)},
      {"TAP without its magic", changed(20, 'X')},
      {"TAP data length past its end", changed(20 + 16, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(tapeStateCheck(c.body.data(), c.body.size()));
    // Apply runs its own checks too, not only check.
    EXPECT_FALSE(tapeStateApply(&gTapeImage, c.body.data(), c.body.size()));
    EXPECT_EQ(gTapeImage.data, before.data);
    EXPECT_EQ(gTapeImage.position, before.position);
    EXPECT_EQ(gTapeImage.playFlag, before.playFlag);
  }
  // The position may stand at the data's end (the tape stops at its next read).
  EXPECT_TRUE(tapeStateCheck(changed(0, 3).data(), good.size()));
  std::vector<uint8_t> none;
  ejectTape(&gTapeImage);
  // With no tape, the body stays empty.
  tapeStateWrite(&gTapeImage, &none);
  EXPECT_TRUE(none.empty());
}

}  // namespace
