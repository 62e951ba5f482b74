// Definitions and defaults of the settings the SID engine reads (sid_settings.h).
#include "sid/sid_settings.h"

int32_t gSidModel = 4;
int32_t gPreferred6581SidModel = 3;
std::string gSidBoardConfigText[3];
uint8_t gDisableSidBiases = 0;
uint8_t gIsolateSidMasterVolumeDigi = 0;
uint8_t gEnableVideoLeak = 1;
