// Side-effect-free peeks, address labels and the RAM dump writers.
#include "machine/debug/memory_inspect.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "machine/bus/c64_bus.h"
#include "machine/cia/cia6526.h"
#include "machine/cpu/cpu6502.h"
#include "machine/memory/memory_map.h"
#include "machine/vic/vic_ii.h"
#include "media/cartridge/cartridge.h"
#include "sid/sid_chip.h"

namespace {

// CIA register names indexed by the low four bits of the address, so each of the 16 registers is
// repeated every 16 bytes across the chip's page.
const char* const kCiaRegisterNames[16] = {"PRA",      "PRB",     "DDRA",    "DDRB",   "TA LO", "TA HI",
                                           "TB LO",    "TB HI",   "TOD 10THS", "TOD SEC", "TOD MIN", "TOD HR",
                                           "SDR",      "ICR",     "CRA",     "CRB"};

// Labels for VIC-II registers $10-$2E, indexed by register minus $10; the $12 entry stays null
// because describeMemoryAddress handles that register before it looks in this table.
const char* const kVicNames[0x2F - 0x10] = {
    "MSBs of sprite X coords",
    "control reg 1 (RST8|ECM|BMM|DEN|RSEL|YSCROLL:3)",
    nullptr,  // $12: raster counter / raster compare
    "light pen X",
    "light pen Y",
    "sprite enabled",
    "control reg 2 (-|-|RES|MCM|CSEL|XSCROLL:3)",
    "sprite Y expansion",
    "memory pointers (VM13|VM12|VM11|VM10|CB13|CB12|CB11|-)",
    "interrupt reg (IRQ|-|-|-|ILP|IMMC|IMBC|IRST)",
    "interrupt enabled (-|-|-|-|ELP|EMMC|EMBC|ERST)",
    "sprite data priority",
    "sprite multicolor",
    "sprite X expansion",
    "sprite-sprite collision",
    "sprite-data collision",
    "border color",
    "background color 0",
    "background color 1",
    "background color 2",
    "background color 3",
    "sprite multicolor 0",
    "sprite multicolor 1",
    "sprite 0 color", "sprite 1 color", "sprite 2 color", "sprite 3 color",
    "sprite 4 color", "sprite 5 color", "sprite 6 color", "sprite 7 color",
};

// Labels for SID registers 21-28, indexed by register minus 21; registers 0-20 are built per voice
// instead.
const char* const kSidTail[8] = {"FC LO (bits 7..3 are not connected)", "FC HI",
                                 "RES/Filt (RES:4|filtEx|filt3|filt2|filt1)", "Mode/Vol (3OFF|HP|BP|LP|VOL:4)",
                                 "POTX", "POTY", "OSC3", "ENV3"};

// Names for $FFFA-$FFFF, indexed by address minus $FFFA.
const char* const kVectorNames[6] = {"NMI vector LO",   "NMI vector HI", "reset vector LO",
                                     "reset vector HI", "IRQ vector LO", "IRQ vector HI"};

// Drops a " (...)" part before the closing bracket (the short forms).
void dropBitList(char* text) {
  // Cuts from the first " (" up to the last ']', keeping the bracket and terminator; e.g. "[open
  // address (data from PHI1)]" becomes "[open address]". Text without " (" or without a later ']'
  // is left unchanged.
  char* open = std::strstr(text, " (");
  if (!open) return;
  char* close = std::strrchr(text, ']');
  if (!close || close < open) return;
  std::memmove(open, close, std::strlen(close) + 1);
}

// The value a peek returns wherever nothing drives the data bus.
uint8_t openBus() { return vicLastBusValue(); }

uint8_t windowByte(const CartridgeWindow& window, uint16_t address) {
  // The 13-bit offset inside the 8K window is narrowed further by the window's mask before it is
  // added to the window's start in the cartridge file.
  return gCartridge.fileBytes[window.offset + (address & 0x1FFF & window.mask)];
}

// A bank's window of the inserted cartridge (offset 0: none).
const CartridgeWindow* bankWindow(int32_t bank, bool romh) {
  if (!gCartridge.inserted) return nullptr;
  const int32_t chosen = bank < 0 ? gCartridge.state.bank : bank;
  if (chosen > 255) return nullptr;
  const CartridgeWindow& window = romh ? gCartridge.romhTable[chosen] : gCartridge.romlTable[chosen];
  return window.offset ? &window : nullptr;
}

uint8_t peekCartridgeRom(uint16_t address, bool currentBanking, int32_t cartridgeBank, bool romh) {
  if (!gCartridge.inserted) return openBus();
  // Under the current banking, the cartridge's own ROML/ROMH routine supplies the byte; data is
  // preloaded with the open-bus value, and a false return also falls back to the open bus.
  if (currentBanking) {
    uint8_t data = openBus();
    const uint64_t cycle = cpuGetCycleCount(&gC64Cpu);
    const bool driven = romh ? cartridgeRomhAccess(&gCartridge, 1, address, &data, cycle, 1)
                             : cartridgeRomlAccess(&gCartridge, 1, address, &data, openBus(), cycle, 1);
    return driven ? data : openBus();
  }
  // A forced bank bypasses the cartridge's banking logic and reads the file bytes directly.
  const CartridgeWindow* window = bankWindow(cartridgeBank, romh);
  return window ? windowByte(*window, address) : openBus();
}

uint8_t peekIo(uint16_t address) {
  switch (ioChipAt(address)) {
    // VIC registers repeat every 64 bytes and SID registers every 32, so the address is masked
    // before the chip sees it.
    case kRegionVic: return vicPeekRegister(address & 63);
    case kRegionSid: return sidReadRegister(sidChip(ioSidIndexAt(address)), address & 31, true);
    case kRegionColorRam: return peekColorRam(address);
    case kRegionCia1: return ciaPeekRegister(&gCia1, address);
    case kRegionCia2: return ciaPeekRegister(&gCia2, address);
    case kRegionIo1: {
      // The I/O-area handlers get the open-bus value preloaded, so an area the cartridge leaves
      // undriven reads as open bus.
      uint8_t data = openBus();
      cartridgeIo1Handler(&gCartridge, 1, address, &data, openBus(), 1);
      return data;
    }
    case kRegionIo2: {
      uint8_t data = openBus();
      cartridgeIo2Handler(&gCartridge, 1, address, &data, openBus(), 1);
      return data;
    }
    default: return openBus();
  }
}

}  // namespace

