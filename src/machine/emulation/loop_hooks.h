// What the emulation loop reads from and hands to the application and the front end: their flags, the tune
// player's injection, the recordings and the visualizers' feed (the state images and gameplay replay are
// declared with the loop, emulation_thread.h). Declared at the loop's level; the application and the front
// end define them, so the machine includes nothing above it.
#pragma once

#include <atomic>
#include <cstdint>

#include "machine/emulation/front_end_flags.h"  // the front end's flags other threads read

// ---- Front-end state the emulation loop reads ------------------------------------------------------
// A gameplay rendering or a SID-video rendering runs (the recordings set and clear them while the loop is
// parked; other threads read them).
extern std::atomic<uint8_t> gGameplayRenderActive;
extern std::atomic<uint8_t> gSidVideoActive;
extern uint8_t gTypingPending;    // typed commands wait for the final RUN (the media dispatch)
// The window is minimised (the window's state: written by the window thread, read by the render and
// emulation threads).
extern std::atomic<uint8_t> gWindowMinimized;
// Raw mouse movement and buttons from the window thread (bit 0 left, bit 1 right).
extern std::atomic<int32_t> gRawMouseDeltaX;
extern std::atomic<int32_t> gRawMouseDeltaY;
extern std::atomic<uint8_t> gRawMouseButtons;

// ---- Tune player (program injection) -------------------------------------------------------------
extern uint8_t gTuneLoaded;
void tuneInjectIntoRam();        // copies the tune into RAM and sets the BASIC pointers
void tuneWriteSubtune();         // the song number into the player driver
void tuneClearLoaded();          // forgets the tune (name strings, bytes, song length)
void tuneDriverRestartFrameEnd(); // at the frame end: a driver restarted by the player's keys has started
float tuneFadeFactor();          // 1.0 while not fading

// ---- Audio output and recordings -----------------------------------------------------------------------
extern float gCyclesPerSample;             // recording: cycles per recorded sample (set while parked)
// Set while parked when the recording rate changed: the loop's next pass starts the recording resampler's
// phase afresh (and lowers the flag).
extern std::atomic<uint8_t> gRecordingPhaseReset;
extern std::atomic<uint8_t> gSoundRecordingOpen;    // a sound recording takes the recorded samples
extern std::atomic<uint8_t> gVideoRenderingActive;  // a rendering's sound track takes them
// A recorded sample pair; false when the recording ended (size limit, disk full or a rendering's end):
// the loop then calls recordingStopOnFailure.
bool recordingWriteSample(int32_t left, int32_t right);
void recordingStopOnFailure();

// ---- Visualizers ------------------------------------------------------------------------------------------
// The mode the feed serves (SHOW_VISUALIZERS as the render thread last handed it over; 0: nothing is fed).
extern std::atomic<uint8_t> gVisualizerFeedMode;
void feedVisualizerScopesOn();
void frequencyHistoryFrameEnd();
// At every SID output step: with the visualizers off, one test.
inline void feedVisualizerScopes() {
  if (__builtin_expect(gVisualizerFeedMode.load(std::memory_order_relaxed) != 0, 0)) feedVisualizerScopesOn();
}
// At the frame end: the note-frequency history in mode 5.
inline void visualizersFrameEnd() {
  if (__builtin_expect(gVisualizerFeedMode.load(std::memory_order_relaxed) == 5, 0)) frequencyHistoryFrameEnd();
}
