// The settings the SID engine reads, one process-wide value per configuration key, named after the key
// (SID_MODEL -> gSidModel; TULVAN_1_CONFIG .. TULVAN_3_CONFIG -> gSidBoardConfigText). The engine declares
// and defines them; the configuration (app/config) puts each key's value here when it is read at start-up
// and takes it back when the file is written, so the engine never includes the application's settings.
// The start values are the defaults (settingsResetToDefaults repeats them).
#pragma once

#include <cstdint>
#include <string>

extern int32_t gSidModel;                    // SID_MODEL, 4 (low 3 bits)
extern int32_t gPreferred6581SidModel;       // PREFERRED_6581_SID_MODEL, 3 (low 3 bits)
extern std::string gSidBoardConfigText[3];   // TULVAN_1_CONFIG .. TULVAN_3_CONFIG, empty (512 hex digits when used)
extern uint8_t gDisableSidBiases;            // DISABLE_SID_BIASES, 0
extern uint8_t gIsolateSidMasterVolumeDigi;  // ISOLATE_SID_MASTER_VOLUME_DIGI, 0
extern uint8_t gEnableVideoLeak;             // ENABLE_VIDEO_LEAK, 1
