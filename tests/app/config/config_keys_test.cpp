/*
 * Checks how the configuration keys travel between text and the settings globals: configParse
 * fills a store, configReadKeys converts and clamps each root-group key into its global,
 * configWriteKeys copies the globals back into the store, and configFormat or configSaveFile turns
 * the store into CR LF text. The fixture resets the globals to defaults around each test and
 * restores SID 1's config byte, because start() writes it. The file tests point the base folder at
 * a temporary folder, then put the old folder back.
 */
#include "app/config/config_keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/config/settings.h"
#include "foundation/file_buffer.h"
#include "foundation/temp_folder.h"
#include "sid/sid_chip.h"

namespace {

// What the file holds after a run that changed nothing: every key in the file's order, CR LF lines.
const char* const kDefaultFile =
    "DEBUG_CART_ENABLED=0\r\n"
    "DEBUG_CART_DONT_QUIT=0\r\n"
    "DEBUG_CART_SCREENSHOT=0\r\n"
    "VIC_II_MODEL=0\r\n"
    "FULLSCREEN=0\r\n"
    "ZOOM=0.45\r\n"
    "VSYNC=1\r\n"
    "FRAMERATE_INTERPOLATION=1\r\n"
    "FULL_VIDEO_SIZE=0\r\n"
    "ENABLE_CRT_EMULATION=1\r\n"
    "CRT_LEGACY_MIPMAP_GENERATION=0\r\n"
    "MONOCHROME_CRT=0\r\n"
    "SHOW_CRT_MONITOR=1\r\n"
    "BRIGHTNESS=60.0\r\n"
    "CONTRAST=90.0\r\n"
    "SATURATION=70.0\r\n"
    "SOUND_BUFFER_SIZE_IN_MSECS=10\r\n"
    "SOUND_BUFFER_COUNT=8\r\n"
    "SID_MODEL=4\r\n"
    "PREFERRED_6581_SID_MODEL=3\r\n"
    "ENABLE_SOUND_INPUT=0\r\n"
    "ENABLE_SURROUND_AUDIO=0\r\n"
    "DISABLE_SID_BIASES=0\r\n"
    "ISOLATE_SID_MASTER_VOLUME_DIGI=0\r\n"
    "ENABLE_VIDEO_LEAK=1\r\n"
    "ENABLE_TAPE_SOUNDS=1\r\n"
    "SHOW_VISUALIZERS=0\r\n"
    "SHOW_SPECTRUM_ANALYZERS=1\r\n"
    "LOGARITHMIC_SPECTRUM_ANALYZERS=1\r\n"
    "AUTO_PAUSE_ON_MENU=0\r\n"
    "SPRITE_TRACKING=0\r\n"
    "ENABLE_OSD_MESSAGES=1\r\n"
    "SCREENSHOT_QUALITY=0\r\n"
    "SCREENSHOT_FILE_FORMAT=1\r\n"
    "JPEG_QUALITY=90\r\n"
    "LIST_OF_FORBIDDEN_ADSR_VALUES=\r\n"
    "HVSC_C64MUSIC_PATH=\r\n"
    "PSID_PLAYER_DEFAULT_SONGLENGTH_IN_SECONDS=180.0\r\n"
    "PSID_PLAYER_AUTO_PLAY_NEXT=1\r\n"
    "PSID_FILTER_KEYWORDS=\r\n"
    "PSID_FILTER_MIN_SECONDS=10.0\r\n"
    "PSID_FILTER_MAX_SECONDS=0.0\r\n"
    "PSID_RECORDING_REPEAT_TIMES=1.0\r\n"
    "PSID_FADEOUT_IN_SECONDS=5.0\r\n"
    "SOUND_RECORDING_RESTART_CURRENT_PSID_TUNE=1\r\n"
    "SOUND_RECORDING_LIMIT_IN_BYTES=0\r\n"
    "SOUND_RECORDING_LIMIT_IN_SECONDS=0.0\r\n"
    "VIDEO_RENDERING_HEIGHT=1080\r\n"
    "VIDEO_RENDERING_AUDIO_SAMPLERATE=48000\r\n"
    "VIDEO_RENDERING_FILE_FORMAT=3\r\n"
    "VIDEO_RENDERING_FULL_FEATURED=0\r\n"
    "DISABLE_RAM_INIT_RANDOM_ERRORS=0\r\n"
    "MAIN_WINDOW_XPOS=0\r\n"
    "MAIN_WINDOW_YPOS=0\r\n"
    "MAIN_WINDOW_WIDTH=0\r\n"
    "MAIN_WINDOW_HEIGHT=0\r\n";

// Every test works on process-wide globals, so SetUp and TearDown put them back to their defaults;
// otherwise a clamp or model set in one test would leak into the next.
class ConfigKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    settingsResetToDefaults();
    // start() overwrites SID 1's first config byte, so its live value is saved here and restored
    // in TearDown.
    liveModelBefore_ = sidChip(0).config.bytes[0];
  }
  void TearDown() override {
    settingsResetToDefaults();
    sidChip(0).config.bytes[0] = liveModelBefore_;
  }

  // Start-up: parse the text, read the keys; the emulation then gives SID 1 the configured model.
  void start(const std::string& text) {
    // The text goes in as bytes plus a length, so no terminating zero is needed.
    configParse(&store_, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    configReadKeys(&store_);
    SidChip& sid1 = sidChip(0);
    // Keeps the upper five bits of the byte and puts gSidModel's low three in their place; for
    // example 0xF8 with model 4 gives 0xFC.
    sid1.config.bytes[0] = static_cast<uint8_t>((sid1.config.bytes[0] & ~7) | (gSidModel & 7));
  }

  // Exit: the file text written back.
  std::string written(bool psidPlayerMode = false) {
    // configWriteKeys refreshes the store from the live globals before formatting, so the text
    // shows what the program holds now; psidPlayerMode true leaves SID_MODEL out (see
    // PsidPlayerModeLeavesSidModelOut).
    configWriteKeys(&store_, psidPlayerMode);
    return configFormat(&store_);
  }

  std::string writtenValue(const char* key) {
    configWriteKeys(&store_, false);
    // Reads the value back from the root group after the write, so it is the converted and clamped
    // form; a missing key is turned into "<absent>" so that the comparison fails visibly.
    const char* value = configGetValue(configRootGroup(&store_), key);
    return value != nullptr ? value : "<absent>";
  }

  // One store per test, shared by start() and the write helpers.
  ConfigStore store_;
  uint8_t liveModelBefore_ = 0;
};

