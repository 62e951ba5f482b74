#include <gtest/gtest.h>

#include "frontend/frame_loop/frame_loop.h"
#include "frontend/render/gl_layer.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/vic/vic_ii.h"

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

// The frame loop drives the meters so on a display whose swaps pace it: each pass reads the loop rate
// for its request, begins its drawing with presentPacedFrame, the machine screen begins its own drawing
// with it a moment later, and the loop's swap shows the frame at the display's next refresh. The frame
// interval stays the display's period (not the moment between the two drawings), the loop rate reads the
// display's rate, and the cycles the passes request add up to the C64 time of the real time that passed.
TEST(Pacing, MetersOncePerFrameShownAsTheLoopDrivesThem) {
  struct Case {
    double hz;        // the display's refresh rate
    double drawGap;   // seconds from the loop's drawing to the machine screen's
  } cases[] = {{50.0, 0.0002}, {60.0, 0.003}, {75.0, 0.008}, {144.0, 0.0005}};
  gVideoStandard = 0;
  const double nominal = 985248.0 / (312.0 * 63.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hz);
    GlContext context;
    context.framesShown = 12;  // the swaps of start-up
    const double period = 1.0 / c.hz;
    const double t0 = 1000.0;
    for (PacingMeter* m : {&context.swapMeter, &context.frameMeter}) m->lastTime = t0 - period;
    double displayRate = nominal, owed = 0.0;
    double cycles = 0.0;
    int measured = 0;
    const int passes = static_cast<int>(c.hz * 20.0);  // 20 s; the second half is measured
    for (int pass = 0; pass < passes; ++pass) {
      PacingInputs in;
      in.vsyncSetting = in.vsyncTrusted = in.interpolation = true;
      PacingRates rates;
      rates.nominal = rates.smoothed = nominal;
      rates.measured = displayFrameRate(&context, 0.0);
      rates.lastDisplayRate = displayRate;
      rates.frameSeconds = context.frameMeter.lastInterval;
      rates.owedSeconds = owed;
      const PacingDecision d = framePacingDecide(in, rates);
      ASSERT_FALSE(d.byClock);
      displayRate = d.displayRate;
      owed = d.owedSeconds;
      emulationSetCycleBudget(d.c64Rate, d.requestRate, d.interpolate ? 1 : 0);
      if (pass >= passes / 2) cycles += gCyclesPerFrame.load();
      const double drawn = t0 + pass * period + 0.0004;  // the emulation was handed its request
      measured += pacingMeasureFrame(&context, drawn) ? 1 : 0;
      measured += pacingMeasureFrame(&context, drawn + c.drawGap) ? 1 : 0;
      pacingFrameShown(&context);
    }
    EXPECT_EQ(measured, passes) << "measurements, one per frame shown";
    EXPECT_NEAR(context.frameMeter.lastInterval, period, 1e-9);
    EXPECT_NEAR(context.frameMeter.smoothedInterval, period, period * 1e-3);
    EXPECT_NEAR(context.swapMeter.smoothedInterval, period, period * 1e-3);
    EXPECT_NEAR(displayRate, c.hz, c.hz * 1e-3);
    const double real = (passes - passes / 2) * period;
    EXPECT_NEAR(cycles / 985248.0 / real, 1.0, 0.002) << "C64 seconds per real second";
  }
}

// Meters reset (at start, after the start-up's long frames) measure the next frame again.
TEST(Pacing, ResetMetersMeasureTheNextFrame) {
  GlContext context;
  EXPECT_TRUE(pacingMeasureFrame(&context, 10.0));
  EXPECT_FALSE(pacingMeasureFrame(&context, 10.001));
  resetPacingMeters(&context, 60.0);
  EXPECT_NEAR(context.frameMeter.smoothedInterval, 1.0 / 60.0, 1e-12);
  EXPECT_TRUE(pacingMeasureFrame(&context, context.frameMeter.lastTime + 0.02));
  EXPECT_NEAR(context.frameMeter.lastInterval, 0.02, 1e-9);
  pacingFrameShown(&context);
  EXPECT_TRUE(pacingMeasureFrame(&context, context.frameMeter.lastTime + 0.03));
  EXPECT_NEAR(context.frameMeter.lastInterval, 0.03, 1e-9);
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
