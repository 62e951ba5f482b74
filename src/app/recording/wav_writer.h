// The WAV writer: 16-bit PCM RIFF WAVE files written through a buffer of whole sample frames, with a size
// limit. One writer serves the sound recording and the renderings' sound track (recording.h). The
// emulation thread appends; opening and closing happen while it is parked (or on its own thread).
//
// Sizes count only bytes known to be on disk: the file is written with plain write calls (no stdio
// buffer that would hide a failed write until a flush), and a file that ends short is cut back to the
// last whole frame written, so its header always matches it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kWavHeaderBytes = 44;
constexpr uint32_t kWavMaxFileBytes = 0x80000000u;  // 2 GiB

struct WavWriter {
  int fd = -1;                  // the open file, -1 when closed
  uint32_t headerBytes = 0;     // bytes written after the RIFF size field: 36 once the header is complete
  uint32_t dataBytes = 0;       // sample bytes on disk (flushed)
  uint16_t bitsPerSample = 0;
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint32_t blockAlign = 0;      // channels x bits / 8
  uint32_t byteRate = 0;        // block align x rate
  std::vector<uint8_t> buffer;  // bufferCapacity bytes
  uint32_t bufferCapacity = 0;  // block align x buffer frames
  uint32_t bufferFill = 0;
  uint32_t limit = 0;           // whole file, bytes
  std::string path;
};

// The size limit of a file: with a seconds limit above 0, byte rate x seconds (truncated) + 44, worked
// out in 64 bits, and the smaller of that and the byte limit when that is not 0; without one, the byte
// limit. 0 or anything above 2 GiB becomes 2 GiB.
uint32_t wavSizeLimit(uint32_t byteRate, uint32_t limitBytes, float limitSeconds);

// The 44-byte header of a file of dataBytes sample bytes.
void wavBuildHeader(uint8_t out[kWavHeaderBytes], uint16_t bits, uint16_t channels, uint32_t rate, uint32_t dataBytes);

// Releases the writer, then opens `path` (created or truncated) with its complete header, both sizes 0.
// False when the buffer or the file cannot be had or the header cannot be written (the file is then
// removed); the writer is then closed.
bool openWavWriter(WavWriter* w, const char* path, uint16_t bits, uint16_t channels, uint32_t rate,
                   uint32_t bufferFrames, uint32_t limitBytes, float limitSeconds);
inline bool wavWriterOpen(const WavWriter& w) { return w.fd >= 0; }

// Whether one more frame stays within the file's limit (header, bytes on disk and buffered).
bool wavWriterFrameFits(const WavWriter& w);
// Appends one frame of `channels` samples. False, and nothing appended, when the frame would take the
// file (header, bytes on disk and buffered) past its limit, or when writing the full buffer failed: the
// recording ends then (the caller finishes the writer).
bool wavWriterAppend(WavWriter* w, const int16_t* samples);

// Writes the buffered bytes, patches both sizes and closes the file; true when all of that succeeded.
// In every case the writer ends closed with its buffer freed and its fields zeroed.
bool finishWavWriter(WavWriter* w);
// The header bytes after the RIFF size field (36) + the sample bytes on disk, counted before the last
// buffer is written out (so its bytes are not in the figure), then
// finishWavWriter.
uint32_t closeWavWriter(WavWriter* w);
// (buffered + on-disk sample bytes) / byte rate; 0 without a byte rate.
double wavWriterElapsedSeconds(const WavWriter& w);
