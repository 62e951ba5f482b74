// EasyFlash's two AMD Am29F040 chips: the command state machine (unlock cycles, autoselect, byte program,
// sector and chip erase with a busy time and a toggling status bit). The contents live in the cartridge's
// file bytes; a bank the CRT file lacked is appended as a CHIP packet the first time it is programmed.
#include <cstring>

#include "media/cartridge/cartridge.h"

namespace {

constexpr uint32_t kSectorEraseCycles = 1000000;
constexpr uint32_t kChipEraseCycles = 8000000;
constexpr uint32_t kFlashPacketLength = 16 + 8192;

CartridgeWindow* chipTable(CartridgeRecord* c, uint8_t chip) { return chip == 0 ? c->romlTable : c->romhTable; }
CartridgeWindow& chipWindow(CartridgeRecord* c, uint8_t chip) { return chip == 0 ? c->roml : c->romh; }

void startErase(FlashChipState* f, uint8_t first, uint8_t last, uint32_t duration, uint64_t cycle) {
  f->mode = kFlashErasing;
  f->eraseDuration = duration;
  f->eraseFirstBank = first;
  f->eraseLastBank = last;
  f->eraseStart = static_cast<uint32_t>(cycle);
}

void writeCommand(CartridgeRecord* c, uint8_t chip, uint16_t command, uint8_t value, uint64_t cycle) {
  FlashChipState& f = c->state.flash[chip];
  switch (f.unlockStep) {
    case 0:
      if (value == 0xAA && command == 0x555) {
        f.unlockStep = 1;
      } else if (value == 0xF0) {
        f.mode = kFlashRead;
        f.status = 0;
        f.eraseDuration = 0;
      } else if (value == 0xB0) {
        // Erase suspend: the erase keeps its duration and resumes with $30.
        if (f.mode == kFlashErasing && !flashEraseStep(c, chip, cycle)) f.mode = kFlashRead;
      } else if (value == 0x30) {
        if (f.eraseDuration != 0) {
          f.mode = kFlashErasing;
          f.eraseStart = static_cast<uint32_t>(cycle);
        } else {
          f.mode = kFlashRead;
          f.status = 0;
        }
      }
      break;
    case 1:
      f.unlockStep = (value == 0x55 && command == 0x2AA) ? 2 : 0;
      break;
    default:
      f.unlockStep = 0;
      if (f.mode == kFlashEraseSetup && value == 0x10) {
        startErase(&f, 0, 63, kChipEraseCycles, cycle);
      } else if (f.mode == kFlashEraseSetup && value == 0x30 && command != 0x555) {
        const uint8_t first = c->state.bank & 0x38;
        startErase(&f, first, static_cast<uint8_t>(first + 7), kSectorEraseCycles, cycle);
      } else if (command == 0x555) {
        if (value == 0x80) f.mode = kFlashEraseSetup;
        if (value == 0x90) f.mode = kFlashAutoselect;
        if (value == 0xA0) f.mode = kFlashProgram;
      }
      break;
  }
}

}  // namespace

bool flashEraseStep(CartridgeRecord* c, uint8_t chip, uint64_t cycle) {
  FlashChipState& f = c->state.flash[chip];
  if (f.eraseDuration == 0) return true;
  if (static_cast<uint32_t>(static_cast<uint32_t>(cycle) - f.eraseStart) < f.eraseDuration) return false;
  const CartridgeWindow* table = chipTable(c, chip);
  for (unsigned bank = f.eraseFirstBank; bank <= f.eraseLastBank && bank < 256; ++bank) {
    const CartridgeWindow& window = table[bank];
    if (window.offset != 0) memset(c->fileBytes.data() + window.offset, 0xFF, window.mask + 1u);
  }
  f.mode = kFlashRead;
  f.unlockStep = 0;
  f.status = 0;
  f.eraseDuration = 0;
  return true;
}

bool flashMapBank(CartridgeRecord* c, uint8_t chip, uint8_t bank) {
  CartridgeWindow* table = chipTable(c, chip);
  if (table[bank].offset != 0) return true;
  // The packet goes where the accepted chain ends, so that a later parse of the file bytes finds it; what
  // followed the chain (padding, a broken packet) is cut. A chain that ends inside the 64-byte header or
  // past the bytes cannot take a packet.
  const uint64_t at = c->chainEnd;
  if (at < 64 || at > c->fileBytes.size() || at + kFlashPacketLength > UINT32_MAX) return false;
  c->fileBytes.resize(at);
  const uint8_t header[16] = {'C', 'H', 'I', 'P', 0, 0, 0x20, 0x10, 0, 2, 0, bank,
                              static_cast<uint8_t>(chip == 0 ? 0x80 : 0xA0), 0, 0x20, 0};
  c->fileBytes.insert(c->fileBytes.end(), header, header + sizeof header);
  c->fileBytes.resize(at + kFlashPacketLength, 0xFF);
  c->chips.push_back({2, bank, static_cast<uint16_t>(chip == 0 ? 0x8000 : 0xA000), 0x2000, at + 16});
  table[bank] = {at + 16, 8191};
  c->chainEnd = at + kFlashPacketLength;
  if (bank == c->state.bank) chipWindow(c, chip) = table[bank];
  return true;
}

bool flashAccess(CartridgeRecord* c, uint8_t chip, uint8_t read, uint16_t offset, uint8_t* data, uint64_t cycle) {
  FlashChipState& f = c->state.flash[chip];
  if (read) {
    if (f.mode == kFlashAutoselect) {
      const uint8_t low = offset & 0xFF;
      *data = low == 0 ? 0x01 : low == 1 ? 0xA4 : 0x00;
      return true;
    }
    if (f.mode == kFlashErasing && !flashEraseStep(c, chip, cycle)) {
      f.status ^= 0x40;
      *data = f.status;
      return true;
    }
    // Busy programming, or an erase suspended in the sector of the current bank.
    const uint8_t bank = c->state.bank;
    if (f.mode == kFlashProgram ||
        (f.mode == kFlashRead && f.eraseDuration != 0 && bank >= f.eraseFirstBank && bank <= f.eraseLastBank)) {
      f.status ^= 0x40;
      *data = f.status | 0x80;
      return true;
    }
    const CartridgeWindow& window = chipWindow(c, chip);
    *data = window.offset ? c->fileBytes[window.offset + (offset & window.mask)] : 0xFF;
    return true;
  }
  if (f.mode == kFlashProgram) {
    // Programming only clears bits.
    f.mode = kFlashRead;
    if (flashMapBank(c, chip, c->state.bank)) {
      const CartridgeWindow& window = chipWindow(c, chip);
      c->fileBytes[window.offset + (offset & window.mask)] &= *data;
    }
    return true;
  }
  writeCommand(c, chip, offset & 0x7FF, *data, cycle);
  return true;
}
