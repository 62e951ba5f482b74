// The live audio the emulation loop feeds (its live resampler): declared at the loop's level and defined
// by the audio output (app/audio/audio_output.cpp), which opens the stream and drains the ring.
#pragma once

#include <atomic>
#include <cstdint>

// The live output is open: the emulation thread resamples into the ring (read in the cycle loop).
extern uint8_t gLiveAudioOpen;
// Cycles per output sample, set by the audio output; the loop takes a new value at its next sample.
extern std::atomic<double> gCyclesPerAudioSample;
// Writer side: stores one frame unless the ring is full (then it is dropped).
void audioRingPush(int16_t left, int16_t right);
