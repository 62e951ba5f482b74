// The cartridge on the bus: ROML, ROMH, I/O1 and I/O2 by hardware type, the VIC-II's ROMH read in Ultimax
// mode, and the Final Cartridge III freeze.
#include <atomic>

#include "machine/cpu/cpu6502.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/vic/vic_ii.h"
#include "media/cartridge/cartridge.h"

namespace {

// Set by any thread and cleared by the emulation loop's exchange, so several presses before the
// loop looks at it are taken as one.
std::atomic<uint8_t> gFreezeRequest{0};

enum CartridgeType : uint16_t {
  kTypeNormal = 0, kTypeFinalCartridge3 = 3, kTypeOcean = 5, kTypeFunPlay = 7, kTypeSuperGames = 8,
  kTypeSystem3 = 15, kTypeDinamic = 17, kTypeZaxxon = 18, kTypeMagicDesk = 19, kTypeEasyFlash = 32,
};

// The offset is ANDed with the window's mask, then added to the window's position in the file
// bytes. Callers check that window.offset is not 0 first, because 0 means the bank has no window.
inline uint8_t windowByte(const CartridgeRecord* c, const CartridgeWindow& window, uint32_t offset) {
  return c->fileBytes[window.offset + (offset & window.mask)];
}

// A record without a handler changes its lines but passes nothing on to the memory map or the
// processor.
void callHandler(CartridgeRecord* c) {
  if (c->handler) c->handler(c);
}

// Fun Play and Magic Desk: off (both lines high) or the lines of the header.
void setLinesOnOff(CartridgeRecord* c, bool off) {
  if (off) {
    c->state.gameLine = c->state.exromLine = 1;
  } else {
    cartridgeLines(c, &c->state.gameLine, &c->state.exromLine);
  }
  callHandler(c);
}

// The Final Cartridge III register at $DFFF.
void writeFinalCartridgeRegister(CartridgeRecord* c, uint8_t value) {
  CartridgeSavedState& s = c->state;
  // Once bit 7 of the last accepted value is set, writes are ignored while no freeze is pending;
  // freezeAction clears bit 7, which opens the register again.
  if ((s.control & 0x80) && !s.freezePending) return;
  s.control = value;
  // Bits 0-1 pick the bank, and bits 6, 5 and 4 give the NMI, GAME and EXROM lines (1 = inactive).
  // For example, $40 gives bank 0 with NMI high and GAME and EXROM low.
  cartridgeSelectBank(c, value & 3);
  s.nmiLine = (value >> 6) & 1;
  s.gameLine = (value >> 5) & 1;
  s.exromLine = (value >> 4) & 1;
  callHandler(c);
}

// Super Games, $DF00: bank (bits 0-1) and off switch (bit 2). A write with bit 3 set takes effect and
// then locks the register: later writes are ignored until a reset.
void writeSuperGamesRegister(CartridgeRecord* c, uint8_t value) {
  CartridgeSavedState& s = c->state;
  // The locking write itself is stored and applied; only the writes after it return here.
  if (s.control & 0x08) return;
  s.control = value;
  cartridgeSelectBank(c, value & 3);
  // One bit drives both lines, so bit 2 set takes both lines high and the cartridge drops out of
  // the map.
  s.gameLine = s.exromLine = (value >> 2) & 1;
  callHandler(c);
}

// Keeps control bits 2-3, sets bit 4 and clears bits 7, 6 and 0-1. For example, control $C3
// becomes $10: bank 0, NMI held low, GAME low, EXROM high, and the register is writable again.
void freezeAction(CartridgeRecord* c) {
  CartridgeSavedState& s = c->state;
  s.freezePending = 0;
  s.freezeCountdown = 0;
  s.irqLine = 1;
  s.control = static_cast<uint8_t>((s.control & 0x0C) | 0x10);
  cartridgeSelectBank(c, 0);
  s.nmiLine = (s.control >> 6) & 1;
  s.gameLine = (s.control >> 5) & 1;
  s.exromLine = (s.control >> 4) & 1;
  callHandler(c);
}

}  // namespace

