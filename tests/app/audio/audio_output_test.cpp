// The output callback's states, the ring, the surround delay lines and the sample voices.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "app/audio/audio_output.h"
#include "app/config/settings.h"

namespace {

void resetOutput(int32_t capacity) {
  audioRingAllocate(&gAudioRing, capacity);
  gAudioRing.firstSample.store(0);
  gAudioRing.mute.store(0);
  gAudioOutputState.store(kAudioFadeIn);
  gEnableSurroundAudio = 0;
  gEnableTapeSounds = 1;
}

TEST(AudioOutput, FadeInRampsToTheFirstSampleThenRepeatsItOnUnderrun) {
  resetOutput(3632);
  audioRingPush(9080, -5);  // the first sample becomes the fade-in target
  gAudioRing.readCount.store(1);  // consumed elsewhere: nothing left to read
  gAudioRing.readPosition = 1;
  std::vector<int16_t> out(454 * 2);
  audioOutputFill(out.data(), 454);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[2 * 227], 227 * 9080 / 453);
  EXPECT_EQ(out[2 * 453], 9080);  // exactly at the last frame
  EXPECT_EQ(gAudioOutputState.load(), kAudioRunning);
  // Nothing written: the running state repeats the fade-in's last frame.
  audioOutputFill(out.data(), 4);
  EXPECT_EQ(out[0], 9080);
  EXPECT_EQ(out[7], 9080);
}

TEST(AudioOutput, RunningReadsInOrderMuteSilencesAndFadeOutEndsAtZero) {
  resetOutput(8);
  std::vector<int16_t> out(16);
  audioOutputFill(out.data(), 0);  // fade-in with no frames: straight to running
  EXPECT_EQ(gAudioOutputState.load(), kAudioRunning);
  for (int i = 1; i <= 10; ++i) audioRingPush(static_cast<int16_t>(i * 100), static_cast<int16_t>(-i));
  EXPECT_EQ(gAudioRing.writtenCount.load(), 8u);  // two frames found the ring full and were dropped
  EXPECT_EQ(gAudioRing.droppedCount.load(), 0u);   // not counted: the device had not begun to play
  audioOutputFill(out.data(), 3);
  EXPECT_EQ(out[0], 100);
  EXPECT_EQ(out[1], -1);
  EXPECT_EQ(out[4], 300);
  for (int i = 11; i <= 15; ++i) audioRingPush(static_cast<int16_t>(i * 100), static_cast<int16_t>(-i));
  EXPECT_EQ(gAudioRing.droppedCount.load(), 2u);  // room for three: two lost while the device played
  gAudioRing.mute.store(1);
  audioOutputFill(out.data(), 2);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[3], 0);
  gAudioRing.mute.store(0);
  audioOutputFill(out.data(), 1);
  EXPECT_EQ(out[0], 600);
  gAudioOutputState.store(kAudioFadeOut);
  audioOutputFill(out.data(), 5);
  EXPECT_EQ(out[0], 600);
  EXPECT_EQ(out[2 * 2], 300);
  EXPECT_EQ(out[2 * 4], 0);
  EXPECT_EQ(gAudioOutputState.load(), kAudioStopped);
  out.assign(16, 77);
  audioOutputFill(out.data(), 4);  // stopped: untouched
  EXPECT_EQ(out[0], 77);
}

// The machine produces sound in bursts: each pass of the frame loop runs the C64 time of the real time
// since the previous one, one to four PAL frames (907 output frames each at 45454 Hz), while the device
// takes one stream buffer (454 frames) every 10 ms. The frames carry a counting signal, so the output
// tells a dropped frame (a jump) and a repeated one (a gap) apart without the ring's own counters.
struct BurstCase {
  const char* name;
  std::vector<int> framesPerPass;  // the passes cycle through these C64 frame counts
  double maxDroppedMs;             // machine sound lost after the first second
  double maxGapMs;                 // longest run of repeated frames after the first second
};

class AudioRingBursts : public ::testing::TestWithParam<BurstCase> {};