uint32_t ioSidIndexAt(uint16_t address) {
  // The 16-bit wrap of the subtraction makes one compare test base <= address < base+32; e.g. base
  // $DE00, address $DDFF gives $FFFF and fails. SID 2 is tested first, so it wins when both
  // windows overlap.
  if (gSid2Enabled && static_cast<uint16_t>(address - gSid2Address) < 32) return 1;
  if (gSid3Enabled && static_cast<uint16_t>(address - gSid3Address) < 32) return 2;
  return 0;
}

uint32_t ioChipAt(uint16_t address) {
  // Bits 8-11 pick the page within $D000-$DFFF; a SID or I/O-area page becomes the SID region when
  // an extra SID's window covers the address.
  const uint32_t chip = gIoPageChips[(address >> 8) & 0x0F];
  if ((chip == kRegionSid || chip == kRegionIo1 || chip == kRegionIo2) && ioSidIndexAt(address) != 0) return kRegionSid;
  return chip;
}

const char* ioAreaName(uint16_t address) {
  switch (ioChipAt(address)) {
    case kRegionVic: return "IO [VIC-II]";
    case kRegionSid:
      switch (ioSidIndexAt(address)) {
        case 1: return "IO [SID 2]";
        case 2: return "IO [SID 3]";
        default: return "IO [SID]";
      }
    case kRegionColorRam: return "IO [color RAM]";
    case kRegionCia1: return "IO [CIA-1]";
    case kRegionCia2: return "IO [CIA-2]";
    case kRegionIo1: return "IO [IO area 1]";
    case kRegionIo2: return "IO [IO area 2]";
    default: return "IO [?]";
  }
}

