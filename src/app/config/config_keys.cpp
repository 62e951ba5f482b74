/*
 * Converts the root group of the settings store to and from the process-wide settings.
 * configLoadFile reads the file, capped at 4 MiB, into the store, and configReadKeys then parses
 * each present key, clamps it or swaps in a fallback, and assigns its global; a missing key leaves
 * its global as it was. configWriteKeys does the reverse: it clears the store and formats each
 * global back, and configSaveFile pairs it with configSave. The local parsers skip leading blanks
 * and ignore trailing text, so a malformed value becomes 0 or a clamp bound instead of an error.
 */
#include "app/config/config_keys.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/config/settings.h"
#include "foundation/file_buffer.h"
#include "foundation/text_utils.h"
#include "sid/sid_chip.h"

namespace {

// Space plus the control range tab through carriage return (tab, LF, VT, FF, CR), the same set
// isspace accepts in the C locale.
bool isBlank(char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }

// A decimal integer: leading blanks, an optional sign, digits; the rest of the text is ignored. No
// digits read as 0. Values beyond the 32-bit range saturate.
int32_t parseInt(const char* text) {
  while (isBlank(*text)) text++;
  bool negative = false;
  // The sign is consumed before the digit loop, so "+7" and "-7" parse while "--7" has no digits
  // and gives 0.
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; text++) {
    value = value * 10 + (*text - '0');
    if (value > 0x80000000ll) value = 0x80000000ll;
  }
  if (negative) value = -value;
  // Only the positive side needs a clamp, because the negated value can fall no lower than -2^31.
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<int32_t>(value);
}

// An unsigned decimal number: as parseInt, negative values give 0, large ones saturate at 2^32 - 1.
uint32_t parseUnsigned(const char* text) {
  while (isBlank(*text)) text++;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  uint64_t value = 0;
  for (; *text >= '0' && *text <= '9'; text++) {
    value = value * 10 + static_cast<uint64_t>(*text - '0');
    // Clamping on every digit keeps a long digit run from ever overflowing the 64-bit accumulator.
    if (value > UINT32_MAX) value = UINT32_MAX;
  }
  // Any leading minus gives 0, so "-5" and "-0" both read as 0.
  return negative ? 0 : static_cast<uint32_t>(value);
}

// A decimal floating-point number: leading blanks, optional sign, digits with an optional fraction and
// exponent; the rest is ignored. Text that is no such number (including "nan", "inf" and hexadecimal
// forms) reads as 0; magnitudes beyond the float range saturate.
float parseFloat(const char* text) {
  while (isBlank(*text)) text++;
  std::string number;
  const char* p = text;
  if (*p == '+' || *p == '-') number.push_back(*p++);
  size_t digits = 0;
  for (; *p >= '0' && *p <= '9'; p++, digits++) number.push_back(*p);
  if (*p == '.') {
    number.push_back(*p++);
    for (; *p >= '0' && *p <= '9'; p++, digits++) number.push_back(*p);
  }
  // A lone sign, a lone '.', or text with no leading digits ends here as 0.
  if (digits == 0) return 0.0f;
  if (*p == 'e' || *p == 'E') {
    const char* e = p + 1;
    if (*e == '+' || *e == '-') e++;
    // The exponent is appended only when a digit follows the 'e' and its optional sign, so "1e"
    // and "2e+" read as 1 and 2.
    if (*e >= '0' && *e <= '9') {
      number.append(p, static_cast<size_t>(e - p));
      for (; *e >= '0' && *e <= '9'; e++) number.push_back(*e);
    }
  }
  double value = strtod(number.c_str(), nullptr);
  if (std::isnan(value)) return 0.0f;
  // Without this clamp, "1e39" would leave strtod in range as a double but overflow the float
  // conversion; here it becomes FLT_MAX. "1e999" reaches this line as HUGE_VAL and is clamped the
  // same way.
  if (value > FLT_MAX) return FLT_MAX;
  if (value < -FLT_MAX) return -FLT_MAX;
  return static_cast<float>(value);
}