TEST_P(AudioRingBursts, ASteadyDeviceHearsTheMachineWithoutLossOrLongGaps) {
  const BurstCase& c = GetParam();
  constexpr int kBuffer = 454;  // SOUND_BUFFER_SIZE_IN_MSECS 10
  constexpr double kPalFrame = 45454.0 * 19656.0 / 985248.0;  // output frames per C64 frame: 906.8
  constexpr int kSeconds = 60;
  resetOutput(8 * kBuffer);
  gAudioOutputState.store(kAudioRunning);
  std::vector<int16_t> out(2 * kBuffer);
  int64_t pushed = 0;
  double nextPass = 0.0;
  size_t pass = 0;
  int32_t expected = -1;  // the next value the device should hear
  int64_t dropped = 0, gap = 0, longestGap = 0, heard = 0;
  for (int64_t now = 0; now < int64_t{kSeconds} * 45454; now += kBuffer) {
    // Every pass due by now pushes the frames of the time up to it.
    while (nextPass <= static_cast<double>(now)) {
      const int64_t target = static_cast<int64_t>(nextPass);
      for (; pushed < target; ++pushed) {
        const int16_t v = static_cast<int16_t>(pushed % 30000);
        audioRingPush(v, static_cast<int16_t>(-v));
      }
      nextPass += c.framesPerPass[pass++ % c.framesPerPass.size()] * kPalFrame;
    }
    audioOutputFill(out.data(), kBuffer);
    const bool measured = now >= 45454;
    for (int i = 0; i < kBuffer; ++i) {
      const int32_t v = out[2 * i];
      ASSERT_EQ(out[2 * i + 1], -v);
      if (expected < 0 || v != expected) {
        if (expected >= 0 && v == (expected + 29999) % 30000) {
          ++gap;  // the last frame again: the ring was empty
          continue;
        }
        if (expected >= 0 && measured) dropped += (v - expected + 30000) % 30000;
      }
      if (measured) longestGap = std::max(longestGap, gap);
      gap = 0;
      expected = (v + 1) % 30000;
      if (measured) ++heard;
    }
  }
  EXPECT_LE(dropped * 1000.0 / 45454.0, c.maxDroppedMs);
  EXPECT_LE(longestGap * 1000.0 / 45454.0, c.maxGapMs);
  // Whatever was lost or repeated, the device heard the machine for all but half a second of a minute.
  EXPECT_GE(static_cast<double>(heard) / 45454.0, kSeconds - 1 - 0.5);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AudioRingBursts,
    ::testing::Values(
        // Passes on time: after the first second nothing is lost, and the device waits at most for a
        // few frames while the phases of the passes (906.8 frames apart) and the buffers slide.
        BurstCase{"EveryFrame", {1}, 0.0, 1.0},
        // A slow display (about 20 frames/s) and its late passes: the ring (80 ms) absorbs them.
        BurstCase{"OneToThree", {2, 3, 2, 1, 3}, 0.0, 1.0},
        // Passes up to four frames late (the most a pass asks) fill the ring to its end: some frames are
        // dropped when one comes right after another, a tenth of a second a minute at most, and the
        // device never waits as long as the ring lasts.
        BurstCase{"UpToFour", {1, 4, 2, 4, 3, 1, 4}, 100.0, 80.0}),
    [](const ::testing::TestParamInfo<BurstCase>& info) { return std::string(info.param.name); });

