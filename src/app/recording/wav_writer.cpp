/*
 * Writes 16-bit PCM WAV files through a buffer of whole frames: open writes the header with zero
 * sizes, append fills the buffer and flushes it when full, and finish flushes, patches both size
 * fields in place and closes. dataBytes only grows by bytes known to be on disk, so the patched
 * header matches what the file holds.
 */
#include "app/recording/wav_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "app/recording/little_endian.h"

namespace {


// Writes n bytes at the file's position; the count actually written (short on a full disk or an error).
size_t writeAll(int fd, const uint8_t* bytes, size_t n) {
  size_t done = 0;
  // An interrupted write is retried; a write of 0 bytes or any other error stops the loop with a
  // short count.
  while (done < n) {
    const ssize_t k = write(fd, bytes + done, n - done);
    if (k > 0) {
      done += static_cast<size_t>(k);
    } else if (k < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return done;
}

bool patchAt(int fd, off_t offset, uint32_t value) {
  uint8_t bytes[4];
  storeLe32(bytes, value);
  // pwrite leaves the file position alone, so later appends still go to the end.
  return pwrite(fd, bytes, 4, offset) == 4;
}

void resetFields(WavWriter* w) {
  w->fd = -1;
  w->headerBytes = w->dataBytes = 0;
  w->bitsPerSample = w->channels = 0;
  w->sampleRate = w->blockAlign = w->byteRate = 0;
  // Swapping with an empty vector frees the buffer's memory, not just its contents.
  std::vector<uint8_t>().swap(w->buffer);
  w->bufferCapacity = w->bufferFill = 0;
  w->limit = 0;
  w->path.clear();
}

// Writes the full buffer; on a short write the bytes of whole frames that did reach the file are counted
// and the rest is cut off again. True when the whole buffer was written.
bool flushBuffer(WavWriter* w) {
  const uint32_t n = w->bufferFill;
  if (n == 0) return true;
  const size_t written = writeAll(w->fd, w->buffer.data(), n);
  if (written == n) {
    w->dataBytes += n;
    w->bufferFill = 0;
    return true;
  }
  // With blockAlign 4 and 10 of 12 bytes written, 8 are counted and the file is cut back to 44 +
  // dataBytes, dropping the 2 bytes of a partial frame.
  const uint32_t whole = static_cast<uint32_t>(written) / w->blockAlign * w->blockAlign;
  w->dataBytes += whole;
  w->bufferFill = 0;
  if (ftruncate(w->fd, static_cast<off_t>(kWavHeaderBytes) + w->dataBytes) == 0) {
    lseek(w->fd, 0, SEEK_END);
  }
  return false;
}

}  // namespace

uint32_t wavSizeLimit(uint32_t byteRate, uint32_t limitBytes, float limitSeconds) {
  uint64_t limit = limitBytes;
  if (limitSeconds > 0.0f) {
    const double bytes = static_cast<double>(byteRate) * static_cast<double>(limitSeconds);
    // Huge products are capped before the cast so adding the 44 header bytes cannot overflow.
    // Example: byte rate 176400 for 10 seconds gives 1764044, and a byte limit of 1000000 wins as
    // the smaller.
    const uint64_t byTime = bytes >= 1e18 ? UINT64_MAX - kWavHeaderBytes : static_cast<uint64_t>(bytes);
    const uint64_t seconds = byTime + kWavHeaderBytes;
    limit = (limitBytes != 0 && limitBytes < seconds) ? limitBytes : seconds;
  }
  if (limit == 0 || limit > kWavMaxFileBytes) limit = kWavMaxFileBytes;
  return static_cast<uint32_t>(limit);
}

void wavBuildHeader(uint8_t out[kWavHeaderBytes], uint16_t bits, uint16_t channels, uint32_t rate,
                    uint32_t dataBytes) {
  const uint32_t blockAlign = static_cast<uint32_t>(channels) * bits / 8;
  memcpy(out, "RIFF", 4);
  storeLe32(out + 4, 36 + dataBytes);
  memcpy(out + 8, "WAVEfmt ", 8);
  storeLe32(out + 16, 16);
  storeLe16(out + 20, 1);
  storeLe16(out + 22, channels);
  storeLe32(out + 24, rate);
  storeLe32(out + 28, blockAlign * rate);
  storeLe16(out + 32, blockAlign);
  storeLe16(out + 34, bits);
  memcpy(out + 36, "data", 4);
  storeLe32(out + 40, dataBytes);
}

bool openWavWriter(WavWriter* w, const char* path, uint16_t bits, uint16_t channels, uint32_t rate,
                   uint32_t bufferFrames, uint32_t limitBytes, float limitSeconds) {
  // Any file still open is finished first, so reopening never leaks a descriptor.
  finishWavWriter(w);
  const uint32_t blockAlign = static_cast<uint32_t>(channels) * bits / 8;
  if (blockAlign == 0 || bufferFrames == 0 || rate == 0) return false;
  try {
    w->buffer.assign(static_cast<size_t>(blockAlign) * bufferFrames, 0);
  } catch (const std::bad_alloc&) {
    resetFields(w);
    return false;
  }
  // Never through a named pipe or onto a device: only a regular file (made here or replaced) is written,
  // and only such a file is removed again.
  const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ftruncate(fd, 0) != 0) {
    if (fd >= 0) close(fd);
    resetFields(w);
    return false;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  w->fd = fd;
  w->path = path;
  w->bitsPerSample = bits;
  w->channels = channels;
  w->sampleRate = rate;
  w->blockAlign = blockAlign;
  w->byteRate = blockAlign * rate;
  w->bufferCapacity = blockAlign * bufferFrames;
  w->bufferFill = 0;
  w->dataBytes = 0;
  w->limit = wavSizeLimit(w->byteRate, limitBytes, limitSeconds);
  uint8_t header[kWavHeaderBytes];
  wavBuildHeader(header, bits, channels, rate, 0);
  // The RIFF size stays 0 until finish patches it, so a file never finished still carries that
  // field as 0.
  storeLe32(header + 4, 0);
  const size_t written = writeAll(fd, header, sizeof(header));
  // headerBytes counts bytes after the RIFF size field, so 36 means all 44 header bytes were
  // written.
  w->headerBytes = written >= 8 ? static_cast<uint32_t>(written - 8) : 0;
  if (w->headerBytes != 36) {
    // A header that cannot be written leaves no stray file behind.
    close(fd);
    unlink(path);
    resetFields(w);
    return false;
  }
  return true;
}

bool wavWriterFrameFits(const WavWriter& w) {
  const uint64_t after = static_cast<uint64_t>(kWavHeaderBytes) + w.dataBytes + w.bufferFill + w.blockAlign;
  return after <= w.limit;
}

bool wavWriterAppend(WavWriter* w, const int16_t* samples) {
  if (w->fd < 0 || !wavWriterFrameFits(*w)) return false;
  uint8_t* p = w->buffer.data() + w->bufferFill;
  // Each sample goes in as two little-endian bytes at offset 2 x channel inside the frame.
  for (uint32_t c = 0; c < w->channels; ++c) storeLe16(p + 2 * c, static_cast<uint16_t>(samples[c]));
  w->bufferFill += w->blockAlign;
  // A failed flush makes this append return false, though the frame was already counted in the
  // buffer.
  if (w->bufferFill >= w->bufferCapacity) return flushBuffer(w);
  return true;
}

bool finishWavWriter(WavWriter* w) {
  bool ok = true;
  if (w->fd >= 0) {
    ok = flushBuffer(w);
    // Each step runs before "&& ok", so a failed flush still leaves the sizes patched and the file
    // closed; the RIFF size is 36 + dataBytes and the data size sits at offset 40.
    ok = patchAt(w->fd, 4, w->headerBytes + w->dataBytes) && ok;
    ok = patchAt(w->fd, static_cast<off_t>(w->headerBytes) + 4, w->dataBytes) && ok;
    ok = close(w->fd) == 0 && ok;
  }
  resetFields(w);
  return ok;
}

uint32_t closeWavWriter(WavWriter* w) {
  const uint32_t bytes = w->fd >= 0 ? w->headerBytes + w->dataBytes : 0;
  finishWavWriter(w);
  return bytes;
}

double wavWriterElapsedSeconds(const WavWriter& w) {
  if (w.byteRate == 0) return 0.0;
  // Example: 176400 bytes at a byte rate of 176400 give 1.0 second.
  return static_cast<double>(static_cast<uint64_t>(w.bufferFill) + w.dataBytes) / w.byteRate;
}
