// Stand-in for the configuration-key globals (src/app/config/settings.cpp) that the front end reads
// until the configuration subsystem lands: ENABLE_OSD_MESSAGES at its default.
#include <cstdint>

uint8_t gEnableOsdMessages = 1;
