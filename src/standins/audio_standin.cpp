// Stand-in for the sound and video recordings and the screenshots; replaced by the WAV writer and sound
// recording, video rendering and the screenshot writer.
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

uint8_t soundRecordingState() { return 0; }
void soundRecordingToggle() {}
uint8_t sidVideoRecordingState() { return 0; }

// Screenshots (replaced by the screenshot writer): the saver never starts.
std::atomic<uint8_t> gScreenshotSaving{0};
bool screenshotRequest() { return false; }
bool screenshotTakeResult(std::string*, bool*) { return false; }
