// The datasette's noises: the render thread follows the tape's play key and motor once per frame with the
// two sample voices of the audio output (voice 0 the key, voice 1 the motor). GL-free, so that tests drive
// it with facts of their own.
#pragma once

#include <cstdint>

struct SampleVoice;
struct SoundSample;

// What the voices last followed.
struct TapeSoundsShown {
  uint8_t play = 0;   // the play flag
  uint8_t motor = 0;  // the motor sounding: port pin 5 low, the mute flag clear and a tape held
};

// One frame: both voices take the speed (1.0 = real time). When the play fact (kTapeFactPlay of
// tapeSoundFacts) changed, the key voice is bound to the press sound (keySamples[0], PLAY down) or the
// release sound (keySamples[1], PLAY up) and started once from its beginning. When whether the motor sounds
// changed, the motor voice (bound to the motor sound beforehand) starts looped from its beginning, or is
// finished.
void updateTapeSounds(TapeSoundsShown* shown, uint8_t facts, float speed, SampleVoice* keyVoice,
                      SampleVoice* motorVoice, const SoundSample keySamples[2]);
