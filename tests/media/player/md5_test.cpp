// MD5: the RFC 1321 test suite, messages around the padding's block boundaries (55, 56, 63, 64 and 65
// bytes: the length fits, just fits or needs a second block), and the same digest when fed in pieces.
#include <gtest/gtest.h>

#include <string>

#include "media/player/md5.h"

namespace {

// A message and its expected digest in lowercase hex.
struct Md5Case {
  std::string message;
  const char* digest;
};

// Digests the whole string in one call, so the result can be compared with the streamed digest
// below.
std::string hexOf(const std::string& message) {
  return md5Hex(reinterpret_cast<const uint8_t*>(message.data()), message.size());
}

TEST(Md5, RfcTestSuite) {
  const Md5Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Md5Case& c : cases) EXPECT_EQ(hexOf(c.message), c.digest) << '"' << c.message << '"';
}

// 119 and 120 repeat the 55/56 boundary one block later: 119 + 1 + 8 = 128 bytes fill two blocks,
// and 120 needs a third; 128 is two full blocks plus a padding block.
TEST(Md5, LengthsAroundTheBlockBoundary) {
  const struct {
    size_t length;
    const char* digest;
  } cases[] = {
      {55, "ef1772b6dff9a122358552954ad0df65"}, {56, "3b0c8ac703f828b04c6c197006d17218"},
      {63, "b06521f39153d618550606be297466d5"}, {64, "014842d480b571495a4a0363793f7367"},
      {65, "c743a45e0d2e6a95cb859adae0248435"}, {119, "8a7bd0732ed6a28ce75f6dabc90e1613"},
      {120, "5f61c0ccad4cac44c75ff505e1f1e537"}, {128, "e510683b3f5ffe4093d021808bc6ff70"},
  };
  for (const auto& c : cases) EXPECT_EQ(hexOf(std::string(c.length, 'a')), c.digest) << c.length << " bytes";
}

// Each split leaves a different part-block buffered between the two update calls: exactly one
// block at 64, and only the last byte for the second call at 79.
TEST(Md5, PiecesGiveTheSameDigest) {
  const std::string message = "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
  for (size_t split : {size_t(1), size_t(55), size_t(63), size_t(64), size_t(65), size_t(79)}) {
    Md5Context context;
    md5Init(&context);
    md5Update(&context, reinterpret_cast<const uint8_t*>(message.data()), split);
    md5Update(&context, reinterpret_cast<const uint8_t*>(message.data()) + split, message.size() - split);
    uint8_t digest[16];
    md5Final(&context, digest);
    char text[33];
    // Each snprintf writes two digits and a NUL, and the next pair overwrites that NUL; the last
    // one ends the string at text[32].
    for (int i = 0; i < 16; ++i) snprintf(text + 2 * i, 3, "%02x", digest[i]);
    EXPECT_STREQ(text, "57edf4a22be3c955ac49da2e2107b67a") << "split at " << split;
  }
}

}  // namespace
