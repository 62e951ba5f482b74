// Small TAP files for the tests: the header, then the pulse bytes as given.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

// A TAP file of the given version whose data length field says `length` (by default the bytes given).
inline std::vector<uint8_t> makeTap(uint8_t version, const std::vector<uint8_t>& pulses, int64_t length = -1) {
  std::vector<uint8_t> tap(20, 0);
  memcpy(tap.data(), "C64-TAPE-RAW", 12);
  tap[12] = version;
  const uint32_t n = length < 0 ? uint32_t(pulses.size()) : uint32_t(length);
  for (int i = 0; i < 4; ++i) tap[16 + i] = uint8_t(n >> (8 * i));
  for (uint8_t b : pulses) tap.push_back(b);
  return tap;
}
