// The video-file path of renderings: an encoder that takes a rendering's frame size, frame rate, audio
// rate and sound, the sound in blocks of samples per channel. Morvex carries no video-file writer, so the
// encoder is never available: its flag is cleared at start-up and nothing sets it, a configured
// VIDEO_RENDERING_FILE_FORMAT of 3 becomes PNG (1), and the format menu item cycles BMP, PNG and JPEG only.
// Were it available, a rendering in that format would start the encoder instead of writing frame files
// and audio.wav, and the encoder would consume its sample blocks without producing a file.
//
// Threads: the encoder is started and ended while the emulation thread is parked (or by the emulation
// thread itself when a replay ends there); the emulation thread pushes the samples; other threads read
// only the running flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct VideoEncoder {
  uint32_t width = 0, height = 0;
  uint32_t rateNumerator = 0, rateDenominator = 0;  // frames a second as a fraction
  uint32_t audioRate = 0;
  int32_t channels = 0;
  uint32_t frameSize = 1024;  // samples per channel in a block
  std::string name;           // the output file's name
  std::vector<std::vector<int16_t>> samples;  // one list per channel
  std::atomic<uint8_t> running{0};
};
extern VideoEncoder gVideoEncoder;
// Whether a video-file writer exists: cleared at start-up, never set by the program.
extern bool gVideoEncoderAvailable;

// Prints "Start video encoding...", ends a running encoding, stores the fields and the name, makes one
// empty sample list per channel, prints "Video encoding just began (%dx%d, %d/%d fps, %d Hz, frame size:
// %d)." and sets the running flag.
void startVideoEncoding(VideoEncoder* encoder, uint32_t width, uint32_t height, uint32_t rateNumerator,
                        uint32_t rateDenominator, uint32_t audioRate, int32_t channels, const std::string& name,
                        uint32_t frameSize);
// Appends a sample to a channel's list; false for a channel outside 0..channels-1. When the last channel's
// list reaches the block size: false if the encoder does not run or the first list is empty, otherwise the
// block is consumed (every list emptied) and the result is true. False while a block is incomplete.
bool videoEncoderPushSample(VideoEncoder* encoder, int32_t channel, int16_t sample);
// Prints "Video encoding completed." when it ran; clears the size fields, sets the block size back to
// 1024, frees the lists, clears the name and the running flag.
void endVideoEncoding(VideoEncoder* encoder);
