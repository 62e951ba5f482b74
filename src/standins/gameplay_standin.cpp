// Stand-in for gameplay recording and replay; replaced by the gameplay recorder.
#include "standins/standins.h"

uint32_t gGameplayCycleCounter = 0;
uint8_t gGameplayReplayActive = 0;
uint8_t gGameplayRecording = 0;

void gameplayReplayStep() {}
void gameplayRecordEvent(const InputEvent& event) { (void)event; }
