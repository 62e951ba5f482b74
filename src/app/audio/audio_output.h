// Audio output and input: the ring between the emulation thread (single writer) and the output
// callback (single reader), the callback's fade states, the surround delay lines and the two sample
// voices of the datasette noises. The device streams are opened in audio_stream_rtaudio.cpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/emulation/live_audio.h"

constexpr uint32_t kAudioOutputRate = 45454;
// Stream buffers the output device queues (the ring holds SOUND_BUFFER_COUNT of them besides).
constexpr uint32_t kAudioDeviceBuffers = 3;

struct AudioRingBuffer {
  std::vector<int16_t> left;
  std::vector<int16_t> right;
  int32_t capacity = 0;       // frames (output buffer frames x SOUND_BUFFER_COUNT)
  int32_t readPosition = 0;   // reader only
  int32_t writePosition = 0;  // writer only
  std::atomic<uint64_t> writtenCount{0};
  std::atomic<uint64_t> readCount{0};
  int32_t lastLeft = 0, lastRight = 0;  // the last frame handed to the device
  std::atomic<int32_t> firstSample{0};  // the emulation's first sample: target of the fade-in
  std::atomic<uint8_t> mute{0};
  // Measurements (for benchmarks): the longest run of frames the callback had to repeat because the ring
  // was empty, counted only for runs that ended (the machine's sound came back), the counter times of
  // the first and the last frame taken from the machine, and the frames dropped because it was full once
  // the device had begun to take them.
  uint32_t starvedRun = 0;  // reader only
  std::atomic<uint32_t> longestGap{0};
  std::atomic<uint64_t> droppedCount{0};  // frames the writer found no room for (writer only)
  std::atomic<uint64_t> firstReadCounter{0};
  std::atomic<uint64_t> lastReadCounter{0};
};
extern AudioRingBuffer gAudioRing;

enum AudioOutputState : uint32_t { kAudioFadeIn = 0, kAudioRunning = 1, kAudioFadeOut = 2, kAudioStopped = 3 };
extern std::atomic<uint32_t> gAudioOutputState;

// gLiveAudioOpen, gCyclesPerAudioSample and audioRingPush are declared where the emulation loop finds them.

// Allocates and zeroes the ring for `frames` frames (0 frees it).
void audioRingAllocate(AudioRingBuffer* ring, int32_t frames);
// The ring's measurements so far: "%.3f s of machine sound over %.3f s, longest gap %.1f ms" (the
// machine's frames the callback took, the time from the first to the last frame it took, the longest
// run it had to repeat a frame).
std::string audioRingFiguresText(const AudioRingBuffer& ring);

struct DelayLine {
  std::vector<int16_t> buffer;
  int32_t length = 1;
  int32_t position = 0;
  float coefficient = 0.0f, dry = 1.0f, wet = 0.0f, state = 0.0f;
};
extern DelayLine gSurroundDelay[2];
void initDelayLine(DelayLine* line, uint32_t rate, uint32_t milliseconds, double frequency, float dry, float wet);
// One input sample: the plus and minus outputs (clamped to 16 bits).
void delayLineStep(DelayLine* line, int32_t x, int32_t* plus, int32_t* minus);
// The surround mix of one frame (left and right in place) through a pair of delay lines (left, right);
// surroundMix uses the output stream's pair and only while ENABLE_SURROUND_AUDIO is on.
void surroundMixLines(DelayLine lines[2], int32_t* left, int32_t* right);
void surroundMix(int32_t* left, int32_t* right);

// A decoded 16-bit PCM sample (a built-in sound).
struct SoundSample {
  uint16_t bitsPerSample = 16;
  uint16_t channels = 1;
  uint32_t sampleRate = 0;
  uint16_t blockAlign = 2;
  std::vector<uint8_t> data;
};

// What the render/UI thread binds a voice to; the callback adopts a new binding between two steps.
struct SampleVoiceBinding {
  const SoundSample* sample = nullptr;
  uint32_t length = 0;
  float step = 0.0f;
  uint8_t loop = 0;
  uint8_t rewind = 1;
  uint8_t finished = 1;
};
struct SampleVoice {
  uint32_t outputRate = kAudioOutputRate;
  const SoundSample* sample = nullptr;  // callback side
  uint32_t length = 0;
  float step = 0.0f;
  float position = 0.0f;
  uint8_t loop = 0;
  uint8_t finished = 1;
  int32_t lastValue = 0;
  // One-slot mailbox from the render thread: 0 empty, 1 ready, 2 being written, 3 being taken.
  std::atomic<uint8_t> mailState{0};
  SampleVoiceBinding mail;
  const SoundSample* bound = nullptr;  // render-thread side: the sample last bound
};
extern SampleVoice gSampleVoices[2];  // 0: datasette button, 1: datasette motor

void initSampleVoice(SampleVoice* voice, uint32_t outputRate, const SoundSample* sample);
bool startSampleVoice(SampleVoice* voice, bool loop, float speed, bool rewind);
void setSampleVoiceSpeed(SampleVoice* voice, float speed);
void stopSampleVoice(SampleVoice* voice);
// Callback side: adopts a pending binding, then returns the next sample.
int32_t stepSampleVoice(SampleVoice* voice);

// The output callback's work on n interleaved frames.
void audioOutputFill(int16_t* out, uint32_t frames);
// Sets fade-out when running and waits (without sleeping) until stopped or timeoutMs passed.
void audioFadeOutAndWait(uint32_t timeoutMs);

// ---- Input ---------------------------------------------------------------------------------------------
// Gain of the captured sound (set by the front end) and the DC removal of the visualizers' input channel.
extern std::atomic<double> gAudioInputScale;
// Set: the output plays silence (ALT+SHIFT+M). Any thread.
extern std::atomic<uint8_t> gMuteSoundOutput;
extern std::atomic<uint8_t> gAudioInputRemoveDc;
extern std::atomic<uint64_t> gAudioInputFrames;  // frames captured since start
// One buffer of the input stream (audio library's thread): each mono frame x gain goes into the
// visualizers' input channel as one frame (the other four planes 0).
void audioInputFeed(const double* samples, uint32_t frames);
// The visualizers' side of it (defined by the front end's visualizers): the input channel, cleared first
// when a reset of the channels waits for this callback; one frame of its five planes.
struct ScopeBuffer;
ScopeBuffer* scopeInputChannelForFeed();
void scopePushFrame(ScopeBuffer* buffer, const float values[5], bool removeDc);
