// Stand-in for the datasette; replaced by TAP tapes and the datasette (mounting, play, pulse stream).
#include "standins/standins.h"

uint8_t gTapeRunning = 0;

uint8_t tapeClockCycle() { return 0; }

uint8_t gTapePlayPressed = 0;
