// The scrambled chunk container: known keystreams and images, and how damaged files are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/snapshot/state_container.h"

namespace {

// Each call starts a fresh keystream, so the same seed always gives the same first n bytes.
std::vector<uint8_t> keyBytes(uint32_t seed, size_t n) {
  StateKeystream key{seed};
  std::vector<uint8_t> bytes(n);
  for (uint8_t& b : bytes) b = key.next();
  return bytes;
}

TEST(StateContainer, KeystreamsStartWithTheirKnownBytes) {
  EXPECT_EQ(keyBytes(0x6B1F0C3D, 8), (std::vector<uint8_t>{0xF2, 0xAB, 0x55, 0x78, 0xBC, 0x8E, 0x97, 0x1B}));
  EXPECT_EQ(keyBytes(1, 8), (std::vector<uint8_t>{0xD0, 0xB8, 0x8C, 0x96, 0x9B, 0x1D, 0x5E, 0xFF}));
  EXPECT_EQ(keyBytes(0, 4), (std::vector<uint8_t>{0, 0, 0, 0}));  // 0 stays 0
}

// The expected image is the 15-byte magic followed by a 24-byte scrambled body, compared byte for
// byte, so any change to the keystream or the chunk framing breaks this test.
TEST(StateContainer, OneChunkWithSeedOnePacksIntoItsKnownImage) {
  std::vector<uint8_t> image;
  writeStateContainer(&image, kStateMagic, {StateChunk{1, {3, 0, 0, 0}}}, 1);
  std::vector<uint8_t> expected(kStateMagic, kStateMagic + 15);
  const uint8_t body[] = {0xF3, 0xAB, 0x55, 0x78, 0x6D, 0x36, 0x1B, 0x8D, 0xC2, 0x61, 0xE0, 0x70,
                          0x3B, 0x1C, 0x0E, 0x05, 0xB7, 0x89, 0xB2, 0x73, 0x92, 0x19, 0xDC, 0x3E};
  expected.insert(expected.end(), body, body + sizeof body);
  EXPECT_EQ(image, expected);
}

// The ids are written out of order (1, 7, 5), and one chunk is empty. This checks that chunks come
// back in the order they were written, not sorted by id, and that a zero-length chunk survives.
StateChunkList sampleChunks() {
  return {StateChunk{1, {3, 0, 0, 0}}, StateChunk{7, {}}, StateChunk{5, std::vector<uint8_t>(300, 0xA5)}};
}

std::vector<uint8_t> sampleImage(uint32_t seed = 1234) {
  std::vector<uint8_t> image;
  writeStateContainer(&image, kStateMagic, sampleChunks(), seed);
  return image;
}

// Chunks are compared position by position, so the reader must keep the written order.
bool sameChunks(const StateChunkList& a, const StateChunkList& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].id != b[i].id || a[i].data != b[i].data) return false;
  return true;
}

TEST(StateContainer, ChunksReadBackWithAnySeed) {
  // The seeds 0 and 0xFFFFFFFF cover both ends of the seed range.
  for (uint32_t seed : {0u, 1u, 32767u, 0xFFFFFFFFu}) {
    std::vector<uint8_t> image;
    writeStateContainer(&image, kGameplayMagic, sampleChunks(), seed);
    StateChunkList read;
    ASSERT_EQ(readStateContainer(kGameplayMagic, image.data(), image.size(), &read), kContainerOk) << seed;
    EXPECT_TRUE(sameChunks(read, sampleChunks())) << seed;
    // The other magic is refused.
    EXPECT_EQ(readStateContainer(kStateMagic, image.data(), image.size(), &read), kContainerBadMagic);
  }
}

TEST(StateContainer, EmptyListIsTheMagicAndEightBytes) {
  std::vector<uint8_t> image;
  writeStateContainer(&image, kStateMagic, {}, 77);
  EXPECT_EQ(image.size(), 15u + 8u);
  // The list starts with one chunk, so a successful read must clear its output rather than append
  // to it.
  StateChunkList read{StateChunk{9, {1}}};
  EXPECT_EQ(readStateContainer(kStateMagic, image.data(), image.size(), &read), kContainerOk);
  EXPECT_TRUE(read.empty());
}

TEST(StateContainer, SameSeedSameBytesOtherSeedOtherBytes) {
  EXPECT_EQ(sampleImage(5), sampleImage(5));
  const std::vector<uint8_t> a = sampleImage(5), b = sampleImage(6);
  // The 15-byte magic stays plain whatever the seed, while every byte after it depends on the
  // seed.
  EXPECT_TRUE(std::equal(a.begin(), a.begin() + 15, b.begin()));
  EXPECT_FALSE(std::equal(a.begin() + 15, a.end(), b.begin() + 15));
}

