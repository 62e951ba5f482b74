// libFuzzer target for CRT cartridges: an image (as given, or behind a made-up header of one of the ten
// types) mounted on a record of its own, then a script of bus accesses: ROML/ROMH/I/O reads and writes,
// peeks, flash command sequences, time passing for the erases, the freeze, resets and the saved-state body.
//
// Input: byte 0 picks the mode (bit 0: made-up header, type from byte 1), bytes 1-2 the script length in
// 4-byte steps {op, address low, address high, value}; the rest after the script is the image (or, with the
// made-up header, the CHIP packets). The target traps where the cartridge breaks its own rules: a programmed
// byte that reads other than the old one AND the value, a packet whose bytes pass the end of the file bytes, a saved-state body that does not read back the
// same, or a hostile body that is refused yet changes the record.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/cartridge/cartridge.h"

namespace {

constexpr uint8_t kOpenBus = 0x5A;
constexpr uint16_t kTypes[] = {0, 3, 5, 7, 8, 15, 17, 18, 19, 32};

std::vector<uint8_t> body(const CartridgeRecord* c) {
  std::vector<uint8_t> out;
  cartridgeStateWrite(c, &out);
  return out;
}

void flashCommand(CartridgeRecord* c, uint8_t chip, uint8_t command, uint64_t cycle) {
  const uint16_t base = chip ? 0xE000 : 0x8000;
  const uint8_t steps[3][2] = {{0xAA, 0x05}, {0x55, 0x02}, {command, 0x05}};
  for (int i = 0; i < 3; ++i) {
    uint8_t value = steps[i][0];
    const uint16_t address = uint16_t(base | (steps[i][1] << 8) | (steps[i][1] == 0x05 ? 0x55 : 0xAA));
    if (chip) {
      cartridgeRomhAccess(c, 0, address, &value, cycle, 0);
    } else {
      cartridgeRomlAccess(c, 0, address, &value, kOpenBus, cycle, 0);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t mode = data[0];
  const size_t steps = size_t(data[1] | data[2] << 8) % 512;
  data += 3;
  size -= 3;
  const size_t scriptBytes = steps * 4 < size ? steps * 4 : size - size % 4;
  const uint8_t* script = data;
  const uint8_t* image = data + scriptBytes;
  const size_t imageSize = size - scriptBytes;

  CartridgeRecord c;
  if (mode & 1) {
    // A made-up header: the type from the mode byte, lines from its upper bits, then the packets.
    const uint16_t type = kTypes[(mode >> 1) % 10];
    c.fileBytes.assign(64, 0);
    memcpy(c.fileBytes.data(), "C64 CARTRIDGE   ", 16);
    c.fileBytes[19] = 64;
    c.fileBytes[20] = 1;
    c.fileBytes[22] = uint8_t(type >> 8);
    c.fileBytes[23] = uint8_t(type);
    c.fileBytes[24] = (mode >> 5) & 1;
    c.fileBytes[25] = (mode >> 6) & 1;
    c.fileBytes.insert(c.fileBytes.end(), image, image + imageSize);
    if (!mountCrtImage(&c)) __builtin_trap();
  } else {
    c.fileBytes.assign(image, image + imageSize);
    if (mountCrtImage(&c) != (crtHeaderMountable(image, imageSize))) __builtin_trap();
  }

  uint64_t cycle = 0;
  for (size_t i = 0; i + 4 <= scriptBytes; i += 4) {
    const uint8_t op = script[i] % 16;
    const uint16_t address = uint16_t(script[i + 1] | script[i + 2] << 8);
    uint8_t value = script[i + 3];
    cycle += 1 + (script[i] >> 4);
    switch (op) {
      case 0:
        cartridgeRomlAccess(&c, 1, uint16_t(0x8000 | (address & 0x1FFF)), &value, kOpenBus, cycle, 0);
        break;
      case 1:
        cartridgeRomlAccess(&c, 0, uint16_t(0x8000 | (address & 0x1FFF)), &value, kOpenBus, cycle, 0);
        break;
      case 2:
        cartridgeRomhAccess(&c, 1, uint16_t(0xE000 | (address & 0x1FFF)), &value, cycle, 0);
        break;
      case 3:
        cartridgeRomhAccess(&c, 0, uint16_t(0xE000 | (address & 0x1FFF)), &value, cycle, 0);
        break;
      case 4:
        cartridgeIo1Handler(&c, 1, uint16_t(0xDE00 | (address & 0xFF)), &value, kOpenBus, 0);
        break;
      case 5:
        cartridgeIo1Handler(&c, 0, uint16_t(0xDE00 | (address & 0xFF)), &value, kOpenBus, 0);
        break;
      case 6:
        cartridgeIo2Handler(&c, 1, uint16_t(0xDF00 | (address & 0xFF)), &value, kOpenBus, 0);
        break;
      case 7:
        cartridgeIo2Handler(&c, 0, uint16_t(0xDF00 | (address & 0xFF)), &value, kOpenBus, 0);
        break;
      case 8: {
        // Peeks change nothing.
        const std::vector<uint8_t> before = body(&c);
        const uint8_t bank = c.state.bank;
        cartridgePeekIo2(&c, uint8_t(address), kOpenBus);
        cartridgeRomlAccess(&c, 1, uint16_t(0x8000 | (address & 0x1FFF)), &value, kOpenBus, cycle, 1);
        cartridgeRomhAccess(&c, 1, uint16_t(0xA000 | (address & 0x1FFF)), &value, cycle, 1);
        cartridgeIo1Handler(&c, 1, uint16_t(0xDE00 | (address & 0xFF)), &value, kOpenBus, 1);
        if (c.state.bank != bank || body(&c) != before) __builtin_trap();
        break;
      }
      case 9:
        flashCommand(&c, address & 1, value, cycle);
        break;
      case 10: {
        // A program: what was there AND the value, read back at once.
        const uint8_t chip = address & 1;
        const uint16_t at = uint16_t((chip ? 0xE000 : 0x8000) | ((address >> 1) & 0x1FFF));
        const FlashChipState& f = c.state.flash[chip];
        if (c.inserted && c.hardwareType == 32 && f.mode == kFlashRead && f.unlockStep == 0 && f.eraseDuration == 0) {
          uint8_t old = 0;
          chip ? cartridgeRomhAccess(&c, 1, at, &old, cycle, 0) : cartridgeRomlAccess(&c, 1, at, &old, kOpenBus, cycle, 0);
          flashCommand(&c, chip, 0xA0, cycle);
          uint8_t v = value;
          chip ? cartridgeRomhAccess(&c, 0, at, &v, cycle, 0) : cartridgeRomlAccess(&c, 0, at, &v, kOpenBus, cycle, 0);
          uint8_t now = 0;
          chip ? cartridgeRomhAccess(&c, 1, at, &now, cycle, 0) : cartridgeRomlAccess(&c, 1, at, &now, kOpenBus, cycle, 0);
          // A bank the file bytes could not take (past 4 GB) stays unwritten: $FF.
          if (now != (old & value) && !(old == 0xFF && now == 0xFF)) __builtin_trap();
        }
        break;
      }
      case 11:
        cycle += uint64_t(address) * 64;  // time for an erase to end
        break;
      case 12:
        cartridgeTriggerButton(&c);
        break;
      case 13:
        cartridgeReset(&c);
        break;
      case 14: {
        // The body out, into a fresh record: the same body back.
        const std::vector<uint8_t> out = body(&c);
        if (out.empty()) break;
        if (!cartridgeStateCheck(&c, out.data(), out.size(), false)) __builtin_trap();
        CartridgeRecord copy;
        if (!cartridgeStateApply(&copy, out.data(), out.size(), false)) __builtin_trap();
        if (body(&copy) != out) __builtin_trap();
        break;
      }
      case 15: {
        // A hostile body: one byte of the record's own changed, or the body cut.
        std::vector<uint8_t> hostile = body(&c);
        if (hostile.empty()) break;
        if (value & 1) {
          hostile.resize(address % hostile.size());
        } else {
          hostile[address % hostile.size()] ^= uint8_t(value | 1);
        }
        const std::vector<uint8_t> before = body(&c);
        const bool keep = (value >> 1) & 1;
        const bool valid = cartridgeStateCheck(&c, hostile.data(), hostile.size(), keep);
        if (cartridgeStateApply(&c, hostile.data(), hostile.size(), keep) != valid) __builtin_trap();
        if (!valid && body(&c) != before) __builtin_trap();
        break;
      }
    }
    // Every accepted packet's bytes lie within the file bytes (appended flash banks included).
    for (const CartridgeChip& chip : c.chips)
      if (chip.dataOffset + chip.size > c.fileBytes.size()) __builtin_trap();
  }
  ejectCartridge(&c);
  return 0;
}
