// The datasette's noises as the render thread drives them: a table of the tape's facts frame by frame
// against what the key voice and the motor voice do, and the mix without tape sounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/audio/audio_output.h"
#include "app/config/settings.h"
#include "frontend/frame_loop/tape_sounds.h"
#include "media/tape/tape_image.h"

namespace {

// A 16-bit mono sample at 44100 Hz whose frames are `value`, value + 1, ...
SoundSample makeSample(int16_t value, uint32_t frames) {
  SoundSample s;
  s.sampleRate = 44100;
  for (uint32_t i = 0; i < frames; ++i) {
    const int16_t v = static_cast<int16_t>(value + i);
    s.data.push_back(static_cast<uint8_t>(v & 0xFF));
    s.data.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  }
  return s;
}

constexpr uint8_t P = kTapeFactPlay, M = kTapeFactMotor, H = kTapeFactHeld;

enum class Key { kNone, kPress, kRelease };  // the key voice started with this sound, or not started
enum class Motor { kKeeps, kStarts, kStops };

struct Frame {
  const char* what;
  uint8_t facts;
  Key key;
  Motor motor;
};

TEST(TapeSounds, VoicesFollowTheFacts) {
  const SoundSample keys[2] = {makeSample(1000, 400), makeSample(2000, 400)};
  const SoundSample motorSound = makeSample(3000, 50);
  SampleVoice keyVoice, motorVoice;
  initSampleVoice(&motorVoice, kAudioOutputRate, &motorSound);
  stepSampleVoice(&motorVoice);
  TapeSoundsShown shown;

  const Frame frames[] = {
      {"nothing", 0, Key::kNone, Motor::kKeeps},
      {"a tape inserted", H, Key::kNone, Motor::kKeeps},
      {"the motor runs with a tape", H | M, Key::kNone, Motor::kStarts},
      {"the same facts again", H | M, Key::kNone, Motor::kKeeps},
      {"PLAY pressed", H | M | P, Key::kPress, Motor::kKeeps},
      {"PLAY stays down", H | M | P, Key::kNone, Motor::kKeeps},
      {"the motor stops (pin 5 high)", H | P, Key::kNone, Motor::kStops},
      {"the motor runs again", H | M | P, Key::kNone, Motor::kStarts},
      {"PLAY released (the tape ran out)", H | M, Key::kRelease, Motor::kKeeps},
      {"muted (the motor fact drops)", H, Key::kNone, Motor::kStops},
      {"the motor without a tape", M, Key::kNone, Motor::kKeeps},
      {"a tape inserted while the motor runs", M | H, Key::kNone, Motor::kStarts},
      {"ejected", 0, Key::kNone, Motor::kStops},
      {"PLAY pressed and released between two frames", 0, Key::kNone, Motor::kKeeps},
  };
  for (const Frame& f : frames) {
    SCOPED_TRACE(f.what);
    // Where the voices stood before this frame: run them a few output frames first.
    for (int i = 0; i < 7; ++i) {
      stepSampleVoice(&keyVoice);
      stepSampleVoice(&motorVoice);
    }
    const bool keyWasPlaying = keyVoice.sample && !keyVoice.finished;
    const float keyPosition = keyVoice.position;
    const bool motorWasPlaying = !motorVoice.finished;
    const float motorPosition = motorVoice.position;

    updateTapeSounds(&shown, f.facts, 1.0f, &keyVoice, &motorVoice, keys);
    // The audio callback takes the new bindings with its next step.
    const int32_t keyValue = stepSampleVoice(&keyVoice);
    const int32_t motorValue = stepSampleVoice(&motorVoice);

    switch (f.key) {
      case Key::kNone:
        EXPECT_EQ(keyVoice.sample && !keyVoice.finished, keyWasPlaying);
        if (keyWasPlaying) {
          EXPECT_GT(keyVoice.position, keyPosition);
        }
        break;
      case Key::kPress:
      case Key::kRelease:
        EXPECT_EQ(keyVoice.sample, &keys[f.key == Key::kPress ? 0 : 1]);
        EXPECT_EQ(keyVoice.loop, 0);
        EXPECT_EQ(keyVoice.finished, 0);
        EXPECT_EQ(keyValue, f.key == Key::kPress ? 1000 : 2000);  // from its first frame
        break;
    }
    switch (f.motor) {
      case Motor::kKeeps:
        EXPECT_EQ(!motorVoice.finished, motorWasPlaying);
        if (motorWasPlaying) {
          EXPECT_NE(motorVoice.position, motorPosition);
        }
        break;
      case Motor::kStarts:
        EXPECT_EQ(motorVoice.sample, &motorSound);
        EXPECT_EQ(motorVoice.loop, 1);
        EXPECT_EQ(motorVoice.finished, 0);
        EXPECT_EQ(motorValue, 3000);
        break;
      case Motor::kStops:
        EXPECT_EQ(motorVoice.finished, 1);
        EXPECT_EQ(motorValue, 0);
        break;
    }
  }
  // The looped motor sound comes round again; the key sound plays once and ends.
  updateTapeSounds(&shown, H | M | P, 1.0f, &keyVoice, &motorVoice, keys);
  for (int i = 0; i < 1000; ++i) {
    stepSampleVoice(&keyVoice);
    stepSampleVoice(&motorVoice);
  }
  EXPECT_EQ(keyVoice.finished, 1);
  EXPECT_EQ(motorVoice.finished, 0);
}

TEST(TapeSounds, SpeedFollowed) {
  const SoundSample keys[2] = {makeSample(0, 100), makeSample(0, 100)};
  const SoundSample motorSound = makeSample(0, 100);
  SampleVoice keyVoice, motorVoice;
  initSampleVoice(&motorVoice, kAudioOutputRate, &motorSound);
  TapeSoundsShown shown;
  const float speeds[] = {1.0f, 2.0f, 0.5f};
  // 44100 sample frames per second played at 45454 output frames per second, times the speed.
  const float steps[] = {0.970212f, 1.940423f, 0.485106f};
  for (size_t i = 0; i < 3; ++i) {
    updateTapeSounds(&shown, H | M | P, speeds[i], &keyVoice, &motorVoice, keys);
    stepSampleVoice(&keyVoice);
    stepSampleVoice(&motorVoice);
    EXPECT_NEAR(keyVoice.step, steps[i], 1e-5f) << speeds[i];
    EXPECT_NEAR(motorVoice.step, steps[i], 1e-5f) << speeds[i];
  }
}

// The mix adds the voices' noise only with ENABLE_TAPE_SOUNDS set.
TEST(TapeSounds, MixWithoutTapeSoundsGetsNoNoise) {
  const SoundSample keys[2] = {makeSample(500, 1000), makeSample(500, 1000)};
  const SoundSample motorSound = makeSample(700, 1000);
  initSampleVoice(&gSampleVoices[1], kAudioOutputRate, &motorSound);
  gAudioRing.mute.store(0);
  gEnableTapeSounds = 0;
  for (uint8_t enabled : {0, 1}) {
    SCOPED_TRACE(int(enabled));
    gEnableTapeSounds = enabled;
    TapeSoundsShown shown;
    updateTapeSounds(&shown, H | M | P, 1.0f, &gSampleVoices[0], &gSampleVoices[1], keys);
    gAudioOutputState.store(kAudioRunning);
    int16_t out[2 * 16] = {};
    audioOutputFill(out, 16);
    for (int i = 0; i < 32; ++i) {
      if (enabled) {
        EXPECT_GE(out[i], 1200) << i;  // both voices from their first frames on
      } else {
        EXPECT_EQ(out[i], 0) << i;
      }
    }
    updateTapeSounds(&shown, 0, 1.0f, &gSampleVoices[0], &gSampleVoices[1], keys);
  }
  gEnableTapeSounds = 1;
}

}  // namespace