TEST_F(ConfigKeys, DefaultsAreWrittenInTheFilesOrder) {
  start("");
  EXPECT_EQ(written(), kDefaultFile);
}

// Each row is a key, the text put in the file, and what the write gives back after conversion and
// clamping.
TEST_F(ConfigKeys, EachKeyIsReadConvertedAndClamped) {
  struct Case {
    const char* key;
    const char* value;
    const char* expected;  // the value written back
  };
  const Case cases[] = {
      {"DEBUG_CART_ENABLED", "1", "1"},
      {"DEBUG_CART_DONT_QUIT", "5", "1"},
      {"DEBUG_CART_SCREENSHOT", "1", "1"},
      {"VIC_II_MODEL", "2", "1"},
      {"VIC_II_MODEL", "-5", "0"},
      {"VIC_II_MODEL", "1", "1"},
      {"ZOOM", "2.5", "2.5"},
      {"ZOOM", " 1.25x", "1.25"},   // leading blanks, trailing rubbish ignored
      {"ZOOM", "-3", "-3.0"},       // no clamp when read
      {"ZOOM", "nan", "0.0"},       // not a number: reads as 0
      {"ZOOM", "inf", "0.0"},
      {"ZOOM", "0x10", "0.0"},      // decimal numbers only
      {"ZOOM", "1e1", "10.0"},
      {"VSYNC", "0", "0"},
      {"VSYNC", "yes", "0"},
      {"VSYNC", "true", "0"},
      {"VSYNC", "-1", "0"},
      {"VSYNC", " +2", "1"},
      {"FRAMERATE_INTERPOLATION", "0", "0"},
      {"FULL_VIDEO_SIZE", "1", "1"},
      {"ENABLE_CRT_EMULATION", "0", "0"},
      {"CRT_LEGACY_MIPMAP_GENERATION", "1", "1"},
      {"MONOCHROME_CRT", "1", "1"},
      {"SHOW_CRT_MONITOR", "0", "0"},
      {"BRIGHTNESS", "55.5", "55.5"},
      {"BRIGHTNESS", "NaN", "0.0"},
      {"CONTRAST", "100", "100.0"},
      {"SATURATION", "-inf", "0.0"},
      {"SOUND_BUFFER_SIZE_IN_MSECS", "5000", "1000"},
      {"SOUND_BUFFER_SIZE_IN_MSECS", "-1", "0"},
      {"SOUND_BUFFER_COUNT", "1", "2"},
      {"SOUND_BUFFER_COUNT", "99", "32"},
      {"SOUND_BUFFER_COUNT", "4294967298", "32"},   // saturates; a wrap would give 2
      {"SOUND_BUFFER_COUNT", "-4294967270", "2"},  // a wrap would give 26
      {"SID_MODEL", "13", "5"},                    // low 3 bits
      {"SID_MODEL", "0", "0"},
      {"PREFERRED_6581_SID_MODEL", "9", "1"},
      {"TULVAN_2_CONFIG", "abc", "abc"},           // wrong length: kept as text
      {"ENABLE_SOUND_INPUT", "1", "1"},
      {"ENABLE_SURROUND_AUDIO", "1", "1"},
      {"DISABLE_SID_BIASES", "1", "1"},
      {"ISOLATE_SID_MASTER_VOLUME_DIGI", "1", "1"},
      {"ENABLE_VIDEO_LEAK", "0", "0"},
      {"ENABLE_TAPE_SOUNDS", "0", "0"},
      {"SHOW_VISUALIZERS", "5", "5"},
      {"SHOW_VISUALIZERS", "6", "0"},
      {"SHOW_VISUALIZERS", "-1", "0"},
      {"SHOW_SPECTRUM_ANALYZERS", "0", "0"},
      {"LOGARITHMIC_SPECTRUM_ANALYZERS", "0", "0"},
      {"AUTO_PAUSE_ON_MENU", "1", "1"},
      {"SPRITE_TRACKING", "1", "1"},
      {"ENABLE_OSD_MESSAGES", "0", "0"},
      {"SCREENSHOT_QUALITY", "9", "4"},
      {"SCREENSHOT_QUALITY", "-9", "0"},
      {"SCREENSHOT_FILE_FORMAT", "7", "2"},
      {"SCREENSHOT_FILE_FORMAT", "-1", "2"},
      {"SCREENSHOT_FILE_FORMAT", "0", "0"},
      {"JPEG_QUALITY", "101", "100"},
      {"JPEG_QUALITY", "-1", "0"},
      {"LIST_OF_FORBIDDEN_ADSR_VALUES", " 00f0;1234 ", " 00f0;1234 "},
      {"HVSC_C64MUSIC_PATH", "C:\\HVSC\\C64Music\\", "C:\\HVSC\\C64Music"},
      {"HVSC_C64MUSIC_PATH", "/music//", "/music/"},
      {"HVSC_C64MUSIC_PATH", "/music", "/music"},
      {"PSID_PLAYER_DEFAULT_SONGLENGTH_IN_SECONDS", "5", "10.0"},
      {"PSID_PLAYER_DEFAULT_SONGLENGTH_IN_SECONDS", "nan", "10.0"},  // NaN must not pass the clamp
      {"PSID_PLAYER_DEFAULT_SONGLENGTH_IN_SECONDS", "240.5", "240.5"},
      {"PSID_PLAYER_AUTO_PLAY_NEXT", "0", "0"},
      {"PSID_FILTER_KEYWORDS", "Hubbard Galway", "Hubbard Galway"},
      {"PSID_FILTER_MIN_SECONDS", "-4", "0.0"},
      {"PSID_FILTER_MAX_SECONDS", "300", "300.0"},
      {"PSID_FILTER_MAX_SECONDS", "-inf", "0.0"},
      {"PSID_RECORDING_REPEAT_TIMES", "0", "1.0"},
      {"PSID_RECORDING_REPEAT_TIMES", "nan", "1.0"},
      {"PSID_FADEOUT_IN_SECONDS", "-1", "0.0"},
      {"SOUND_RECORDING_RESTART_CURRENT_PSID_TUNE", "0", "0"},
      {"SOUND_RECORDING_LIMIT_IN_BYTES", "4000000000", "4000000000"},
      {"SOUND_RECORDING_LIMIT_IN_BYTES", "-1", "0"},
      {"SOUND_RECORDING_LIMIT_IN_BYTES", "99999999999", "4294967295"},
      {"SOUND_RECORDING_LIMIT_IN_SECONDS", "-2", "0.0"},
      {"SOUND_RECORDING_LIMIT_IN_SECONDS", "60", "60.0"},
      {"VIDEO_RENDERING_HEIGHT", "100", "288"},
      {"VIDEO_RENDERING_HEIGHT", "10000", "4608"},
      {"VIDEO_RENDERING_AUDIO_SAMPLERATE", "4000", "8000"},
      {"VIDEO_RENDERING_AUDIO_SAMPLERATE", "96000", "96000"},
      {"VIDEO_RENDERING_FILE_FORMAT", "7", "1"},
      {"VIDEO_RENDERING_FILE_FORMAT", "0", "0"},
      {"VIDEO_RENDERING_FULL_FEATURED", "1", "1"},
      {"DISABLE_RAM_INIT_RANDOM_ERRORS", "1", "1"},
  };
  for (const Case& c : cases) {
    // Reset for each row, so that one row's value cannot change the default another row relies on.
    settingsResetToDefaults();
    // SOUND_BUFFER_COUNT stays present so that the buffer size is taken from the file.
    const bool isCount = std::strcmp(c.key, "SOUND_BUFFER_COUNT") == 0;
    // The buffer size is only taken when SOUND_BUFFER_COUNT is also present, so every other key
    // gets a count of 8 beside it; for example SOUND_BUFFER_SIZE_IN_MSECS=5000 with that count
    // comes back as 1000.
    start(std::string(c.key) + "=" + c.value + "\r\n" + (isCount ? "" : "SOUND_BUFFER_COUNT=8\r\n"));
    EXPECT_EQ(writtenValue(c.key), c.expected) << c.key << "=" << c.value;
  }
}

