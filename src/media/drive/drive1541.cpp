#include "media/drive/drive1541.h"

#include <cstring>

uint8_t gDrive1541Rom[kDrive1541RomSize];
bool gDrive1541RomLoaded = false;

void drive1541FillRam(uint8_t* ram) {
  for (uint32_t n = 0; n < kDriveRamSize; n++) ram[n] = (n & 0x40) ? 0xFF : 0x00;
}

void drive1541CreateCore(DriveRecord* record) {
  std::memset(&record->cpu, 0, sizeof record->cpu);
  cpuInit(&record->cpu, drive1541AccessBus, nullptr, record);
}

void drive1541StepCycle(DriveRecord* record) { cpuStepCycle(&record->cpu); }

void drive1541AccessBus(Cpu6502* cpu) {
  DriveRecord* record = static_cast<DriveRecord*>(cpu->context);
  const uint16_t address = uint16_t(cpu->addressLow | cpu->addressHigh << 8);
  if (address & 0x8000) {
    // 16 KB of ROM mirrored over $8000-$FFFF; writes do nothing.
    if (cpu->readWrite) cpu->dataLatch = gDrive1541Rom[address & 0x3FFF];
  } else if ((address & 0x1800) == 0) {
    // 2 KB of RAM, mirrored in every 8 KB below $8000.
    if (cpu->readWrite) {
      cpu->dataLatch = record->driveRam[address & 0x7FF];
    } else {
      record->driveRam[address & 0x7FF] = cpu->dataLatch;
    }
  }
  // Anything else answers nothing: the data bus keeps its value.
}

uint8_t drive1541Peek(const DriveRecord* record, uint16_t address) {
  if (address & 0x8000) return gDrive1541Rom[address & 0x3FFF];
  const uint32_t area = (address >> 10) & 7;
  if (area <= 1) return record->driveRam[address & 0x7FF];
  if (area >= 6) return 0;  // $1800-$1FFF: the VIAs
  return record->cpu.dataLatch;
}
