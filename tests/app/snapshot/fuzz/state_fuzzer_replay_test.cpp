// A crash check: replays fixed inputs through the state fuzz target (every mode), so the target builds
// with every compiler and inputs that once crashed it stay fixed. The target returns 0 for every input, so
// this fails only on a crash, or, in the AddressSanitizer and UndefinedBehaviorSanitizer build (label
// "unit"), on a memory fault or undefined behaviour.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(StateFuzzerReplay, SeedsRunWithoutACrash) {
  const std::vector<std::vector<uint8_t>> inputs = {
      {},
      {0},
      {0, '.', ':', 'M', 'o', 'r', 'v', 'e', 'x', 'S', 't', 'a', 't', 'e', ':', '.', 1, 2, 3, 4, 5, 6, 7, 8},
      // Packed chunks: a version, then chunks whose lengths end early.
      {1, 1, 4, 0, 3, 0, 0, 0, 5, 0xFF, 0xFF, 1, 2},
      {1, 12, 4, 0, 0xF0, 0xFF, 0xFF, 0xFF, 13, 4, 0, 0xF0, 0xFF, 0xFF, 0xFF, 10, 4, 0, 0xF0, 0xFF, 0xFF, 0xFF},
      // Patches of the real save: the VIC-II's cycle, the CPU's cycle state, a SID index, the CIA pipeline.
      {2, 6, 158, 0, 0, 0},
      {2, 5, 36, 0, 0, 0xC8},
      {2, 7, 0, 0, 0, 2},
      {2, 8, 8, 0, 0, 0xFF, 8, 15, 0, 0, 0xFF},
      {2, 0, 0, 0, 0, 9},
      // Patches of drive 8's record (the tenth chunk): a state past the last, a receive buffer longer than the
      // record, the EOI flag (in range: the record is applied and runs).
      {2, 9, 8, 0, 0, 14},
      {2, 9, 0x38, 0x01, 0, 0x10},
      {2, 9, 33, 0, 0, 1},
      // Gameplay events: a key, then the end; an end on cycle 0; events out of order.
      {3, 100, 0, 0, 0, 1, 0x0A, 1, 0, 200, 0, 0, 0, 0xFF, 0, 0, 0},
      {3, 0, 0, 0, 0, 0xFF, 0, 0, 0},
      {3, 100, 0, 0, 0, 6, 0, 1, 0, 50, 0, 0, 0, 0xFF, 0, 0, 0},
      {3, 1, 0, 0, 0, 4, 200, 1, 0, 2, 0, 0, 0, 5, 10, 1, 0, 3, 0, 0, 0, 0xFF, 0, 0, 0},
      // The VIC-II's frame-complete flag up in a save (the loop asserts it down between cycles), in the
      // first save and in the three taken mid-frame with NMIs waiting.
      {2, 6, 0, 0, 0, 1},
      {4, 0, 6, 0, 0, 0, 1},
      {4, 1, 6, 0, 0, 0, 1},
      {4, 2, 6, 0, 0, 0, 1},
      // The saves mid-frame as they are, and with the interrupt pipeline and the X counter patched.
      {4, 0},
      {4, 1},
      {4, 2},
      {4, 1, 5, 23, 0, 0, 0xF8, 6, 196, 0, 0, 0},
      {4, 2, 5, 23, 0, 0, 0xFF, 6, 197, 0, 0, 0xFF},
      // A SID voice's sample sum far above what its cycles since the last sample can add (the mix's
      // product overflowed).
      {0x04, 0x01, 0x05, 0x16, 0xdd, 0xdd, 0x40, 0xa0, 0xa2, 0x0f, 0x92, 0x5d, 0x60, 0x00, 0xa2, 0xfd, 0xfd, 0xa2, 0x00,
       0x00, 0xa2},
      {0x04, 0x01, 0xf1, 0xf1, 0xf1, 0x00, 0xfb, 0xf1, 0x05, 0xf1, 0xf1, 0x17, 0xf1, 0xf1, 0x05, 0x01, 0x0a, 0x11, 0x00,
       0x00, 0xfb, 0x00, 0x60, 0x00},
      // A SID voice's running sum apart from the last 22 outputs in its history ring: the outputs leaving the
      // box took the sums below 0, which wrapped to a sample far above any output (the mix's product
      // overflowed).
      {0x04, 0xbd, 0x10, 0xb9, 0x3d, 0xb7, 0xbd, 0x10, 0xb9},
      {0x04, 0x01, 0x05, 0x16, 0xdd, 0xdd, 0x40, 0xa0, 0xa2, 0x60, 0xfd, 0xfd, 0xfd, 0xa2, 0x00, 0x00, 0xf8},
      {0x04, 0x40, 0x47, 0x00, 0x05, 0x17, 0x00, 0x00, 0xff, 0x01, 0x43, 0x67, 0xd6, 0xff, 0xff, 0xff, 0xff, 0xff,
       0xff, 0xff, 0x3f, 0x00, 0xf8},
      {0xcc, 0x1b, 0x3b, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x22, 0x05, 0xa9, 0xa9, 0xa9, 0xa9, 0xa9, 0xa9,
       0xa9, 0xa9, 0xa9, 0x17, 0xff},
  };
  for (const std::vector<uint8_t>& input : inputs) EXPECT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
}

}  // namespace
