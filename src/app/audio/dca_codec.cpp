/*
 * Compresses and expands PCM with a lossless format, and builds the built-in datasette sounds with
 * it. A stream is a 14-byte header (the tag "DCA1", the PCM byte total, the rate, the bits per
 * sample and the channel count, little-endian) followed by byte-aligned blocks: an optional new
 * frame count, each channel's first sample verbatim, a 5-bit parameter k per channel, then each
 * later sample as a sign bit and an order-k exponential-Golomb code of its difference from the one
 * before. dcaEncode and dcaDecode mirror each other bit for bit, and BitWriter and BitReader pack
 * bits least significant first. builtinSampleBlob synthesizes and encodes each sound once, and
 * loadBuiltinSamples decodes them into gBuiltinSamples.
 */
#include "app/audio/dca_codec.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Reads n bits least significant first: the first bit read becomes bit 0 of the value. Past the
// end it returns zeros but still advances bit, which dcaDecode's end check relies on.
struct BitReader {
  const uint8_t* bytes;
  size_t size;
  size_t bit = 0;  // position in bits
  uint32_t read(int n) {
    uint32_t value = 0;
    for (int i = 0; i < n; ++i) {
      const size_t byte = bit >> 3;
      const uint32_t b = byte < size ? (bytes[byte] >> (bit & 7)) & 1u : 0u;  // past the end: zeros
      value |= b << i;
      ++bit;
    }
    return value;
  }
  // Rounds up to the next byte boundary: bit 13 becomes 16.
  void align() { bit = (bit + 7) & ~static_cast<size_t>(7); }
};

struct BitWriter {
  std::vector<uint8_t> bytes;
  size_t bit = 0;
  void write(uint32_t value, int n) {
    for (int i = 0; i < n; ++i) {
      // New bytes start at zero, so only the one bits need setting.
      if ((bit >> 3) >= bytes.size()) bytes.push_back(0);
      if ((value >> i) & 1u) bytes[bit >> 3] |= static_cast<uint8_t>(1u << (bit & 7));
      ++bit;
    }
  }
  void align() {
    bit = (bit + 7) & ~static_cast<size_t>(7);
    while (bytes.size() < (bit >> 3)) bytes.push_back(0);
  }
};

// Two's-complement sign extension by flip-and-subtract: 16-bit 0xFFFF gives -1 and 0x0001 gives 1.
// bits must be at least 1.
int32_t signExtend(uint32_t value, int bits) {
  if (bits >= 32) return static_cast<int32_t>(value);
  const uint32_t sign = 1u << (bits - 1);
  return static_cast<int32_t>((value ^ sign) - sign);
}

// The top byte is widened first so shifting it by 24 cannot reach an int's sign bit.
uint32_t readLe32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// Writes the low bytesPerSample bytes, least significant first, truncating the two's-complement
// value.
void emit(std::vector<uint8_t>* out, int32_t sample, int bytesPerSample) {
  for (int i = 0; i < bytesPerSample; ++i) out->push_back(static_cast<uint8_t>(static_cast<uint32_t>(sample) >> (8 * i)));
}

}  // namespace

