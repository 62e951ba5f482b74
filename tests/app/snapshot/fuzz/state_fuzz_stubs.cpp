// What the machine's hooks (loop_hooks.h, front_end_flags.h) and the core's audio output need of the
// application and the front end, for the stand-alone state fuzzer build (run.sh): every front-end flag
// down, nothing recorded, rendered, faded or fed to a visualizer, and no tune driver.
#include <atomic>
#include <cstdint>

#include "app/audio/audio_output.h"
#include "machine/emulation/loop_hooks.h"

std::atomic<uint8_t> gPaused{0};
std::atomic<uint8_t> gWarpMode{0};
std::atomic<uint8_t> gSpeedOverride{0};
std::atomic<uint8_t> gMenuOpen{0};
std::atomic<uint8_t> gTextScreenOpen{0};
std::atomic<uint8_t> gShowAboutText{0};
std::atomic<uint8_t> gTextInputActive{0};
std::atomic<uint8_t> gMouseEmulation{0};
std::atomic<uint8_t> gVirtualKeyboardVisible{0};
std::atomic<uint8_t> gFileSelectorOpen{0};
std::atomic<uint8_t> gMediaRequestPending{0};
uint8_t gTypingPending = 0;
std::atomic<uint8_t> gWindowMinimized{0};
std::atomic<int32_t> gRawMouseDeltaX{0};
std::atomic<int32_t> gRawMouseDeltaY{0};
std::atomic<uint8_t> gRawMouseButtons{0};

std::atomic<uint8_t> gGameplayRenderActive{0};
std::atomic<uint8_t> gSidVideoActive{0};
float tuneFadeFactor() { return 1.0f; }
void renderingFinish() {}

float gCyclesPerSample = 985248.0f / 44100.0f;
std::atomic<uint8_t> gRecordingPhaseReset{0};
std::atomic<uint8_t> gSoundRecordingOpen{0};
std::atomic<uint8_t> gVideoRenderingActive{0};
bool recordingWriteSample(int32_t, int32_t) { return true; }
void recordingStopOnFailure() {}

std::atomic<uint8_t> gVisualizerFeedMode{0};
void feedVisualizerScopesOn() {}
void frequencyHistoryFrameEnd() {}
ScopeBuffer* scopeInputChannelForFeed() { return nullptr; }
void scopePushFrame(ScopeBuffer*, const float*, bool) {}

// No tune is started from a state: empty driver templates.
extern const uint16_t kPsidDriver_init[] = {0};
extern const uint32_t kPsidDriverSize_init = 0;
extern const uint16_t kPsidDriver_cia[] = {0};
extern const uint32_t kPsidDriverSize_cia = 0;
extern const uint16_t kPsidDriver_raster[] = {0};
extern const uint32_t kPsidDriverSize_raster = 0;
