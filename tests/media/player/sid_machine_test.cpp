// Tunes started as the front end starts a dropped .sid file, on the running machine with the free ROMs:
// the synthetic tunes report through the debug cartridge ($D7FF) after a counted number of play calls
// or interrupts, so the code says which subtune ran and the cycle of the write says how often play ran.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// Ten seconds of a tune: the play calls counted per second (the processor at the play address) and the
// output sampled at every SID step (22 cycles), written to a WAV file.
struct Listening {
  std::vector<int> callsPerSecond;
  std::vector<int16_t> samples;  // mono, every 22 cycles
};

Listening listen(uint16_t play, uint32_t seconds) {
  Listening result;
  const uint64_t perSecond = 985248;
  EmulationRunLimits limits;
  limits.stopOnDebugCart = false;
  for (uint32_t second = 0; second < seconds; ++second) {
    int calls = 0;
    uint64_t done = 0;
    while (done < perSecond) {
      limits.cycles = std::min<uint64_t>(22, perSecond - done);
      limits.stopPc = play ? play : -1;
      uint64_t ran = 0;
      if (benchRun(limits, &ran) == kEmulationStopPc) {
        ++calls;
        done += ran;
        limits.cycles = 1;
        limits.stopPc = -1;
        benchRun(limits, &ran);
      }
      done += ran;
      result.samples.push_back(static_cast<int16_t>((gSidStereoOut[0] + gSidStereoOut[1]) / 2));
    }
    result.callsPerSecond.push_back(calls);
  }
  return result;
}

double rmsOf(const std::vector<int16_t>& samples) {
  double mean = 0.0, sum = 0.0;
  for (int16_t v : samples) mean += v;
  mean /= samples.size();
  for (int16_t v : samples) sum += (v - mean) * (v - mean);
  return std::sqrt(sum / samples.size());
}

void writeWav(const std::string& path, const std::vector<int16_t>& samples, uint32_t rate) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) return;
  auto u32 = [&](uint32_t v) { fwrite(&v, 4, 1, file); };
  auto u16 = [&](uint16_t v) { fwrite(&v, 2, 1, file); };
  const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
  fwrite("RIFF", 1, 4, file);
  u32(36 + bytes);
  fwrite("WAVEfmt ", 1, 8, file);
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  fwrite("data", 1, 4, file);
  u32(bytes);
  fwrite(samples.data(), 2, samples.size(), file);
  fclose(file);
}

// The test programs' environment tunes: code under BASIC, under I/O and under the KERNAL, BASIC's RAM.
TEST(TuneOnMachine, EnvironmentTunesPlayTenSeconds) {
  const char* tunes[] = {"Calypso.sid", "basicram-v1.sid", "basicram-v2.sid", "underbasic.sid", "underio.sid",
                         "underkernal.sid"};
  for (const char* name : tunes) {
    createMachine();
    const std::string path = std::string(MORVEX_SHARED_DIR "/testprogs/vsid/environment/") + name;
    std::string error;
    uint16_t driver = 0;
    ASSERT_TRUE(benchSidStart(path, 4000000, &driver, &error)) << error;
    const SidTune& tune = gSidTune;
    const uint64_t dataEnd = uint64_t(tune.loadAddress) + tune.dataSize;
    EXPECT_TRUE(driver + psidDriverSize(&tune, tune.currentSong) <= tune.loadAddress || driver >= dataEnd)
        << name << " driver $" << std::hex << driver;
    const uint16_t play = static_cast<uint16_t>(tune.playAddress);
    // The driver starts once SYS is typed; from then on ten seconds.
    EmulationRunLimits limits;
    limits.cycles = 4000000;
    limits.stopPc = driver;
    ASSERT_EQ(benchRun(limits), kEmulationStopPc) << name;
    const Listening heard = listen(play, 10);
    for (size_t second = 1; second < heard.callsPerSecond.size(); ++second)
      EXPECT_NEAR(heard.callsPerSecond[second], 50, 1) << name << " second " << second;
    const double rms = rmsOf(heard.samples);
    // A tune that plays anything stands well above the output's idle noise (RMS below 1).
    EXPECT_GT(rms, 50.0) << name;
    writeWav(std::string(MORVEX_ARTIFACT_DIR "/tunes/") + name + ".wav", heard.samples, 985248 / 22);
    printf("%s: driver $%04x, RMS %.1f\n", name, driver, rms);
  }
}

// Our own tune: a triangle note per subtune; the output's period, from its rising zero crossings over two
// seconds, gives the pitch.
TEST(TuneOnMachine, TriangleNotesPitch) {
  const struct {
    uint16_t song;
    double hertz;
  } cases[] = {{1, 220.0}, {2, 440.0}, {3, 880.0}};
  for (const auto& c : cases) {
    createMachine();
    TempFolder folder;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(benchReadFile(MORVEX_OWN_PROGS_DIR "/sid/triangle_notes.sid", &bytes));
    bytes[17] = static_cast<uint8_t>(c.song);  // the start song
    folder.write("notes.sid", std::string(bytes.begin(), bytes.end()));
    std::string error;
    uint16_t driver = 0;
    ASSERT_TRUE(benchSidStart(folder.file("notes.sid"), 4000000, &driver, &error)) << error;
    EmulationRunLimits limits;
    limits.cycles = 4000000;
    limits.stopPc = driver;
    ASSERT_EQ(benchRun(limits), kEmulationStopPc);
    benchRunCycles(985248 / 2);  // the note settles
    const Listening heard = listen(0, 2);
    // Rising crossings of the middle level with a hysteresis of a tenth of the swing (the 6581's
    // triangle has small steps where it passes its middle).
    int16_t low = heard.samples[0], high = heard.samples[0];
    for (int16_t v : heard.samples) {
      low = std::min(low, v);
      high = std::max(high, v);
    }
    const double middle = (low + high) / 2.0, hysteresis = (high - low) / 10.0;
    double first = -1.0, last = -1.0;
    int crossings = 0;
    bool below = false;
    for (size_t i = 1; i < heard.samples.size(); ++i) {
      const double a = heard.samples[i - 1] - middle, b = heard.samples[i] - middle;
      if (b < -hysteresis) below = true;
      if (below && a < 0.0 && b >= 0.0) {
        below = false;
        const double at = (i - 1) + a / (a - b);  // between the two samples
        if (first < 0.0) first = at;
        last = at;
        ++crossings;
      }
    }
    ASSERT_GT(crossings, 200) << c.hertz;
    const double sampleRate = 985248.0 / 22.0;
    const double hertz = (crossings - 1) / ((last - first) / sampleRate);
    EXPECT_NEAR(hertz / c.hertz, 1.0, 0.002) << "song " << c.song << ": " << hertz << " Hz";
    writeWav(std::string(MORVEX_ARTIFACT_DIR "/tunes/triangle_notes_") + std::to_string(c.song) + ".wav", heard.samples,
             985248 / 22);
  }
}

}  // namespace
