// Stand-in for the SID engine; replaced by the SID engine (src/sid/). It keeps what the machine needs
// without sound: register bytes for the bus, the debug-cartridge register at $D7FF, POTX/POTY.
#include "machine/emulation/debug_cart.h"
#include "sid/sid_chip.h"

SidChip gSidChip1;
SidChip gSidChip2;
SidChip gSidChip3;
uint32_t gSidCyclesOwed = 0;
uint8_t gSid2Enabled = 0;
uint8_t gSid3Enabled = 0;
int16_t gSidStereoOut[2] = {0, 0};

SidChip& sidChip(uint32_t index) {
  if (index == 1) return gSidChip2;
  if (index == 2) return gSidChip3;
  return gSidChip1;
}

void sidParseBoardConfig(uint32_t chip, const char* text) {
  (void)chip;
  (void)text;
}

void sidAccessRegister(bool isRead, uint16_t address, uint8_t* data, uint32_t chip) {
  if (chip > 2) return;
  SidChip& sid = sidChip(chip);
  const uint32_t reg = address & 31;
  if (isRead) {
    *data = static_cast<uint8_t>(sid.registers[reg]);
    return;
  }
  if (debugCartWrite(address, *data)) return;
  sid.registers[reg] = (sid.registers[reg] & ~0xFFu) | *data;
}

void sidCatchUp() { gSidCyclesOwed = 0; }
void sidOutputStep() {}

void sidReset(SidChip& chip, uint8_t mask) {
  (void)mask;
  for (uint32_t& slot : chip.registers) slot = 0;
  chip.registers[25] = chip.registers[26] = 0xFF;
}

void sidHardReset(SidChip& chip) { sidReset(chip, 0); }

void sidColdReset() {
  for (uint32_t i = 0; i < 3; ++i) sidReset(sidChip(i), 0);
}

void sidEmulationStart() {}
void sidApplyOverrides() {}
void sidApplyBiasOverride() {}
