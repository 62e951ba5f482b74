// Stand-in for the cartridge's freeze button; replaced by CRT cartridges and their hardware.
#include "standins/standins.h"

uint32_t gCartridgeFreezeCountdown = 0;

void cartridgeFreeze() {}

// The VIC-II's ROMH read in Ultimax mode: no cartridge ROM answers.
#include "machine/vic/vic_ii.h"
uint8_t vicCartridgeRomhRead(uint16_t offset) {
  (void)offset;
  return 255;
}
