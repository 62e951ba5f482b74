// A read-back of the texts the program shows, for tests (instead of reading the picture): with
// MORVEX_TEXT_CAPTURE=<file> set, every posted on-screen message is echoed as "[OSD] <text>" on standard
// output, and on SIGUSR1 the texts drawn in the next frame are written to <file>, one a line as
// "r g b a<TAB>text", beside a capture of the window in <file>.png.
#pragma once

#include <string>

// Reads the environment and installs the signal handler (once, at start).
void textCaptureInit();
bool textCaptureEchoOn();
// Frame loop: at the start of a frame, true when a requested capture begins with this frame.
bool textCaptureBeginFrame();
// While a frame is captured: a drawn text with its colour.
bool textCaptureArmed();
void textCaptureRecord(const char* text, const float* color);
// At the end of a captured frame: writes the texts; returns the path for the window capture (empty when
// no frame was captured).
std::string textCaptureEndFrame();
