// DCA1: the program's own lossless audio format for its built-in sounds. A 14-byte header ("DCA1", the
// total PCM bytes, the rate, bits per sample, channels), then blocks of a first sample per channel and
// Rice/Exp-Golomb coded differences, read least significant bit first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/audio/audio_output.h"

// The largest sound the decoder makes (256 MiB of PCM).
constexpr uint32_t kLargestDecoded = 256u << 20;
// Decodes a blob; empty on a wrong magic, fewer than 14 bytes, a total of 0, or a total larger than the
// data can hold (at 2 bits a sample) or than kLargestDecoded. Data that ends early gives the samples that
// were whole before its end. *consumed (optional) is the number of input bytes the blocks used.
std::vector<uint8_t> dcaDecode(const uint8_t* bytes, size_t size, uint32_t* rate, uint8_t* bits, uint8_t* channels,
                               size_t* consumed = nullptr);
// Encodes PCM (8, 16, 24 or 32 bits, interleaved) in blocks of blockFrames frames; empty when the format
// is not one of those or channels is 0.
std::vector<uint8_t> dcaEncode(const uint8_t* pcm, size_t pcmBytes, uint32_t rate, uint8_t bits, uint8_t channels,
                               uint32_t blockFrames = 1024);
// Releases the record, then decodes into it. True when at least one byte was decoded.
bool loadDcaSample(SoundSample* sample, const uint8_t* bytes, size_t size);

// The three built-in datasette sounds: 0 the play key going down, 1 coming up, 2 the motor (looped).
constexpr int kBuiltinSampleCount = 3;
extern SoundSample gBuiltinSamples[kBuiltinSampleCount];
// The DCA1 blob of a built-in sound (made once, on first use).
const std::vector<uint8_t>& builtinSampleBlob(int index);
// Decodes the three built-in sounds into gBuiltinSamples; true when all three loaded.
bool loadBuiltinSamples();
