/*
 * Follows the tape's play and motor facts once per frame, changing a voice only when a fact
 * differs from what TapeSoundsShown last recorded, so each press, release or motor change starts
 * its sound once.
 */
#include "frontend/frame_loop/tape_sounds.h"

#include "app/audio/audio_output.h"
#include "media/tape/tape_image.h"

void updateTapeSounds(TapeSoundsShown* shown, uint8_t facts, float speed, SampleVoice* keyVoice,
                      SampleVoice* motorVoice, const SoundSample keySamples[2]) {
  setSampleVoiceSpeed(keyVoice, speed);
  setSampleVoiceSpeed(motorVoice, speed);
  const uint8_t play = (facts & kTapeFactPlay) ? 1 : 0;
  if (play != shown->play) {
    shown->play = play;
    initSampleVoice(keyVoice, kAudioOutputRate, &keySamples[play ? 0 : 1]);
    startSampleVoice(keyVoice, false, speed, true);
  }
  // The motor sounds only while both the motor and held facts are set.
  const uint8_t motor = (facts & kTapeFactMotor) && (facts & kTapeFactHeld) ? 1 : 0;
  if (motor != shown->motor) {
    shown->motor = motor;
    if (motor) {
      startSampleVoice(motorVoice, true, speed, true);
    } else {
      stopSampleVoice(motorVoice);
    }
  }
}
