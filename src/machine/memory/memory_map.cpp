// The C64 memory map for the processor: PLA table, 6510 port, access dispatch and RAM power-up.
#include "machine/memory/memory_map.h"

#include <ctime>

#include "machine/machine_settings.h"
#include "platform/platform_time.h"
#include "machine/cia/cia6526.h"
#include "machine/cpu/cpu6502.h"
#include "machine/vic/vic_ii.h"
#include "media/cartridge/cartridge.h"
#include "media/tape/tape_image.h"
#include "sid/sid_chip.h"

// Every processor access is routed through a 1024-byte PLA table indexed by direction (bit 9, 1
// for reads), 4 KiB page (bits 5-8) and a five-bit configuration: LORAM, HIRAM and CHAREN from the
// 6510 port, then GAME and EXROM. plaBuildTable fills the table from plaChipSelect and derives one
// direct pointer map per configuration from it. c64PortUpdate recomputes the configuration
// whenever the port changes and points gCpuChunkMap at the matching map. cpuMemoryAccess
// dispatches on the table entry to RAM, the ROM arrays, the I/O chips or the cartridge, and
// returns the region it reached. The table must be built (ramPowerUp does this first) before any
// access reads it.
uint8_t gRam[65536];
uint8_t gBasicRom[8192];
uint8_t gKernalRom[8192];
uint8_t gCharRom[4096];

uint8_t gPlaTable[1024];
uint8_t gMemoryConfig = 31;
uint8_t gCpuPortValue = 0;
uint8_t gUltimaxMode = 0;
uint8_t gGameLine = 1;
uint8_t gExromLine = 1;
uint32_t gIoPageChips[16] = {kRegionVic, kRegionVic, kRegionVic, kRegionVic, kRegionSid, kRegionSid,
                             kRegionSid, kRegionSid, kRegionColorRam, kRegionColorRam, kRegionColorRam,
                             kRegionColorRam, kRegionCia1, kRegionCia2, kRegionIo1, kRegionIo2};
uint16_t gSid2Address = 0xD420;
uint16_t gSid3Address = 0xD440;
uint8_t gCartridgeIrqLine = 1;
uint8_t gCartridgeNmiLine = 1;

namespace {

CpuChunkMap gCpuChunkMaps[32];
uint16_t gWatchedChunks = 0;

// Levels of port bits 3, 6 and 7 as last driven: they have no pull-ups and keep their charge as inputs.
uint8_t gPortFloatingLevels = 0;

// The PLA's chip select for one configuration, 4 KiB page and direction, with the processor on the bus.
uint8_t plaChipSelect(uint8_t config, uint8_t page, bool read) {
  // Bit 0 is LORAM, bit 1 HIRAM, bit 2 CHAREN, bit 3 GAME, bit 4 EXROM, matching how c64PortUpdate
  // composes gMemoryConfig.
  const bool loram = config & 1, hiram = config & 2, charen = config & 4, game = config & 8, exrom = config & 16;
  // GAME low with EXROM high is Ultimax, i.e. configurations 16-23; the port bits play no part
  // there.
  if (!game && exrom) {
    // Ultimax: 4 KiB of RAM, the cartridge at $8000 and $E000 (it sees writes too), I/O; nothing else.
    if (page == 0) return kPlaRam;
    if (page == 0x8 || page == 0x9) return kPlaRomL;
    if (page == 0xD) return kPlaIo;
    if (page >= 0xE) return kPlaRomH;
    return kPlaNone;
  }
  const bool cart16k = !game && !exrom;
  switch (page) {
    case 0x8: case 0x9:
      // ROML appears only for reads with EXROM low and both LORAM and HIRAM set: config 3 (16 KiB
      // cartridge) or config 11 (8 KiB).
      return (read && !exrom && loram && hiram) ? kPlaRomL : kPlaRam;
    case 0xA: case 0xB:
      if (!read) return kPlaRam;
      // With a 16 KiB cartridge the upper half replaces BASIC whenever HIRAM is set, whatever
      // LORAM says.
      if (cart16k) return hiram ? kPlaRomH : kPlaRam;
      return (loram && hiram) ? kPlaBasic : kPlaRam;
    case 0xD: {
      uint8_t select;
      if (cart16k && !hiram) {
        select = (charen && loram) ? kPlaIo : kPlaRam;
      } else if (!loram && !hiram) {
        select = kPlaRam;
      } else {
        select = charen ? kPlaIo : kPlaCharRom;
      }
      if (!read && select != kPlaIo) select = kPlaRam;  // writes under the character ROM reach RAM
      return select;
    }
    case 0xE: case 0xF:
      return (read && hiram) ? kPlaKernal : kPlaRam;
    default:
      return kPlaRam;
  }
}

inline uint8_t sidChipAt(uint16_t address) {
  // The unsigned subtraction wraps, so one compare tests address in [base, base+32); with base
  // $D420, address $D41F gives $FFFF and fails.
  if (gSid2Enabled && static_cast<uint16_t>(address - gSid2Address) < 32) return 1;
  if (gSid3Enabled && static_cast<uint16_t>(address - gSid3Address) < 32) return 2;
  return 0;
}

// $DE00-$DFFF: a second or third SID mapped there wins over the cartridge.
inline uint8_t ioExpansionAccess(uint16_t address, uint8_t* data, uint8_t readWrite, uint8_t region) {
  // An extra SID is tested before the cartridge, so it shadows the cartridge's I/O1 or I/O2
  // registers in its 32 bytes.
  if ((gSid2Enabled && static_cast<uint16_t>(address - gSid2Address) < 32) ||
      (gSid3Enabled && static_cast<uint16_t>(address - gSid3Address) < 32)) {
    sidAccessRegister(readWrite != 0, address, data, sidChipAt(address));
    return kRegionSid;
  }
  if (region == kRegionIo1) {
    cartridgeAccessIo1(readWrite, address, data, 0);
  } else {
    cartridgeAccessIo2(readWrite, address, data, 0);
  }
  return region;
}

}  // namespace

