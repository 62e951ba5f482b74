// Declarations of what the stand-ins in this folder define, for subsystems whose own headers are not in
// the tree yet. Each block goes when its subsystem's header arrives (include that header instead).
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

// ---- Front-end state the emulation loop reads ------------------------------------------------------
extern std::atomic<uint8_t> gPaused;
extern uint8_t gWarpMode;
extern uint8_t gSpeedOverride;
extern uint8_t gGameplayRenderActive;
extern uint8_t gSidVideoActive;
extern uint8_t gTypingPending;
extern uint8_t gWindowMinimized;
extern uint8_t gTextScreenOpen;
extern uint8_t gFileSelectorOpen;
extern uint8_t gMenuOpen;
extern uint8_t gTextInputActive;
extern uint8_t gShowAboutText;
extern uint8_t gMediaRequestPending;
extern uint8_t gMouseEmulation;
extern uint8_t gVirtualKeyboardVisible;
extern uint8_t gPsidMode;  // a PSID/RSID tune plays
extern uint8_t gShowInfoScreen;  // the debugger's information screen is shown
extern uint8_t gAlwaysShowFps;   // "Always show FPS"
// Raw mouse movement and buttons from the window thread (bit 0 left, bit 1 right).
extern std::atomic<int32_t> gRawMouseDeltaX;
extern std::atomic<int32_t> gRawMouseDeltaY;
extern std::atomic<uint8_t> gRawMouseButtons;

// ---- Text input field of the prompts -------------------------------------------------------------------
// gTextInputActive is set while a prompt has a text attached.
struct TextInputField;
extern TextInputField gTextInput;
// Every keyboard message of the window (WM_KEYDOWN with a virtual-key code, WM_CHAR with a character,
// WM_ACTIVATE); 1 when RETURN or ESC completed the prompt.
int textInputHandleMessage(TextInputField* field, uint32_t message, uint64_t wParam);

// ---- Tune player (program injection) -------------------------------------------------------------
extern uint8_t gTuneLoaded;
void tuneInjectIntoRam();        // copies the tune into RAM and sets the BASIC pointers
void tuneWriteSubtune();         // the song number into the player driver
void tuneClearLoaded();          // forgets the tune (name strings, bytes, song length)
float tuneFadeFactor();          // 1.0 while not fading

// ---- Audio output and recordings -----------------------------------------------------------------------
extern float gCyclesPerSample;             // recording: cycles per recorded sample
extern uint8_t gSoundRecordingOpen;
extern uint8_t gVideoRenderingActive;
// A recorded sample pair; false when the recording ended (size limit or disk full).
bool recordingWriteSample(int32_t left, int32_t right);
void recordingStopOnFailure();

// ---- Visualizers ------------------------------------------------------------------------------------------
void feedVisualizerScopes();
// The fifteen analyser channels: 0 output, 1 filter, 2 audio input, then the voices and digis.
struct ScopeBuffer;
constexpr uint32_t kScopeChannelInput = 2;
ScopeBuffer* scopeChannelBuffer(uint32_t channel);
// One frame of the five planes of a channel.
void scopePushFrame(ScopeBuffer* buffer, const float values[5], bool removeDc);

// ---- Media-request dispatch (render/UI thread) --------------------------------------------------------
// Serves a pending media request (gMediaRequestPath) and clears it when done.
void mediaServeRequest();
