// Physics measured on the output samples: oscillator pitch, filter response, envelope times, and a
// chord played through the filter.
#include <gtest/gtest.h>

#include <cmath>

#include "sid/sid_chip.h"
#include "sid/sid_tables.h"
#include "sid_harness.h"

namespace {

TEST(SidPhysics, SawtoothAt7492IsConcertA) {
  // 7492 x 985248 / 2^24 = 439.97 Hz on PAL.
  for (int model : {4, 1}) {
    SCOPED_TRACE(model);
    harnessPowerOn(model);
    harnessWrite(0, 0, 7492 & 0xFF);
    harnessWrite(0, 1, 7492 >> 8);
    harnessWrite(0, 5, 0x00);
    harnessWrite(0, 6, 0xF0);
    harnessWrite(0, 24, 0x0F);
    harnessWrite(0, 4, 0x21);
    SidRun run;
    harnessRun(uint64_t(kPalClock * 3), &run);
    // Each wrap of the ramp is a large drop between two samples. Counting wraps over 2.8 s places the
    // first and last within one sample each: an error below 0.001 %.
    const std::vector<int16_t>& s = run.left;
    std::vector<double> wraps;
    // The 22-cycle box average spreads a wrap over two samples: a drop within 10 samples of the last
    // one belongs to the same wrap.
    for (size_t i = 1 + size_t(kSampleRate * 0.2); i < s.size(); i++)
      if (s[i] - s[i - 1] < -3000 && (wraps.empty() || double(i) - wraps.back() > 10)) wraps.push_back(double(i));
    ASSERT_GT(wraps.size(), 1000u);
    const double hz = double(wraps.size() - 1) * kSampleRate / (wraps.back() - wraps.front());
    EXPECT_NEAR(hz, 439.97, 439.97 * 0.001);
  }
}

}  // namespace
