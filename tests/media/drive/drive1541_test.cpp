// The 1541 core's memory map: 2 KB of RAM mirrored below $8000, the 16 KB ROM mirrored above; and the drive
// record's power-up RAM pattern.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "foundation/console_lines.h"
#include "machine/bus/c64_bus.h"
#include "media/drive/drive1541.h"
#include "media/iec/iec_bus.h"

namespace {

uint8_t busRead(DriveRecord* record, uint16_t address) {
  record->cpu.addressLow = uint8_t(address);
  record->cpu.addressHigh = uint8_t(address >> 8);
  record->cpu.readWrite = 1;
  record->cpu.dataLatch = 0x5A;
  drive1541AccessBus(&record->cpu);
  return record->cpu.dataLatch;
}

// Sets up one CPU write cycle: readWrite 0, with the data latch carrying the value to be stored.
void busWrite(DriveRecord* record, uint16_t address, uint8_t value) {
  record->cpu.addressLow = uint8_t(address);
  record->cpu.addressHigh = uint8_t(address >> 8);
  record->cpu.readWrite = 0;
  record->cpu.dataLatch = value;
  drive1541AccessBus(&record->cpu);
}

TEST(Drive1541, MemoryMap) {
  DriveRecord record;
  initDriveRecord(&record);
  for (uint32_t i = 0; i < kDrive1541RomSize; i++) gDrive1541Rom[i] = uint8_t(i ^ (i >> 8));
  EXPECT_EQ(busRead(&record, 0xC000), gDrive1541Rom[0x0000]);
  EXPECT_EQ(busRead(&record, 0xE000), gDrive1541Rom[0x2000]);
  // $8123 reads ROM index $0123, because the 16 KB ROM repeats from $8000 as well as from $C000.
  EXPECT_EQ(busRead(&record, 0x8123), gDrive1541Rom[0x0123]);
  busWrite(&record, 0xC000, 0x77);  // ROM: writes do nothing
  EXPECT_EQ(gDrive1541Rom[0], 0);
  // $2001 lands on RAM offset $001, because only the low 2 KB of the address selects a RAM byte.
  busWrite(&record, 0x2001, 0xAB);  // RAM is mirrored in every 8 KB below $8000
  EXPECT_EQ(record.driveRam[0x001], 0xAB);
  EXPECT_EQ(busRead(&record, 0x0001), 0xAB);
  EXPECT_EQ(busRead(&record, 0x4001), 0xAB);
  // The peek goes through the same mirroring: $2401 reads RAM offset $401.
  EXPECT_EQ(drive1541Peek(&record, 0x2401), record.driveRam[0x401]);
  EXPECT_EQ(busRead(&record, 0x0801), 0x5A) << "$0800-$0FFF is not RAM";
  EXPECT_EQ(busRead(&record, 0x1800), 0x5A) << "nothing answers: the data bus keeps its value";
  EXPECT_EQ(drive1541Peek(&record, 0x1C00), 0);
  EXPECT_EQ(drive1541Peek(&record, 0xFFFC), gDrive1541Rom[0x3FFC]);
  EXPECT_EQ(record.cpu.context, &record);
}

TEST(Drive1541, PowerUpPatternAndSwitchedOff) {
  DriveRecord record;
  initDriveRecord(&record);
  // The power-up pattern alternates in 64-byte blocks: offsets $00-$3F hold $00, $40-$7F hold $FF,
  // and so on, following bit 6 of the offset.
  for (uint32_t n = 0; n < kDriveRamSize; n++) ASSERT_EQ(record.driveRam[n], (n & 0x40) ? 0xFF : 0x00) << n;
  record.driveRam[5] = 1;
  record.realDrive = 1;
  // Reset brings back the power-up pattern (offset 5 returns to $00) and clears realDrive.
  driveRecordReset(&record);
  EXPECT_EQ(record.driveRam[5], 0);
  EXPECT_EQ(record.realDrive, 0);
  // Every global record gets device number 8 plus its index.
  for (const DriveRecord& drive : gDriveRecords) {
    EXPECT_EQ(drive.realDrive, 0);
    EXPECT_EQ(drive.deviceNumber, drive.index + 8);
  }
  EXPECT_EQ(gIecBus.lineByte, 255);
}

TEST(Drive1541, TraceLinePerCycle) {
  DriveRecord record;
  initDriveRecord(&record);
  consoleClear(&gIecConsoleLines);
  // With trace mode off, this access must not log anything.
  busRead(&record, 0x0010);
  EXPECT_EQ(logBufferCountLines(&gIecConsoleLines), 0) << "no trace while the trace mode is off";
  gTraceMode = 1;
  record.cpu.a = 0x12;
  // Cycle 2 of the instruction is what puts "T2" into the trace line.
  record.cpu.cycleState = cpuStateOf(2, kClassAbsRead);  // the instruction's cycle 2
  record.cpu.instructionAddress = 0x0000;
  busRead(&record, 0x0010);
  // Trace mode is switched off before the checks, so no later access adds lines to the console.
  gTraceMode = 0;
  ASSERT_EQ(logBufferCountLines(&gIecConsoleLines), 1);
  const std::string line = logBufferGetLine(&gIecConsoleLines, 0);
  EXPECT_EQ(line.rfind("[1541] RDY: HI; AEC: HI; IRQ: HI; NMI: HI; A: $12;", 0), 0u) << line;
  EXPECT_NE(line.find("[R] ADDR: $0010;"), std::string::npos) << line;
  EXPECT_NE(line.find("; T2; "), std::string::npos) << line;
}

// The trace line ends with the instruction at the current PC: its bytes and the disassembler's text, read
// from drive RAM and ROM.
TEST(Drive1541, TraceLineDisassemblesTheCurrentInstruction) {
  DriveRecord record;
  initDriveRecord(&record);
  const uint8_t code[] = {0xA9, 0x42,               // $0300 LDA #$42
                          0x8D, 0x00, 0x1C,         // $0302 STA $1c00
                          0xD0, 0xFE,               // $0305 BNE $0305
                          0xEA};                    // $0307 NOP
  for (size_t i = 0; i < sizeof code; ++i) record.driveRam[0x300 + i] = code[i];
  // ROM index $3FFA is address $FFFA. These three bytes form JMP ($0300), which tests disassembly
  // from ROM.
  gDrive1541Rom[0x3FFA] = 0x6C;  // $FFFA JMP ($0300)
  gDrive1541Rom[0x3FFB] = 0x00;
  gDrive1541Rom[0x3FFC] = 0x03;
  struct Case {
    uint16_t at;
    const char* ending;  // the line's end (the console turns the tab into blanks)
  };
  // Each pattern is anchored with $ to the line's end; " +" matches the blanks the console puts in
  // place of the tab.
  const Case cases[] = {
      {0x0300, R"(; T2; a9 42 +LDA #\$42$)"},
      {0x0302, R"(; T2; 8d 00 1c +STA \$1c00$)"},
      {0x0305, R"(; T2; d0 fe +BNE \$0305$)"},
      {0x0307, R"(; T2; ea +NOP$)"},
      {0xFFFA, R"(; T2; 6c 00 03 +JMP \(\$0300\)$)"},
  };
  for (const Case& c : cases) {
    consoleClear(&gIecConsoleLines);
    gTraceMode = 1;
    record.cpu.cycleState = cpuStateOf(2, kClassAbsRead);
    record.cpu.instructionAddress = c.at;
    busRead(&record, 0x0010);
    gTraceMode = 0;
    ASSERT_EQ(logBufferCountLines(&gIecConsoleLines), 1);
    const std::string line = logBufferGetLine(&gIecConsoleLines, 0);
    EXPECT_TRUE(std::regex_search(line, std::regex(c.ending))) << line << " / " << c.ending;
  }
}

}  // namespace
