// The 1541 drive computer carried by every drive record: its own 6502, 2 KB of RAM and the 16 KB ROM.
// The drive records keep it switched off (real-drive flag 0); its VIAs and disk mechanics are not built.
#pragma once

#include <cstdint>

#include "media/iec/iec_bus.h"

constexpr uint32_t kDrive1541RomSize = 16384;

extern uint8_t gDrive1541Rom[kDrive1541RomSize];
extern bool gDrive1541RomLoaded;

// Fills drive RAM with the power-up pattern: byte n = $FF when bit 6 of n is set, else $00.
void drive1541FillRam(uint8_t* ram);
// Creates the record's processor with its bus callback (done by initDriveRecord).
void drive1541CreateCore(DriveRecord* record);
// One cycle of the core (only when the ROM is loaded).
void drive1541StepCycle(DriveRecord* record);
// The core's bus callback.
void drive1541AccessBus(Cpu6502* cpu);
// While the debugger's trace mode is on, each cycle of the core appends its line to gIecConsoleLines.
void drive1541TraceCycle(const DriveRecord* record);
// A read without side effects, for the trace text and the debugger.
uint8_t drive1541Peek(const DriveRecord* record, uint16_t address);
