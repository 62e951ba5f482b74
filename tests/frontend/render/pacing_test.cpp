#include <gtest/gtest.h>

#include "frontend/render/gl_layer.h"

namespace {

TEST(Pacing, SwapMeterSmoothing) {
  PacingMeter m;
  m.lastTime = 1.0;
  m.meanInterval = 0.02;
  m.smoothedInterval = 0.02;
  measureSwapInterval(&m, 1.01);
  EXPECT_NEAR(m.lastInterval, 0.01, 1e-12);
  EXPECT_DOUBLE_EQ(m.lastTime, 1.01);
  EXPECT_NEAR(m.meanInterval, 0.015, 1e-12);
  EXPECT_NEAR(m.smoothedInterval, 0.02 * 0.95 + 0.015 * 0.05, 1e-12);
}

TEST(Pacing, DisplayFrameRateAndRounding) {
  GlContext c;
  c.frameMeter.smoothedInterval = 1.0 / 59.6;
  EXPECT_NEAR(displayFrameRate(&c, 0.0), 59.6, 1e-9);
  EXPECT_DOUBLE_EQ(displayFrameRate(&c, 1.0), 60.0);
  c.frameMeter.smoothedInterval = 1.0 / 50.5;
  EXPECT_DOUBLE_EQ(displayFrameRate(&c, 1.0), 51.0);  // halves away from zero
  c.frameMeter.smoothedInterval = 0.0;
  EXPECT_DOUBLE_EQ(displayFrameRate(&c, 1.0), 0.0);
}

TEST(Pacing, PacedSwapCount) {
  struct Case {
    double fps, swap;
    int want;
  } cases[] = {{30.0, 1.0 / 60.0, 2}, {50.0, 1.0 / 60.0, 1}, {50.0, 1.0 / 100.0, 2}, {25.0, 1.0 / 100.0, 4},
               {50.0, 1.0 / 144.0, 3}, {0.0, 1.0 / 60.0, 1}, {60.0, 0.0, 1}};
  for (const Case& c : cases) EXPECT_EQ(pacedSwapCount(c.fps, c.swap), c.want) << c.fps << " " << c.swap;
}

TEST(Pacing, VsyncTrustedOnlyWhenSwapsBlock) {
  // SDL's offscreen driver: the interval is accepted, but swaps return at once.
  const double offscreen[8] = {0.00001, 0.00002, 0.00001, 0.00001, 0.00003, 0.00001, 0.00001, 0.00002};
  EXPECT_FALSE(vsyncSwapsBlock(offscreen, 8, 60.0));
  // A real 60 Hz display with one late frame.
  const double display[8] = {0.0166, 0.0167, 0.0168, 0.0334, 0.0166, 0.0167, 0.0166, 0.0167};
  EXPECT_TRUE(vsyncSwapsBlock(display, 8, 60.0));
  // A compositor that blocks only now and then is not trusted.
  const double sometimes[8] = {0.0001, 0.0166, 0.0001, 0.0001, 0.0167, 0.0001, 0.0001, 0.0001};
  EXPECT_FALSE(vsyncSwapsBlock(sometimes, 8, 60.0));
  EXPECT_FALSE(vsyncSwapsBlock(display, 0, 60.0));
}

TEST(Pacing, WaitUntilReturnsAtTheDeadlineNotBefore) {
  // A deadline passed returns at once.
  double before = pacingNow();
  pacingWaitUntil(before - 1.0);
  EXPECT_LT(pacingNow() - before, 0.05);
  // Deadlines ahead: never early (the sleep ends half a millisecond before, the spin does the rest), and
  // not a scheduler slice late on an idle machine (generous here: the test host is shared).
  for (double ahead : {0.0002, 0.003, 0.012}) {
    before = pacingNow();
    pacingWaitUntil(before + ahead);
    const double waited = pacingNow() - before;
    EXPECT_GE(waited, ahead);
    EXPECT_LT(waited, ahead + 0.05);
  }
}

}  // namespace
