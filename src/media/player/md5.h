// MD5 message digest (RFC 1321): the key by which the song database finds a tune (its whole file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct Md5Context {
  uint32_t state[4];
  uint64_t bitCount;   // message length so far, in bits
  uint8_t block[64];   // bytes of the block being filled
};

void md5Init(Md5Context* context);
// Adds n bytes to the message.
void md5Update(Md5Context* context, const uint8_t* bytes, size_t n);
// One 64-byte block into the state.
void md5Transform(uint32_t state[4], const uint8_t block[64]);
// Pads the message and writes the 16-byte digest.
void md5Final(Md5Context* context, uint8_t digest[16]);
// The digest of a whole buffer as 32 lower-case hex digits.
std::string md5Hex(const uint8_t* bytes, size_t n);
