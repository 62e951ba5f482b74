// Stand-in for the configuration-key settings; replaced by the configuration keys (settings globals).
#include "standins/standins.h"

uint8_t gDebugCartEnabled = 0;
uint8_t gDebugCartDontQuit = 0;
uint8_t gDebugCartScreenshot = 0;
