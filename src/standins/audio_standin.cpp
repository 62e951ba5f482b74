// Stand-in for the audio output ring and the sound and video recordings; replaced by audio output and
// input, the WAV writer and sound recording, and video rendering.
#include "standins/standins.h"

float gCyclesPerSample = 22.0f;
std::atomic<double> gCyclesPerAudioSample{985248.0 / 45454.0};
uint8_t gSoundRecordingOpen = 0;
uint8_t gVideoRenderingActive = 0;
uint8_t gLiveAudioOpen = 0;

bool recordingWriteSample(int32_t left, int32_t right) {
  (void)left;
  (void)right;
  return true;
}

void recordingStopOnFailure() { gSoundRecordingOpen = 0; }

void audioRingPush(int16_t left, int16_t right) {
  (void)left;
  (void)right;
}
