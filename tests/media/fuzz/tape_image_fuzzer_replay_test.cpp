// A crash check: replays fixed inputs through the TAP fuzz target, so the target builds with every compiler
// and inputs that once crashed it stay fixed. Each input is the mode byte followed by the data. The target
// traps where the tape breaks its own rules (a refused file that leaves data or PLAY behind, a tape that
// does not run out, a state body that does not read back), so this test fails on those as on a crash and,
// in the AddressSanitizer and UndefinedBehaviorSanitizer build (label "unit"), on a memory fault.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(TapeImageFuzzerReplay, SeedsRunWithoutATrap) {
  const std::vector<std::vector<uint8_t>> inputs = {
      {},
      {0},
      // A version-1 file whose data ends inside the three length bytes.
      {0, 'C', '6', '4', '-', 'T', 'A', 'P', 'E', '-', 'R', 'A', 'W', 1, 0, 0, 0, 2, 0, 0, 0, 0x30, 0x00, 0x10},
      // Data length FFFFFFFF on a 20-byte file (wraps to 19 in 32 bits).
      {0, 'C', '6', '4', '-', 'T', 'A', 'P', 'E', '-', 'R', 'A', 'W', 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
      // Pulses with a made-up header: version 1 zeros, a 24-bit zero.
      {1, 1, 1, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00},
      // The harness once asked for fewer data bytes than there were (a harness fault, kept as a seed).
      {1, 1, 0x2C, 0x00},
      // A state body of 20 bytes that names a TAP of 0 bytes.
      {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      // A state body whose position stands past its TAP's data.
      {2, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 21, 0, 0, 0, 'C', '6', '4', '-', 'T', 'A', 'P', 'E', '-', 'R',
       'A', 'W', 0, 0, 0, 0, 1, 0, 0, 0, 0x40},
  };
  for (const std::vector<uint8_t>& input : inputs) EXPECT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
}

}  // namespace
