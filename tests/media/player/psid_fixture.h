// Crafted PSID/RSID files for the tests: a header with the given fields followed by data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The defaults give a one-song version-2 header whose data starts right after the 0x7C-byte
// header; a test changes single fields.
struct PsidFields {
  std::string magic = "PSID";
  uint16_t version = 2;
  uint16_t dataOffset = 0x7C;
  uint16_t load = 0x1000;
  uint16_t init = 0x1000;
  uint16_t play = 0x1003;
  uint16_t songs = 1;
  uint16_t start = 1;
  uint32_t speed = 0;
  uint16_t flags = 0x0014;
  uint8_t startPage = 0;
  uint8_t pageLength = 0;
  uint8_t sid2 = 0;
  uint8_t sid3 = 0;
};

inline std::vector<uint8_t> psidFile(const PsidFields& f, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> bytes(0x7C, 0);
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(f.magic[i]);
  // Header words are big-endian: 0x1003 becomes the bytes 0x10, 0x03.
  auto word = [&](size_t at, uint16_t v) {
    bytes[at] = static_cast<uint8_t>(v >> 8);
    bytes[at + 1] = static_cast<uint8_t>(v);
  };
  word(4, f.version);
  word(6, f.dataOffset);
  word(8, f.load);
  word(10, f.init);
  word(12, f.play);
  word(14, f.songs);
  word(16, f.start);
  word(18, static_cast<uint16_t>(f.speed >> 16));
  word(20, static_cast<uint16_t>(f.speed));
  const char* name = "crafted";
  for (int i = 0; name[i]; ++i) bytes[22 + i] = static_cast<uint8_t>(name[i]);
  word(118, f.flags);
  bytes[120] = f.startPage;
  bytes[121] = f.pageLength;
  bytes[122] = f.sid2;
  bytes[123] = f.sid3;
  // A dataOffset below 0x7C cuts the header short; a larger one pads it with zeros before the
  // data.
  bytes.resize(f.dataOffset, 0);
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}
