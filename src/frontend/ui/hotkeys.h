// Hotkeys: the render/UI thread's key pass once per frame. ESC, F9, F10 and F11 act alone; every other
// function needs left ALT (CTRL and SHIFT choose variants). Each key test also accepts the number of the
// menu item that does the same (gMenuActionId), so the keyboard and the menu share one implementation.
//
// Whatever an action changes that the emulation thread reads (the machine, its media, the switches of
// the chips and the loop) is changed only while that thread is parked: the pass waits for it before
// the first such change of a frame (frontHoldMachine). The render thread alone requests frames, so it
// stays parked for the rest of the pass. The settings the audio thread reads are changed as relaxed
// atomics. The decisions and their effects are GL-free; the frame loop draws.
#pragma once

#include <atomic>
#include <cstdint>

struct HostKeyState;

// The menu item chosen with RETURN (or published by an action) for this frame; 0 = none. Render thread.
extern uint32_t gMenuActionId;
extern uint8_t gAlwaysShowFps;    // "Always show FPS"
extern uint8_t gIecConsoleShown;  // the text screen shows the IEC console instead of the main one

// Waits until the emulation thread is parked; the render thread calls it before any change the
// emulation thread could see. Returns at once when it is parked already (or no thread runs).
void frontHoldMachine();
// A setting the audio thread reads, toggled as a relaxed atomic.
void frontToggleAudioSetting(uint8_t* setting);
bool frontDiskInDrive8();
// The shown frame converted again from the current colour-index frame into both RGBA frames (a paused
// machine, a state just loaded). Emulation parked.
void frontRedoShownFrame();
bool frontTapeMounted();

// What a pass reads besides the keys (the frame loop fills it; tests set it).
struct HotkeyFrame {
  uint32_t nowMs = 0;
  double frameSeconds = 1.0 / 50.0;  // the frame interval the pacing measured (the frame meter's last)
  double displayRate = 50.0;         // the display rate the pacing measured
  bool vsyncEffective = false;       // VSync in effect this frame
  bool blending = false;             // frame blending in effect
};

// Keys of any mode, before the debugger and the menu: left ALT + 0 toggles the text screen (outside
// trace mode), ALT held with PgUp or PgDn zooms the CRT monitor: ZOOM grows or shrinks by ZOOM x 0.5 x
// the frame's interval each frame, by a factor of about e^0.5 per second held. The frame's own interval,
// not the smoothed one: each frame of a zoom draws the monitor anew, so the frame rate drops as the key
// goes down, and the smoothed interval would take some 20 frames (seconds, then) to follow.
void hotkeysAnyModeKeys(HostKeyState* keys, const HotkeyFrame& frame);
// Step 1 of the pass: ESC (trace mode, text screen, file selector, SHIFT+ESC, the menu).
void hotkeysEscape(HostKeyState* keys);
// The rest of the pass after the menu panel is drawn: the menu's keys and handler (while it is open),
// the Forced VSync refresh, F9-F11, the ALT block, gMenuActionId cleared, the screenshot messages.
void hotkeysAfterPanel(HostKeyState* keys, const HotkeyFrame& frame);
// After the ALT block (and at the program's end): the screenshot saver's messages, each posted only for
// what happened: "Saving screenshot..." while it writes, then "Screenshot saved" with the file's path on
// the console, or "Cannot save screenshot".
void screenshotMessages();
// The whole pass (tests; the frame loop draws the menu panel between the two halves).
void hotkeysRunPass(HostKeyState* keys, const HotkeyFrame& frame);

// The pause toggle (ALT+P, item 56): the display is kept awake only while running; a machine paused
// now shows its last frame converted again with the current settings.
void frontTogglePause();

// The status banners: top left (recording, replay or rendering) and top right (PAUSED, WARP MODE, ...).
struct StatusBanner {
  char text[96] = {};
  char detail[64] = {};  // the line below it (the recording's size), or empty
  float rgb[3] = {0.5f, 0.0f, 0.0f};
};
struct StatusBanners {
  StatusBanner topLeft, topRight;
};
// nominal and smoothed: the nominal frame rate and gFramesPerSecondSmoothed; typingWithBusyDrive as the
// pacing sees it.
StatusBanners hotkeysStatusBanners(double nominal, double smoothed, bool typingWithBusyDrive);
