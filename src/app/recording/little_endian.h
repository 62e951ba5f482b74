// Little-endian stores of the recordings' file headers (WAV, BMP).
#pragma once

#include <cstdint>

inline void storeLe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void storeLe32(uint8_t* p, uint32_t v) {
  storeLe16(p, v & 0xFFFF);
  storeLe16(p + 2, v >> 16);
}