TEST_F(ConfigKeys, BufferSizeWithoutCountFallsBackToBothDefaults) {
  // With no count in the file, the size of 50 is thrown away and both keys fall back to their
  // defaults, 10 and 8.
  start("SOUND_BUFFER_SIZE_IN_MSECS=50\r\n");
  EXPECT_EQ(gSoundBufferSizeInMsecs, 10);
  EXPECT_EQ(gSoundBufferCount, 8);
  EXPECT_EQ(writtenValue("SOUND_BUFFER_SIZE_IN_MSECS"), "10");
  EXPECT_EQ(writtenValue("SOUND_BUFFER_COUNT"), "8");

  settingsResetToDefaults();
  // With both keys present, both are taken as read: 50 and 4.
  start("SOUND_BUFFER_SIZE_IN_MSECS=50\r\nSOUND_BUFFER_COUNT=4\r\n");
  EXPECT_EQ(gSoundBufferSizeInMsecs, 50);
  EXPECT_EQ(gSoundBufferCount, 4);
}

// FULLSCREEN is read into gFullscreen, the wish at start, but written from gFullscreenActive, the
// live state, so entering fullscreen while running is what gets saved.
TEST_F(ConfigKeys, FullscreenIsReadAsTheStartWishAndWrittenFromTheLiveState) {
  start("FULLSCREEN=0\r\n");
  EXPECT_EQ(gFullscreen, 0);
  gFullscreenActive = 1;
  EXPECT_EQ(writtenValue("FULLSCREEN"), "1");
}

