// Stand-in for the front end's state flags that the emulation loop reads (pause, speed, menus, text
// screens, media requests, mouse emulation); replaced by the render/UI thread and its screens.
#include "standins/standins.h"

std::atomic<uint8_t> gPaused{0};
uint8_t gWarpMode = 0;
uint8_t gSpeedOverride = 0;
uint8_t gGameplayRenderActive = 0;
uint8_t gSidVideoActive = 0;
uint8_t gTypingPending = 0;
uint8_t gWindowMinimized = 0;
uint8_t gTextScreenOpen = 0;
uint8_t gFileSelectorOpen = 0;
uint8_t gMenuOpen = 0;
uint8_t gTextInputActive = 0;
uint8_t gShowAboutText = 0;
uint8_t gMediaRequestPending = 0;
uint8_t gMouseEmulation = 0;
uint8_t gVirtualKeyboardVisible = 0;
uint8_t gPsidMode = 0;
uint8_t gShowInfoScreen = 0;
uint8_t gAlwaysShowFps = 0;
std::atomic<int32_t> gRawMouseDeltaX{0};
std::atomic<int32_t> gRawMouseDeltaY{0};
std::atomic<uint8_t> gRawMouseButtons{0};

// The text input field of the prompts (replaced by the text input field): no prompt ever opens.
struct TextInputField {};
TextInputField gTextInput;

int textInputHandleMessage(TextInputField* field, uint32_t message, uint64_t wParam) {
  (void)field;
  (void)message;
  (void)wParam;
  return 0;
}
