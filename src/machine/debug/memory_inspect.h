// Reading the machine without disturbing it, for the debugger views and the bus trace: the side-effect-free
// peek of any address under the current or a forced banking, the region an address falls in, its label,
// the I/O area names, the breakpoint kind names and steps, and the RAM dump writers.
//
// Threads: the peeks read the machine's records; another thread calls them only while the emulation thread
// is parked.
#pragma once

#include <cstddef>
#include <cstdint>

// Region types (memory_map.h's MemoryRegion): 0 open, 1 VIC-II, 2 SID, 3 colour RAM, 4 CIA 1, 5 CIA 2,
// 6 I/O area 1, 7 I/O area 2, 8 RAM, 9 BASIC, 10 KERNAL, 11 CHARGEN, 12 ROML, 13 ROMH, 14 processor port.
//
// The region of an address under a bank code (a PLA table byte: $7F ROMH, $BF ROML, $DF I/O, $F7 CHARGEN,
// $FB KERNAL, $FD BASIC, $FE RAM, anything else open): I/O gives the chip of the address (ioChipAt);
// RAM addresses 0 and 1 give the processor port unless forceRam is set.
uint32_t memoryRegionType(uint8_t bankCode, uint16_t address, bool forceRam);
// The chip of an address in $D000-$DFFF, by its page, where an enabled second or third SID's 32-byte
// window wins over the SID pages and the I/O areas ($DE00-$DFFF).
uint32_t ioChipAt(uint16_t address);
// 0 for the first SID, 1 and 2 for the second and third when the address lies in their window.
uint32_t ioSidIndexAt(uint16_t address);
// "IO [VIC-II]", "IO [SID]", "IO [SID 2]", "IO [SID 3]", "IO [color RAM]", "IO [CIA-1]", "IO [CIA-2]",
// "IO [IO area 1]", "IO [IO area 2]" or "IO [?]".
const char* ioAreaName(uint16_t address);

// The label of an address in a region, in the read or the write wording; shortForm drops the bit lists;
// withBank names the cartridge bank in the ROML and ROMH labels. Returns out.
const char* describeMemoryAddress(char* out, size_t size, uint32_t region, uint16_t address, bool read,
                                  bool shortForm, bool withBank, uint8_t bank);

// The byte the processor would read, without any side effect. With currentBanking the bank code comes
// from the memory map for the processor's current configuration (and RAM addresses 0 and 1 read the
// processor port's direction register and pins); otherwise bankCode is used with the cartridge bank
// cartridgeBank (-1: the current bank), as the debugger's forced sources.
uint8_t peekMemory(uint16_t address, bool currentBanking, uint8_t bankCode, int32_t cartridgeBank);
// Colour RAM as the processor reads it: the low nibble stored, the high one from the open bus.
uint8_t peekColorRam(uint16_t address);
// The bank code the memory map uses for a processor read of the address now.
uint8_t currentReadBankCode(uint16_t address);
// Whether bank `bank` of the inserted cartridge has ROML / ROMH data.
bool cartridgeBankHasRoml(int32_t bank);
bool cartridgeBankHasRomh(int32_t bank);

// ---- Breakpoint kinds ----
// "DISABLED.", "ANY......", "PC_T0....", "READ.....", "WRITE....", "CHANGE...", "CHANGE_TO" (nine characters).
const char* breakpointKindName(uint32_t kind);
// Steps the kind 0 -> 1 -> ... -> 6 -> 0 (next) or 0 -> 6 -> ... -> 1 -> 0 (previous); returns the change
// of the number of enabled breakpoints: +1 when leaving 0, -1 when arriving at 0, else 0.
int32_t breakpointKindNext(uint32_t* kind);
int32_t breakpointKindPrevious(uint32_t* kind);

// ---- RAM dumps ----
// Writes memory from start: the length is clipped to $10000 - start, and a length of 0 or less writes no
// byte; the 2-byte little-endian start address first when asked. False when the file cannot be opened or a
// write comes up short.
bool saveMemoryRange(const char* path, const uint8_t* memory, uint16_t start, int32_t length, bool withLoadAddress);
// The BASIC program: from the address in $2B/$2C to the one in $2D/$2E (none when the end lies below the
// start), with its load address.
bool saveBasicProgram(const char* path, const uint8_t* memory);
