// The front end's flags that other threads read (declared in machine/emulation/front_end_flags.h).
#include "machine/emulation/front_end_flags.h"

std::atomic<uint8_t> gPaused{0};
std::atomic<uint8_t> gWarpMode{0};
std::atomic<uint8_t> gSpeedOverride{0};
std::atomic<uint8_t> gMenuOpen{0};
std::atomic<uint8_t> gTextScreenOpen{0};
std::atomic<uint8_t> gShowAboutText{0};
std::atomic<uint8_t> gTextInputActive{0};
std::atomic<uint8_t> gMouseEmulation{0};
std::atomic<uint8_t> gVirtualKeyboardVisible{0};