int32_t clampInt(int32_t value, int32_t low, int32_t high) {
  return value < low ? low : (value > high ? high : value);
}

// Narrows a 64-bit sum or difference of window coordinates into the int32 range.
int64_t clampInt64(int64_t value) { return value < INT32_MIN ? INT32_MIN : (value > INT32_MAX ? INT32_MAX : value); }

// Only a lower bound exists; floats have no upper clamp besides parseFloat's FLT_MAX.
float clampFloatBelow(float value, float low) { return value < low ? low : value; }

// Each read helper leaves the setting untouched when configGetValue gives null. Here any positive
// integer reads as 1, while "0", negatives and non-numeric text such as "yes" read as 0.
void readBool(const ConfigGroup* group, const char* key, uint8_t* setting) {
  if (const char* value = configGetValue(group, key)) *setting = parseInt(value) > 0 ? 1 : 0;
}

void readInt(const ConfigGroup* group, const char* key, int32_t* setting, int32_t low, int32_t high) {
  // Out-of-range values move to the nearest bound: VIDEO_RENDERING_HEIGHT=100 becomes 288.
  if (const char* value = configGetValue(group, key)) *setting = clampInt(parseInt(value), low, high);
}

void readFloat(const ConfigGroup* group, const char* key, float* setting, float low) {
  // For example, PSID_RECORDING_REPEAT_TIMES=0.5 becomes 1 under its lower bound of 1.
  if (const char* value = configGetValue(group, key)) *setting = clampFloatBelow(parseFloat(value), low);
}

void readDouble(const ConfigGroup* group, const char* key, double* setting) {
  // The value goes through parseFloat, so the double setting gets only float precision and range.
  if (const char* value = configGetValue(group, key)) *setting = parseFloat(value);
}

void readText(const ConfigGroup* group, const char* key, std::string* setting) {
  // The value is copied verbatim, and an empty value empties the setting.
  if (const char* value = configGetValue(group, key)) *setting = value;
}

// An int kept when inside low..high, replaced by fallback otherwise.
void readChoice(const ConfigGroup* group, const char* key, int32_t* setting, int32_t low, int32_t high,
                int32_t fallback) {
  // Unlike readInt, an out-of-range value takes the fallback instead of the nearest bound:
  // SCREENSHOT_FILE_FORMAT=7 becomes 2, and VIDEO_RENDERING_FILE_FORMAT=-1 becomes 1.
  if (const char* value = configGetValue(group, key)) {
    int32_t n = parseInt(value);
    *setting = (n >= low && n <= high) ? n : fallback;
  }
}

void writeBool(ConfigGroup* group, const char* key, uint8_t setting) {
  // Any nonzero byte is written as 1, matching readBool's "positive means on".
  configSetValue(group, key, "%u", setting != 0 ? 1u : 0u);
}

void writeInt(ConfigGroup* group, const char* key, int32_t setting) { configSetValue(group, key, "%d", setting); }

void writeFloat(ConfigGroup* group, const char* key, double setting) {
  configSetValue(group, key, "%s", formatFloat(setting, 1, -1, 0, false).c_str());
}

// Index i pairs with gSidBoardConfigText[i] and with the board index passed to
// sidParseBoardConfig.
const char* const kSidBoardConfigKeys[3] = {"TULVAN_1_CONFIG", "TULVAN_2_CONFIG", "TULVAN_3_CONFIG"};

}  // namespace

// The file name is appended to dataFolderPath() with no separator added here.
std::string configFilePath() { return dataFolderPath() + "Morvex.cfg"; }

bool configLoadFile(ConfigStore* store, const std::string& path) {
  // A settings file is a few kilobytes; anything far larger is not one and is not read.
  constexpr uint64_t kLargestConfigFile = 4u << 20;
  FileBuffer file;
  // On a read failure or an oversize file, the store is cleared so that configReadKeys finds no
  // keys and every setting keeps its current value.
  if (!fileBufferLoadLimited(&file, path.c_str(), kLargestConfigFile)) {
    configClear(store);
    return false;
  }
  return configParse(store, file.bytes.data(), file.size);
}