uint32_t memoryRegionType(uint8_t bankCode, uint16_t address, bool forceRam) {
  switch (bankCode) {
    case kPlaRomH: return kRegionRomH;
    case kPlaRomL: return kRegionRomL;
    case kPlaIo: return ioChipAt(address);
    case kPlaCharRom: return kRegionCharRom;
    case kPlaKernal: return kRegionKernal;
    case kPlaBasic: return kRegionBasic;
    // Addresses 0 and 1 are the processor port's registers unless forceRam asks for the RAM
    // underneath them.
    case kPlaRam: return (address < 2 && !forceRam) ? kRegionCpuPort : kRegionRam;
    default: return kRegionOpenBus;
  }
}

const char* describeMemoryAddress(char* out, size_t size, uint32_t region, uint16_t address, bool read,
                                  bool shortForm, bool withBank, uint8_t bank) {
  // With no room, out is returned unwritten; otherwise snprintf truncates long labels and always
  // terminates them.
  if (size == 0) return out;
  // Only the I/O and port labels are shortened; regions whose parentheses name a location rather
  // than bits clear this flag.
  bool cut = shortForm;
  switch (region) {
    case kRegionOpenBus:
      std::snprintf(out, size, "%s", read ? "[open address (data from PHI1)]" : "[open address (not connected)]");
      break;
    case kRegionVic: {
      const uint8_t reg = address & 63;
      if (reg < 0x10) {
        // Registers 0-$0F pair up as X/Y per sprite: e.g. register $0B gives sprite 5 Y.
        std::snprintf(out, size, "[VIC-II: sprite %u %c coord]", reg >> 1, (reg & 1) ? 'Y' : 'X');
      } else if (reg == 0x12) {
        std::snprintf(out, size, "[VIC-II: %s]", read ? "raster counter" : "raster compare");
      } else if (reg <= 0x2E) {
        std::snprintf(out, size, "[VIC-II: %s]", kVicNames[reg - 0x10]);
      } else {
        // Registers $2F-$3F.
        std::snprintf(out, size, "[VIC-II: unused]");
      }
      break;
    }
    case kRegionSid: {
      const uint8_t reg = address & 31;
      if (reg < 21) {
        // Registers 0-20 are three voices of seven; e.g. register 9 gives voice 2, 9 % 7 = 2, "PW
        // LO".
        const unsigned voice = reg / 7 + 1;
        switch (reg % 7) {
          case 0: std::snprintf(out, size, "[SID: OSC%u Freq LO]", voice); break;
          case 1: std::snprintf(out, size, "[SID: OSC%u Freq HI]", voice); break;
          case 2: std::snprintf(out, size, "[SID: OSC%u PW LO]", voice); break;
          case 3:
            std::snprintf(out, size, voice == 1 ? "[SID: OSC%u PW HI (bits 7..4 are not connected)]"
                                                : "[SID: OSC%u PW HI (bit 7..4 not connected)]",
                          voice);
            break;
          case 4: std::snprintf(out, size, "[SID: OSC%u Control Reg (NOISE|PUL|SAW|TRI|TEST|RING|SYNC|GATE)]", voice); break;
          case 5: std::snprintf(out, size, "[SID: OSC%u Attack/Decay (ATK:4|DCY:4)]", voice); break;
          default: std::snprintf(out, size, "[SID: OSC%u Sustain/Release (STN:4|RLS:4)]", voice); break;
        }
      } else if (reg < 29) {
        std::snprintf(out, size, "[SID: %s]", kSidTail[reg - 21]);
      } else {
        std::snprintf(out, size, "[SID: unused]");
      }
      break;
    }
    case kRegionColorRam:
      std::snprintf(out, size, "%s",
                    read ? "[color RAM (high nibble data from PHI1)]" : "[color RAM (high nibble not connected)]");
      break;
    case kRegionCia1:
    case kRegionCia2:
      std::snprintf(out, size, "[CIA%u: %s]", region == kRegionCia1 ? 1u : 2u, kCiaRegisterNames[address & 15]);
      break;
    case kRegionIo1: std::snprintf(out, size, "[IO AREA 1]"); break;
    case kRegionIo2: std::snprintf(out, size, "[IO AREA 2]"); break;
    case kRegionRam: {
      // Cleared so the short form keeps "(ZP)", "(Stack)" and the others.
      cut = false;
      const char* what = nullptr;
      if (address == 0) {
        what = "under CPU port DDR";
      } else if (address == 1) {
        what = "under CPU port PDR";
      } else if (address < 0x100) {
        what = "ZP";
      } else if (address < 0x200) {
        what = "Stack";
      } else if (address >= 0xFFFC) {
        what = kVectorNames[address - 0xFFFA];
      } else if (address >= 0xA000 && address < 0xC000) {
        what = "under BASIC";
      } else if (address >= 0xD000 && address < 0xE000) {
        what = "under IO-AREA";
      } else if (address >= 0xE000) {
        what = "under KERNAL";
      }
      if (what) {
        std::snprintf(out, size, "[RAM (%s)]", what);
      } else {
        std::snprintf(out, size, "[RAM]");
      }
      break;
    }
    case kRegionBasic: cut = false; std::snprintf(out, size, "[BASIC ROM]"); break;
    case kRegionCharRom: cut = false; std::snprintf(out, size, "[CHARGEN ROM]"); break;
    case kRegionKernal:
      cut = false;
      if (address >= 0xFFFA) {
        std::snprintf(out, size, "[KERNAL ROM (%s)]", kVectorNames[address - 0xFFFA]);
      } else {
        std::snprintf(out, size, "[KERNAL ROM]");
      }
      break;
    case kRegionRomL:
    case kRegionRomH: {
      cut = false;
      const char* name = region == kRegionRomL ? "cartridge ROM LO" : "cartridge ROM HI";
      const bool vector = address >= 0xFFFA;
      if (vector && withBank) {
        std::snprintf(out, size, "[%s (%s, bank $%02x)]", name, kVectorNames[address - 0xFFFA], bank);
      } else if (vector) {
        std::snprintf(out, size, "[%s (%s)]", name, kVectorNames[address - 0xFFFA]);
      } else if (withBank) {
        std::snprintf(out, size, "[%s (bank $%02x)]", name, bank);
      } else {
        std::snprintf(out, size, "[%s]", name);
      }
      break;
    }
    case kRegionCpuPort:
      std::snprintf(out, size, "[CPU port %s (-|-|CASS_MOTOR|CASS_SENSE|CASS_WRT|CHAREN|HIRAM|LORAM)]",
                    address == 1 ? "PDR" : "DDR");
      break;
    default:
      std::snprintf(out, size, "[?]");
      cut = false;
      break;
  }
  // Shortening happens once, after any region's text is written.
  if (cut) dropBitList(out);
  return out;
}

