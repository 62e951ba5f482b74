// Tunes started as the front end starts a dropped .sid file, on the running machine with the free ROMs:
// the synthetic tunes report through the debug cartridge ($D7FF) after a counted number of play calls
// or interrupts, so the code says which subtune ran and the cycle of the write says how often play ran.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/temp_folder.h"
#include "machine/cia/cia6526.h"
#include "machine/memory/memory_map.h"
#include "machine/vic/vic_ii.h"
#include "media/player/hvsc_database.h"
#include "media/player/sid_tune.h"
#include "sid/sid_chip.h"
#include "machine/input/input_events.h"
#include "testbench/testbench.h"

namespace {

const std::string kC64Music = MORVEX_SHARED_DIR "/media/psid/C64Music";
const std::string kSynthetic = kC64Music + "/TESTS/Synthetic/";

struct TuneRun {
  bool started = false;
  uint16_t driver = 0;
  uint64_t injectedAt = 0;  // the cycle the processor reached the driver
  bool wrote = false;
  int32_t code = -1;
  uint64_t wroteAt = 0;
};

void createMachine(int32_t vicModel = 0) {
  BenchMachineOptions options;
  options.romDirectory = MORVEX_SHARED_DIR "/roms";
  options.vicModel = vicModel;
  std::string error;
  ASSERT_TRUE(benchMachineCreate(options, &error)) << error;
}

// Starts the tune; with `beforeRun` the typed text is replaced before the machine runs on.
TuneRun runTune(const std::string& path, uint64_t cycles, const char* typed = nullptr) {
  TuneRun run;
  std::string error;
  run.started = benchSidStart(path, 4000000, &run.driver, &error);
  EXPECT_TRUE(run.started) << error;
  if (!run.started) return run;
  if (typed) benchTypeText(typed);
  EmulationRunLimits limits;
  limits.cycles = cycles;
  limits.stopPc = run.driver;
  if (benchRun(limits) == kEmulationStopPc) run.injectedAt = benchCycles();
  limits.stopPc = -1;
  if (benchRun(limits) == kEmulationStopDebugCart) {
    run.wrote = true;
    run.code = benchDebugCartCode();
    run.wroteAt = benchCycles();
  }
  return run;
}

// The playlist of the collection's test folder, with its entry for (path, song) current and requested.
void requestFromPlaylist(const std::string& hvscPath, uint16_t song) {
  gHvscDatabase = HvscDatabase();
  gHvscDatabase.minSeconds = 0.0f;
  hvscLoadDatabase(&gHvscDatabase, kC64Music);
  for (size_t i = 0; i < gHvscDatabase.playlist.size(); ++i) {
    const PlaylistEntry& entry = gHvscDatabase.playlist[i];
    if (gHvscDatabase.songLengths[entry.record].path == hvscPath && entry.song == song) {
      gHvscDatabase.currentIndex = i;
      gHvscDatabase.entryRequested = 1;
      return;
    }
  }
  FAIL() << hvscPath << " song " << song << " not in the playlist";
}

TEST(TuneOnMachine, RasterTuneEachSubtuneAtFiftyFrames) {
  const struct {
    uint16_t song;  // 0: the start song (2)
    int32_t code;
  } cases[] = {{0, 1}, {1, 0}, {3, 2}};
  for (const auto& c : cases) {
    createMachine();
    if (c.song != 0) requestFromPlaylist("/TESTS/Synthetic/psid-v2-3songs-raster.sid", c.song);
    const TuneRun run = runTune(kSynthetic + "psid-v2-3songs-raster.sid", 8000000);
    gHvscDatabase = HvscDatabase();
    ASSERT_TRUE(run.wrote) << "song " << c.song;
    EXPECT_EQ(run.driver, 0xCF00);
    EXPECT_EQ(run.code, c.code) << "song " << c.song;
    // 50 play calls, one a frame: 50 frames after the driver started, within one frame.
    const int64_t frame = 312 * 63;
    const int64_t elapsed = static_cast<int64_t>(run.wroteAt - run.injectedAt);
    EXPECT_NEAR(elapsed, 50 * frame, frame) << "song " << c.song;
  }
}

TEST(TuneOnMachine, NtscCiaTuneWithSecondSid) {
  createMachine();
  const TuneRun run = runTune(kSynthetic + "psid-v3-load0-cia-ntsc-2sid.sid", 8000000);
  ASSERT_TRUE(run.wrote);
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(gVideoStandard, 1);  // the header's NTSC
  EXPECT_EQ(gSid2Enabled, 1);
  EXPECT_EQ(gSid2Address, 0xD420);
  EXPECT_EQ(gSid3Enabled, 0);
  EXPECT_EQ(sidChip(0).config.bytes[0] & 7, 4);  // 8580s
  EXPECT_EQ(sidChip(1).config.bytes[0] & 7, 4);
  // 60 play calls on CIA 1 timer A: 60 timer periods after the driver started, within one.
  const int64_t period = gCia1.state.latchA + 1;
  const int64_t elapsed = static_cast<int64_t>(run.wroteAt - run.injectedAt);
  EXPECT_NEAR(elapsed, 60 * period, period) << "latch " << gCia1.state.latchA;
}

TEST(TuneOnMachine, RsidEnvironment) {
  createMachine();
  const TuneRun run = runTune(kSynthetic + "rsid-v2-irq-2songs.sid", 8000000);
  ASSERT_TRUE(run.wrote);
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(benchPeekWord(0x0314), 0x091A);  // the tune's handler
  EXPECT_EQ(benchPeekWord(0x0318), 0x0100);  // NMI at an RTI
  EXPECT_EQ(benchPeek(0x0100), 0x40);
  EXPECT_EQ(gCia1.state.cra & 1, 1);  // timer A runs
  EXPECT_EQ(gTuneLoaded, 1);
  EXPECT_EQ(gPsidMode, 1);
}

TEST(TuneOnMachine, BasicRsidReadsItsSubtune) {
  // A BASIC tune's program goes in where RUN passes $A659 (the original BASIC clears its variables
  // there); it reads its subtune from $030C. The free BASIC has a lone RTS at $A659 that RUN does not pass,
  // so SYS 42585 reaches it instead; the program's own run (PEEK(780) to $D7FF) needs the original ROMs.
  for (uint16_t song : {uint16_t(0), uint16_t(1)}) {
    createMachine();
    if (song) requestFromPlaylist("/TESTS/Synthetic/rsid-v2-basic-2songs.sid", song);
    std::string error;
    uint16_t driver = 0;
    ASSERT_TRUE(benchSidStart(kSynthetic + "rsid-v2-basic-2songs.sid", 4000000, &driver, &error)) << error;
    gHvscDatabase = HvscDatabase();
    EXPECT_EQ(driver, 0xA659);
    const uint8_t want = song ? song - 1 : 1;  // the start song is 2
    EXPECT_EQ(benchPeek(0x030C), want) << "song " << song;
    EXPECT_EQ(gSidTune.subtuneByteAddress, 0);  // no driver: nothing written at address 0
    typedTextReplace("SYS 42585:\n");
    for (int i = 0; i < 400 && !gInjectionDone; ++i) benchRunCycles(10000);
    ASSERT_EQ(gInjectionDone, 1) << "song " << song;
    EXPECT_EQ(benchPeek(0x0801 + 4), 0x97);       // the program's POKE went in
    EXPECT_EQ(benchPeekWord(0x2D), 0x0801 + 20);  // and BASIC's end pointers past it
    EXPECT_EQ(benchPeekWord(0x2F), 0x0801 + 20);
  }
}

TEST(TuneOnMachine, DriverAtTwoAddressesPlays) {
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(benchReadFile(kSynthetic + "psid-v2-3songs-raster.sid", &bytes));
  TempFolder folder;
  const struct {
    uint8_t startPage, pageLength;
    uint16_t driver;
  } cases[] = {{0, 0, 0xCF00}, {0x40, 0x01, 0x4000}, {0xFF, 0x00, 0x033C}};
  for (const auto& c : cases) {
    bytes[120] = c.startPage;
    bytes[121] = c.pageLength;
    folder.write("relocated.sid", std::string(bytes.begin(), bytes.end()));
    createMachine();
    const TuneRun run = runTune(folder.file("relocated.sid"), 8000000);
    EXPECT_EQ(run.driver, c.driver);
    EXPECT_TRUE(run.wrote) << std::hex << c.driver;
    EXPECT_EQ(run.code, 1) << std::hex << c.driver;
  }
}

TEST(TuneOnMachine, UnplayableTuneTypesTheMessage) {
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(benchReadFile(kSynthetic + "psid-v2-3songs-raster.sid", &bytes));
  // Data from $0400 to the top: the only place left for the driver is under the data.
  bytes[8] = 0x04;
  bytes[9] = 0x00;
  bytes.resize(0x7C + 0xFC00, 0xEA);
  TempFolder folder;
  folder.write("full.sid", std::string(bytes.begin(), bytes.end()));
  createMachine();
  uint16_t driver = 1;
  std::string error;
  EXPECT_FALSE(benchSidStart(folder.file("full.sid"), 4000000, &driver, &error));
  EXPECT_EQ(gInjectionPc, 0);
  EXPECT_EQ(gTuneLoaded, 0);
  EXPECT_EQ(gPsidMode, 0);
}

}  // namespace