void configReadKeys(ConfigStore* store) {
  const ConfigGroup* root = configRootGroup(store);
  if (root == nullptr) return;

  readBool(root, "DEBUG_CART_ENABLED", &gDebugCartEnabled);
  readBool(root, "DEBUG_CART_DONT_QUIT", &gDebugCartDontQuit);
  readBool(root, "DEBUG_CART_SCREENSHOT", &gDebugCartScreenshot);
  readInt(root, "VIC_II_MODEL", &gVicIiModel, 0, 1);
  readBool(root, "FULLSCREEN", &gFullscreen);
  // A lower bound of -FLT_MAX accepts every value parseFloat can return, so ZOOM is in effect
  // unclamped.
  readFloat(root, "ZOOM", &gZoom, -FLT_MAX);
  readBool(root, "VSYNC", &gVsync);
  readBool(root, "FRAMERATE_INTERPOLATION", &gFramerateInterpolation);
  readBool(root, "FULL_VIDEO_SIZE", &gFullVideoSize);
  readBool(root, "ENABLE_CRT_EMULATION", &gEnableCrtEmulation);
  readBool(root, "CRT_LEGACY_MIPMAP_GENERATION", &gCrtLegacyMipmapGeneration);
  readBool(root, "MONOCHROME_CRT", &gMonochromeCrt);
  readBool(root, "SHOW_CRT_MONITOR", &gShowCrtMonitor);
  readDouble(root, "BRIGHTNESS", &gBrightness);
  readDouble(root, "CONTRAST", &gContrast);
  readDouble(root, "SATURATION", &gSaturation);
  readInt(root, "SOUND_BUFFER_SIZE_IN_MSECS", &gSoundBufferSizeInMsecs, 0, 1000);
  if (configGetValue(root, "SOUND_BUFFER_COUNT") != nullptr) {
    readInt(root, "SOUND_BUFFER_COUNT", &gSoundBufferCount, 2, 32);
  } else {
    // Without a buffer count the buffer size is not trusted either: both go back to their defaults.
    gSoundBufferSizeInMsecs = 10;
    gSoundBufferCount = 8;
  }
  // Only the low three bits are kept, with no range check: "12" gives 4 and "-1" gives 7.
  if (const char* value = configGetValue(root, "SID_MODEL")) gSidModel = parseInt(value) & 7;
  if (const char* value = configGetValue(root, "PREFERRED_6581_SID_MODEL")) gPreferred6581SidModel = parseInt(value) & 7;
  for (uint32_t i = 0; i < 3; i++) {
    if (const char* value = configGetValue(root, kSidBoardConfigKeys[i])) {
      gSidBoardConfigText[i] = value;
      // The text is stored even when empty; an empty value clears the text without calling the
      // board parser.
      if (!gSidBoardConfigText[i].empty()) sidParseBoardConfig(i, gSidBoardConfigText[i].c_str());
    }
  }
  readBool(root, "ENABLE_SOUND_INPUT", &gEnableSoundInput);
  readBool(root, "ENABLE_SURROUND_AUDIO", &gEnableSurroundAudio);
  readBool(root, "DISABLE_SID_BIASES", &gDisableSidBiases);
  readBool(root, "ISOLATE_SID_MASTER_VOLUME_DIGI", &gIsolateSidMasterVolumeDigi);
  readBool(root, "ENABLE_VIDEO_LEAK", &gEnableVideoLeak);
  readBool(root, "ENABLE_TAPE_SOUNDS", &gEnableTapeSounds);
  readChoice(root, "SHOW_VISUALIZERS", &gVisualizerMode, 0, 5, 0);
  readBool(root, "SHOW_SPECTRUM_ANALYZERS", &gShowSpectrumAnalyzers);
  readBool(root, "LOGARITHMIC_SPECTRUM_ANALYZERS", &gLogarithmicSpectrumAnalyzers);
  readBool(root, "AUTO_PAUSE_ON_MENU", &gAutoPauseOnMenu);
  readBool(root, "SPRITE_TRACKING", &gSpriteTracking);
  readBool(root, "ENABLE_OSD_MESSAGES", &gEnableOsdMessages);
  readInt(root, "SCREENSHOT_QUALITY", &gScreenshotQuality, 0, 4);
  readChoice(root, "SCREENSHOT_FILE_FORMAT", &gScreenshotFileFormat, 0, 2, 2);
  readInt(root, "JPEG_QUALITY", &gJpegQuality, 0, 100);
  readBool(root, "SOUND_RECORDING_RESTART_CURRENT_PSID_TUNE", &gSoundRecordingRestartCurrentPsidTune);
  if (const char* value = configGetValue(root, "SOUND_RECORDING_LIMIT_IN_BYTES")) {
    // Negative text gives 0, and values past 4294967295 saturate there.
    gSoundRecordingLimitInBytes = parseUnsigned(value);
  }
  readFloat(root, "SOUND_RECORDING_LIMIT_IN_SECONDS", &gSoundRecordingLimitInSeconds, 0.0f);
  readFloat(root, "PSID_RECORDING_REPEAT_TIMES", &gPsidRecordingRepeatTimes, 1.0f);
  readFloat(root, "PSID_FADEOUT_IN_SECONDS", &gPsidFadeoutInSeconds, 0.0f);
  readText(root, "LIST_OF_FORBIDDEN_ADSR_VALUES", &gListOfForbiddenAdsrValues);
  if (const char* value = configGetValue(root, "HVSC_C64MUSIC_PATH")) {
    gHvscC64MusicPath = value;
    // Only one trailing separator is removed: "C64Music//" keeps one slash.
    if (!gHvscC64MusicPath.empty() && (gHvscC64MusicPath.back() == '\\' || gHvscC64MusicPath.back() == '/')) {
      gHvscC64MusicPath.pop_back();
    }
  }
  readFloat(root, "PSID_PLAYER_DEFAULT_SONGLENGTH_IN_SECONDS", &gPsidPlayerDefaultSonglengthInSeconds, 10.0f);
  readBool(root, "PSID_PLAYER_AUTO_PLAY_NEXT", &gPsidPlayerAutoPlayNext);
  readText(root, "PSID_FILTER_KEYWORDS", &gPsidFilterKeywords);
  readFloat(root, "PSID_FILTER_MIN_SECONDS", &gPsidFilterMinSeconds, 0.0f);
  // No check ties this to PSID_FILTER_MIN_SECONDS, so the maximum may be set below the minimum.
  readFloat(root, "PSID_FILTER_MAX_SECONDS", &gPsidFilterMaxSeconds, 0.0f);
  readInt(root, "VIDEO_RENDERING_HEIGHT", &gVideoRenderingHeight, 288, 4608);
  // Only a floor of 8000 applies; INT32_MAX leaves the upper end open.
  readInt(root, "VIDEO_RENDERING_AUDIO_SAMPLERATE", &gVideoRenderingAudioSamplerate, 8000, INT32_MAX);
  readChoice(root, "VIDEO_RENDERING_FILE_FORMAT", &gVideoRenderingFileFormat, 0, 3, 1);
  readBool(root, "VIDEO_RENDERING_FULL_FEATURED", &gVideoRenderingFullFeatured);
  readBool(root, "DISABLE_RAM_INIT_RANDOM_ERRORS", &gDisableRamInitRandomErrors);

  const char* x = configGetValue(root, "MAIN_WINDOW_XPOS");
  const char* y = configGetValue(root, "MAIN_WINDOW_YPOS");
  const char* w = configGetValue(root, "MAIN_WINDOW_WIDTH");
  const char* h = configGetValue(root, "MAIN_WINDOW_HEIGHT");
  // All four keys are needed together; with any one missing, the whole rectangle keeps its value.
  if (x != nullptr && y != nullptr && w != nullptr && h != nullptr) {
    int64_t left = parseInt(x), top = parseInt(y);
    int64_t right = left + parseInt(w), bottom = top + parseInt(h);
    gMainWindowRect.left = static_cast<int32_t>(left);
    gMainWindowRect.top = static_cast<int32_t>(top);
    gMainWindowRect.right = static_cast<int32_t>(clampInt64(right));
    gMainWindowRect.bottom = static_cast<int32_t>(clampInt64(bottom));
  }
}

