// Definitions and defaults of the settings kept in Morvex.cfg. The start values are constants (ready
// before any other start-up code runs); settingsResetToDefaults repeats them, and a test checks that
// the two agree.
#include "app/config/settings.h"


uint8_t gFullscreen = 1;
// This is the value configWriteKeys saves for FULLSCREEN, so the 0 here is what a windowed session
// writes back.
uint8_t gFullscreenActive = 0;
float gZoom = 0.45f;
uint8_t gFullVideoSize = 0;
uint8_t gCrtLegacyMipmapGeneration = 0;
uint8_t gMonochromeCrt = 0;
uint8_t gShowCrtMonitor = 1;

// configReadKeys resets these two to 10 and 8 when SOUND_BUFFER_COUNT is missing; those literals
// and settingsResetToDefaults must match these values.
int32_t gSoundBufferSizeInMsecs = 10;
int32_t gSoundBufferCount = 8;
uint8_t gEnableSoundInput = 0;
uint8_t gEnableSurroundAudio = 0;
uint8_t gEnableTapeSounds = 1;

int32_t gVisualizerMode = 0;
uint8_t gShowSpectrumAnalyzers = 1;
uint8_t gLogarithmicSpectrumAnalyzers = 1;
uint8_t gAutoPauseOnMenu = 0;
uint8_t gEnableOsdMessages = 1;

int32_t gScreenshotQuality = 0;
// An out-of-range SCREENSHOT_FILE_FORMAT in the file becomes readChoice's fallback of 2, not this
// default.
int32_t gScreenshotFileFormat = 1;
int32_t gJpegQuality = 90;

std::string gListOfForbiddenAdsrValues;
std::string gHvscC64MusicPath;
float gPsidPlayerDefaultSonglengthInSeconds = 180.0f;
uint8_t gPsidPlayerAutoPlayNext = 1;
std::string gPsidFilterKeywords;
float gPsidFilterMinSeconds = 10.0f;
float gPsidFilterMaxSeconds = 0.0f;
float gPsidRecordingRepeatTimes = 1.0f;
float gPsidFadeoutInSeconds = 5.0f;

uint8_t gSoundRecordingRestartCurrentPsidTune = 1;
uint32_t gSoundRecordingLimitInBytes = 0;
float gSoundRecordingLimitInSeconds = 0.0f;
int32_t gVideoRenderingHeight = 1080;
int32_t gVideoRenderingAudioSamplerate = 48000;
// An out-of-range VIDEO_RENDERING_FILE_FORMAT in the file becomes readChoice's fallback of 1, not
// this default.
int32_t gVideoRenderingFileFormat = 3;
uint8_t gVideoRenderingFullFeatured = 0;


// Left at zero, configWriteKeys would save a width and height of 0.
MainWindowRect gMainWindowRect = {0, 0, 0, 0};

// Also resets the settings defined in the machine and SID headers (debug cart, VIC-II model,
// picture levels, SID models and board texts, sprite tracking, RAM errors), so every key
// configReadKeys reads goes back to its start value.
void settingsResetToDefaults() {
  gDebugCartEnabled = 0;
  gDebugCartDontQuit = 0;
  gDebugCartScreenshot = 0;

  gVicIiModel = 0;
  gFullscreen = 1;
  gFullscreenActive = 0;
  gZoom = 0.45f;
  gVsync = 1;
  gFramerateInterpolation = 1;
  gFullVideoSize = 0;
  gEnableCrtEmulation = 1;
  gCrtLegacyMipmapGeneration = 0;
  gMonochromeCrt = 0;
  gShowCrtMonitor = 1;
  gBrightness = 60.0;
  gContrast = 90.0;
  gSaturation = 70.0;

  gSoundBufferSizeInMsecs = 10;
  gSoundBufferCount = 8;
  gSidModel = 4;
  gPreferred6581SidModel = 3;
  // Only the stored texts are cleared; nothing here passes them to sidParseBoardConfig again.
  for (std::string& text : gSidBoardConfigText) text.clear();
  gEnableSoundInput = 0;
  gEnableSurroundAudio = 0;
  gDisableSidBiases = 0;
  gIsolateSidMasterVolumeDigi = 0;
  gEnableVideoLeak = 1;
  gEnableTapeSounds = 1;

  gVisualizerMode = 0;
  gShowSpectrumAnalyzers = 1;
  gLogarithmicSpectrumAnalyzers = 1;
  gAutoPauseOnMenu = 0;
  gSpriteTracking = 0;
  gEnableOsdMessages = 1;

  gScreenshotQuality = 0;
  gScreenshotFileFormat = 1;
  gJpegQuality = 90;

  gListOfForbiddenAdsrValues.clear();
  gHvscC64MusicPath.clear();
  gPsidPlayerDefaultSonglengthInSeconds = 180.0f;
  gPsidPlayerAutoPlayNext = 1;
  gPsidFilterKeywords.clear();
  gPsidFilterMinSeconds = 10.0f;
  gPsidFilterMaxSeconds = 0.0f;
  gPsidRecordingRepeatTimes = 1.0f;
  gPsidFadeoutInSeconds = 5.0f;

  gSoundRecordingRestartCurrentPsidTune = 1;
  gSoundRecordingLimitInBytes = 0;
  gSoundRecordingLimitInSeconds = 0.0f;
  gVideoRenderingHeight = 1080;
  gVideoRenderingAudioSamplerate = 48000;
  gVideoRenderingFileFormat = 3;
  gVideoRenderingFullFeatured = 0;

  gDisableRamInitRandomErrors = 0;

  // This also drops the primary-screen rectangle that start-up puts here before the keys are read.
  gMainWindowRect = {0, 0, 0, 0};
}