TEST(AudioSurround, SilenceStaysSilentAndAnImpulseEchoesAfter25Ms) {
  gEnableSurroundAudio = 1;
  initDelayLine(&gSurroundDelay[0], 45454, 25, 220.0, 1.0f, 0.5f);
  initDelayLine(&gSurroundDelay[1], 45454, 25, 220.0, 1.0f, 0.5f);
  ASSERT_EQ(gSurroundDelay[0].length, 1136);
  int32_t l = 0, r = 0;
  surroundMix(&l, &r);
  EXPECT_EQ(l, 0);
  EXPECT_EQ(r, 0);
  l = 10000;
  r = 0;
  surroundMix(&l, &r);
  EXPECT_EQ(l, 8000);
  EXPECT_EQ(r, 0);
  for (int i = 0; i < 1135; ++i) {
    l = r = 0;
    surroundMix(&l, &r);
    EXPECT_EQ(l, 0);
  }
  l = r = 0;
  surroundMix(&l, &r);  // the impulse leaves the line: 10000 minus the low-pass state, half gain, x 4/5
  const float c = static_cast<float>(2.0 * std::sin(M_PI * 220.0 / 45454.0));
  const int32_t h = 10000 - static_cast<int32_t>(10000.0f * c);
  EXPECT_EQ(l, (4 * static_cast<int32_t>(h * 0.5f)) / 5);
  EXPECT_EQ(r, 0);
  gEnableSurroundAudio = 0;
}

SoundSample rampSample(uint32_t frames, int16_t base) {
  SoundSample s;
  s.sampleRate = 45454;
  s.data.resize(frames * 2);
  for (uint32_t i = 0; i < frames; ++i) {
    const int16_t v = static_cast<int16_t>(base + i);
    s.data[2 * i] = static_cast<uint8_t>(v & 0xFF);
    s.data[2 * i + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
  }
  return s;
}

TEST(SampleVoice, PlaysLoopsAndStopsWithoutAClick) {
  static SoundSample s = rampSample(4, 100);
  SampleVoice voice;
  initSampleVoice(&voice, 45454, &s);
  EXPECT_EQ(stepSampleVoice(&voice), 0);  // bound but not started
  ASSERT_TRUE(startSampleVoice(&voice, false, 1.0f, true));
  EXPECT_EQ(stepSampleVoice(&voice), 100);
  EXPECT_EQ(stepSampleVoice(&voice), 101);
  EXPECT_EQ(stepSampleVoice(&voice), 102);
  EXPECT_EQ(stepSampleVoice(&voice), 103);
  EXPECT_EQ(stepSampleVoice(&voice), 0);  // a one-shot voice ends
  ASSERT_TRUE(startSampleVoice(&voice, true, 2.0f, true));
  EXPECT_EQ(stepSampleVoice(&voice), 100);
  EXPECT_EQ(stepSampleVoice(&voice), 102);
  EXPECT_EQ(stepSampleVoice(&voice), 100);  // looped
  stopSampleVoice(&voice);
  EXPECT_EQ(stepSampleVoice(&voice), 0);
  EXPECT_EQ(voice.lastValue, 0);

  SoundSample stereo = rampSample(4, 0);
  stereo.channels = 2;
  initSampleVoice(&voice, 45454, &stereo);
  EXPECT_FALSE(startSampleVoice(&voice, false, 1.0f, true));
  EXPECT_EQ(stepSampleVoice(&voice), 0);
}

// The render thread re-binds a voice between two samples while the callback steps it: every value the
// callback returns belongs wholly to one of the two samples (never the length of one with the data of
// the other, which would read past a short sample's end).
TEST(SampleVoice, RebindingUnderTheCallbackIsNeverSeenHalfDone) {
  static SoundSample shortSample = rampSample(16, 1000);
  static SoundSample longSample = rampSample(20000, 5000);
  SampleVoice voice;
  initSampleVoice(&voice, 45454, &shortSample);
  startSampleVoice(&voice, true, 1.0f, true);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread callback([&] {
    while (!stop.load()) {
      const int32_t v = stepSampleVoice(&voice);
      const bool fromShort = v >= 1000 && v < 1016;
      const bool fromLong = v >= 5000 && v < 25000;
      if (v != 0 && !fromShort && !fromLong) bad.fetch_add(1);
      if (!voice.finished && voice.sample == &shortSample && voice.length != 16) bad.fetch_add(1);
    }
  });
  for (int i = 0; i < 20000; ++i) {
    initSampleVoice(&voice, 45454, (i & 1) ? &shortSample : &longSample);
    startSampleVoice(&voice, true, 1.0f, (i % 3) == 0);
    setSampleVoiceSpeed(&voice, 1.5f);
  }
  stop.store(true);
  callback.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
