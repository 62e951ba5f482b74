// MD5 (RFC 1321), written from the algorithm's description: four rounds of sixteen steps over a 64-byte
// block, little-endian words, the message padded with $80, zeros and its bit length.
#include "media/player/md5.h"

#include <cstdio>
#include <cstring>

namespace {

// The shift amounts used here are 4 to 23, so there is never a shift by 0 or by 32.
inline uint32_t rotateLeft(uint32_t x, uint32_t n) { return (x << n) | (x >> (32 - n)); }

// The sine table T[i] = floor(2^32 x |sin(i + 1)|), as listed in the algorithm's description.
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Per round, the four shift amounts of its steps.
constexpr uint32_t kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

}  // namespace

void md5Init(Md5Context* context) {
  // These are the algorithm's fixed starting chaining values. A context must be initialised this
  // way before each new message.
  context->state[0] = 0x67452301;
  context->state[1] = 0xefcdab89;
  context->state[2] = 0x98badcfe;
  context->state[3] = 0x10325476;
  context->bitCount = 0;
}

void md5Transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i)
    x[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 | uint32_t(block[4 * i + 2]) << 16 |
           uint32_t(block[4 * i + 3]) << 24;
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    const int round = i >> 4;
    uint32_t f;
    int k;
    switch (round) {
      case 0: f = (b & c) | (~b & d); k = i; break;
      // Each round visits the sixteen message words in its own order; for example, step 16 uses
      // word (1 + 80) & 15 = 1.
      case 1: f = (b & d) | (c & ~d); k = (1 + 5 * i) & 15; break;
      case 2: f = b ^ c ^ d; k = (5 + 3 * i) & 15; break;
      default: f = c ^ (b | ~d); k = (7 * i) & 15; break;
    }
    const uint32_t next = b + rotateLeft(a + f + x[k] + kSine[i], kShift[round][i & 3]);
    // The four registers rotate one place per step, so after 64 steps each one has been updated 16
    // times.
    a = d;
    d = c;
    c = b;
    b = next;
  }
  // The block's result is added to the incoming state instead of replacing it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

void md5Update(Md5Context* context, const uint8_t* bytes, size_t n) {
  // The bytes already waiting in the block come from the running bit count, so the length is
  // updated only after that has been read.
  size_t used = static_cast<size_t>((context->bitCount >> 3) & 63);
  context->bitCount += static_cast<uint64_t>(n) << 3;
  while (n > 0) {
    const size_t take = n < 64 - used ? n : 64 - used;
    memcpy(context->block + used, bytes, take);
    used += take;
    bytes += take;
    n -= take;
    if (used == 64) {
      // A full 64-byte block is transformed at once, and any remainder stays buffered for the next
      // call.
      md5Transform(context->state, context->block);
      used = 0;
    }
  }
}

void md5Final(Md5Context* context, uint8_t digest[16]) {
  uint8_t length[8];
  // The length is taken before padding, because the padding calls md5Update and would raise the
  // count.
  for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(context->bitCount >> (8 * i));
  static const uint8_t kPadding[64] = {0x80};
  const size_t used = static_cast<size_t>((context->bitCount >> 3) & 63);
  // The padding stops 8 bytes short of a block boundary. 50 buffered bytes take 6 padding bytes,
  // while 60 take 60 and spill into a second block.
  md5Update(context, kPadding, used < 56 ? 56 - used : 120 - used);
  md5Update(context, length, 8);
  // The digest is the four state words written out as little-endian bytes.
  for (int i = 0; i < 16; ++i) digest[i] = static_cast<uint8_t>(context->state[i >> 2] >> (8 * (i & 3)));
}

std::string md5Hex(const uint8_t* bytes, size_t n) {
  Md5Context context;
  md5Init(&context);
  md5Update(&context, bytes, n);
  uint8_t digest[16];
  md5Final(&context, digest);
  // The buffer has 33 bytes because each snprintf call also writes a terminator. The hex digits
  // are lower case.
  char text[33];
  for (int i = 0; i < 16; ++i) snprintf(text + 2 * i, 3, "%02x", digest[i]);
  return std::string(text, 32);
}
