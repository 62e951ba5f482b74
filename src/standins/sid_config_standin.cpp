// Stand-in for the SID engine's board-configuration entry points that the configuration keys use. The
// SID engine's own code (src/sid/) replaces this file: delete it when that lands.
#include "sid/sid_chip.h"

void sidParseBoardConfig(uint32_t chip, const char* text) {
  (void)chip;
  (void)text;
}

SidChip& sidChip(uint32_t index) {
  static SidChip chips[3];
  return chips[index > 2 ? 2 : index];
}
