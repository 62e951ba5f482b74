// Definitions and defaults of the settings the machine reads (machine_settings.h).
#include "machine/machine_settings.h"

uint8_t gDebugCartEnabled = 0;
uint8_t gDebugCartDontQuit = 0;
uint8_t gDebugCartScreenshot = 0;
int32_t gVicIiModel = 0;
uint8_t gEnableCrtEmulation = 1;
double gBrightness = 60.0;
double gContrast = 90.0;
double gSaturation = 70.0;
uint8_t gSpriteTracking = 0;
uint8_t gVsync = 1;
uint8_t gFramerateInterpolation = 1;
uint8_t gDisableRamInitRandomErrors = 0;
