// The engine's output pinned: random register workloads over every waveform combination, both model
// families and one to three chips, hashed sample by sample (stereo samples, voice levels, register reads,
// the final voice records). The engine takes many shortcuts (whole blocks at once, closed forms, silent
// voices left to catch up later); none of them may change a single sample. A deliberate change of the
// sound changes these hashes: check the difference by ear and by the physics tests, then update them.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>

#include "sid_workload.h"

namespace {

struct PinnedCase {
  SidWorkload workload;
  uint64_t hash;
};

TEST(SidPinnedOutput, RandomWorkloadsKeepTheirHashes) {
  const PinnedCase cases[] = {
      {{4, 1, 1, 1500000, 4000}, 0xb2267c054d662dbcull},       // 8580, one chip, busy
      {{0, 3, 2, 1500000, 4000}, 0x96faf22ef5aaaf7bull},       // 6581R2, three chips, busy
      {{2, 3, 3, 3000000, 300000}, 0x5563204b891bc32bull},     // 6581R4, three chips, long silences
      {{4, 2, 4, 3000000, 300000}, 0x9227b3df84e14765ull},     // 8580, two chips, long silences
      {{7, 3, 5, 1000000, 2000}, 0x54278e710db74f34ull},       // CUSTOM3 (8580 type), three chips, very busy
      {{1, 1, 6, 2000000, 40000}, 0x9fe4101c442c7ec9ull},      // 6581R3, one chip, pauses
      {{4, 3, 7, 2000000, 40000}, 0xd81ebe60d9f0bdcbull},      // 8580, three chips, pauses
      {{5, 2, 8, 2000000, 1000000}, 0xa66913e5111d6febull},    // CUSTOM1 (6581 type), two chips, very long silences
  };
  for (const PinnedCase& c : cases) {
    const uint64_t hash = sidRunWorkload(c.workload);
    EXPECT_EQ(hash, c.hash) << "model " << c.workload.model << " chips " << c.workload.chips << " seed "
                            << c.workload.seed;
    if (hash != c.hash)
      printf("      {{%d, %d, %u, %" PRIu64 ", %u}, 0x%016" PRIx64 "ull},\n", c.workload.model, c.workload.chips,
           c.workload.seed, c.workload.cycles, c.workload.maxGap, hash);
  }
}

}  // namespace