TEST_F(ConfigKeys, WindowRectangleNeedsAllFourKeys) {
  gMainWindowRect = {0, 0, 1920, 1080};
  // Only three of the four keys: the rectangle keeps its earlier 1920 by 1080 values.
  start("MAIN_WINDOW_XPOS=10\r\nMAIN_WINDOW_YPOS=20\r\nMAIN_WINDOW_WIDTH=800\r\n");
  EXPECT_EQ(gMainWindowRect.right, 1920);
  EXPECT_EQ(gMainWindowRect.bottom, 1080);

  start("MAIN_WINDOW_XPOS=10\r\nMAIN_WINDOW_YPOS=20\r\nMAIN_WINDOW_WIDTH=800\r\nMAIN_WINDOW_HEIGHT=600\r\n");
  EXPECT_EQ(gMainWindowRect.left, 10);
  EXPECT_EQ(gMainWindowRect.top, 20);
  // The rectangle is stored as edges: right is 10 + 800 = 810 and bottom is 20 + 600 = 620.
  EXPECT_EQ(gMainWindowRect.right, 810);
  EXPECT_EQ(gMainWindowRect.bottom, 620);
  // Written back as position and size: width 540 - (-100) = 640 and height 485 - 5 = 480.
  gMainWindowRect = {-100, 5, 540, 485};
  EXPECT_EQ(writtenValue("MAIN_WINDOW_XPOS"), "-100");
  EXPECT_EQ(writtenValue("MAIN_WINDOW_WIDTH"), "640");
  EXPECT_EQ(writtenValue("MAIN_WINDOW_HEIGHT"), "480");

  // Extreme values saturate instead of wrapping.
  start("MAIN_WINDOW_XPOS=2147483000\r\nMAIN_WINDOW_YPOS=0\r\nMAIN_WINDOW_WIDTH=2147483000\r\nMAIN_WINDOW_HEIGHT=1\r\n");
  // 2147483000 + 2147483000 does not fit in 32 bits, so right is held at INT32_MAX.
  EXPECT_EQ(gMainWindowRect.right, INT32_MAX);
}

