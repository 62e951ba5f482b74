// The user's sound recording (ALT+CTRL+SHIFT+S, menu item 22) and the renderings' front-end side (menu
// items 21 and 23, the frames written each frame), on the render/UI thread. Every change the emulation
// thread could see is made while it is parked (the callers hold it, or these functions wait for it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Sound recording: 0 none, 1 recording, 2 fading out.
uint8_t soundRecordingState();
// Starts a sound recording, starts its fade-out, or (fading, or without a fade time) stops it at once.
// The emulation thread must be parked (the hotkey pass holds it).
void soundRecordingToggle();
// SID video rendering (PSID mode): 0 none, 1 rendering, 2 fading out.
uint8_t sidVideoRecordingState();
// Menu item 23 in PSID mode once the tune runs: starts a SID-video rendering of the tune (restarted from
// its beginning, ending after its song length x PSID_RECORDING_REPEAT_TIMES and the fade), or, while one
// runs, fades it out; a second request while it fades (or one without a fade time) stops it at once.
// With the video encoder the messages are "Fading out SID video recording..." and "SID video recording
// stopped", else "Fading out sound recording..." and "Sound recording stopped".
void sidVideoRecordingToggle();
// A tune's recorded length: its song length (the default length when the database has none) x
// PSID_RECORDING_REPEAT_TIMES; 0 outside PSID mode.
double psidRecordingLength();
// Where the rolling STIL comment stands (in lines) at t seconds: N comment lines, V lines of room, a song
// of L seconds. 0 without a comment; a comment that does not fit (V - 1 <= N) rolls through with a period
// of N + V; else it rises in during the first V seconds, stays, and rises out during the last N seconds.
double sidVideoRollPosition(double t, double commentLines, double roomLines, double songSeconds);
// The status line while a sound recording runs ("Recording sound... (%1.1f sec, %1.2f MB)" or the fading
// form); empty while none runs.
std::string soundRecordingStatusLine();
// The name of a sound recording: "<folder><prefix>_<model>_(<stereo word>)<time>.wav", in PSID mode
// (subtune above 0) "<folder><prefix>_T<subtune as %03u>_<model>_(<stereo word>)<time>.wav".
std::string soundRecordingPath(const std::string& folder, const std::string& prefix, uint32_t subtune, uint32_t model,
                               bool surround, const std::string& timeStamp);

// Where a full-featured rendering's 4:3 picture shows in the window: the client's width and 0.75 of it
// as the height, or, when that is taller than the client, the client's height and 4/3 of it; centred.
struct RenderingBlit {
  float x = 0, y = 0, width = 0, height = 0;
};
RenderingBlit renderingBlitRect(int32_t clientWidth, int32_t clientHeight);

// The size of the frames a rendering captures: the full-featured target's (VIDEO_RENDERING_HEIGHT rounded
// down to even, by 4/3 of it), or the plain picture's (the whole frame with FULL_VIDEO_SIZE).
struct RenderingFrameSize {
  uint32_t width = 0, height = 0;
};
RenderingFrameSize renderingFrameSize();
// While the video encoder runs: "Elapsed time: %1.1f sec" with the samples produced / the audio rate, or
// "Elapsed time: %1.1f sec (fading out %1.1f sec)" with the fade time left during a fade; else empty.
std::string renderingEncoderStatusLine();

// A gameplay rendering starts with its replay: called right after the replay started, with the machine
// still parked. Ends on its own with the replay.
void renderingStartWithReplay();
// Follows up what the emulation thread ended on its own (a rendering's sound file full or the disk full,
// a tune's length reached): the replay or the SID video is stopped (waits for the parked machine).
void renderingFollowUp();

// At the program's end (the render thread, before the last state is saved): a sound recording or a
// rendering still running is finished, so its file is complete.
void recordingsFinishAtExit();

// One delivered frame of a plain rendering: whether the frame loop writes it (and counts it), decided
// while the emulation thread is parked; true when a file is to be written for it, its number in *number
// (never while the video encoder runs: the count goes on without files).
bool renderingTakeFrameSlot(uint32_t* number);
// Writes frame file `number` from RGBA pixels (the buffer's red and blue may be swapped for BMP). The
// first file that cannot be written ends the rendering ("Cannot write rendering frame", logged with the
// path); false then.
bool renderingWriteFrame(uint32_t number, uint8_t* pixels, uint32_t width, uint32_t height);
