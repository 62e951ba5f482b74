// The music player without GL: the screen's fade and texts, the keys on a running tune (the next
// subtune's code follows PgDn, R restarts, L writes the playlist line), N and P and the automatic next
// item (the request carries the host path, and waits while another request is pending).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/config/settings.h"
#include "app/media/music_player.h"
#include "app/window/media_request.h"
#include "foundation/file_buffer.h"
#include "foundation/temp_folder.h"
#include "frontend/ui/psid_player.h"
#include "machine/emulation/front_end_flags.h"
#include "machine/input/host_keys.h"
#include "machine/memory/memory_map.h"
#include "media/player/hvsc_database.h"
#include "media/player/sid_tune.h"
#include "testbench/testbench.h"

namespace {

const std::string kC64Music = MORVEX_SHARED_DIR "/media/psid/C64Music";
const std::string kSynthetic = kC64Music + "/TESTS/Synthetic/";

TEST(PsidScreen, Fade) {
  const struct {
    double t;
    float volume, fade;
  } cases[] = {{0.0, 1.0f, 0.0f},         {0.5, 1.0f, 0.9748737f}, {0.999, 0.0f, 1.0f}, {1.0, 1.0f, 1.0f},
               {30.0, 1.0f, 1.0f},        {130.0, 0.5f, 0.9748737f}, {130.0, 0.0f, 0.0f}};
  for (const auto& c : cases) EXPECT_NEAR(psidScreenFade(c.t, c.volume), c.fade, 1e-5) << c.t << " " << c.volume;
  // The picture dims to 1 - 0.9 x fade: 0.1 once the tune has played a second.
  EXPECT_NEAR(1.0f - 0.9f * psidScreenFade(2.0, 1.0f), 0.1f, 1e-6);
}

PsidScreenFacts facts() {
  PsidScreenFacts f;
  f.magic = "PSID";
  f.version = 2;
  f.sidModelName = "MOS 6581";
  f.name = "Tune";
  f.author = "Someone";
  f.released = "1987";
  f.songs = 3;
  f.currentSong = 2;
  f.t = 2.0;
  f.defaultLength = 180.0f;
  return f;
}

TEST(PsidScreen, TimeLines) {
  const struct {
    const char* what;
    float length;
    bool autoPlay, next, recording;
    float volume;
    const char* line;
    bool bar;
    float played, faded;
  } cases[] = {
      {"known length", 90.5f, false, false, false, 1.0f, "Elapsed time: 2.000 / 90.500 sec (1:30.500)", true, 2.0f / 90.5f, 0.0f},
      {"unknown, auto-play with a next item", 0.0f, true, true, false, 1.0f,
       "Elapsed time: 2.000 / 180.000 sec (Songlength not available)", true, 2.0f / 180.0f, 0.0f},
      {"unknown, auto-play without a next item", 0.0f, true, false, false, 1.0f,
       "Elapsed time: 2.000 (Songlength not available)", false, 0.0f, 0.0f},
      {"unknown, no auto-play", 0.0f, false, true, false, 1.0f, "Elapsed time: 2.000 (Songlength not available)", false,
       0.0f, 0.0f},
      {"unknown while recording", 0.0f, false, false, true, 1.0f, "Elapsed time: 2.000", false, 0.0f, 0.0f},
      {"fading out", 90.5f, true, true, false, 0.25f, "Elapsed time: 2.000 / 90.500 sec (1:30.500)", true, 2.0f / 90.5f,
       0.75f},
  };
  for (const auto& c : cases) {
    PsidScreenFacts f = facts();
    f.length = c.length;
    f.lengthText = c.length > 0 ? "1:30.500" : "";
    f.autoPlayNext = c.autoPlay;
    f.nextName = c.next ? "/Next.sid" : "";
    f.recording = c.recording;
    f.volume = c.volume;
    const PsidScreen s = psidScreenBuild(f);
    EXPECT_EQ(s.timeLine, c.line) << c.what;
    EXPECT_EQ(s.bar, c.bar) << c.what;
    EXPECT_NEAR(s.barPlayed, c.played, 1e-6) << c.what;
    EXPECT_NEAR(s.barFaded, c.faded, 1e-6) << c.what;
  }
}

TEST(PsidScreen, LinesByTuneAndMode) {
  PsidScreenFacts f = facts();
  f.keywords = "!games";
  f.minSeconds = 10.0f;
  f.stereo = true;
  f.playlistCount = 12;
  f.entryIsCurrent = true;
  f.playlistIndex = 4;
  f.totalText = "3 minutes and 1.500 seconds";
  f.autoPlayNext = true;
  f.nextName = "/Next.sid (Subtune: 2)";
  PsidScreen s = psidScreenBuild(f);
  EXPECT_EQ(s.head, (std::vector<std::string>{"PSID V2 playing on MOS 6581", "Shuffle mode: Disabled", "Keywords: !games",
                                               "Skip if shorter than 10.000 seconds.", "Mixer output: Stereo",
                                               "Output mode: Normal", "Video system: PAL"}));
  EXPECT_EQ(s.body, (std::vector<std::string>{"Name: Tune", "Author: Someone", "Released: 1987",
                                               "Subtune: 2 / 3 (PgDn: Next, PgUp: Prev., R: Restart, Space: Pause/Resume)"}));
  EXPECT_EQ(s.tail, (std::vector<std::string>{"Press N or P to play next or prev. playlist item",
                                               "(5 / 12 subtunes: 3 minutes and 1.500 seconds)",
                                               "Auto play enabled, coming up next:", "/Next.sid (Subtune: 2)"}));
  f.entryIsCurrent = false;
  EXPECT_EQ(psidScreenBuild(f).tail[1], "(12 subtunes: 3 minutes and 1.500 seconds)");
  // Rendering: the first line and the tune's lines without key hints or playlist.
  f.rendering = true;
  s = psidScreenBuild(f);
  EXPECT_EQ(s.head, (std::vector<std::string>{"PSID V2 playing on MOS 6581"}));
  EXPECT_EQ(s.body.back(), "Subtune: 2 / 3");
  EXPECT_EQ(s.tail, (std::vector<std::string>{"Auto play enabled, coming up next:", "/Next.sid (Subtune: 2)"}));
  // One song: the restart hint for a PSID only.
  f = facts();
  f.songs = 1;
  EXPECT_EQ(psidScreenBuild(f).body.back(), "(R: Restart, Space: Pause/Resume)");
  f.rsid = true;
  EXPECT_EQ(psidScreenBuild(f).body.back(), "Released: 1987");
  f.visualizerShown = true;
  EXPECT_NEAR(psidScreenBuild(f).textFade, psidScreenBuild(f).fade * 0.25f, 1e-6);
}

// The SID-video scene in a client of 1600 x 1000 (text height 18, a line every 22.5 pixels): where the
// STIL comment's top stands in the window (its picture's top plus its top within the picture) as the
// tune plays, and the logo. A comment starts 12 pixels below the window's bottom whatever its block.
TEST(SidVideoScene, CommentAndLogo) {
  struct Case {
    const char* what;
    int headLines;
    uint64_t stilLines;
    float songLength, fade;
    double t;
    float y0, room, windowTop;
  };
  const Case cases[] = {
      // Three lines below a head of seven: centred, y0 = (1000 - 67.5) / 2 = 466.25, V = 533.75 / 22.5.
      {"fits, start", 7, 3, 180.0f, 1.0f, 0.0, 466.25f, 23.7222f, 1012.0f},
      {"fits, rising", 7, 3, 180.0f, 1.0f, 10.0, 466.25f, 23.7222f, 787.0f},
      {"fits, in its block", 7, 3, 180.0f, 1.0f, 30.0, 466.25f, 23.7222f, 478.25f},
      {"fits, last N seconds", 7, 3, 180.0f, 1.0f, 178.0, 466.25f, 23.7222f, 455.75f},
      // Sixty lines below a head of one: y0 is the head's end, 12 + 2 x 22.5; it rolls through.
      {"too long, start", 1, 60, 180.0f, 1.0f, 0.0, 57.0f, 41.9111f, 1012.0f},
      {"too long, rolling", 1, 60, 180.0f, 1.0f, 50.0, 57.0f, 41.9111f, -113.0f},
      {"too long, next round", 1, 60, 180.0f, 1.0f, 101.9111 + 10.0, 57.0f, 41.9111f, 787.0f},
      // Half faded in: everything stands half the window lower.
      {"sliding in", 7, 3, 180.0f, 0.5f, 0.0, 466.25f, 23.7222f, 1512.0f},
  };
  for (const Case& c : cases) {
    PsidScreen s;
    s.fade = c.fade;
    s.textFade = c.fade;
    s.head.assign(static_cast<size_t>(c.headLines), "line");
    s.stil = "comment";
    s.stilLines = c.stilLines;
    s.songLength = c.songLength;
    const SidVideoScene scene = sidVideoSceneLayout(s, 1600.0f, 1000.0f, c.t);
    EXPECT_TRUE(scene.comment) << c.what;
    EXPECT_NEAR(scene.y0, c.y0, 1e-3) << c.what;
    EXPECT_NEAR(scene.room, c.room, 1e-3) << c.what;
    EXPECT_NEAR(scene.pictureTop + scene.commentTop, c.windowTop, 0.01) << c.what;
  }
  PsidScreen s;
  s.fade = 0.5f;
  s.head.assign(1, "line");
  const SidVideoScene scene = sidVideoSceneLayout(s, 1600.0f, 1000.0f, 5.0);
  EXPECT_FALSE(scene.comment);
  EXPECT_NEAR(scene.logoSize, 1450.0f, 1e-3);
  EXPECT_NEAR(scene.logoX, 800.0f, 1e-3);
  EXPECT_NEAR(scene.logoY, 500.0f + 1.45f * 500.0f, 1e-3);
  EXPECT_NEAR(scene.logoAlpha, 0.5f * 0.0333f * 0.75f, 1e-6);
  EXPECT_NEAR(scene.shadowAlpha, 0.66f * 0.5f * 0.0333f, 1e-6);
}

// ---- On the running machine ----------------------------------------------------------------------

HostKeyState gKeys;

struct PlayerKeys : ::testing::Test {
  void SetUp() override {
    settingsResetToDefaults();
    hostKeysClear(&gKeys);
    gPaused = 0;
    BenchMachineOptions options;
    options.romDirectory = MORVEX_SHARED_DIR "/roms";
    std::string error;
    ASSERT_TRUE(benchMachineCreate(options, &error)) << error;
    gHvscDatabase = HvscDatabase();
    gHvscDatabase.minSeconds = 0.0f;
    hvscLoadDatabase(&gHvscDatabase, kC64Music);
    gHvscC64MusicPath = kC64Music;
  }
  void TearDown() override {
    gMediaRequestPath.store(nullptr);
    gHvscDatabase = HvscDatabase();
  }
  static void pressKey(uint8_t vk) {
    gKeys.down[vk].store(1);
    gKeys.pressed[vk].store(1);
    hostKeysBeginPass(&gKeys);
    psidPlayerKeys(&gKeys);
    hostKeysEndPass(&gKeys);
    gKeys.down[vk].store(0);
  }
  // Starts the tune and runs until its driver has started.
  static void start(const std::string& file) {
    uint16_t driver = 0;
    std::string error;
    ASSERT_TRUE(benchSidStart(kSynthetic + file, 4000000, &driver, &error)) << error;
    for (int i = 0; i < 200 && !gPsidTuneStarted.load(); ++i) benchRunFrames(1);
    ASSERT_EQ(gPsidTuneStarted.load(), 1);
  }
  // Runs until the tune reports; the frames it took.
  static int framesToReport(int32_t* code) {
    for (int frames = 0; frames < 400; ++frames) {
      EmulationRunLimits limits;
      limits.frames = 1;
      if (benchRun(limits) == kEmulationStopDebugCart) {
        *code = benchDebugCartCode();
        return frames;
      }
    }
    return -1;
  }
};

TEST_F(PlayerKeys, NextAndPreviousSubtune) {
  const struct {
    uint8_t key;
    int32_t code;
    uint32_t song;
  } cases[] = {{kVkNext, 2, 3}, {kVkPrior, 0, 1}};
  for (const auto& c : cases) {
    SetUp();
    start("psid-v2-3songs-raster.sid");
    benchRunFrames(10);
    pressKey(c.key);
    EXPECT_EQ(gSidTune.currentSong, c.song);
    EXPECT_EQ(gRam[gSidTune.subtuneByteAddress], c.song - 1);
    // The playlist follows: its current entry is this subtune's.
    ASSERT_LT(gHvscDatabase.currentIndex, gHvscDatabase.playlist.size());
    EXPECT_EQ(gHvscDatabase.playlist[gHvscDatabase.currentIndex].song, c.song);
    int32_t code = -1;
    const int frames = framesToReport(&code);
    EXPECT_EQ(code, c.code);
    EXPECT_NEAR(frames, 50, 2);  // counted afresh from the restart
  }
}

TEST_F(PlayerKeys, RestartCountsAfresh) {
  start("psid-v2-3songs-raster.sid");
  benchRunFrames(30);
  pressKey('R');
  int32_t code = -1;
  EXPECT_NEAR(framesToReport(&code), 50, 2);
  EXPECT_EQ(code, 1);
}

TEST_F(PlayerKeys, RsidRestartCountsAfresh) {
  start("rsid-v2-irq-2songs.sid");
  benchRunFrames(30);
  pressKey('R');
  int32_t code = -1;
  const int frames = framesToReport(&code);
  EXPECT_EQ(code, 0);
  EXPECT_GT(frames, 35);  // 50 interrupts of the KERNAL's timer from the restart, not 20
}

TEST_F(PlayerKeys, AKeyThatRestartsTheDriverWaitsForItToStart) {
  // PgDn, PgUp and R clear the started flag: a second key before the driver has taken the first is not
  // acted on; once the driver has started again the flag is back and the keys act.
  const struct {
    const char* file;
    uint8_t key;
    uint32_t song;  // the subtune after the key
  } cases[] = {
      {"psid-v2-3songs-raster.sid", kVkNext, 3},
      {"psid-v2-3songs-raster.sid", kVkPrior, 1},
      {"psid-v2-3songs-raster.sid", 'R', 2},
      {"rsid-v2-irq-2songs.sid", 'R', 1},
  };
  for (const auto& c : cases) {
    SetUp();
    start(c.file);
    benchRunFrames(10);
    pressKey(c.key);
    EXPECT_EQ(gPsidTuneStarted.load(), 0) << c.file << " " << int(c.key);
    EXPECT_EQ(gPsidElapsedSeconds, 0.0);
    pressKey(kVkNext);  // too early: ignored
    EXPECT_EQ(gSidTune.currentSong, c.song) << c.file << " " << int(c.key);
    benchRunFrames(2);
    EXPECT_EQ(gPsidTuneStarted.load(), 1) << c.file << " " << int(c.key);
    if (gSidTune.songs > 1) {
      pressKey(kVkNext);
      EXPECT_EQ(gSidTune.currentSong, c.song % gSidTune.songs + 1) << c.file << " " << int(c.key);
    }
  }
}

TEST_F(PlayerKeys, OneSongIgnoresPgDnAndPgUp) {
  start("psid-v3-load0-cia-ntsc-2sid.sid");
  const uint8_t operand = gRam[gSidTune.subtuneByteAddress];
  pressKey(kVkNext);
  pressKey(kVkPrior);
  EXPECT_EQ(gSidTune.currentSong, 1u);
  EXPECT_EQ(gRam[gSidTune.subtuneByteAddress], operand);
}

TEST_F(PlayerKeys, SaveToPlaylistWritesTheHvscPath) {
  TempFolder folder;
  const std::string base = gBaseFolder;
  fileSetBaseFolder(folder.path);
  start("psid-v2-3songs-raster.sid");
  pressKey('L');
  FileBuffer buffer;
  ASSERT_TRUE(fileBufferLoad(&buffer, (folder.path + "MorvexData/Playlists/Morvex.MorvexPlaylist").c_str()));
  EXPECT_EQ(std::string(buffer.bytes.begin(), buffer.bytes.begin() + buffer.size),
            "/TESTS/Synthetic/psid-v2-3songs-raster.sid;2;\r\n");
  fileSetBaseFolder(base);
}

TEST_F(PlayerKeys, NeighboursAreRequestedByHostPath) {
  start("psid-v2-3songs-raster.sid");
  const uint64_t index = gHvscDatabase.currentIndex;
  pressKey('N');
  const char* path = gMediaRequestPath.load();
  ASSERT_NE(path, nullptr);
  const PlaylistItem item = playlistGetCurrent(&gHvscDatabase);
  EXPECT_EQ(std::string(path), kC64Music + item.path);
  EXPECT_EQ(gHvscDatabase.currentIndex, (index + 1) % gHvscDatabase.playlist.size());
  EXPECT_EQ(gPsidTuneStarted.load(), 0);
  // While that request is pending, P does nothing.
  pressKey('P');
  EXPECT_EQ(gHvscDatabase.currentIndex, (index + 1) % gHvscDatabase.playlist.size());
}

TEST_F(PlayerKeys, AutoNextAfterLengthAndFade) {
  // A song of 120 s and a fade of 5 s: the next item at 125 s, not before, and not while a request waits.
  HvscDatabase& db = gHvscDatabase;
  hvscParseSongLengths(&db, "[Database]\n; /A.sid\naaa=2:00\n; /B.sid\nbbb=1:00\n");
  playlistBuild(&db);
  gSidTune = SidTune();
  gSidTune.valid = 1;
  gSidTune.songs = gSidTune.currentSong = 1;
  gSidTune.songLength = hvscFindSongLength(&db, "aaa");
  gTuneLoaded = 1;
  gPsidMode = 1;
  gPsidPlayerAutoPlayNext = 1;
  gPsidFadeoutInSeconds = 5.0f;
  ASSERT_DOUBLE_EQ(musicPlayerFadeLength(), 120.0);
  gPsidElapsedSeconds = 124.99;
  psidPlayerAutoNext();
  EXPECT_EQ(gMediaRequestPath.load(), nullptr);
  EXPECT_EQ(psidFadeVolumeAt(122.5, 120.0, 5.0), 0.5f);
  gMediaRequestPath.store("other");
  gPsidElapsedSeconds = 125.0;
  psidPlayerAutoNext();
  EXPECT_EQ(db.currentIndex, 0u);  // waits for the pending request
  gMediaRequestPath.store(nullptr);
  psidPlayerAutoNext();
  ASSERT_NE(gMediaRequestPath.load(), nullptr);
  EXPECT_EQ(std::string(gMediaRequestPath.load()), kC64Music + "/B.sid");
  EXPECT_EQ(db.currentIndex, 1u);
  // Auto-play off: every length just plays on.
  gMediaRequestPath.store(nullptr);
  gPsidPlayerAutoPlayNext = 0;
  EXPECT_EQ(musicPlayerFadeLength(), 0.0);
  gPsidElapsedSeconds = 1000.0;
  psidPlayerAutoNext();
  EXPECT_EQ(gMediaRequestPath.load(), nullptr);
  gTuneLoaded = 0;
  gPsidMode = 0;
  gSidTune = SidTune();
}

}  // namespace
