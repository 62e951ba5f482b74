// DCA1: the decoder's bit-level rules, round trips of the encoder, and the built-in sounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/audio/dca_codec.h"

namespace {

// Builds a stream bit by bit, least significant bit first.
struct Bits {
  std::vector<uint8_t> bytes;
  size_t bit = 0;
  void put(uint32_t v, int n) {
    for (int i = 0; i < n; ++i, ++bit) {
      if ((bit >> 3) >= bytes.size()) bytes.push_back(0);
      if ((v >> i) & 1) bytes[bit >> 3] |= static_cast<uint8_t>(1 << (bit & 7));
    }
  }
  void align() { bit = (bit + 7) & ~size_t(7); }
};

std::vector<uint8_t> header(uint32_t total, uint32_t rate, uint8_t bits, uint8_t channels) {
  std::vector<uint8_t> h = {'D', 'C', 'A', '1'};
  for (uint32_t v : {total, rate}) {
    for (int i = 0; i < 4; ++i) h.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  h.push_back(bits);
  h.push_back(channels);
  return h;
}

TEST(DcaCodec, BlocksOfOneZeroRunsAndWrapping) {
  Bits b;
  // Block 1: count 1 (no k), first sample 32767; next byte boundary.
  b.put(1, 1);
  b.put(1, 16);
  b.put(32767, 16);
  b.align();
  // Block 2: count 3, first sample 32767, k 0; +1 (wraps in the low two bytes), then 32 zeros (0).
  b.put(1, 1);
  b.put(3, 16);
  b.put(32767, 16);
  b.put(0, 5);
  b.put(0, 1);  // add
  b.put(0, 1);  // z = 1
  b.put(1, 1);
  b.put(0, 1);  // n = 1, v = 0: (0 | 2) - 1 = 1
  b.put(1, 1);  // subtract
  b.put(0, 32);  // 32 zeros: a difference of 0
  b.align();
  std::vector<uint8_t> blob = header(8, 44100, 16, 1);
  blob.insert(blob.end(), b.bytes.begin(), b.bytes.end());
  uint32_t rate;
  uint8_t bits, channels;
  size_t consumed = 0;
  const std::vector<uint8_t> pcm = dcaDecode(blob.data(), blob.size(), &rate, &bits, &channels, &consumed);
  ASSERT_EQ(pcm.size(), 8u);
  EXPECT_EQ(rate, 44100u);
  EXPECT_EQ(bits, 16);
  EXPECT_EQ(channels, 1);
  const uint8_t expect[8] = {0xFF, 0x7F, 0xFF, 0x7F, 0x00, 0x80, 0x00, 0x80};
  EXPECT_EQ(memcmp(pcm.data(), expect, 8), 0);
  EXPECT_EQ(consumed, blob.size());

  // Wrong magic, short or empty: nothing.
  blob[0] = 'X';
  EXPECT_TRUE(dcaDecode(blob.data(), blob.size(), &rate, &bits, &channels).empty());
  EXPECT_EQ(rate, 0u);
  std::vector<uint8_t> empty = header(0, 44100, 16, 1);
  EXPECT_TRUE(dcaDecode(empty.data(), empty.size(), &rate, &bits, &channels).empty());
  EXPECT_TRUE(dcaDecode(empty.data(), 13, &rate, &bits, &channels).empty());
}

TEST(DcaCodec, EncoderRoundTripsEveryWidth) {
  for (uint8_t bits : {8, 16, 24, 32}) {
    for (uint8_t channels : {1, 2}) {
      const int bytesPerSample = bits / 8;
      std::vector<uint8_t> pcm(3000 * bytesPerSample * channels);
      uint32_t x = 12345;
      for (size_t i = 0; i < pcm.size(); ++i) {
        x = x * 1103515245u + 12345u;
        pcm[i] = static_cast<uint8_t>(static_cast<int>(i % bytesPerSample) == bytesPerSample - 1 ? (x >> 16) : (x >> 8));
      }
      if (bits == 32) {  // the extremes of the widest format
        memset(pcm.data(), 0x7F, 4);
        memset(pcm.data() + 4 * channels, 0x80, 4);
      }
      const std::vector<uint8_t> blob = dcaEncode(pcm.data(), pcm.size(), 22050, bits, channels, 1024);
      uint32_t rate;
      uint8_t outBits, outChannels;
      const std::vector<uint8_t> back = dcaDecode(blob.data(), blob.size(), &rate, &outBits, &outChannels);
      EXPECT_EQ(back, pcm) << int(bits) << " bits, " << int(channels) << " channels";
      EXPECT_EQ(outBits, bits);
      EXPECT_EQ(outChannels, channels);
    }
  }
  EXPECT_TRUE(dcaEncode(nullptr, 10, 44100, 12, 1).empty());
}

// Hostile headers and cut data: a total the data cannot hold is refused before anything is made (15 bytes
// once asked for 4 GiB, 16 bytes decoded hundreds of megabytes of zero bits past their end); data that ends
// early gives the whole samples before its end and nothing past it.
TEST(DcaCodec, TotalsTheDataCannotHoldAndCutData) {
  uint32_t rate;
  uint8_t bits, channels;
  struct Case {
    const char* name;
    std::vector<uint8_t> blob;
  };
  std::vector<uint8_t> fifteen = header(0xFFFFFFFF, 44100, 16, 1);
  fifteen.push_back(0xFF);
  std::vector<uint8_t> sixteen = header(646000000, 44100, 32, 2);
  sixteen.insert(sixteen.end(), {0x03, 0x80});
  for (const Case& c : {Case{"15 bytes asking for 4 GiB", fifteen}, Case{"16 bytes asking for 646 MB", sixteen}}) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(dcaDecode(c.blob.data(), c.blob.size(), &rate, &bits, &channels).empty());
    EXPECT_EQ(rate, 0u);
  }

  // A real stream cut at several places: a prefix of the sound, never longer than what the cut data holds.
  std::vector<uint8_t> pcm(2000 * 2);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>((i * 37) ^ (i >> 3));
  const std::vector<uint8_t> blob = dcaEncode(pcm.data(), pcm.size(), 22050, 16, 1, 256);
  for (size_t keep : {size_t(14), size_t(15), size_t(20), blob.size() / 2, blob.size() - 1}) {
    SCOPED_TRACE(keep);
    size_t consumed = 0;
    const std::vector<uint8_t> part = dcaDecode(blob.data(), keep, &rate, &bits, &channels, &consumed);
    ASSERT_LE(part.size(), pcm.size());
    EXPECT_EQ(part.size() % 2, 0u);
    EXPECT_TRUE(std::equal(part.begin(), part.end(), pcm.begin()));
    EXPECT_LE(consumed, keep);
    EXPECT_LE(part.size(), (keep - 14) * 8);  // at most one 16-bit sample per 2 bits of data
  }
}

TEST(DcaCodec, BuiltinSamplesDecodeToTheirSizes) {
  ASSERT_TRUE(loadBuiltinSamples());
  const uint32_t sizes[3] = {41424, 56898, 903700};
  for (int i = 0; i < kBuiltinSampleCount; ++i) {
    const SoundSample& s = gBuiltinSamples[i];
    EXPECT_EQ(s.data.size(), sizes[i]);
    EXPECT_EQ(s.bitsPerSample, 16);
    EXPECT_EQ(s.channels, 1);
    EXPECT_EQ(s.sampleRate, 44100u);
    EXPECT_EQ(s.blockAlign, 2);
    const std::vector<uint8_t>& blob = builtinSampleBlob(i);
    uint32_t rate;
    uint8_t bits, channels;
    size_t consumed = 0;
    dcaDecode(blob.data(), blob.size(), &rate, &bits, &channels, &consumed);
    EXPECT_EQ(consumed, blob.size());
    EXPECT_LT(blob.size(), sizes[i]);  // it compresses
  }
}

}  // namespace