// On any header failure the result is empty and consumed stays 0; consumed may be null.
std::vector<uint8_t> dcaDecode(const uint8_t* bytes, size_t size, uint32_t* rate, uint8_t* bits, uint8_t* channels,
                               size_t* consumed) {
  *rate = 0;
  *bits = 0;
  *channels = 0;
  if (consumed) *consumed = 0;
  std::vector<uint8_t> out;
  if (size < 14 || memcmp(bytes, "DCA1", 4) != 0) return out;
  const uint32_t total = readLe32(bytes + 4);
  // A stream declaring no bytes decodes to nothing.
  if (total == 0) return out;
  *rate = readLe32(bytes + 8);
  *bits = bytes[12];
  *channels = bytes[13];
  const int sampleBits = *bits;
  const int bytesPerSample = sampleBits / 8;
  const int nch = *channels;
  if (bytesPerSample < 1 || bytesPerSample > 4 || sampleBits % 8 != 0 || nch == 0) return out;
  // The total is trusted only as far as the data can hold it: every sample after a block's first takes at
  // least 2 bits (its sign and the end of its zero run), and no sound is larger than kLargestDecoded.
  const uint64_t dataBits = static_cast<uint64_t>(size - 14) * 8;
  // For 100 data bytes (800 bits) at most 400 samples plus one per channel can be present, so a
  // mono 16-bit total above 802 bytes is refused.
  const uint64_t mostSamples = dataBits / 2 + static_cast<uint64_t>(nch);
  if (total > kLargestDecoded || total > mostSamples * static_cast<uint64_t>(bytesPerSample)) {
    *rate = 0;
    *bits = 0;
    *channels = 0;
    return out;
  }
  out.reserve(total);
  BitReader reader{bytes + 14, size - 14};
  uint32_t count = 0;
  std::vector<int32_t> running(nch), k(nch);
  // A sample whose bits run past the end of the data is not taken: the decoding stops there.
  const auto pastTheEnd = [&] { return reader.bit > dataBits; };
  bool ended = false;
  while (out.size() < total && !ended) {
    // A 1 bit brings a new 16-bit frame count, a 0 reuses the last one; a count of 0 ends the
    // stream.
    if (reader.read(1)) count = reader.read(16);
    if (count == 0 || pastTheEnd()) break;
    for (int c = 0; c < nch; ++c) {
      // Each block restarts every channel from a verbatim sample.
      running[c] = signExtend(reader.read(sampleBits), sampleBits);
      if (pastTheEnd()) {
        ended = true;
        break;
      }
      emit(&out, running[c], bytesPerSample);
    }
    if (ended) break;
    // k is present only for blocks of more than one frame, as the encoder writes it.
    if (count > 1) {
      for (int c = 0; c < nch; ++c) k[c] = static_cast<int32_t>(reader.read(5));
    }
    for (uint32_t f = 1; f < count && out.size() < total && !ended; ++f) {
      for (int c = 0; c < nch && !ended; ++c) {
        const bool subtract = reader.read(1) != 0;
        int z = 0;
        while (z < 32 && reader.read(1) == 0) ++z;
        uint32_t difference = 0;
        // Up to 32 zeros are counted; finding no terminating 1 within them leaves the difference
        // at 0.
        if (z < 32) {
          const int n = z + k[c];
          const uint64_t v = n > 0 ? reader.read(std::min(n, 32)) : 0;
          // The code holds magnitude + 2^k with its top bit implied: for k = 2 the bits 0, 1, 001
          // give z = 1, n = 3, v = 1 and (1 | 8) - 4 = 5.
          difference = static_cast<uint32_t>((v | (1ull << n)) - (1ull << k[c]));
        }
        // Adding in unsigned arithmetic wraps as the encoder's subtraction did, without signed
        // overflow.
        running[c] = static_cast<int32_t>(subtract ? static_cast<uint32_t>(running[c]) - difference
                                                   : static_cast<uint32_t>(running[c]) + difference);
        if (pastTheEnd()) {
          ended = true;
          break;
        }
        emit(&out, running[c], bytesPerSample);
      }
    }
    // Every block starts on a byte boundary.
    reader.align();
  }
  // A block's first samples are emitted without checking the total, so a stream can overshoot; the
  // result is cut back to it.
  if (out.size() > total) out.resize(total);
  // Counts the header and every byte the reader reached, capped at the input size.
  if (consumed) *consumed = 14 + std::min(reader.bit >> 3, size - 14);
  return out;
}

