// Stand-in for the sound and video recordings; replaced by the WAV writer and sound recording, and video
// rendering.
#include "standins/standins.h"

float gCyclesPerSample = 22.0f;
uint8_t gSoundRecordingOpen = 0;
uint8_t gVideoRenderingActive = 0;

bool recordingWriteSample(int32_t left, int32_t right) {
  (void)left;
  (void)right;
  return true;
}

void recordingStopOnFailure() { gSoundRecordingOpen = 0; }