uint8_t cpuIoAccess(uint16_t address, uint8_t* data, uint8_t readWrite) {
  // Address bits 8-11 choose the chip, so $DC05 lands in page C, which is CIA1.
  const uint8_t region = static_cast<uint8_t>(gIoPageChips[(address >> 8) & 0x0F]);
  switch (region) {
    case kRegionVic:
      vicRegisterAccess(readWrite, address, data);
      return kRegionVic;
    case kRegionSid:
      sidAccessRegister(readWrite != 0, address, data, sidChipAt(address));
      return kRegionSid;
    case kRegionColorRam:
      // Only four bits are stored on the board; the upper nibble is whatever the VIC-II left on the bus.
      if (readWrite) {
        *data = static_cast<uint8_t>((gColorRam[address & 0x3FF] & 0x0F) | (vicLastBusValue() & 0xF0));
      } else {
        // Writes keep the whole byte; only reads mask it to the low nibble.
        gColorRam[address & 0x3FF] = *data;
      }
      return kRegionColorRam;
    case kRegionCia1:
      ciaRegisterAccess(&gCia1, readWrite, address, data);
      return kRegionCia1;
    case kRegionCia2:
      ciaRegisterAccess(&gCia2, readWrite, address, data);
      return kRegionCia2;
    default:
      return ioExpansionAccess(address, data, readWrite, region);
  }
}

namespace {

// The direct maps of all 32 configurations from gPlaTable (see CpuChunkMap).
void memoryMapBuildChunkMaps() {
  for (unsigned config = 0; config < 32; config++) {
    CpuChunkMap& map = gCpuChunkMaps[config];
    map.ioChunks = 0;
    for (unsigned chunk = 0; chunk < 16; chunk++) {
      map.read[chunk] = nullptr;
      map.write[chunk] = nullptr;
      // A watched chunk gets no direct pointer in either direction.
      if (gWatchedChunks & (1u << chunk)) continue;
      // The chunk counts as I/O only when both reads and writes select I/O.
      if (gPlaTable[(1u << 9) | (chunk << 5) | config] == kPlaIo && gPlaTable[(chunk << 5) | config] == kPlaIo)
        map.ioChunks = static_cast<uint16_t>(map.ioChunks | (1u << chunk));
      const unsigned base = chunk << 12;
      switch (gPlaTable[(1u << 9) | (chunk << 5) | config]) {
        case kPlaRam: map.read[chunk] = gRam + base; break;
        // The 8 KiB ROMs span two chunks; bit 12 of the base picks the half, so $A000 uses offset
        // 0 and $B000 uses $1000, and likewise $E000 and $F000.
        case kPlaBasic: map.read[chunk] = gBasicRom + (base & 0x1000); break;
        case kPlaKernal: map.read[chunk] = gKernalRom + (base & 0x1000); break;
        case kPlaCharRom: map.read[chunk] = gCharRom; break;
        default: break;
      }
      // Only RAM gets a direct write pointer; writes to every other selection go through the table
      // dispatch.
      if (gPlaTable[(chunk << 5) | config] == kPlaRam) map.write[chunk] = gRam + base;
    }
  }
}

}  // namespace

// Configuration 31 matches the start value of gMemoryConfig: no cartridge and all port bits high.
const CpuChunkMap* gCpuChunkMap = &gCpuChunkMaps[31];

// Every map is rebuilt, because a watched chunk changes all 32 configurations.
void memoryMapSetWatchedChunks(uint16_t chunks) {
  gWatchedChunks = chunks;
  memoryMapBuildChunkMaps();
}

void plaBuildTable() {
  for (unsigned readWrite = 0; readWrite < 2; readWrite++) {
    for (unsigned page = 0; page < 16; page++) {
      for (unsigned config = 0; config < 32; config++) {
        gPlaTable[(readWrite << 9) | (page << 5) | config] =
            plaChipSelect(static_cast<uint8_t>(config), static_cast<uint8_t>(page), readWrite != 0) | 0x10;
      }
    }
  }
  memoryMapBuildChunkMaps();
}