// Unsupported sizes, zero channels or too few bytes for one frame give an empty result; a trailing
// partial frame is dropped.
std::vector<uint8_t> dcaEncode(const uint8_t* pcm, size_t pcmBytes, uint32_t rate, uint8_t bits, uint8_t channels,
                               uint32_t blockFrames) {
  std::vector<uint8_t> out;
  if ((bits != 8 && bits != 16 && bits != 24 && bits != 32) || channels == 0 || pcmBytes == 0) return out;
  const int bytesPerSample = bits / 8;
  const size_t frameBytes = static_cast<size_t>(bytesPerSample) * channels;
  const size_t frames = pcmBytes / frameBytes;
  if (frames == 0) return out;
  // Blocks fit the 16-bit count field.
  blockFrames = std::clamp<uint32_t>(blockFrames, 1, 65535);
  auto sampleAt = [&](size_t frame, int c) {
    uint32_t v = 0;
    const uint8_t* p = pcm + frame * frameBytes + static_cast<size_t>(c) * bytesPerSample;
    for (int i = 0; i < bytesPerSample; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return signExtend(v, bits);
  };
  // Only whole frames' bytes are declared, so the decoder's total matches what it can rebuild.
  const uint32_t total = static_cast<uint32_t>(frames * frameBytes);
  out = {'D', 'C', 'A', '1'};
  for (uint32_t v : {total, rate}) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  out.push_back(bits);
  out.push_back(channels);
  BitWriter writer;
  // Starting at 0 makes the first block always write its count.
  uint32_t previousCount = 0;
  for (size_t start = 0; start < frames; start += blockFrames) {
    const uint32_t count = static_cast<uint32_t>(std::min<size_t>(blockFrames, frames - start));
    // Counts are written only on a change: with 1024-frame blocks only the first and a shorter
    // last block carry one.
    if (count != previousCount) {
      writer.write(1, 1);
      writer.write(count, 16);
      previousCount = count;
    } else {
      writer.write(0, 1);
    }
    for (int c = 0; c < channels; ++c) writer.write(static_cast<uint32_t>(sampleAt(start, c)), bits);
    std::vector<int> k(channels, 0);
    if (count > 1) {
      // k from the mean magnitude of the block's differences.
      for (int c = 0; c < channels; ++c) {
        uint64_t sum = 0;
        for (uint32_t f = 1; f < count; ++f) {
          const int64_t d = static_cast<int64_t>(sampleAt(start + f, c)) - sampleAt(start + f - 1, c);
          sum += static_cast<uint64_t>(d < 0 ? -d : d);
        }
        const uint64_t mean = sum / (count - 1);
        int kk = 0;
        while (kk < 31 && (2ull << kk) <= mean) ++kk;
        k[c] = kk;
        writer.write(static_cast<uint32_t>(kk), 5);
      }
    }
    for (uint32_t f = 1; f < count; ++f) {
      for (int c = 0; c < channels; ++c) {
        // The difference is taken modulo 2^32 and its sign read as int32, which the decoder's
        // wrapping addition undoes.
        const uint32_t d = static_cast<uint32_t>(sampleAt(start + f, c)) - static_cast<uint32_t>(sampleAt(start + f - 1, c));
        const bool subtract = static_cast<int32_t>(d) < 0;
        const uint64_t magnitude = subtract ? static_cast<uint32_t>(-static_cast<int64_t>(static_cast<int32_t>(d)))
                                            : d;
        writer.write(subtract ? 1 : 0, 1);
        if (magnitude == 0 && k[c] == 0) {
          writer.write(1, 1);  // z = 0, n = 0: (0 | 1) - 1 = 0
          continue;
        }
        // magnitude + 2^k = v | 2^n with n = z + k the position of its top bit.
        const uint64_t value = magnitude + (1ull << k[c]);
        // Finds the top set bit; value is at least 1, so the scan stops.
        int n = 63;
        while (!((value >> n) & 1)) --n;
        const int z = n - k[c];
        // A difference of at most 2^31 and k below 32 keep n at most 32 and z below 32.
        writer.write(0, z);
        writer.write(1, 1);
        // The top bit is implied by the preceding 1, so only the n bits below it are written.
        writer.write(static_cast<uint32_t>(value & ((1ull << n) - 1)), n);
      }
    }
    // Aligning here matches the decoder's align after each block.
    writer.align();
  }
  out.insert(out.end(), writer.bytes.begin(), writer.bytes.end());
  return out;
}

bool loadDcaSample(SoundSample* sample, const uint8_t* bytes, size_t size) {
  *sample = SoundSample();
  sample->data.clear();
  uint32_t rate = 0;
  uint8_t bits = 0, channels = 0;
  std::vector<uint8_t> pcm = dcaDecode(bytes, size, &rate, &bits, &channels);
  if (pcm.empty()) return false;
  sample->bitsPerSample = bits;
  sample->channels = channels;
  sample->sampleRate = rate;
  // One frame's bytes: 16-bit mono gives 2.
  sample->blockAlign = static_cast<uint16_t>(channels * bits / 8);
  sample->data = std::move(pcm);
  return true;
}

// ---- Built-in sounds -----------------------------------------------------------------------------------

SoundSample gBuiltinSamples[kBuiltinSampleCount];

namespace {

constexpr uint32_t kBuiltinRate = 44100;
// Byte sizes of 16-bit mono sounds, so half of each is the frame count: 20712, 28449 and 451850
// frames, about 0.47 s, 0.65 s and 10.25 s at 44100 Hz.
constexpr uint32_t kBuiltinPcmBytes[kBuiltinSampleCount] = {41424, 56898, 903700};

// A repeatable noise source for the synthesis.
struct Noise {
  uint32_t state;
  float next() {
    // A linear congruential step; the top 24 bits, read as signed and divided by 2^23, give values
    // in [-1, 1).
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(static_cast<int32_t>(state) >> 8) / 8388608.0f;
  }
};

// A mechanical key click at time t0: a short burst of filtered noise with a low thump under it.
void addClick(std::vector<float>* out, double t0, float level, uint32_t seed) {
  // A fixed seed per click makes the sound the same on every build.
  Noise noise{seed};
  float low = 0.0f;
  const size_t start = static_cast<size_t>(t0 * kBuiltinRate);
  for (size_t i = start; i < out->size(); ++i) {
    const double t = static_cast<double>(i - start) / kBuiltinRate;
    if (t > 0.25) break;
    // A one-pole low-pass softens the noise before the burst's fast decay, down to about 5% after
    // 50 ms.
    low += (noise.next() - low) * 0.25f;
    const float burst = low * static_cast<float>(std::exp(-t * 60.0));
    // The 95 Hz thump decays more slowly than the burst, at exp(-25 t).
    const float thump = static_cast<float>(std::sin(2.0 * M_PI * 95.0 * t) * std::exp(-t * 25.0));
    (*out)[i] += level * (0.8f * burst + 0.5f * thump);
  }
}

std::vector<float> synthesize(int index, size_t frames) {
  std::vector<float> wave(frames, 0.0f);
  if (index == 0) {
    addClick(&wave, 0.01, 0.55f, 1234567u);  // the key goes down and latches
    addClick(&wave, 0.09, 0.35f, 7654321u);
  } else if (index == 1) {
    addClick(&wave, 0.01, 0.45f, 2468013u);  // the latch lets go, the key springs back
    addClick(&wave, 0.16, 0.40f, 1357924u);
    addClick(&wave, 0.30, 0.15f, 9753108u);
  } else {
    // The motor: a hum whose partials are whole numbers of cycles over the loop, so it loops
    // without a click, with a soft rumble of filtered noise faded in and out at the loop's ends.
    Noise noise{424242u};
    float rumble = 0.0f;
    const double seconds = static_cast<double>(frames) / kBuiltinRate;
    // Rounding 33 Hz to a whole number of cycles over the loop: 10.246 s gives 338 cycles, a base
    // near 32.99 Hz, and the partials 2 and 5 times it are whole too.
    const double base = std::round(33.0 * seconds) / seconds;
    for (size_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i) / kBuiltinRate;
      rumble += (noise.next() - rumble) * 0.02f;
      // The rumble fades in over the first 50 ms and out over the last 50 ms, so the noise meets
      // at zero where the loop joins.
      const double edge = std::min(1.0, std::min(t, seconds - t) / 0.05);
      const double hum = 0.5 * std::sin(2 * M_PI * base * t) + 0.3 * std::sin(2 * M_PI * base * 2 * t) +
                         0.12 * std::sin(2 * M_PI * base * 5 * t);
      wave[i] = static_cast<float>(0.07 * hum + 0.5 * rumble * edge);
    }
  }
  return wave;
}

}  // namespace

