// Stand-in for the cartridge's freeze button; replaced by CRT cartridges and their hardware.
#include "standins/standins.h"

uint32_t gCartridgeFreezeCountdown = 0;

void cartridgeFreeze() {}