TEST_F(ConfigKeys, PsidPlayerModeLeavesSidModelOut) {
  start("SID_MODEL=1\r\n");
  const std::string text = written(true);
  // The first "SID_MODEL=" found must be the one inside "PREFERRED_6581_SID_MODEL=", 15 characters
  // in, so no separate SID_MODEL key appears before it; the next check rules out one at the start
  // of any later line.
  EXPECT_EQ(text.find("SID_MODEL="), text.find("PREFERRED_6581_SID_MODEL=") + std::strlen("PREFERRED_6581_"));
  EXPECT_EQ(text.find("\nSID_MODEL="), std::string::npos);

  settingsResetToDefaults();
  // The text written in player mode has no SID_MODEL, so reading it back leaves the default 4.
  start(text);  // the next start runs with the default model
  EXPECT_EQ(gSidModel, 4);
}

TEST_F(ConfigKeys, BoardConfigTextsAreWrittenOnlyWhenSet) {
  // A snapshot of SID 2's config block, to show that a text of the wrong length does not change
  // it.
  const SidBoardConfig before = sidChip(1).config;
  start("TULVAN_2_CONFIG=0123\r\n");
  // Index 1 holds the text of the key numbered 2; it is kept as written even though it is not
  // applied.
  EXPECT_EQ(gSidBoardConfigText[1], "0123");
  EXPECT_EQ(std::memcmp(&before, &sidChip(1).config, sizeof before), 0);  // wrong length: block untouched
  const std::string text = written();
  // A set board text is written between the key before it and ENABLE_SOUND_INPUT.
  EXPECT_NE(text.find("\r\nTULVAN_2_CONFIG=0123\r\nENABLE_SOUND_INPUT="), std::string::npos);
  // The board keys that were never set are left out of the file altogether.
  EXPECT_EQ(text.find("TULVAN_1_CONFIG"), std::string::npos);
  EXPECT_EQ(text.find("TULVAN_3_CONFIG"), std::string::npos);
}

TEST_F(ConfigKeys, NothingIsReadWithoutRootGroup) {
  ConfigStore store;
  store.groups.clear();
  // A store without a root group is read without touching any global, so VSYNC keeps its default
  // of 1.
  configReadKeys(&store);  // must not crash
  EXPECT_EQ(gVsync, 1);
}

