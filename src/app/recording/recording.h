// The WAV recordings of the running machine: the sound recording and the sound track of a rendering share
// one writer, gWavWriter, which the emulation loop feeds with the samples of its recording resampler
// (recordingWriteSample, declared with the loop in loop_hooks.h).
//
// Threads: the writer is opened and closed, and the fade and the rate are set, only while the emulation
// thread is parked (the render thread holds it) or by the emulation thread itself when a recording ends
// on its own. The figures the render thread shows while the loop runs are atomics.
#pragma once

#include <atomic>
#include <cstdint>

#include "app/recording/wav_writer.h"
#include "machine/emulation/loop_hooks.h"

extern WavWriter gWavWriter;

// The emulated audio rate of the recordings (recording resampler), start value 44100.
extern uint32_t gRecordingSampleRate;
// Sets the recording rate (at least 11025): the recording side's surround delay lines are built for it,
// the recording resampler starts a new phase at the loop's next pass and the cycles per recorded sample
// become the video standard's clock / rate. The emulation thread is parked.
void setAudioSampleRate(uint32_t rate);
// The cycles per recorded sample for a rate on the current video standard.
float recordingCyclesPerSample(uint32_t rate);

// Fade-out of the recorded sound: past fadeStart seconds of recorded sound (0: no fade) every sample is
// scaled by max(0, 1 - (elapsed - fadeStart) / fadeTime).
struct RecordingFade {
  float start = 0.0f;
  float time = 0.0f;
};
extern RecordingFade gRecordingFade;
// The fade factor at `elapsed` seconds (1 before the fade start or without a fade).
float recordingFadeFactor(const RecordingFade& fade, double elapsed);

// Channels of the recorded frames: 1 (the average of both sides) or 2 (surround mixed when on).
extern uint32_t gRecordingChannels;

// What the render thread shows while a recording runs (the emulation thread updates them): the sample
// bytes written or buffered, and the recorded sample frames.
extern std::atomic<uint64_t> gRecordingBytesShown;
extern std::atomic<uint64_t> gRecordingFramesProduced;
// A rendering's end: the sample frames after which it ends by itself (0: none).
extern uint64_t gRecordingEndFrames;

// Why a recording ended on the emulation thread, for the render thread to follow up (0: it did not):
// its size limit or a failed write, a rendering's length, or the end of the fade-out a stop started.
enum RecordingEnd : uint8_t {
  kRecordingEndNone = 0,
  kRecordingEndLimit = 1,
  kRecordingEndFrames = 2,
  kRecordingEndStopped = 3,
};
extern std::atomic<uint8_t> gRecordingEnded;
// Set by the stop that starts the sound recording's fade-out (its limit is then where the fade ends):
// reaching that limit is the stop, not a full file (cleared when a recording opens).
extern std::atomic<uint8_t> gRecordingStopFading;

// Where the recordings' notices (on-screen messages) go: the front end installs its poster (null: none).
extern void (*gRecordingNotice)(const char* text);

// Opens gWavWriter for the sound recording or a rendering (the emulation thread parked): 16 bits, the
// channels, the current recording rate, 2048 buffer frames and the limits; resets the shown figures.
bool recordingOpen(const char* path, uint32_t channels, uint32_t limitBytes, float limitSeconds);
// Closes the writer (the emulation thread parked); the byte figure of closeWavWriter.
uint32_t recordingClose();
// The recorded seconds so far (any thread; from the shown byte count).
double recordingElapsedSeconds();
