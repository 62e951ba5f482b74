// The main window over SDL2 (main thread): creation, the event handling that feeds the host key table,
// the mouse, the window size and the media request, full screen, the cursor and message boxes.
#pragma once

#include <cstdint>
#include <string>

// Creates the hidden main window at gMainWindowRect (an OpenGL window; the render/UI thread makes its
// context). False when SDL's video cannot start or the window cannot be made; *error then names the
// display and the problem (the text of a message box).
bool windowCreate(std::string* error);
// The display the program draws on, for messages: the video driver and the display variable it uses,
// as in "video driver \"x11\", DISPLAY \":0\"".
std::string windowDisplayDescription();
void windowDestroy();
// True once the window system's connection was lost (the X server went away): the program ends as
// after a close, and the window is not destroyed.
bool windowDisplayLost();
// Called (on whichever thread met it) when the window system's connection is lost for good; it ends the
// process after saving what the program's end saves and never returns.
extern void (*gWindowDisplayLostHook)();
// Handles every pending event and every call posted by other threads; then refreshes the window
// rectangle and the cursor. Main thread.
void windowPumpEvents();
// Switches between windowed and borderless full screen (a negative index: the window's own display).
void toggleFullscreen(int32_t monitorIndex);
// A message box with caption "Morvex". The text always goes to standard error; the box is shown only
// where one can be answered (a real display, no MORVEX_NO_MESSAGE_BOXES), so a headless run never hangs.
void showMessageBox(const std::string& text);
// The clipboard's text (empty when it holds none). Main thread.
std::string clipboardGetText();