const std::vector<uint8_t>& builtinSampleBlob(int index) {
  // Each blob is built on first request and kept; index must lie below kBuiltinSampleCount, as it
  // is not checked.
  static std::vector<uint8_t> blobs[kBuiltinSampleCount];
  std::vector<uint8_t>& blob = blobs[index];
  if (blob.empty()) {
    const size_t frames = kBuiltinPcmBytes[index] / 2;
    const std::vector<float> wave = synthesize(index, frames);
    std::vector<uint8_t> pcm(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
      // Clamped to [-1, 1] before scaling so the 16-bit value cannot wrap, then stored
      // little-endian.
      const int32_t v = static_cast<int32_t>(std::lround(std::clamp(wave[i], -1.0f, 1.0f) * 32767.0f));
      pcm[2 * i] = static_cast<uint8_t>(v & 0xFF);
      pcm[2 * i + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    }
    // Encoded as 16-bit mono in blocks of 1024 frames.
    blob = dcaEncode(pcm.data(), pcm.size(), kBuiltinRate, 16, 1, 1024);
  }
  return blob;
}

bool loadBuiltinSamples() {
  bool ok = true;
  for (int i = 0; i < kBuiltinSampleCount; ++i) {
    const std::vector<uint8_t>& blob = builtinSampleBlob(i);
    // Putting the load before && ok keeps every sound loading after an earlier one failed; ok is
    // false if any did.
    ok = loadDcaSample(&gBuiltinSamples[i], blob.data(), blob.size()) && ok;
  }
  return ok;
}
