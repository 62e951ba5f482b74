// The C64's address decoding for processor accesses: the PLA table, the 6510 I/O port, the dispatch of
// every processor access to RAM, ROM, the I/O chips or the cartridge, open-bus reads, the RAM power-up
// pattern and the two interrupt-line combiners. The VIC-II's own fetches use its bank (vic_ii.h).
#pragma once

#include <cstdint>

// ---- Memory ----
extern uint8_t gRam[65536];
extern uint8_t gBasicRom[8192];    // basic.bin, at $A000
extern uint8_t gKernalRom[8192];   // kernal.bin, at $E000
extern uint8_t gCharRom[4096];     // chargen.bin, at $D000 (and to the VIC-II in banks 0 and 2)

// ---- PLA ----
// Chip selects (active low) in gPlaTable. Bit 4 (colour RAM write enable) is always 1.
enum PlaChipSelect : uint8_t {
  kPlaRam = 0xFE, kPlaBasic = 0xFD, kPlaKernal = 0xFB, kPlaCharRom = 0xF7,
  kPlaIo = 0xDF, kPlaRomL = 0xBF, kPlaRomH = 0x7F, kPlaNone = 0xFF,
};

// Region codes returned by cpuMemoryAccess (printed by the bus trace).
enum MemoryRegion : uint8_t {
  kRegionOpenBus = 0, kRegionVic = 1, kRegionSid = 2, kRegionColorRam = 3, kRegionCia1 = 4,
  kRegionCia2 = 5, kRegionIo1 = 6, kRegionIo2 = 7, kRegionRam = 8, kRegionBasic = 9, kRegionKernal = 10,
  kRegionCharRom = 11, kRegionRomL = 12, kRegionRomH = 13, kRegionCpuPort = 14,
};

// index = R/W << 9 | (address >> 12) << 5 | gMemoryConfig (R/W 1 = read).
extern uint8_t gPlaTable[1024];
// EXROM << 4 | GAME << 3 | CHAREN << 2 | HIRAM << 1 | LORAM; starts at 31.
extern uint8_t gMemoryConfig;
extern uint8_t gCpuPortValue;  // processor port pins last computed
extern uint8_t gUltimaxMode;   // GAME low and EXROM high
extern uint8_t gGameLine;      // 1 = high; set by the cartridge
extern uint8_t gExromLine;     // 1 = high; set by the cartridge
// Chip of each 256-byte page in $D000-$DFFF (region codes 1-7), by address bits 8-11.
extern uint32_t gIoPageChips[16];

// SID #2 and SID #3 windows (32 bytes each); their enable flags are gSid2Enabled/gSid3Enabled (sid_chip.h).
extern uint16_t gSid2Address;  // default $D420
extern uint16_t gSid3Address;  // default $D440

// ---- Direct map ----
// Where processor accesses go, per 4 KiB chunk, when they reach nothing but RAM or ROM under one
// configuration: the chunk's bytes (index by address & $FFF), or null where the access needs the full
// decoding of cpuMemoryAccess (I/O, cartridge, open bus, or a chunk the debugger watches). The C64 bus
// serves mapped chunks inline; the 6510 port at $0000/$0001 never comes this way (the core takes it).
struct CpuChunkMap {
  const uint8_t* read[16];
  uint8_t* write[16];
  uint16_t ioChunks;  // bit n: chunk n is I/O for reads and writes (cpuIoAccess), 0 where watched
};
// The map of gMemoryConfig, switched by c64PortUpdate; all 32 are rebuilt by plaBuildTable and
// memoryMapSetWatchedChunks (until the first plaBuildTable every chunk is null).
extern const CpuChunkMap* gCpuChunkMap;
// Chunks (bit n = $n000-$nFFF) that always take the full decoding: those holding a breakpoint.
void memoryMapSetWatchedChunks(uint16_t chunks);

// ---- Interrupt lines (active low) ----
// CIA1/CIA2 keep theirs in their records (gCia1.interruptLine), the VIC-II in gVic.irqOutput.
extern uint8_t gCartridgeIrqLine;
extern uint8_t gCartridgeNmiLine;
extern uint8_t gRestoreNmiLine;  // pulled low for one cycle by RESTORE (emulation loop)

// ---- Interfaces ----
// One processor access (R/W 1 = read); returns the region code.
uint8_t cpuMemoryAccess(uint16_t address, uint8_t* data, uint8_t readWrite);
// The I/O area $D000-$DFFF alone (the chip of the address's page), for accesses known to reach I/O.
uint8_t cpuIoAccess(uint16_t address, uint8_t* data, uint8_t readWrite);
// The 6510 port callback of gC64Cpu: (DDR, data) -> pin levels; updates gMemoryConfig and gCpuChunkMap.
uint8_t c64PortUpdate(uint8_t direction, uint8_t data);
// gPlaTable entry for an address high byte under the current gMemoryConfig (debugger views).
uint8_t plaBankCode(uint8_t addressHigh, uint8_t readWrite);
// Builds gPlaTable (also done by ramPowerUp).
void plaBuildTable();
// Processor IRQ = cartridge IRQ AND CIA1 AND VIC-II; NMI = cartridge NMI AND CIA2 AND RESTORE.
void cpuUpdateIrqInput();
void cpuUpdateNmiInput();
// Builds the PLA table, fills RAM with the power-up pattern, resets the VIC-II and the three SIDs.
void ramPowerUp();
// Only the RAM fill of ramPowerUp (seeded from the time unless the caller forced a seed).
void ramFillPowerUpPattern();
