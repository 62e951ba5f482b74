// The visualizers across threads, as the program runs them: the emulation thread feeds the SID channels at
// every output step and the history at every frame end, the audio callback feeds the input channel, and the
// render thread analyses and reads them all while they are written, takes the history and serves resets
// only while the emulation thread is parked. ThreadSanitizer watches it (label threads).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "app/audio/audio_output.h"
#include "frontend/visualizers/scope_buffer.h"
#include "frontend/visualizers/visualizers.h"
#include "machine/emulation/loop_hooks.h"
#include "sid/sid_chip.h"
#include "sid/sid_harness.h"

namespace {

TEST(VisualizerThreads, FeedInputAndDrawingRunTogether) {
  harnessPowerOn(4);
  gSid2Enabled = gSid3Enabled = 1;
  for (uint32_t c = 0; c < 3; ++c) {
    harnessWrite(c, 24, 0x1F);
    harnessWrite(c, 23, 0x01);
    for (uint32_t v = 0; v < 3; ++v) {
      harnessWrite(c, v * 7 + 1, uint8_t(10 + v * 3 + c));
      harnessWrite(c, v * 7 + 6, 0xF0);
      harnessWrite(c, v * 7 + 4, 0x21);
    }
  }
  // The hand-off: 1 parked, 2 a frame requested (as the emulation loop's word).
  std::atomic<uint32_t> sync{1};
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> framesRun{0}, inputBuffers{0};

  std::thread emulation([&] {
    while (!stop.load()) {
      if (sync.load(std::memory_order_acquire) != 2) {
        std::this_thread::yield();
        continue;
      }
      // One short frame: SID steps with the feed, then the frame end.
      for (int step = 0; step < 200; ++step) {
        gSidCyclesOwed += 22;
        sidCatchUp();
        sidOutputStep();
        feedVisualizerScopes();
      }
      visualizersFrameEnd();
      framesRun.fetch_add(1);
      sync.store(1, std::memory_order_release);
    }
  });
  std::thread audio([&] {
    std::vector<double> buffer(256);
    double phase = 0.0;
    while (!stop.load()) {
      for (double& s : buffer) s = 0.5 * std::sin(phase += 0.13);
      audioInputFeed(buffer.data(), static_cast<uint32_t>(buffer.size()));
      inputBuffers.fetch_add(1);
      std::this_thread::yield();
    }
  });

  // The render thread: every mode in turn, each for some frames, both kinds of spectrum, resets now and then.
  for (int frame = 0; frame < 240; ++frame) {
    const int mode = 1 + (frame / 20) % 5;
    while (sync.load(std::memory_order_acquire) != 1) std::this_thread::yield();
    if (frame % 50 == 49) visualizersReset();
    visualizersTakeWhileParked(mode, 0);
    sync.store(2, std::memory_order_release);
    // Drawing while the next frame runs.
    for (uint32_t ch = 0; ch < kScopeChannelCount; ++ch) spectrumAnalyze(&gScopeChannels[ch], frame % 2 == 0);
    for (uint32_t ch = 0; ch < kScopeChannelCount; ++ch)
      for (float v : gScopeChannels[ch].buffer.bands) ASSERT_FALSE(std::isnan(v));
  }
  while (sync.load(std::memory_order_acquire) != 1) std::this_thread::yield();
  stop.store(true);
  emulation.join();
  audio.join();
  gVisualizerFeedMode.store(0);
  EXPECT_GE(framesRun.load(), 200u);
  EXPECT_GT(inputBuffers.load(), 0u);
  // The scopes were fed: the output channel moved on, and the history has its columns.
  EXPECT_GT(gFrequencyHistory.columnsAdded, 0u);
  harnessPowerOn(4);
}

}  // namespace
