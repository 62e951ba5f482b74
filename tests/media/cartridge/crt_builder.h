// Small CRT images built in memory for the cartridge tests: a header and CHIP packets whose data bytes
// tell where they were read from (byte = the chip's fill value plus the 256-byte page within the chip).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct TestChip {
  uint16_t bank = 0;
  uint16_t loadAddress = 0x8000;
  uint16_t size = 0x2000;
  uint8_t fill = 0;
  uint16_t chipType = 0;
  int64_t packetLength = -1;  // -1: 16 + size
  int32_t dataBytes = -1;     // data bytes written; -1: size
};

inline void putBe32(std::vector<uint8_t>* v, uint32_t x) {
  for (int shift = 24; shift >= 0; shift -= 8) v->push_back(static_cast<uint8_t>(x >> shift));
}
inline void putBe16(std::vector<uint8_t>* v, uint16_t x) {
  v->push_back(static_cast<uint8_t>(x >> 8));
  v->push_back(static_cast<uint8_t>(x));
}

// The byte a test chip holds at `offset`.
inline uint8_t chipByte(uint8_t fill, uint32_t offset) { return static_cast<uint8_t>(fill + (offset >> 8)); }

inline std::vector<uint8_t> crtHeader(uint16_t type, uint8_t exrom, uint8_t game, const char* name = "TEST CART",
                                      uint32_t headerLength = 64) {
  std::vector<uint8_t> v(reinterpret_cast<const uint8_t*>("C64 CARTRIDGE   "),
                         reinterpret_cast<const uint8_t*>("C64 CARTRIDGE   ") + 16);
  putBe32(&v, headerLength);
  v.push_back(1);
  v.push_back(0);
  putBe16(&v, type);
  v.push_back(exrom);
  v.push_back(game);
  v.resize(32, 0);
  const size_t n = strnlen(name, 32);
  v.insert(v.end(), name, name + n);
  v.resize(64, 0);
  return v;
}

inline void appendChip(std::vector<uint8_t>* v, const TestChip& chip) {
  v->insert(v->end(), {'C', 'H', 'I', 'P'});
  putBe32(v, chip.packetLength < 0 ? 16u + chip.size : static_cast<uint32_t>(chip.packetLength));
  putBe16(v, chip.chipType);
  putBe16(v, chip.bank);
  putBe16(v, chip.loadAddress);
  putBe16(v, chip.size);
  const uint32_t n = chip.dataBytes < 0 ? chip.size : static_cast<uint32_t>(chip.dataBytes);
  for (uint32_t i = 0; i < n; ++i) v->push_back(chipByte(chip.fill, i));
}

inline std::vector<uint8_t> buildCrt(uint16_t type, uint8_t exrom, uint8_t game, const std::vector<TestChip>& chips,
                                     const char* name = "TEST CART") {
  std::vector<uint8_t> v = crtHeader(type, exrom, game, name);
  for (const TestChip& chip : chips) appendChip(&v, chip);
  return v;
}