uint8_t currentReadBankCode(uint16_t address) { return plaBankCode(static_cast<uint8_t>(address >> 8), 1); }

uint8_t peekColorRam(uint16_t address) {
  // Colour RAM is 1K, so the address repeats every $400 bytes; e.g. stored $0E with bus $5A reads
  // $5E.
  return static_cast<uint8_t>((gColorRam[address & 0x3FF] & 0x0F) | (openBus() & 0xF0));
}

uint8_t peekMemory(uint16_t address, bool currentBanking, uint8_t bankCode, int32_t cartridgeBank) {
  // Under the current banking the bankCode argument is ignored and replaced by the PLA's choice.
  if (currentBanking) bankCode = currentReadBankCode(address);
  switch (bankCode) {
    case kPlaRam:
      // Only the current banking shows the processor port at 0 and 1; a forced RAM source reads
      // the RAM beneath it.
      if (currentBanking && address < 2) return address ? cpuGetPortPins(&gC64Cpu) : cpuGetPortDirection(&gC64Cpu);
      return gRam[address];
    // BASIC and KERNAL are 8K images and CHARGEN 4K, so the address is masked to the image size.
    case kPlaBasic: return gBasicRom[address & 0x1FFF];
    case kPlaKernal: return gKernalRom[address & 0x1FFF];
    case kPlaCharRom: return gCharRom[address & 0x0FFF];
    case kPlaRomL: return peekCartridgeRom(address, currentBanking, cartridgeBank, false);
    case kPlaRomH: return peekCartridgeRom(address, currentBanking, cartridgeBank, true);
    case kPlaIo: return peekIo(address);
    default: return openBus();
  }
}