// A real file: diagnostics of every kind, unknown keys and other groups. After a run the file holds
// exactly the program's keys in its order, with the values read (clamped), and nothing else.
TEST_F(ConfigKeys, FileRoundTripDropsEverythingUnknown) {
  TempFolder tmp;
  const std::string saved = gBaseFolder;
  // The file path comes from the base folder, so pointing that folder at the temporary one keeps
  // the test away from any real file.
  fileSetBaseFolder(tmp.path);
  const std::string path = configFilePath();
  EXPECT_EQ(path, tmp.path + "MorvexData/Morvex.cfg");

  tmp.write("MorvexData/Morvex.cfg",
            "; a comment line\r\n"                 // 1 syntax error
            "VSYNC=0\r\n"                          // 2
            "\r\n"                                 // 3
            "VSYNC=1\r\n"                          // 4 variable redefinition
            "JPEG_QUALITY = 50\r\n"                // 5 syntax error
            "UNKNOWN_KEY=whatever\r\n"             // 6 unknown: dropped at exit
            "VIC_II_MODEL=7\r\n"                   // 7 clamped to 1
            "ZOOM=1.5\r\n"                         // 8
            "[Other]\r\n"                          // 9
            "VSYNC=1\r\n"                          // 10 other group: ignored
            "[Other]\r\n"                          // 11 group redefinition
            "A=1\r\n"                              // 12 skipped
            "B=2\r\n"                              // 13 skipped
            "SOUND_BUFFER_COUNT=3");               // 14 skipped (not in the root group anyway)

  ConfigStore store;
  // Loading succeeds despite the errors and records one message for each problem.
  ASSERT_TRUE(configLoadFile(&store, path));
  // The messages count lines of the file from 1; a redefined group reports how many of its
  // variables it skipped, and this count includes the last line, which has no CR LF.
  const std::vector<std::string> expectedMessages = {
      "Syntax error on line 1 in group root: ; a comment line",
      "Variable redefinition on line 4: VSYNC=1",
      "Syntax error on line 5 in group root: JPEG_QUALITY = 50",
      "Group redefinition on line 11: [Other]",
      "3 variables skipped due to group redefinition.",
  };
  EXPECT_EQ(store.messages, expectedMessages);

  configReadKeys(&store);
  // On a redefinition the first value wins (VSYNC stays 0). VIC_II_MODEL=7 is clamped to 1. The
  // line with blanks around '=' is a syntax error, so JPEG quality keeps its default of 90, and
  // the count in the other group is ignored, leaving 8.
  EXPECT_EQ(gVsync, 0);
  EXPECT_EQ(gVicIiModel, 1);
  EXPECT_EQ(gJpegQuality, 90);
  EXPECT_EQ(gSoundBufferCount, 8);
  SidChip& sid1 = sidChip(0);
  // Does what start() does, so that the SID model written below matches the one read.
  sid1.config.bytes[0] = static_cast<uint8_t>((sid1.config.bytes[0] & ~7) | (gSidModel & 7));

  ASSERT_TRUE(configSaveFile(&store, path, false));
  // Expected output: the default text with only the three values read changed; the unknown key and
  // the other group are gone.
  std::string expected = kDefaultFile;
  // Each pattern must be present once in the default text; the assertion stops the test if a key
  // is renamed.
  auto replace = [&expected](const std::string& from, const std::string& to) {
    size_t at = expected.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    expected.replace(at, from.size(), to);
  };
  replace("\r\nVSYNC=1\r\n", "\r\nVSYNC=0\r\n");
  replace("VIC_II_MODEL=0", "VIC_II_MODEL=1");
  replace("ZOOM=0.45", "ZOOM=1.5");
  EXPECT_EQ(tmp.read("MorvexData/Morvex.cfg"), expected);

  gBaseFolder = saved;
}

// The save at exit goes through a temporary file beside Morvex.cfg: when that cannot be written (here a
// folder stands in its place) the save reports failure and the old file stays whole, byte for byte.
TEST_F(ConfigKeys, FailedSaveLeavesTheOldFileWhole) {
  TempFolder tmp;
  const std::string saved = gBaseFolder;
  fileSetBaseFolder(tmp.path);
  const std::string path = configFilePath();
  const std::string old = "VSYNC=0\r\nUNKNOWN_KEY=kept while nothing is written\r\n";
  tmp.write("MorvexData/Morvex.cfg", old);
  // A folder with the temporary file's name stops the temporary file from being written.
  std::filesystem::create_directory(path + ".tmp");
  ConfigStore store;
  ASSERT_TRUE(configLoadFile(&store, path));
  configReadKeys(&store);
  // The save reports failure and the old file stays unchanged, unknown key included.
  EXPECT_FALSE(configSaveFile(&store, path, false));
  EXPECT_EQ(tmp.read("MorvexData/Morvex.cfg"), old);
  // With the way clear the same save replaces it.
  std::filesystem::remove(path + ".tmp");
  // Once the folder is removed, the same store saves; VSYNC=0 is kept and the unknown key is
  // dropped.
  EXPECT_TRUE(configSaveFile(&store, path, false));
  EXPECT_NE(tmp.read("MorvexData/Morvex.cfg").find("VSYNC=0\r\n"), std::string::npos);
  EXPECT_EQ(tmp.read("MorvexData/Morvex.cfg").find("UNKNOWN_KEY"), std::string::npos);
  gBaseFolder = saved;
}

TEST_F(ConfigKeys, MissingFileLeavesDefaults) {
  TempFolder tmp;
  ConfigStore store;
  // The store already holds VSYNC=0 before a load that fails.
  configSetValue(configRootGroup(&store), "VSYNC", "%u", 0u);
  EXPECT_FALSE(configLoadFile(&store, tmp.file("none.cfg")));
  // A failed load empties the store down to one empty root group, so the earlier VSYNC=0 is gone
  // and reading leaves the default of 1.
  EXPECT_EQ(store.groups.size(), 1u);
  EXPECT_TRUE(store.groups[0].keys.empty());
  configReadKeys(&store);
  EXPECT_EQ(gVsync, 1);
}

}  // namespace
