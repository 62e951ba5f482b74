// A crash check: replays fixed inputs through the disk-image fuzz target, so the target builds with every
// compiler and inputs that once crashed it stay fixed. Each input is the mode byte followed by the data.
// The target returns 0 for every input, so this test fails only on a crash, or, in the AddressSanitizer
// and UndefinedBehaviorSanitizer build (it carries the label "unit", which scripts/test.sh runs there),
// on a memory fault or undefined behaviour, which that build turns into an abort.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(DiskImageFuzzerReplay, SeedsRunWithoutACrash) {
  const std::vector<std::vector<uint8_t>> inputs = {
      {},
      {0},
      {0, 'G', 'C', 'R', '-', '1', '5', '4', '1', 0, 84, 0xF8, 0x1E},
      // G64 header claiming 255 half-tracks, with a table cut short.
      {0, 'G', 'C', 'R', '-', '1', '5', '4', '1', 0, 255, 0xFF, 0xFF, 12, 0, 0},
      // Template D64: directory sector linked to itself, BAM link to track 99.
      {1, 0x00, 0x66, 0x01, 18, 0x01, 0x66, 0x01, 1, 0x00, 0x65, 0x01, 99},
      // Template D64: first file's link bytes overwritten with an out-of-range sector.
      {1, 0x03, 0x66, 0x01, 0xFF, 0x20, 0x66, 0x01, 0xFF},
      // Template G64: first track's length set to zero and the second's offset into the header.
      {2, 0xAC, 0x02, 0x00, 0x00, 0xAD, 0x02, 0x00, 0x00, 0x14, 0x00, 0x00, 0x05},
      {3, 0, 'x'},
      {3, 1, 0x12, 0x01, 0xA0},
      {3, 2, 0x00},
      {3, 3, 0xFF, 0xFF},
  };
  for (const std::vector<uint8_t>& input : inputs) EXPECT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
}

}  // namespace
