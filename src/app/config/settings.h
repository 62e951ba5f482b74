// The program's persistent settings: one process-wide value per key of Morvex.cfg.
//
// Each global is named after its key (VSYNC -> gVsync, SOUND_BUFFER_COUNT -> gSoundBufferCount), except
// gVicIiModel (VIC_II_MODEL), gVisualizerMode (SHOW_VISUALIZERS), gSidBoardConfigText (TULVAN_1..3_CONFIG)
// and gMainWindowRect (MAIN_WINDOW_XPOS/YPOS/WIDTH/HEIGHT). FULLSCREEN has two: gFullscreen is what the
// file asked for at start, gFullscreenActive the live state that is written back.
//
// The start values are the defaults: a key missing from the file leaves its setting untouched.
// The globals are defined once, in settings.cpp; config_keys.h reads and writes them. The settings the
// emulated machine and the SID engine read are declared and defined by them (machine/machine_settings.h
// and sid/sid_settings.h, included here): the configuration puts their values there, and neither looks
// at this file.
//
// Types: bool settings are uint8_t (0 or 1); int settings int32_t; float settings float (BRIGHTNESS,
// CONTRAST and SATURATION double); texts std::string.
#pragma once

#include <cstdint>
#include <string>

#include "machine/machine_settings.h"
#include "sid/sid_settings.h"

// The main window's rectangle in screen coordinates (right and bottom exclusive).
struct MainWindowRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

// --- Video ----------------------------------------------------------------------------------------
extern uint8_t gFullscreen;               // FULLSCREEN as read at start, 1
extern uint8_t gFullscreenActive;         // FULLSCREEN live state (written back), 0 until the window goes full screen
extern float gZoom;                       // ZOOM, 0.45
extern uint8_t gFullVideoSize;            // FULL_VIDEO_SIZE, 0
extern uint8_t gCrtLegacyMipmapGeneration;  // CRT_LEGACY_MIPMAP_GENERATION, 0
extern uint8_t gMonochromeCrt;            // MONOCHROME_CRT, 0
extern uint8_t gShowCrtMonitor;           // SHOW_CRT_MONITOR, 1

// --- Sound ----------------------------------------------------------------------------------------
extern int32_t gSoundBufferSizeInMsecs;   // SOUND_BUFFER_SIZE_IN_MSECS, 10 (0..1000)
extern int32_t gSoundBufferCount;         // SOUND_BUFFER_COUNT, 8 (2..32)
extern uint8_t gEnableSoundInput;         // ENABLE_SOUND_INPUT, 0
extern uint8_t gEnableSurroundAudio;      // ENABLE_SURROUND_AUDIO, 0
extern uint8_t gEnableTapeSounds;         // ENABLE_TAPE_SOUNDS, 1

// --- Front end ------------------------------------------------------------------------------------
extern int32_t gVisualizerMode;           // SHOW_VISUALIZERS, 0 (0..5)
extern uint8_t gShowSpectrumAnalyzers;    // SHOW_SPECTRUM_ANALYZERS, 1
extern uint8_t gLogarithmicSpectrumAnalyzers;  // LOGARITHMIC_SPECTRUM_ANALYZERS, 1
extern uint8_t gAutoPauseOnMenu;          // AUTO_PAUSE_ON_MENU, 0
extern uint8_t gEnableOsdMessages;        // ENABLE_OSD_MESSAGES, 1

// --- Screenshots ----------------------------------------------------------------------------------
extern int32_t gScreenshotQuality;        // SCREENSHOT_QUALITY, 0 (0..4)
extern int32_t gScreenshotFileFormat;     // SCREENSHOT_FILE_FORMAT, 1 (0..2)
extern int32_t gJpegQuality;              // JPEG_QUALITY, 90 (0..100)

// --- SID engine, music player ---------------------------------------------------------------------
extern std::string gListOfForbiddenAdsrValues;  // LIST_OF_FORBIDDEN_ADSR_VALUES, empty
extern std::string gHvscC64MusicPath;     // HVSC_C64MUSIC_PATH, empty (no trailing separator)
extern float gPsidPlayerDefaultSonglengthInSeconds;  // PSID_PLAYER_DEFAULT_SONGLENGTH_IN_SECONDS, 180 (>= 10)
extern uint8_t gPsidPlayerAutoPlayNext;   // PSID_PLAYER_AUTO_PLAY_NEXT, 1
extern std::string gPsidFilterKeywords;   // PSID_FILTER_KEYWORDS, empty
extern float gPsidFilterMinSeconds;       // PSID_FILTER_MIN_SECONDS, 10 (>= 0)
extern float gPsidFilterMaxSeconds;       // PSID_FILTER_MAX_SECONDS, 0 (>= 0)
extern float gPsidRecordingRepeatTimes;   // PSID_RECORDING_REPEAT_TIMES, 1 (>= 1)
extern float gPsidFadeoutInSeconds;       // PSID_FADEOUT_IN_SECONDS, 5 (>= 0)

// --- Recordings -----------------------------------------------------------------------------------
extern uint8_t gSoundRecordingRestartCurrentPsidTune;  // SOUND_RECORDING_RESTART_CURRENT_PSID_TUNE, 1
extern uint32_t gSoundRecordingLimitInBytes;   // SOUND_RECORDING_LIMIT_IN_BYTES, 0
extern float gSoundRecordingLimitInSeconds;    // SOUND_RECORDING_LIMIT_IN_SECONDS, 0 (>= 0)
extern int32_t gVideoRenderingHeight;     // VIDEO_RENDERING_HEIGHT, 1080 (288..4608)
extern int32_t gVideoRenderingAudioSamplerate;  // VIDEO_RENDERING_AUDIO_SAMPLERATE, 48000 (>= 8000)
extern int32_t gVideoRenderingFileFormat;  // VIDEO_RENDERING_FILE_FORMAT, 3 (0..3)
extern uint8_t gVideoRenderingFullFeatured;  // VIDEO_RENDERING_FULL_FEATURED, 0

// --- Main window ----------------------------------------------------------------------------------
// MAIN_WINDOW_XPOS/YPOS/WIDTH/HEIGHT. Start value (0, 0, 0, 0): start-up sets it to the primary screen
// before reading the keys; the four keys replace it only when all four are present.
extern MainWindowRect gMainWindowRect;

// Puts every setting back to its default (the start values above).
void settingsResetToDefaults();
