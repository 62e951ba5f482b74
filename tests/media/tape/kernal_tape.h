// A test-side encoder of the KERNAL's standard tape format into TAP pulses: a program saved as the
// KERNAL saves it (a header block and a data block, each written twice), for the LOAD tests.
//
// Pulses (TAP bytes, 8 cycles each): short $30, medium $42, long $56. A bit 0 is short-medium, a 1
// medium-short; a byte is a long-medium marker, its 8 bits from bit 0 and an odd-parity check bit. A block
// is a leader of short pulses, the countdown $89..$81 (its repeat $09..$01), the payload, the XOR of the
// payload, and a long-short end marker; 79 short pulses stand between a block and its repeat, 78 follow
// the repeat. The header's leader is $6A00 pulses, the data's $1A00. The header payload is 192 bytes: the
// file type (3: a program loaded where its address says, 1: relocatable), the start and end address
// (end = last byte + 1), the name padded with spaces to 16 bytes, then spaces.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kernal_tape {

constexpr uint8_t kShort = 0x30, kMedium = 0x42, kLong = 0x56;

inline void bit(std::vector<uint8_t>* pulses, bool one) {
  pulses->push_back(one ? kMedium : kShort);
  pulses->push_back(one ? kShort : kMedium);
}

inline void byte(std::vector<uint8_t>* pulses, uint8_t value) {
  pulses->push_back(kLong);
  pulses->push_back(kMedium);
  int ones = 0;
  for (int i = 0; i < 8; ++i) {
    const bool one = (value >> i) & 1;
    ones += one;
    bit(pulses, one);
  }
  bit(pulses, (ones & 1) == 0);
}

inline void block(std::vector<uint8_t>* pulses, const std::vector<uint8_t>& payload, uint32_t leader) {
  for (int copy = 0; copy < 2; ++copy) {
    pulses->insert(pulses->end(), copy == 0 ? leader : 79, kShort);
    for (uint8_t count = 9; count >= 1; --count) byte(pulses, uint8_t((copy == 0 ? 0x80 : 0x00) | count));
    uint8_t check = 0;
    for (uint8_t b : payload) {
      byte(pulses, b);
      check ^= b;
    }
    byte(pulses, check);
    pulses->push_back(kLong);
    pulses->push_back(kShort);
  }
  pulses->insert(pulses->end(), 78, kShort);
}

// The pulses of a PRG file (load address first) saved under `name`; `gap` is put between the header and
// the data block (the silence of a real recording).
inline std::vector<uint8_t> savePrg(const std::vector<uint8_t>& prg, const std::string& name, uint8_t fileType,
                                    const std::vector<uint8_t>& gap) {
  const uint16_t start = uint16_t(prg[0] | prg[1] << 8);
  const uint16_t end = uint16_t(start + prg.size() - 2);
  std::vector<uint8_t> header(192, 0x20);
  header[0] = fileType;
  header[1] = uint8_t(start);
  header[2] = uint8_t(start >> 8);
  header[3] = uint8_t(end);
  header[4] = uint8_t(end >> 8);
  for (size_t i = 0; i < name.size() && i < 16; ++i) header[5 + i] = uint8_t(name[i]);
  std::vector<uint8_t> pulses;
  block(&pulses, header, 0x6A00);
  pulses.insert(pulses.end(), gap.begin(), gap.end());
  block(&pulses, std::vector<uint8_t>(prg.begin() + 2, prg.end()), 0x1A00);
  return pulses;
}

}  // namespace kernal_tape