bool cartridgeRomlAccess(CartridgeRecord* c, uint8_t read, uint16_t address, uint8_t* data, uint8_t openBus,
                         uint64_t cycle, uint8_t peek) {
  // With nothing inserted, a read sees the open-bus value and the port is told the bus is not
  // driven.
  if (!c->inserted) {
    if (read) *data = openBus;
    return false;
  }
  // This is the offset within the 8 KB window; for example, $9ABC gives $1ABC.
  const uint16_t offset = address & 0x1FFF;
  switch (c->hardwareType) {
    case kTypeZaxxon: {
      // Reads in $9000-$9FFF select ROMH bank 1, those in $8000-$8FFF bank 0; the 4 KB ROML is bank 0's.
      if (!peek) cartridgeSelectBank(c, (address >> 12) & 1);
      // ROML always reads bank 0's table window, whatever bank is current, so the bank switch
      // above only moves ROMH.
      const CartridgeWindow& bank0 = c->romlTable[0];
      if (bank0.offset == 0) break;
      if (read) *data = windowByte(c, bank0, offset);
      return true;
    }
    case kTypeEasyFlash:
      // A peek reads the current window directly and gives 255 when there is none, without
      // touching the flash command state.
      if (peek) {
        if (read) *data = c->roml.offset ? windowByte(c, c->roml, offset) : 255;
        return true;
      }
      if (flashAccess(c, 0, read, offset, data, cycle)) return true;
      break;
    default:
      if (c->roml.offset == 0) break;
      if (read) *data = windowByte(c, c->roml, offset);
      return true;
  }
  if (read) *data = openBus;
  return false;
}

bool cartridgeRomhAccess(CartridgeRecord* c, uint8_t read, uint16_t address, uint8_t* data, uint64_t cycle,
                         uint8_t peek) {
  // Unlike ROML, this leaves *data untouched when nothing is inserted.
  if (!c->inserted) return false;
  const uint16_t offset = address & 0x1FFF;
  if (c->hardwareType == kTypeEasyFlash) {
    if (peek) {
      if (read) *data = c->romh.offset ? windowByte(c, c->romh, offset) : 255;
      return true;
    }
    return flashAccess(c, 1, read, offset, data, cycle);
  }
  if (c->romh.offset == 0) return false;
  if (read) *data = windowByte(c, c->romh, offset);
  return true;
}

void cartridgeIo1Handler(CartridgeRecord* c, uint8_t read, uint16_t address, uint8_t* data, uint8_t openBus,
                         uint8_t peek) {
  // Peeks never count as writes, so a debugger read never switches a bank.
  const uint8_t offset = address & 0xFF;
  uint8_t value = openBus;
  const bool write = !read && !peek;
  CartridgeSavedState& s = c->state;
  if (c->inserted) {
    switch (c->hardwareType) {
      case kTypeFinalCartridge3:
        // Any I/O1 read returns ROML bytes $1E00-$1EFF of the current bank; writes change nothing.
        if (c->roml.offset) value = windowByte(c, c->roml, 0x1E00u + offset);
        break;
      case kTypeOcean:
        if (offset == 0 && read) value = s.control;
        if (offset == 0 && write) {
          s.control = *data;
          // Only the low 6 bits select the bank, while the full byte is kept for read-back. For
          // example, $81 selects bank 1 and reads back $81.
          cartridgeSelectBank(c, *data & 63);
        }
        break;
      case kTypeFunPlay:
        if (offset == 0 && read) value = s.control;
        if (offset == 0 && write) {
          s.control = *data;
          // The whole byte goes to the bank select; only the value $86 switches the lines off.
          cartridgeSelectBank(c, *data);
          setLinesOnOff(c, *data == 0x86);
        }
        break;
      case kTypeSystem3:
        // Any access, read or write, selects the bank from the address and ignores the data. For
        // example, $DE05 selects bank 5.
        if (!peek) cartridgeSelectBank(c, offset & 63);
        break;
      case kTypeDinamic:
        if (read && !peek) cartridgeSelectBank(c, offset & 63);
        break;
      case kTypeMagicDesk:
        if (offset == 0 && read) value = s.control;
        if (offset == 0 && write) {
          s.control = *data;
          cartridgeSelectBank(c, *data & 63);
          setLinesOnOff(c, (*data & 0x80) != 0);
        }
        break;
      case kTypeEasyFlash:
        value = 0;
        if (write && offset == 0) cartridgeSelectBank(c, *data & 63);
        if (write && offset == 2) {
          // With bit 2 set, GAME is the inverse of bit 0; otherwise GAME is asserted. EXROM is
          // always the inverse of bit 1. For example, $06 gives GAME 1 and EXROM 0.
          s.gameLine = (*data & 4) ? static_cast<uint8_t>(~*data & 1) : 0;
          s.exromLine = static_cast<uint8_t>((~*data >> 1) & 1);
          callHandler(c);
        }
        break;
      default:
        break;
    }
  }
  // Every read overwrites *data, with the open-bus value when no type answered.
  if (read) *data = value;
}

