// The settings the emulated machine reads, one process-wide value per configuration key, named after the
// key as all settings are (VSYNC -> gVsync; VIC_II_MODEL -> gVicIiModel). The machine declares and
// defines them; the configuration (app/config) puts each key's value here when it is read at start-up and
// takes it back when the file is written, so no part of the machine includes the application's settings.
// The start values are the defaults (settingsResetToDefaults repeats them).
#pragma once

#include <cstdint>

// --- Debug cartridge ($D7FF) ------------------------------------------------------------------------
extern uint8_t gDebugCartEnabled;         // DEBUG_CART_ENABLED, 0
extern uint8_t gDebugCartDontQuit;        // DEBUG_CART_DONT_QUIT, 0
extern uint8_t gDebugCartScreenshot;      // DEBUG_CART_SCREENSHOT, 0

// --- VIC-II, its palette and the frame hand-over ---------------------------------------------------
extern int32_t gVicIiModel;               // VIC_II_MODEL, 0 ("6569R3 (PAL)") or 1 ("6567R8 (NTSC)")
extern uint8_t gEnableCrtEmulation;       // ENABLE_CRT_EMULATION, 1
extern double gBrightness;                // BRIGHTNESS, 60
extern double gContrast;                  // CONTRAST, 90
extern double gSaturation;                // SATURATION, 70
extern uint8_t gSpriteTracking;           // SPRITE_TRACKING, 0

// --- The emulation loop's run mode -----------------------------------------------------------------
extern uint8_t gVsync;                    // VSYNC, 1
extern uint8_t gFramerateInterpolation;   // FRAMERATE_INTERPOLATION, 1

// --- Memory -----------------------------------------------------------------------------------------
extern uint8_t gDisableRamInitRandomErrors;  // DISABLE_RAM_INIT_RANDOM_ERRORS, 0
