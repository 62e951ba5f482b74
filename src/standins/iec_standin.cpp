// Stand-in for the IEC bus and its devices; replaced by the IEC bus and DOS-level device (src/media/).
// No device is present, so the loop clocks none.
#include "media/iec/iec_bus.h"

IecBus gIecBus;
uint8_t gIecLines[2] = {255, 255};
DriveRecord (&gDriveRecords)[kIecDeviceCount] = gIecBus.drives;

IecBus::IecBus() {
  for (uint32_t i = 0; i < kIecDeviceCount; ++i) {
    drives[i].index = static_cast<uint8_t>(i);
    drives[i].deviceNumber = static_cast<uint8_t>(kIecFirstDevice + i);
  }
}

void Drive1541CpuDeleter::operator()(Cpu6502* cpu) const { (void)cpu; }

void iecClockDevice(DriveRecord* record, uint8_t lineByte, uint8_t* clk, uint8_t* data, uint8_t logFlag) {
  (void)record;
  (void)lineByte;
  (void)clk;
  (void)data;
  (void)logFlag;
}

bool iecAnyDeviceActive(const IecBus* bus) {
  (void)bus;
  return false;
}