bool cartridgeBankHasRoml(int32_t bank) { return bankWindow(bank, false) != nullptr; }
bool cartridgeBankHasRomh(int32_t bank) { return bankWindow(bank, true) != nullptr; }

// Kinds 0-6 have names; any other value gets the nine-question-mark placeholder.
const char* breakpointKindName(uint32_t kind) { return kind < 7 ? kBreakpointKindNames[kind] : "?????????"; }

int32_t breakpointKindNext(uint32_t* kind) {
  // An out-of-range kind is treated as 0; e.g. 9 steps to 1 and returns +1, and 6 steps to 0 and
  // returns -1.
  const uint32_t old = *kind > 6 ? 0 : *kind;
  *kind = old == 6 ? 0 : old + 1;
  return old == 0 ? 1 : (*kind == 0 ? -1 : 0);
}

int32_t breakpointKindPrevious(uint32_t* kind) {
  // Stepping back from 0 wraps to 6 and returns +1; from 1 it reaches 0 and returns -1.
  const uint32_t old = *kind > 6 ? 0 : *kind;
  *kind = old == 0 ? 6 : old - 1;
  return old == 0 ? 1 : (*kind == 0 ? -1 : 0);
}

bool saveMemoryRange(const char* path, const uint8_t* memory, uint16_t start, int32_t length, bool withLoadAddress) {
  FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  // The length is clipped at the top of memory; e.g. start $FF00 with length $200 writes $100
  // bytes.
  const int32_t room = 0x10000 - start;
  const size_t count = length <= 0 ? 0 : static_cast<size_t>(length < room ? length : room);
  bool ok = true;
  if (withLoadAddress) {
    const uint8_t loadAddress[2] = {static_cast<uint8_t>(start), static_cast<uint8_t>(start >> 8)};
    ok = std::fwrite(loadAddress, 1, 2, file) == 2;
  }
  if (ok && count) ok = std::fwrite(memory + start, 1, count, file) == count;
  // fclose comes first in the && so the file is closed even after a failed write.
  ok = (std::fclose(file) == 0) && ok;
  // A failed dump leaves no partial file behind.
  if (!ok) unlink(path);
  return ok;
}

bool saveBasicProgram(const char* path, const uint8_t* memory) {
  // The BASIC start and end pointers are read little-endian from zero page; the end is exclusive,
  // e.g. $0801 to $0A00 writes $1FF bytes after the 2-byte load address.
  const uint16_t start = static_cast<uint16_t>(memory[0x2B] | (memory[0x2C] << 8));
  const uint16_t end = static_cast<uint16_t>(memory[0x2D] | (memory[0x2E] << 8));
  return saveMemoryRange(path, memory, start, end >= start ? end - start : 0, true);
}
