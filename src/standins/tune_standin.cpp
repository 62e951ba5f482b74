// Stand-in for the PSID/RSID player's part of program injection; replaced by the tune player.
#include "standins/standins.h"

uint8_t gTuneLoaded = 0;

void tuneInjectIntoRam() {}
void tuneWriteSubtune() {}
void tuneClearLoaded() { gTuneLoaded = 0; }
float tuneFadeFactor() { return 1.0f; }