void configWriteKeys(ConfigStore* store, bool psidPlayerMode) {
  // Clearing first makes the file list keys in exactly this function's order and drops anything
  // left from loading. In player mode, the file then has no SID_MODEL at all, so the next start
  // keeps gSidModel at its default.
  configClear(store);
  ConfigGroup* root = configRootGroup(store);

  writeBool(root, "DEBUG_CART_ENABLED", gDebugCartEnabled);
  writeBool(root, "DEBUG_CART_DONT_QUIT", gDebugCartDontQuit);
  writeBool(root, "DEBUG_CART_SCREENSHOT", gDebugCartScreenshot);
  // Written with %u, so a negative gVicIiModel would appear as a large unsigned number, which
  // readInt then clamps to 1.
  configSetValue(root, "VIC_II_MODEL", "%u", static_cast<uint32_t>(gVicIiModel));
  // The live state is saved instead of gFullscreen, so a session that never went full screen
  // writes 0.
  writeBool(root, "FULLSCREEN", gFullscreenActive);
  writeFloat(root, "ZOOM", gZoom);
  writeBool(root, "VSYNC", gVsync);
  writeBool(root, "FRAMERATE_INTERPOLATION", gFramerateInterpolation);
  writeBool(root, "FULL_VIDEO_SIZE", gFullVideoSize);
  writeBool(root, "ENABLE_CRT_EMULATION", gEnableCrtEmulation);
  writeBool(root, "CRT_LEGACY_MIPMAP_GENERATION", gCrtLegacyMipmapGeneration);
  writeBool(root, "MONOCHROME_CRT", gMonochromeCrt);
  writeBool(root, "SHOW_CRT_MONITOR", gShowCrtMonitor);
  writeFloat(root, "BRIGHTNESS", gBrightness);
  writeFloat(root, "CONTRAST", gContrast);
  writeFloat(root, "SATURATION", gSaturation);
  writeInt(root, "SOUND_BUFFER_SIZE_IN_MSECS", gSoundBufferSizeInMsecs);
  writeInt(root, "SOUND_BUFFER_COUNT", gSoundBufferCount);
  // The model SID 1 runs now (the user may have stepped it); a tune's model must not become the default.
  if (!psidPlayerMode) writeInt(root, "SID_MODEL", sidChip(0).config.bytes[0] & 7);
  writeInt(root, "PREFERRED_6581_SID_MODEL", gPreferred6581SidModel);
  for (int i = 0; i < 3; i++) {
    // Empty board texts are not written, and the missing key then leaves the text empty on the
    // next read.
    if (!gSidBoardConfigText[i].empty()) configSetValue(root, kSidBoardConfigKeys[i], "%s", gSidBoardConfigText[i].c_str());
  }
  writeBool(root, "ENABLE_SOUND_INPUT", gEnableSoundInput);
  writeBool(root, "ENABLE_SURROUND_AUDIO", gEnableSurroundAudio);
  writeBool(root, "DISABLE_SID_BIASES", gDisableSidBiases);
  writeBool(root, "ISOLATE_SID_MASTER_VOLUME_DIGI", gIsolateSidMasterVolumeDigi);
  writeBool(root, "ENABLE_VIDEO_LEAK", gEnableVideoLeak);
  writeBool(root, "ENABLE_TAPE_SOUNDS", gEnableTapeSounds);
  writeInt(root, "SHOW_VISUALIZERS", gVisualizerMode);
  writeBool(root, "SHOW_SPECTRUM_ANALYZERS", gShowSpectrumAnalyzers);
  writeBool(root, "LOGARITHMIC_SPECTRUM_ANALYZERS", gLogarithmicSpectrumAnalyzers);
  writeBool(root, "AUTO_PAUSE_ON_MENU", gAutoPauseOnMenu);
  writeBool(root, "SPRITE_TRACKING", gSpriteTracking);
  writeBool(root, "ENABLE_OSD_MESSAGES", gEnableOsdMessages);
  writeInt(root, "SCREENSHOT_QUALITY", gScreenshotQuality);
  writeInt(root, "SCREENSHOT_FILE_FORMAT", gScreenshotFileFormat);
  writeInt(root, "JPEG_QUALITY", gJpegQuality);
  // Texts are written even when empty, so the key is present and readText stores the empty value.
  configSetValue(root, "LIST_OF_FORBIDDEN_ADSR_VALUES", "%s", gListOfForbiddenAdsrValues.c_str());
  configSetValue(root, "HVSC_C64MUSIC_PATH", "%s", gHvscC64MusicPath.c_str());
  writeFloat(root, "PSID_PLAYER_DEFAULT_SONGLENGTH_IN_SECONDS", gPsidPlayerDefaultSonglengthInSeconds);
  writeBool(root, "PSID_PLAYER_AUTO_PLAY_NEXT", gPsidPlayerAutoPlayNext);
  configSetValue(root, "PSID_FILTER_KEYWORDS", "%s", gPsidFilterKeywords.c_str());
  writeFloat(root, "PSID_FILTER_MIN_SECONDS", gPsidFilterMinSeconds);
  writeFloat(root, "PSID_FILTER_MAX_SECONDS", gPsidFilterMaxSeconds);
  writeFloat(root, "PSID_RECORDING_REPEAT_TIMES", gPsidRecordingRepeatTimes);
  writeFloat(root, "PSID_FADEOUT_IN_SECONDS", gPsidFadeoutInSeconds);
  writeBool(root, "SOUND_RECORDING_RESTART_CURRENT_PSID_TUNE", gSoundRecordingRestartCurrentPsidTune);
  // Written as unsigned, so values above INT32_MAX round-trip through parseUnsigned unchanged.
  configSetValue(root, "SOUND_RECORDING_LIMIT_IN_BYTES", "%u", gSoundRecordingLimitInBytes);
  writeFloat(root, "SOUND_RECORDING_LIMIT_IN_SECONDS", gSoundRecordingLimitInSeconds);
  writeInt(root, "VIDEO_RENDERING_HEIGHT", gVideoRenderingHeight);
  writeInt(root, "VIDEO_RENDERING_AUDIO_SAMPLERATE", gVideoRenderingAudioSamplerate);
  writeInt(root, "VIDEO_RENDERING_FILE_FORMAT", gVideoRenderingFileFormat);
  writeBool(root, "VIDEO_RENDERING_FULL_FEATURED", gVideoRenderingFullFeatured);
  writeBool(root, "DISABLE_RAM_INIT_RANDOM_ERRORS", gDisableRamInitRandomErrors);
  writeInt(root, "MAIN_WINDOW_XPOS", gMainWindowRect.left);
  writeInt(root, "MAIN_WINDOW_YPOS", gMainWindowRect.top);
  int64_t width = static_cast<int64_t>(gMainWindowRect.right) - gMainWindowRect.left;
  int64_t height = static_cast<int64_t>(gMainWindowRect.bottom) - gMainWindowRect.top;
  writeInt(root, "MAIN_WINDOW_WIDTH", static_cast<int32_t>(clampInt64(width)));
  writeInt(root, "MAIN_WINDOW_HEIGHT", static_cast<int32_t>(clampInt64(height)));
}

bool configSaveFile(ConfigStore* store, const std::string& path, bool psidPlayerMode) {
  // The store is rebuilt from the live settings before saving, so whatever it held from loading is
  // discarded.
  configWriteKeys(store, psidPlayerMode);
  return configSave(store, path.c_str(), false);
}
