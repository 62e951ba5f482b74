/*
 * Runs the drive's 6502 against its memory map. The bus callback serves reads from the 16 KB ROM
 * mirrored over $8000-$FFFF and from the 2 KB RAM mirrored below it, and leaves the data latch as
 * it was anywhere else. drive1541Peek answers the same ROM and RAM addresses without a bus cycle,
 * so the trace can read instruction bytes without side effects. drive1541CreateCore must run
 * before any step, since it gives cpuInit the record that the callback reads back as its context.
 */
#include "media/drive/drive1541.h"

#include <cstdio>
#include <cstring>

#include "foundation/console_lines.h"
#include "machine/bus/c64_bus.h"
#include "machine/debug/disassembler.h"

uint8_t gDrive1541Rom[kDrive1541RomSize];
bool gDrive1541RomLoaded = false;

void drive1541FillRam(uint8_t* ram) {
  // Example: bytes $00-$3F are $00 and bytes $40-$7F are $FF, and this 128-byte pattern repeats
  // through the RAM.
  for (uint32_t n = 0; n < kDriveRamSize; n++) ram[n] = (n & 0x40) ? 0xFF : 0x00;
}

void drive1541CreateCore(DriveRecord* record) {
  // The whole core is zeroed before cpuInit, and the record is passed as the context that
  // drive1541AccessBus casts back.
  std::memset(&record->cpu, 0, sizeof record->cpu);
  cpuInit(&record->cpu, drive1541AccessBus, nullptr, record);
}

void drive1541StepCycle(DriveRecord* record) { cpuStepCycle(&record->cpu); }

void drive1541AccessBus(Cpu6502* cpu) {
  DriveRecord* record = static_cast<DriveRecord*>(cpu->context);
  const uint16_t address = uint16_t(cpu->addressLow | cpu->addressHigh << 8);
  // Example: both $8123 and $C123 read ROM offset $0123.
  if (address & 0x8000) {
    // 16 KB of ROM mirrored over $8000-$FFFF; writes do nothing.
    if (cpu->readWrite) cpu->dataLatch = gDrive1541Rom[address & 0x3FFF];
  } else if ((address & 0x1800) == 0) {
    // 2 KB of RAM, mirrored in every 8 KB below $8000.
    if (cpu->readWrite) {
      // Example: $2345 has bits 11 and 12 clear, so it reaches RAM byte $345.
      cpu->dataLatch = record->driveRam[address & 0x7FF];
    } else {
      record->driveRam[address & 0x7FF] = cpu->dataLatch;
    }
  }
  // Anything else answers nothing: the data bus keeps its value.
  if (__builtin_expect(gTraceMode != 0, 0)) drive1541TraceCycle(record);
}

void drive1541TraceCycle(const DriveRecord* record) {
  const Cpu6502* cpu = &record->cpu;
  const uint32_t instructionCycle = cpuStateCycle(cpu->cycleState);
  // Cycle 0 starts an instruction, so each instruction's lines begin after a blank line.
  if (instructionCycle == 0) consolePrintf(&gIecConsoleLines, "\n");
  auto hiLo = [](uint8_t level) { return level ? "HI" : "LO"; };
  // A clear flag prints in lower case: 'N' + 32 gives 'n'.
  auto flag = [](bool set, char letter) { return set ? letter : char(letter + 32); };
  // The instruction at the current PC, read through the peek: its bytes, then the project's disassembly.
  const uint16_t at = cpu->instructionAddress;
  const uint8_t opcode = drive1541Peek(record, at);
  // The uint16_t casts wrap past $FFFF, so an instruction at $FFFF takes its operands from $0000
  // and $0001.
  const uint8_t operand1 = drive1541Peek(record, uint16_t(at + 1)), operand2 = drive1541Peek(record, uint16_t(at + 2));
  char text[48];
  const uint32_t length = disassembleInstruction(text, sizeof text, at, opcode, operand1, operand2, false);
  char bytes[16];
  // The disassembler's length picks how many raw bytes are shown.
  if (length == 1) {
    std::snprintf(bytes, sizeof bytes, "%02x", opcode);
  } else if (length == 2) {
    std::snprintf(bytes, sizeof bytes, "%02x %02x", opcode, operand1);
  } else {
    std::snprintf(bytes, sizeof bytes, "%02x %02x %02x", opcode, operand1, operand2);
  }
  // The stack pointer is printed on page $01, N comes from bit 7 of nSource, and Z is set when
  // zSource is 0.
  consolePrintf(&gIecConsoleLines,
                "[1541] RDY: %s; AEC: %s; IRQ: %s; NMI: %s; A: $%02x; X: $%02x; Y: $%02x; S: $01%02x; "
                "P: %c%c1%c%c%c%c%c; [%c] ADDR: $%02x%02x; DATA: $%02x; T%u; %s\t%s\n",
                hiLo(cpu->rdy), hiLo(cpu->aec), hiLo(cpu->irq), hiLo(cpu->nmi), cpu->a, cpu->x, cpu->y, cpu->s,
                flag(cpu->nSource & 0x80, 'N'), flag(cpu->v, 'V'), flag(cpu->b, 'B'), flag(cpu->d, 'D'),
                flag(cpu->i, 'I'), flag(cpu->zSource == 0, 'Z'), flag(cpu->c, 'C'), cpu->readWrite ? 'R' : 'W',
                cpu->addressHigh, cpu->addressLow, cpu->dataLatch, instructionCycle, bytes, text);
}

uint8_t drive1541Peek(const DriveRecord* record, uint16_t address) {
  if (address & 0x8000) return gDrive1541Rom[address & 0x3FFF];
  // This is the 1 KB block within the 8 KB mirror. Blocks 0 and 1 are RAM, which matches the bus
  // callback's test of bits 11 and 12.
  const uint32_t area = (address >> 10) & 7;
  if (area <= 1) return record->driveRam[address & 0x7FF];
  if (area >= 6) return 0;  // $1800-$1FFF: the VIAs
  return record->cpu.dataLatch;
}
