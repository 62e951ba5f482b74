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

// The memory map's cartridge ports: nothing answers on ROML, ROMH, I/O1 or I/O2.
bool cartridgeReadRoml(uint8_t read, uint16_t, uint8_t* data, uint8_t openBus, uint64_t) {
  if (read) *data = openBus;
  return false;
}

bool cartridgeAccessRomh(uint8_t, uint16_t, uint8_t*) { return false; }

void cartridgeAccessIo1(uint8_t read, uint16_t, uint8_t* data, uint8_t) {
  if (read) *data = vicLastBusValue();
}

void cartridgeAccessIo2(uint8_t read, uint16_t, uint8_t* data, uint8_t) {
  if (read) *data = vicLastBusValue();
}