TEST(StateContainer, EveryCutBeforeTheEndMarkerIsRefused) {
  const std::vector<uint8_t> image = sampleImage();
  StateChunkList read;
  // This covers every prefix from 0 bytes up to one byte short. Each must fail and leave the list
  // empty.
  for (size_t size = 0; size < image.size(); ++size) {
    const StateContainerError error = readStateContainer(kStateMagic, image.data(), size, &read);
    EXPECT_NE(error, kContainerOk) << size;
    EXPECT_TRUE(read.empty()) << size;
  }
}

// Flips one byte at offset from the image's end (negative) or start and says what the reader makes of it.
struct Damage {
  const char* what;
  long offset;
  StateContainerError expected;
};

TEST(StateContainer, DamagedFilesAreRefusedOrReadAsTheirRuleSays) {
  const std::vector<uint8_t> image = sampleImage();
  // Layout after the 15-byte magic: S1 chunk1(12) S2 chunk2(8) S3 chunk3(8+300) Send end(4).
  const long s2 = 15 + 4 + 12, s3 = s2 + 4 + 8, data3 = s3 + 4 + 8;
  // Worked through: s2 = 15 + 4 + 12 = 31, s3 = 31 + 4 + 8 = 43, and data3 = 43 + 4 + 8 = 55. So
  // offset 65 is chunk 3's data[10].
  const Damage cases[] = {
      {"the magic", 3, kContainerBadMagic},
      {"the second S word", s2 + 1, kContainerBadSeed},
      {"the third S word", s3, kContainerBadSeed},
      {"the end marker's S word", -8, kContainerBadSeed},
      {"a data byte (read back changed)", data3 + 10, kContainerOk},
  };
  for (const Damage& d : cases) {
    std::vector<uint8_t> damaged = image;
    // A negative offset counts back from the end. For example, -8 on an image of N bytes gives N -
    // 8, the start of the end marker's S word.
    const size_t at = d.offset < 0 ? damaged.size() + d.offset : static_cast<size_t>(d.offset);
    damaged[at] ^= 0x5A;
    StateChunkList read;
    EXPECT_EQ(readStateContainer(kStateMagic, damaged.data(), damaged.size(), &read), d.expected) << d.what;
    // Data bytes carry no check. The flip passes straight through, so 0xA5 reads back as 0xA5 ^
    // 0x5A.
    if (d.expected == kContainerOk) {
      ASSERT_EQ(read.size(), 3u);
      EXPECT_EQ(read[2].data[10], 0xA5 ^ 0x5A);
    } else {
      EXPECT_TRUE(read.empty()) << d.what;
    }
  }
}

TEST(StateContainer, HostileLengthsAreRefusedNotWrapped) {
  // A chunk whose length field says 2^32 - 16: built clear (seed 0) so the field can be written directly.
  std::vector<uint8_t> image;
  writeStateContainer(&image, kStateMagic, {StateChunk{12, {1, 2, 3, 4}}}, 0);
  // stateScramble with the same seed is applied twice here: once to unscramble the body, and again
  // after the patch to scramble it back.
  StateKeystream outer{kStateOuterSeed};
  stateScramble(&outer, image.data() + 15, image.size() - 15);
  const uint32_t hostile = 0xFFFFFFF0u;
  // The value is copied in host byte order into the four bytes at offset 15 + 8, the length field
  // this test targets.
  std::memcpy(image.data() + 15 + 8, &hostile, 4);
  StateKeystream again{kStateOuterSeed};
  stateScramble(&again, image.data() + 15, image.size() - 15);
  StateChunkList read;
  // The reader must refuse a length that runs past the image; it must not let the value wrap an
  // offset sum back into range.
  EXPECT_EQ(readStateContainer(kStateMagic, image.data(), image.size(), &read), kContainerBadLength);
  EXPECT_TRUE(read.empty());
}

TEST(StateContainer, BytesAfterTheEndMarkerAreIgnoredAndSeedsStayInRange) {
  std::vector<uint8_t> image = sampleImage();
  // Three bytes after the end marker must not affect the read.
  image.insert(image.end(), {1, 2, 3});
  StateChunkList read;
  EXPECT_EQ(readStateContainer(kStateMagic, image.data(), image.size(), &read), kContainerOk);
  EXPECT_TRUE(sameChunks(read, sampleChunks()));
  // Across 100 draws, every seed stays within 0 to 32767.
  for (int i = 0; i < 100; ++i) EXPECT_LE(stateNextSeed(), 32767u);
  // stateSeedForTests fixes the next value stateNextSeed returns.
  stateSeedForTests(42);
  EXPECT_EQ(stateNextSeed(), 42u);
  stateSeedForTests(-1);
}

}  // namespace