void cartridgeIo2Handler(CartridgeRecord* c, uint8_t read, uint16_t address, uint8_t* data, uint8_t openBus,
                         uint8_t peek) {
  const uint8_t offset = address & 0xFF;
  uint8_t value = openBus;
  const bool write = !read && !peek;
  if (c->inserted) {
    switch (c->hardwareType) {
      case kTypeFinalCartridge3:
        if (read && c->roml.offset) value = windowByte(c, c->roml, 0x1F00u + offset);
        if (write && offset == 0xFF) writeFinalCartridgeRegister(c, *data);
        break;
      case kTypeSuperGames:
        if (read && offset == 0) value = c->state.control;
        if (write && offset == 0) writeSuperGamesRegister(c, *data);
        break;
      case kTypeEasyFlash:
        // EasyFlash's 256-byte RAM page, which the saved state carries.
        if (read) value = c->state.pages[1][offset];
        if (write) c->state.pages[1][offset] = *data;
        break;
      default:
        break;
    }
  }
  if (read) *data = value;
}

// This mirrors only the read side of cartridgeIo2Handler, so the two must change together.
uint8_t cartridgePeekIo2(const CartridgeRecord* c, uint8_t offset, uint8_t openBus) {
  if (!c->inserted) return openBus;
  switch (c->hardwareType) {
    case kTypeFinalCartridge3:
      return c->roml.offset ? windowByte(c, c->roml, 0x1F00u + offset) : openBus;
    case kTypeSuperGames:
      return offset == 0 ? c->state.control : openBus;
    case kTypeEasyFlash:
      return c->state.pages[1][offset];
    default:
      return openBus;
  }
}

// ---- The memory map's ports and the VIC-II's ROMH read ------------------------------------------

bool cartridgeReadRoml(uint8_t read, uint16_t address, uint8_t* data, uint8_t openBus, uint64_t cycle) {
  // Peek 0 makes this a real access: Zaxxon bank switches and flash commands take effect.
  return cartridgeRomlAccess(&gCartridge, read, address, data, openBus, cycle, 0);
}

bool cartridgeAccessRomh(uint8_t read, uint16_t address, uint8_t* data) {
  // The processor's cycle count times EasyFlash erases.
  return cartridgeRomhAccess(&gCartridge, read, address, data, cpuGetCycleCount(&gC64Cpu), 0);
}

void cartridgeAccessIo1(uint8_t read, uint16_t address, uint8_t* data, uint8_t peek) {
  cartridgeIo1Handler(&gCartridge, read, address, data, vicLastBusValue(), peek);
}

void cartridgeAccessIo2(uint8_t read, uint16_t address, uint8_t* data, uint8_t peek) {
  cartridgeIo2Handler(&gCartridge, read, address, data, vicLastBusValue(), peek);
}

uint8_t vicCartridgeRomhRead(uint16_t offset) {
  uint8_t data = 255;
  // Used for the VIC-II's Ultimax reads; 255 whenever the cartridge does not drive ROMH.
  if (!cartridgeRomhAccess(&gCartridge, 1, offset, &data, cpuGetCycleCount(&gC64Cpu), 0)) return 255;
  return data;
}

// ---- Freeze button -------------------------------------------------------------------------------

void cartridgeTriggerButton(CartridgeRecord* c) {
  if (!c->inserted || c->hardwareType != kTypeFinalCartridge3) return;
  // NMI is asserted and passed to the processor before the freeze is armed.
  c->state.nmiLine = 0;
  callHandler(c);
  c->state.freezePending = 1;
  c->state.freezeCountdown = 3;
  // Only gCartridge's countdown is run by the loop; cartridgeStateWrite saves the global value in
  // place of the record's.
  if (c == &gCartridge) gCartridgeFreezeCountdown = 3;
}

void cartridgeFreeze() { freezeAction(&gCartridge); }

void cartridgePressFreezeButton() {
  // The release store pairs with the acquire exchange in cartridgeTakeFreezeRequest.
  gFreezeRequest.store(1, std::memory_order_release);
  emulationRaiseAttention();
}

// This only looks at the request; it does not take it.
bool cartridgeFreezeRequested() { return gFreezeRequest.load(std::memory_order_relaxed) != 0; }

// The exchange clears the flag, so each queued press is taken once.
bool cartridgeTakeFreezeRequest() { return gFreezeRequest.exchange(0, std::memory_order_acquire) != 0; }
