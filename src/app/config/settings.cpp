// Definitions and start values (the defaults) of the settings kept in Morvex.cfg.
#include "app/config/settings.h"

uint8_t gDebugCartEnabled = 0;
uint8_t gDebugCartDontQuit = 0;
uint8_t gDebugCartScreenshot = 0;

int32_t gVicIiModel = 0;
uint8_t gFullscreen = 1;
uint8_t gFullscreenActive = 0;
float gZoom = 0.45f;
uint8_t gVsync = 1;
uint8_t gFramerateInterpolation = 1;
uint8_t gFullVideoSize = 0;
uint8_t gEnableCrtEmulation = 1;
uint8_t gCrtLegacyMipmapGeneration = 0;
uint8_t gMonochromeCrt = 0;
uint8_t gShowCrtMonitor = 1;
double gBrightness = 60.0;
double gContrast = 90.0;
double gSaturation = 70.0;

int32_t gSoundBufferSizeInMsecs = 10;
int32_t gSoundBufferCount = 8;
int32_t gSidModel = 4;
int32_t gPreferred6581SidModel = 3;
std::string gSidBoardConfigText[3];
uint8_t gEnableSoundInput = 0;
uint8_t gEnableSurroundAudio = 0;
uint8_t gDisableSidBiases = 0;
uint8_t gIsolateSidMasterVolumeDigi = 0;
uint8_t gEnableVideoLeak = 1;
uint8_t gEnableTapeSounds = 1;

int32_t gVisualizerMode = 0;
uint8_t gShowSpectrumAnalyzers = 1;
uint8_t gLogarithmicSpectrumAnalyzers = 1;
uint8_t gAutoPauseOnMenu = 0;
uint8_t gSpriteTracking = 0;
uint8_t gEnableOsdMessages = 1;

int32_t gScreenshotQuality = 0;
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
int32_t gVideoRenderingFileFormat = 3;
uint8_t gVideoRenderingFullFeatured = 0;

uint8_t gDisableRamInitRandomErrors = 0;

MainWindowRect gMainWindowRect = {0, 0, 0, 0};