uint8_t plaBankCode(uint8_t addressHigh, uint8_t readWrite) {
  // The page is the high nibble of addressHigh, e.g. $D4 gives page $D.
  return gPlaTable[((readWrite ? 1u : 0u) << 9) | ((addressHigh >> 4) << 5) | gMemoryConfig];
}

uint8_t cpuMemoryAccess(uint16_t address, uint8_t* data, uint8_t readWrite) {
  switch (gPlaTable[(static_cast<unsigned>(readWrite) << 9) | ((address >> 12) << 5) | gMemoryConfig]) {
    case kPlaRam:
      // Addresses 0 and 1 are the port's direction and data registers.
      if (address < 2) {
        // The port registers answer reads (the core substitutes them); a write also reaches the RAM
        // cell, with the byte the VIC-II left on the bus.
        if (!readWrite) gRam[address] = vicLastBusValue();
        return kRegionCpuPort;
      }
      if (readWrite) {
        *data = gRam[address];
      } else {
        gRam[address] = *data;
      }
      return kRegionRam;
    case kPlaKernal:
      *data = gKernalRom[address & 0x1FFF];
      return kRegionKernal;
    case kPlaBasic:
      *data = gBasicRom[address & 0x1FFF];
      return kRegionBasic;
    case kPlaCharRom:
      *data = gCharRom[address & 0x0FFF];
      return kRegionCharRom;
    case kPlaIo:
      return cpuIoAccess(address, data, readWrite);
    case kPlaRomL:
      // A false return from the cartridge means nothing answered, so the access counts as open
      // bus.
      return cartridgeReadRoml(readWrite, address, data, vicLastBusValue(), cpuGetCycleCount(&gC64Cpu))
                 ? kRegionRomL
                 : kRegionOpenBus;
    case kPlaRomH:
      if (cartridgeAccessRomh(readWrite, address, data)) return kRegionRomH;
      if (readWrite) *data = vicLastBusValue();
      return kRegionOpenBus;
    default:
      if (readWrite) *data = vicLastBusValue();
      return kRegionOpenBus;
  }
}

uint8_t c64PortUpdate(uint8_t direction, uint8_t data) {
  // Only bits 3, 6 and 7 (mask $C8) are remembered: driven bits take their new level, and undriven
  // ones keep their old one.
  gPortFloatingLevels = static_cast<uint8_t>((gPortFloatingLevels & ~direction) | (data & direction)) & 0xC8;
  // Bits 0-2 read high when undriven; bit 4, the cassette sense, reads low only while a tape
  // plays.
  const uint8_t inputs = static_cast<uint8_t>(0x07 | gPortFloatingLevels | (gTapeImage.playFlag ? 0x00 : 0x10));
  // Bit 5 reads low as an input. Example: direction $2F, data $37, no tape: inputs & $D0 is $10,
  // data & direction is $27, so the pins read $37.
  const uint8_t pins = static_cast<uint8_t>((inputs & ~(direction | 0x20)) | (data & direction));
  gCpuPortValue = pins;
  tapeRecomputeRunning();  // the cassette motor is on while pin 5 is low
  gUltimaxMode = (!gGameLine && gExromLine) ? 1 : 0;
  gMemoryConfig = static_cast<uint8_t>((((gExromLine ? 2 : 0) | (gGameLine ? 1 : 0)) << 3) | (pins & 7));
  gCpuChunkMap = &gCpuChunkMaps[gMemoryConfig];
  return pins;
}

void cpuUpdateIrqInput() {
  // All sources are active low, so the AND pulls IRQ low when any one of them is low.
  cpuSetIrq(&gC64Cpu, gCartridgeIrqLine & gCia1.state.interruptLine & gVic.irqOutput);
}

void cpuUpdateNmiInput() {
  cpuSetNmi(&gC64Cpu, gCartridgeNmiLine & gCia2.state.interruptLine & gRestoreNmiLine);
}

void ramFillPowerUpPattern() {
  // Seeding from the clock makes the scattered bit errors differ from run to run.
  platformSeedRand(static_cast<uint32_t>(std::time(nullptr)));
  for (uint32_t a = 0; a < 65536; a++) {
    // Each 8-byte group reads 00 00 FF FF FF FF 00 00, inverted in $4000-$7FFF and $C000-$FFFF.
    uint8_t value = (((a >> 1) ^ (a >> 2) ^ (a >> 14)) & 1) ? 0xFF : 0x00;
    // When the check passes, the low four bits of the cell are flipped by a second random value.
    if (!gDisableRamInitRandomErrors && platformRand() < 256) value ^= static_cast<uint8_t>(platformRand() & 15);
    gRam[a] = value;
  }
}

void ramPowerUp() {
  // The table and the chunk maps must exist before the VIC-II and SID resets run.
  plaBuildTable();
  gPortFloatingLevels = 0;
  ramFillPowerUpPattern();
  vicReset(&gVic);
  sidColdReset();  // also applies DISABLE_SID_BIASES
}
