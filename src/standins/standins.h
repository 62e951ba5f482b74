// Declarations of what the stand-ins in this folder define, for subsystems whose own headers are not in
// the tree yet. Each block goes when its subsystem's header arrives (include that header instead).
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "machine/emulation/loop_hooks.h"  // what the emulation loop reads and calls (defined here too)

// ---- Front-end state ---------------------------------------------------------------------------------------
extern uint8_t gPsidMode;  // a PSID/RSID tune plays
extern uint8_t gShowInfoScreen;  // the debugger's information screen is shown
extern uint8_t gAlwaysShowFps;   // "Always show FPS"

// ---- Text input field of the prompts -------------------------------------------------------------------
// gTextInputActive is set while a prompt has a text attached.
struct TextInputField;
extern TextInputField gTextInput;
// Every keyboard message of the window (WM_KEYDOWN with a virtual-key code, WM_CHAR with a character,
// WM_ACTIVATE); 1 when RETURN or ESC completed the prompt.
int textInputHandleMessage(TextInputField* field, uint32_t message, uint64_t wParam);

// ---- Visualizers ------------------------------------------------------------------------------------------
// The fifteen analyser channels: 0 output, 1 filter, 2 audio input, then the voices and digis.
struct ScopeBuffer;
constexpr uint32_t kScopeChannelInput = 2;
ScopeBuffer* scopeChannelBuffer(uint32_t channel);
// One frame of the five planes of a channel.
void scopePushFrame(ScopeBuffer* buffer, const float values[5], bool removeDc);

// ---- Media-request dispatch (render/UI thread) --------------------------------------------------------
// Serves a pending media request (gMediaRequestPath) and clears it when done.
void mediaServeRequest();
