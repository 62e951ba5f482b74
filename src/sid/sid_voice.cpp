// SID voice: the 24-bit phase accumulator with its waveform generator, the noise LFSR, hard sync, ring
// modulation, the test bit, and the envelope generator with its rate counter, exponential counter and
// event pipeline.
//
// The envelope pipeline holds one bit per future cycle; every envelope cycle shifts it right by one:
//   bit 0      envelope step this cycle
//   bits 1-4   a step 1-4 cycles ahead
//   bits 5-6   gate change (attack start / release)
//   bit 9      exponential counter reset
//   bits 10-11 exponential period reached (a step follows)
//   bits 12-14 rate counter event
#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sid/sid_chip.h"
#include "sid/sid_mix.h"
#include "sid/sid_tables.h"

namespace {

constexpr uint32_t kFlagAttack = 1;
constexpr uint32_t kFlagGate = 2;
constexpr uint32_t kFlagFrozen = kSidEnvelopeFrozen;
constexpr uint32_t kFlagMsbRose = kSidEnvelopeMsbRose;

constexpr uint8_t kCtlGate = 0x01;
constexpr uint8_t kCtlSync = 0x02;
constexpr uint8_t kCtlRing = 0x04;
constexpr uint8_t kCtlTest = 0x08;
constexpr uint8_t kCtlTri = 0x10;
constexpr uint8_t kCtlSaw = 0x20;
constexpr uint8_t kCtlPulse = 0x40;
constexpr uint8_t kCtlNoise = 0x80;

constexpr int32_t kTestFillCycles = 299776;

// Noise output bits 4-11 come from these LFSR bits.
constexpr uint8_t kNoiseTaps[8] = {0, 2, 5, 9, 11, 14, 18, 20};

// The taps gathered by two lookups: bits 0-9 of the register hold the taps of output bits 4-7, bits 11-20
// those of output bits 8-11. Each table gives its four output bits as a nibble.
struct NoiseTapTables {
  uint8_t low[1024], high[1024];
};
constexpr NoiseTapTables makeNoiseTapTables() {
  NoiseTapTables t{};
  for (uint32_t x = 0; x < 1024; x++) {
    for (int i = 0; i < 4; i++) {
      t.low[x] = uint8_t(t.low[x] | ((x >> kNoiseTaps[i]) & 1u) << i);
      t.high[x] = uint8_t(t.high[x] | ((x >> (kNoiseTaps[4 + i] - 11)) & 1u) << i);
    }
  }
  return t;
}
constexpr NoiseTapTables kNoiseTapTables = makeNoiseTapTables();

inline uint32_t noiseFromLfsr(uint32_t lfsr) {
  return (uint32_t(kNoiseTapTables.low[lfsr & 1023]) << 4) | (uint32_t(kNoiseTapTables.high[(lfsr >> 11) & 1023]) << 8);
}

inline void refreshOutputMask(SidVoice& v) { v.outputMask = (v.control & kCtlNoise) ? v.noiseOutput : 4095u; }

inline bool noiseCombined(uint8_t control) { return (control & 0xF0) > 0x80; }

// Flags bit 4: a test-bit release has latched the LFSR's next shift, which the next clock takes; until then
// the register's bits are not written back (the shift overwrites them).
constexpr uint32_t kFlagLfsrLatched = 16;

// The LFSR write-back. The bits that feed the noise output drive the waveform selector's output lines
// directly; with noise combined with other waveforms, a line another waveform holds low pulls its LFSR bit
// low with it. `out` is the selector's output: each tap is cleared where it has a 0.
void lfsrTakeOutput(SidVoice& v, uint32_t out) {
  uint32_t lfsr = v.lfsr & 0x7FFFFF;
  for (int i = 0; i < 8; i++)
    if (!((out >> (4 + i)) & 1)) lfsr &= ~(1u << kNoiseTaps[i]);
  v.lfsr = lfsr;
  v.noiseOutput = noiseFromLfsr(lfsr);
  refreshOutputMask(v);
}

// The noise countdown for an accumulator value and a frequency: one less than the distance to the next
// rising edge of accumulator bit 27 (bit 19 of the 24-bit phase) is d; that bit rises with the (q + 1)-th
// step, q = d / f.
inline int32_t noiseCountdownAt(uint32_t accumulator, uint32_t f) {
  if (f == 0) return -1;
  const uint32_t d = (accumulator ^ 0x7FFFFFFu) & 0xFFFFFFFu;
  const uint32_t q = d / f;
  // q is below f for every frequency register value from 64 up: then q modulo f is q itself.
  const bool multiple = q < f ? q == 0 : q % f == 0;
  return int32_t(multiple ? q + 1 : q + 2);
}

inline int32_t noiseCountdownFor(const SidVoice& v) { return noiseCountdownAt(v.accumulator, v.frequency); }

inline __attribute__((always_inline)) void lfsrClock(SidVoice& v) {
  uint32_t lfsr = v.lfsr;
  lfsr = (lfsr << 1) | (((lfsr >> 22) ^ (lfsr >> 17)) & 1u);
  v.lfsr = lfsr;
  v.env.flags &= ~kFlagLfsrLatched;
  v.noiseOutput = noiseFromLfsr(v.lfsr);
  refreshOutputMask(v);
}

// With no waveform selected the waveform selector connects nothing to the twelve DAC input lines: they
// float and keep the last output as charge on their gates, which leaks away. Each line is held for a while,
// then the lines drop one after another, bit 0 first, a fixed interval apart, so OSC3 (bits 4-11) reads the
// last value unchanged at first, then loses its bits from the bottom up and settles at 0. The 8580 holds
// the charge several times longer than the 6581. Our timing, in cycles since the selection went to 0
// (bit n drops at hold + n * interval):
//   6581 family: held for 1,000,000 cycles, then a bit every 100,000: OSC3 changes from about 1.4 s
//                on and reads 0 from 2.1 s (2,100,000 cycles) on.
//   8580 family: held for 6,000,000 cycles, then a bit every 600,000: OSC3 changes from about 8.4 s on
//                and reads 0 from 12.6 s (12,600,000 cycles) on.
// Programs switch the waveform off, read OSC3 at once (the old value), then poll it once a frame for
// several seconds until it reads 0.
struct FloatingFade {
  uint32_t hold;
  uint32_t interval;
};
constexpr FloatingFade kFloatingFade6581{1000000, 100000};
constexpr FloatingFade kFloatingFade8580{6000000, 600000};

// The output lines still charged after the given cycles afloat.
inline uint32_t floatingMask(const FloatingFade& fade, uint32_t cycles) {
  if (cycles < fade.hold) return 0xFFFu;
  const uint32_t dropped = (cycles - fade.hold) / fade.interval + 1;
  return dropped >= 12 ? 0u : (0xFFFu << dropped) & 0xFFFu;
}

// On the 6581 the accumulator's top bit drives the sawtooth's switch in the waveform selector directly,
// and the adder takes the bit back from that line. With the sawtooth combined with other waveforms, an
// output whose bit 11 is 0 pulls the line low, so a 0 enters the accumulator's top bit before the next
// addition. The 6581 never holds that shared line high: none of its saw combinations outputs bit 11 (the
// combined tables stay below 128), and noise + saw loses bit 11 the same way. So on the 6581 a combined
// sawtooth keeps the accumulator in its lower half; a carry into the top bit lasts one cycle. (The 8580
// buffers the bit in a flip-flop first, so its accumulator never sees the line.)
inline uint32_t pullTopBit(uint32_t acc, uint32_t out) { return acc & ((out << 20) | 0x7FFFFFFFu); }

// One cycle of a combined waveform's accumulator after its output `out`: on the 6581 the sawtooth pulls the
// top bit low first, and a top bit that rises on the add is noted for hard sync.
inline uint32_t stepCombinedAccumulator(uint32_t acc, uint32_t f, uint32_t out, bool pullsTopBit,
                                        uint32_t* topBitRose) {
  if (!pullsTopBit) return acc + f;
  acc = pullTopBit(acc, out);
  const uint32_t next = acc + f;
  *topBitRose |= next & ~acc;
  return next;
}

// ---------------------------------------------------------------------------------------------------------
// The 22-cycle running sum and the sample sum
//
// Every cycle's output enters the running sum R (the sum of the last 22 outputs, kept with the history
// ring) and the sample sum gains R. Over n <= 22 new outputs b[0..n-1], with o[t] the output 22 cycles
// before b[t] (still in the history):
//   sample sum += n * R + sum of (n - t) * (b[t] - o[t]),    R += sum of (b[t] - o[t]).
// For a whole block of 22 the old outputs enter only through W, their sum weighted 22 (oldest) down to 1
// (newest), which the block before leaves behind:
//   sample sum += 22 * R + W(new) - W(old),    R = sum of the new outputs.
// All of it is exact in wrapping 32-bit arithmetic, as the cycle-by-cycle sums are. (W is kept from block
// to block, SidCache::boxWeight: forming it afresh from the history at every block costs a machine with
// one chip playing 3.4 % more instructions, one with three 9 %.)
//
// While the output stands still (a pulse between its edges, noise between clocks, no waveform) with the
// last 22 outputs equal, R stands still too and the sample sum gains n * R. The history writes of such a
// stretch are held back: historyPending counts the trailing outputs, all equal to the voice's output,
// that the ring still lacks; they are written before anything reads the ring (sidSyncVoices for readers
// outside the engine).

constexpr uint32_t kBox = 22;
constexpr uint32_t kBoxWeightSum = kBox * (kBox + 1) / 2;  // W of 22 equal outputs of 1
constexpr uint32_t kHistorySize = 256;

// A noise voice is held only when its output stands at least this long (its next LFSR clock this far off):
// a hold with its catch-up costs about as much as four batches awake (a noise drum clocks its LFSR every
// hundred cycles or so, and is left awake).
constexpr uint32_t kMinNoiseHold = 5 * kBox;

inline size_t voiceIndex(const SidChip& chip, const SidVoice& v) {
  return &v == &chip.voices[0] ? 0 : &v == &chip.voices[1] ? 1 : 2;
}

// n history entries of one value: sixteen at a time, then the rest.
inline void fillHistory(uint32_t* p, uint32_t n, uint32_t value) {
#if defined(__SSE2__)
  const __m128i x = _mm_set1_epi32(int32_t(value));
  for (; n >= 16; n -= 16, p += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4), x);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 8), x);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 12), x);
  }
  for (; n >= 4; n -= 4, p += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x);
#endif
  for (; n > 0; n--) *p++ = value;
}

// n (<= 256) entries of one value ending before ring position end (1..256); the ring wraps at most once.
inline void fillHistoryBefore(SidVoice& v, uint32_t end, uint32_t n, uint32_t value) {
  const uint32_t low = std::min(n, end);
  fillHistory(v.history + (end - low), low, value);
  fillHistory(v.history + (kHistorySize - (n - low)), n - low, value);
}

// Writes the entries held back, all equal to the voice's output, ending at the history index.
__attribute__((noinline)) void writePendingHistory(SidChip& chip, SidVoice& v, size_t i) {
  const uint32_t n = std::min(chip.cache.historyPending[i], kHistorySize);
  chip.cache.historyPending[i] = 0;
  fillHistoryBefore(v, uint32_t(v.historyIndex) + 1, n, v.output);
}

// Forgets the entries held back (the ring is left as it stands).
inline void dropPendingHistory(SidChip& chip, size_t i) { chip.cache.historyPending[i] = 0; }

// Writes the history entries held back, if any (most blocks have none).
inline void flushHistory(SidChip& chip, SidVoice& v, size_t i) {
  if (chip.cache.historyPending[i] != 0) writePendingHistory(chip, v, i);
}

// W of the last 22 outputs in the history.
uint32_t historyBoxWeight(const SidVoice& v) {
  uint32_t w = 0;
  const uint8_t last = v.historyIndex;
  for (uint32_t k = 0; k < kBox; k++) w += (k + 1) * v.history[uint8_t(last - k)];
  return w;
}

// One output into the history ring at the next index, the running sum and the sample sum.
inline __attribute__((always_inline)) void takeOutput(SidVoice& v, uint8_t& index, uint32_t& r, uint32_t& s,
                                                      uint32_t out) {
  index = uint8_t(index + 1);
  r += out - v.history[uint8_t(index - kBox)];
  v.history[index] = out;
  s += r;
}

// n (<= 22) cycles of one output value that differs from the last outputs.
__attribute__((noinline)) void absorbNewConstant(SidChip& chip, SidVoice& v, size_t i, uint32_t out, uint32_t n) {
  uint32_t& steady = chip.cache.steadyCycles[i];
  const bool same = out == v.output;
  steady = same ? std::min(steady + n, kHistorySize) : n;
  if (n == kBox) {
    // A whole block: the new outputs' W is out x 253; their history entries are held back (after those
    // already held back when they are of the same value, else once those are written).
    if (!chip.cache.boxWeightValid[i] || !same) flushHistory(chip, v, i);
    if (!chip.cache.boxWeightValid[i]) chip.cache.boxWeight[i] = historyBoxWeight(v);
    v.sampleSum += kBox * v.runningSum + out * kBoxWeightSum - chip.cache.boxWeight[i];
    v.runningSum = out * kBox;
    v.historyIndex = uint8_t(v.historyIndex + kBox);
    chip.cache.historyPending[i] = std::min(chip.cache.historyPending[i] + kBox, kHistorySize);
  } else {
    flushHistory(chip, v, i);
    uint32_t r = v.runningSum, s = v.sampleSum;
    uint8_t index = v.historyIndex;
    for (uint32_t t = 0; t < n; t++) takeOutput(v, index, r, s, out);
    v.runningSum = r;
    v.sampleSum = s;
    v.historyIndex = index;
  }
  v.output = out;
  chip.cache.boxWeight[i] = out * kBoxWeightSum;
  chip.cache.boxWeightValid[i] = steady >= kBox;
}

// n (<= 22) cycles of one output value. steadyCycles counts the trailing outputs equal to the voice's
// output (a lower bound, saturating at the history's size). mayHold: the voice becomes a hold candidate
// when its running sum stands (false where the output is known to change again too soon for a hold).
inline void absorbConstant(SidChip& chip, SidVoice& v, size_t i, uint32_t out, uint32_t n, bool mayHold = true) {
  uint32_t& steady = chip.cache.steadyCycles[i];
  if (out == v.output && steady >= kBox) {
    // The running sum stands still (and the voice may be held: see sidRestVoices).
    if (mayHold) chip.cache.holdCandidates |= uint8_t(1u << i);
    v.sampleSum += v.runningSum * n;
    v.historyIndex = uint8_t(v.historyIndex + n);
    chip.cache.historyPending[i] = std::min(chip.cache.historyPending[i] + n, kHistorySize);
    steady = std::min(steady + n, kHistorySize);
    return;
  }
  if (n == kBox && out == v.output && chip.cache.boxWeightValid[i]) {
    // A whole block of the output the last ones had (fewer than 22 of them): W(new) is out x 253; the
    // entries join those held back.
    v.sampleSum += kBox * v.runningSum + out * kBoxWeightSum - chip.cache.boxWeight[i];
    v.runningSum = out * kBox;
    v.historyIndex = uint8_t(v.historyIndex + kBox);
    chip.cache.historyPending[i] = std::min(chip.cache.historyPending[i] + kBox, kHistorySize);
    steady += kBox;  // below 44
    chip.cache.boxWeight[i] = out * kBoxWeightSum;
    return;
  }
  absorbNewConstant(chip, v, i, out, n);
}

#if defined(__SSE2__)
// A whole block of 22 outputs as six vectors of four 32-bit lanes; lanes 22 and 23 carry any 12-bit value
// and weigh nothing.
alignas(16) constexpr int16_t kLaneWeights[24] = {22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11,
                                                  10, 9,  8,  7,  6,  5,  4,  3,  2,  1,  0,  0};
alignas(16) constexpr int16_t kLaneOnes[24] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0};

// Before a whole block: the held-back history written and the last block's W known. (Done before the
// block's lanes are formed, so that no call in between sends them through memory.)
inline void prepareFullBlock(SidChip& chip, SidVoice& v, size_t i) {
  flushHistory(chip, v, i);
  if (!chip.cache.boxWeightValid[i]) chip.cache.boxWeight[i] = historyBoxWeight(v);
}

// The history of a whole block where the ring wraps within it (one block in about twelve): lane by lane,
// out of line, so that the common path keeps the lanes in registers.
__attribute__((noinline)) void wrapBlockHistory(SidVoice& v, uint32_t start, const __m128i* lanes) {
  for (uint32_t k = 0; k < 6; k++) {
    __m128i lane = lanes[k];
    for (uint32_t j = 0; j < 4 && 4 * k + j < kBox; j++) {
      v.history[uint8_t(start + 4 * k + j)] = uint32_t(_mm_cvtsi128_si32(lane));
      lane = _mm_srli_si128(lane, 4);
    }
  }
}

// R and W of a block by multiply-adds of 16-bit lanes (the outputs are 12-bit values): pair k holds the
// block's outputs 8k .. 8k + 7.
inline __attribute__((always_inline)) void addLanePair(__m128i* r, __m128i* w, __m128i packed, int k) {
  *r = _mm_add_epi32(*r, _mm_madd_epi16(packed, _mm_load_si128(reinterpret_cast<const __m128i*>(kLaneOnes + 8 * k))));
  *w = _mm_add_epi32(*w, _mm_madd_epi16(packed, _mm_load_si128(reinterpret_cast<const __m128i*>(kLaneWeights + 8 * k))));
}

// The block's R and W folded from their lanes into the voice's sums and the chip's box weight.
inline __attribute__((always_inline)) void takeBlockSums(SidChip& chip, SidVoice& v, size_t i, __m128i r, __m128i w) {
  const __m128i pairs = _mm_add_epi32(_mm_unpacklo_epi64(r, w), _mm_unpackhi_epi64(r, w));
  const __m128i sums = _mm_add_epi32(pairs, _mm_srli_epi64(pairs, 32));  // lane 0 R, lane 2 W
  const uint32_t newR = uint32_t(_mm_cvtsi128_si32(sums));
  const uint32_t newW = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  v.sampleSum += kBox * v.runningSum + newW - chip.cache.boxWeight[i];
  v.runningSum = newR;
  chip.cache.boxWeight[i] = newW;
  chip.cache.boxWeightValid[i] = true;
}

// A whole block after prepareFullBlock.
inline __attribute__((always_inline)) void absorbBlockLanes(SidChip& chip, SidVoice& v, size_t i, const __m128i* lanes) {
  // R and W by multiply-adds of 16-bit lanes (the outputs are 12-bit values).
  __m128i r = _mm_setzero_si128(), w = _mm_setzero_si128();
  for (int k = 0; k < 3; k++) addLanePair(&r, &w, _mm_packs_epi32(lanes[2 * k], lanes[2 * k + 1]), k);
  takeBlockSums(chip, v, i, r, w);
  const uint8_t last = v.historyIndex;
  const uint32_t start = uint8_t(last + 1);
  if (start + kBox <= kHistorySize) {
    __m128i* dst = reinterpret_cast<__m128i*>(v.history + start);
    for (int k = 0; k < 5; k++) _mm_storeu_si128(dst + k, lanes[k]);
    _mm_storel_epi64(dst + 5, lanes[5]);
  } else {
    wrapBlockHistory(v, start, lanes);
  }
  v.historyIndex = uint8_t(last + kBox);
  v.output = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(lanes[5], 4)));
  chip.cache.steadyCycles[i] = 0;
}

// The same out of line, for the blocks formed in memory.
__attribute__((noinline)) void absorbFullBlock(SidChip& chip, SidVoice& v, size_t i, const __m128i* lanes) {
  prepareFullBlock(chip, v, i);
  absorbBlockLanes(chip, v, i, lanes);
}

// The accumulator values of a block: base, base + f, ... in six vectors.
inline void accumulatorLanes(uint32_t base, uint32_t f, __m128i* a) {
  a[0] = _mm_add_epi32(_mm_set1_epi32(int32_t(base)), _mm_set_epi32(int32_t(3 * f), int32_t(2 * f), int32_t(f), 0));
  const __m128i step = _mm_set1_epi32(int32_t(4 * f));
  for (int k = 1; k < 6; k++) a[k] = _mm_add_epi32(a[k - 1], step);
}
#endif

// n (<= 22) outputs b[0..n-1] (12-bit values; for a whole block b has 24 entries).
void absorbOutputs(SidChip& chip, SidVoice& v, size_t i, const uint16_t* b, uint32_t n) {
#if defined(__SSE2__)
  if (n == kBox) {
    __m128i lanes[6];
    const __m128i zero = _mm_setzero_si128();
    for (int k = 0; k < 3; k++) {
      const __m128i packed = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 8 * k));
      lanes[2 * k] = _mm_unpacklo_epi16(packed, zero);
      lanes[2 * k + 1] = _mm_unpackhi_epi16(packed, zero);
    }
    absorbFullBlock(chip, v, i, lanes);
    return;
  }
#endif
  flushHistory(chip, v, i);
  const uint8_t last = v.historyIndex;
  if (n == kBox) {
    if (!chip.cache.boxWeightValid[i]) chip.cache.boxWeight[i] = historyBoxWeight(v);
    uint32_t r = 0, w = 0;
    for (uint32_t t = 0; t < kBox; t++) {
      r += b[t];
      w += (kBox - t) * b[t];
    }
    v.sampleSum += kBox * v.runningSum + w - chip.cache.boxWeight[i];
    v.runningSum = r;
    chip.cache.boxWeight[i] = w;
    chip.cache.boxWeightValid[i] = true;
  } else {
    uint32_t r = v.runningSum, s = v.sampleSum;
    for (uint32_t t = 0; t < n; t++) {
      r += b[t] - v.history[uint8_t(last + 1 + t - kBox)];
      s += r;
    }
    v.runningSum = r;
    v.sampleSum = s;
    chip.cache.boxWeightValid[i] = false;
  }
  for (uint32_t t = 0; t < n; t++) v.history[uint8_t(last + 1 + t)] = b[t];
  v.historyIndex = uint8_t(last + n);
  v.output = b[n - 1];
  chip.cache.steadyCycles[i] = 0;
}

// The LFSR clocks due within n cycles of a linear accumulator run from acc, span by span from the countdown
// and register given; the register's output is formed once, after the last.
inline __attribute__((always_inline)) void runClockSpans(SidVoice& v, int32_t countdown, uint32_t lfsr, uint32_t acc,
                                                         uint32_t f, uint32_t n) {
  bool clocked = false;
  for (uint32_t left = n; left > 0;) {
    if (countdown == 0) {
      clocked = true;
      lfsr = (lfsr << 1) | (((lfsr >> 22) ^ (lfsr >> 17)) & 1u);
      countdown = noiseCountdownAt(acc, f);
    }
    if (countdown < 0) break;
    const uint32_t span = std::min(left, uint32_t(countdown));
    countdown -= int32_t(span);
    acc += span * f;
    left -= span;
  }
  v.noiseCountdown = countdown;
  if (clocked) {
    v.lfsr = lfsr;
    v.noiseOutput = noiseFromLfsr(lfsr);
    refreshOutputMask(v);
  }
}

// The LFSR clocks that fall due within n cycles of a linear accumulator run from acc (the waveform does
// not read the noise output, so the clocks can be taken apart from the outputs).
__attribute__((noinline)) void runDueNoiseClocks(SidVoice& v, uint32_t acc, uint32_t f, uint32_t n) {
  if (noiseCombined(v.control)) {
    // Noise with another waveform writes back into the register at every clock (lfsrClock). The callers
    // run those waveforms span by span, so this is only a guard that keeps such a caller exact.
    for (uint32_t left = n; left > 0;) {
      if (v.noiseCountdown == 0) {
        lfsrClock(v);
        v.noiseCountdown = noiseCountdownAt(acc, f);
      }
      if (v.noiseCountdown < 0) break;
      const uint32_t span = std::min(left, uint32_t(v.noiseCountdown));
      v.noiseCountdown -= int32_t(span);
      acc += span * f;
      left -= span;
    }
    return;
  }
  // The clocks shift the register alone; its output is formed once, after the last.
  int32_t countdown = v.noiseCountdown;
  uint32_t lfsr = v.lfsr;
  // The usual run: one clock, the next one beyond the run.
  if (uint32_t(countdown) < n) {
    const uint32_t rest = n - uint32_t(countdown);
    const int32_t next = noiseCountdownAt(acc + uint32_t(countdown) * f, f);
    if (next < 0 || uint32_t(next) >= rest) {
      lfsr = (lfsr << 1) | (((lfsr >> 22) ^ (lfsr >> 17)) & 1u);
      v.noiseCountdown = next < 0 ? next : next - int32_t(rest);
      v.lfsr = lfsr;
      v.noiseOutput = noiseFromLfsr(lfsr);
      refreshOutputMask(v);
      return;
    }
  }
  runClockSpans(v, countdown, lfsr, acc, f, n);
}

// The common case inline: no clock falls due.
inline __attribute__((always_inline)) void runNoiseClocks(SidVoice& v, uint32_t acc, uint32_t f, uint32_t n) {
  const int32_t countdown = v.noiseCountdown;
  if (countdown < 0) return;
  if (uint32_t(countdown) >= n && countdown != 0) {
    v.noiseCountdown = countdown - int32_t(n);
    return;
  }
  runDueNoiseClocks(v, acc, f, n);
}

// No waveform selected: the held output fades line by line; the block is split where a line drops.
void holdFloatingOutput(SidChip& chip, SidVoice& v, size_t i, uint32_t n) {
  const FloatingFade& fade = (chip.modelFlags & kSidFlag8580) ? kFloatingFade8580 : kFloatingFade6581;
  uint32_t& floating = chip.floatingCycles[i];
  uint32_t out = v.output;
  uint32_t left = n;
  while (left > 0) {
    uint32_t span = left;
    if (out != 0) {
      out &= floatingMask(fade, floating);
      if (out != 0) {
        // Bits drop from the bottom up: the lowest one still set goes next.
        const uint32_t next = fade.hold + uint32_t(std::countr_zero(out)) * fade.interval;
        span = std::min(span, next - floating);
        floating += span;
      }
    }
    absorbConstant(chip, v, i, out, span);
    left -= span;
  }
}

// Waveforms whose output depends on the accumulator alone: no noise, and not the 6581's combined sawtooth,
// which feeds its output back into the accumulator.
inline bool linearWaveform(const SidChip& chip, uint8_t control) {
  if (control & kCtlNoise) return false;
  const bool pullsTopBit = !(chip.modelFlags & kSidFlag8580) && (control & kCtlSaw) && (control & 0x50);
  return !pullsTopBit && (control & 0x70);
}

// A block of a linear waveform output by output (a part block, or a combined waveform through its table).
__attribute__((noinline)) void runLinearOutputs(SidChip& chip, SidVoice& v, size_t i, uint32_t wave, uint32_t base,
                                                uint32_t f, uint32_t ring, uint32_t n) {
  const uint8_t control = v.control;
  const uint32_t pw = v.pulseCompare;
  uint16_t b[kBox + 2] = {};
  switch (wave) {
    case 1:
      for (uint32_t t = 0; t < n; t++) {
        const uint32_t a = base + t * f;
        b[t] = uint16_t(((a >> 19) ^ (0u - ((a ^ ring) >> 31))) & 0xFFE);
      }
      break;
    case 2:
      for (uint32_t t = 0; t < n; t++) b[t] = uint16_t((base + t * f) >> 20);
      break;
    case 3: {
      const uint8_t* table = chip.combinedTables[kSidSawTri];
      for (uint32_t t = 0; t < n; t++) b[t] = uint16_t(table[(base + t * f) >> 20] << 4);
      break;
    }
    case 4:
      for (uint32_t t = 0; t < n; t++) b[t] = (base + t * f) >= pw ? 0xFFF : 0;
      break;
    case 5: {
      const uint8_t* table = chip.combinedTables[kSidPulseTri];
      for (uint32_t t = 0; t < n; t++) {
        const uint32_t a = base + t * f;
        b[t] = a >= pw ? uint16_t(table[(a ^ ring) >> 20] << 4) : 0;
      }
      break;
    }
    default: {
      const uint8_t* table = chip.combinedTables[(control & kCtlTri) ? kSidPulseSawTri : kSidPulseSaw];
      const uint32_t cmp = chip.pulseCompareMask;
      for (uint32_t t = 0; t < n; t++) {
        const uint32_t a = base + t * f;
        b[t] = (a & cmp) >= pw ? uint16_t(table[a >> 20] << 4) : 0;
      }
      break;
    }
  }
  absorbOutputs(chip, v, i, b, n);
}

// A part block (n < 22) of a triangle (kWave 1), sawtooth (2) or pulse (4) alone: each output formed,
// taken into the sums and written to the history in one pass.
template <uint32_t kWave>
__attribute__((noinline)) void runPartialLinearBlock(SidChip& chip, SidVoice& v, size_t i, uint32_t base, uint32_t f,
                                                     uint32_t ring, uint32_t n) {
  flushHistory(chip, v, i);
  const uint32_t pw = v.pulseCompare;
  uint32_t r = v.runningSum, s = v.sampleSum, out = 0;
  uint8_t index = v.historyIndex;
  uint32_t a = base;
  for (uint32_t t = 0; t < n; t++, a += f) {
    if (kWave == 1)
      out = ((a >> 19) ^ (0u - ((a ^ ring) >> 31))) & 0xFFE;
    else if (kWave == 2)
      out = a >> 20;
    else
      out = a >= pw ? 0xFFF : 0;
    takeOutput(v, index, r, s, out);
  }
  v.runningSum = r;
  v.sampleSum = s;
  v.historyIndex = index;
  v.output = out;
  chip.cache.steadyCycles[i] = 0;
  chip.cache.boxWeightValid[i] = false;
}

// The output of waveform bits `wave` (control bits 4-6) without noise at accumulator value a; with the test
// bit set the pulse is high.
inline uint32_t linearOutputAt(const SidChip& chip, const SidVoice& v, uint32_t wave, uint32_t a, uint32_t ring,
                               bool test) {
  const uint32_t pw = v.pulseCompare;
  switch (wave) {
    case 0: return 0xFFF;
    case 1: return ((a >> 19) ^ (0u - ((a ^ ring) >> 31))) & 0xFFE;
    case 2: return a >> 20;
    case 3: return uint32_t(chip.combinedTables[kSidSawTri][a >> 20]) << 4;
    case 4: return (test || a >= pw) ? 0xFFF : 0;
    case 5: return (test || a >= pw) ? uint32_t(chip.combinedTables[kSidPulseTri][(a ^ ring) >> 20]) << 4 : 0;
    default: {
      const uint8_t* table = chip.combinedTables[wave == 7 ? kSidPulseSawTri : kSidPulseSaw];
      return (test || (a & chip.pulseCompareMask) >= pw) ? uint32_t(table[a >> 20]) << 4 : 0;
    }
  }
}

// One block (<= 22 cycles) of a linear waveform; the accumulator steps by f per cycle.
inline __attribute__((always_inline)) void runLinearBlockWith(SidChip& chip, SidVoice& v, size_t i, uint32_t f,
                                                             uint32_t n, uint8_t control) {
  const uint32_t wave = (control >> 4) & 7;
  const uint32_t acc = v.accumulator;
  // Ring modulation: the source's top bit, inverted, flips the triangle's direction.
  const uint32_t ring = (control & kCtlRing) ? (~v.source->accumulator & 0x80000000u) : 0u;
  // The 6581 takes the triangle and the sawtooth from the accumulator after its step, the 8580 (and every
  // other waveform) before it.
  const uint32_t base = (chip.dacNonlinear && (wave == 1 || wave == 2)) ? acc + f : acc;
  const uint32_t pw = v.pulseCompare;
  const bool test = control & kCtlTest;
  bool constant = f == 0;
  if (wave >= 4 && !test && !constant) {
    // A pulse that does not cross its threshold within the block stands still (high, or for the combined
    // pulses all low).
    // f x 21 stays below 2^29: the block's last accumulator value has wrapped exactly when it is smaller.
    const uint32_t end = base + f * (n - 1);
    if (end >= base && (wave == 4 ? (base >= pw) == (end >= pw) : end < pw)) constant = true;
  }
  if (constant) {
    absorbConstant(chip, v, i, linearOutputAt(chip, v, wave, base, ring, test), n);
#if defined(__SSE2__)
  } else if (n == kBox && wave <= 4 && wave != 3) {
    // Triangle, sawtooth and pulse, four cycles per step.
    prepareFullBlock(chip, v, i);
    __m128i lanes[6];
    accumulatorLanes(base, f, lanes);
    if (wave == 1) {
      const __m128i ringBit = _mm_set1_epi32(int32_t(ring));
      const __m128i bits = _mm_set1_epi32(0xFFE);
      for (int k = 0; k < 6; k++) {
        const __m128i down = _mm_srai_epi32(_mm_xor_si128(lanes[k], ringBit), 31);
        lanes[k] = _mm_and_si128(_mm_xor_si128(_mm_srli_epi32(lanes[k], 19), down), bits);
      }
    } else if (wave == 2) {
      for (int k = 0; k < 6; k++) lanes[k] = _mm_srli_epi32(lanes[k], 20);
    } else {
      // Unsigned a >= pw as a signed comparison of both with the top bit flipped.
      const __m128i flip = _mm_set1_epi32(int32_t(0x80000000u));
      const __m128i threshold = _mm_set1_epi32(int32_t(pw ^ 0x80000000u));
      const __m128i high = _mm_set1_epi32(0xFFF);
      for (int k = 0; k < 6; k++)
        lanes[k] = _mm_andnot_si128(_mm_cmplt_epi32(_mm_xor_si128(lanes[k], flip), threshold), high);
    }
    absorbBlockLanes(chip, v, i, lanes);
#endif
  } else if (wave == 2) {
    runPartialLinearBlock<2>(chip, v, i, base, f, ring, n);
  } else if (wave == 1) {
    runPartialLinearBlock<1>(chip, v, i, base, f, ring, n);
  } else if (wave == 4) {
    runPartialLinearBlock<4>(chip, v, i, base, f, ring, n);
  } else {
    runLinearOutputs(chip, v, i, wave, base, f, ring, n);
  }
  const uint32_t end = acc + f * n;
  if (int32_t(~acc & end) < 0) v.env.flags |= kFlagMsbRose;  // the top bit rose
  v.accumulator = end;
}

#if defined(__SSE2__)
// A whole block's 22 outputs into the history from `start`, where they wrap the ring.
__attribute__((noinline)) void copyWrappedHistory(SidVoice& v, uint32_t start, const uint32_t* outputs) {
  const uint32_t first = kHistorySize - start;
  std::memcpy(v.history + start, outputs, first * sizeof(uint32_t));
  std::memcpy(v.history, outputs + first, (kBox - first) * sizeof(uint32_t));
}

// A whole block of a triangle, sawtooth or pulse alone with the accumulator moving (kWave 1, 2 or 4): the
// usual batch of a playing voice, taken with nothing decided that its kind does not need. The outputs are
// formed two vectors at a time and written to the history at once, so that no vector outlives its part of
// the sums.

template <uint32_t kWave>
inline __attribute__((always_inline)) void runSingleWaveBlock(SidChip& chip, SidVoice& v, size_t i) {
  const uint32_t f = v.frequency;
  const uint32_t acc = v.accumulator;
  runNoiseClocks(v, acc, f, kBox);
  // The 6581 takes the triangle and the sawtooth from the accumulator after its step.
  const uint32_t base = (kWave != 4 && chip.dacNonlinear) ? acc + f : acc;
  if (kWave == 4) {
    // A pulse that does not cross its threshold within the block stands still. f x 21 stays below 2^29:
    // the block's last accumulator value has wrapped exactly when it is smaller.
    const uint32_t pw = v.pulseCompare;
    const uint32_t end = base + f * (kBox - 1);
    if (end >= base && (base >= pw) == (end >= pw)) {
      absorbConstant(chip, v, i, base >= pw ? 0xFFFu : 0u, kBox);
      goto done;
    }
  }
  {
    prepareFullBlock(chip, v, i);
    const uint32_t last = v.historyIndex;
    const uint32_t start = uint8_t(last + 1);
    // Where the block's history wraps the ring (one block in about twelve) it is formed aside first.
    alignas(16) uint32_t aside[24];
    const bool wraps = start + kBox > kHistorySize;
    const __m128i step = _mm_set1_epi32(int32_t(4 * f));
    __m128i a = _mm_add_epi32(_mm_set1_epi32(int32_t(base)),
                              _mm_set_epi32(int32_t(3 * f), int32_t(2 * f), int32_t(f), 0));
    // Triangle: the source's top bit, inverted, flips the direction under ring modulation.
    const uint32_t ring =
        (kWave == 1 && (v.control & kCtlRing)) ? (~v.source->accumulator & 0x80000000u) : 0u;
    const __m128i ringBit = _mm_set1_epi32(int32_t(ring));
    const __m128i threshold = _mm_set1_epi32(int32_t(v.pulseCompare ^ 0x80000000u));
    const auto wave = [&](__m128i x) {
      if (kWave == 1) {
        const __m128i down = _mm_srai_epi32(_mm_xor_si128(x, ringBit), 31);
        return _mm_and_si128(_mm_xor_si128(_mm_srli_epi32(x, 19), down), _mm_set1_epi32(0xFFE));
      }
      if (kWave == 2) return _mm_srli_epi32(x, 20);
      // Unsigned a >= pw as a signed comparison of both with the top bit flipped.
      const __m128i below = _mm_cmplt_epi32(_mm_xor_si128(x, _mm_set1_epi32(int32_t(0x80000000u))), threshold);
      return _mm_andnot_si128(below, _mm_set1_epi32(0xFFF));
    };
    __m128i* dst = reinterpret_cast<__m128i*>(wraps ? aside : v.history + start);
    __m128i r = _mm_setzero_si128(), w = _mm_setzero_si128();
    __m128i high = _mm_setzero_si128();
    for (int k = 0; k < 3; k++) {
      const __m128i low = wave(a);
      a = _mm_add_epi32(a, step);
      high = wave(a);
      a = _mm_add_epi32(a, step);
      _mm_storeu_si128(dst + 2 * k, low);
      if (k < 2)
        _mm_storeu_si128(dst + 2 * k + 1, high);
      else
        _mm_storel_epi64(dst + 2 * k + 1, high);
      addLanePair(&r, &w, _mm_packs_epi32(low, high), k);
    }
    if (wraps) copyWrappedHistory(v, start, aside);
    takeBlockSums(chip, v, i, r, w);
    v.historyIndex = uint8_t(last + kBox);
    v.output = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(high, 4)));
    chip.cache.steadyCycles[i] = 0;
  }
done:
  const uint32_t end = acc + f * kBox;
  if (int32_t(~acc & end) < 0) v.env.flags |= kFlagMsbRose;  // the top bit rose
  v.accumulator = end;
}
#endif

inline __attribute__((always_inline)) void runLinearBlock(SidChip& chip, SidVoice& v, size_t i, uint32_t f, uint32_t n) {
  runLinearBlockWith(chip, v, i, f, n, v.control);
}

// W of the outputs at positions s .. 21 of a whole block, each of value 1 (position t weighs 22 - t).
inline uint32_t tailBoxWeight(uint32_t s) { return (kBox - s) * (kBox - s + 1) / 2; }

// The next `span` outputs of a whole block stand at `value`: their history entries are held back (those
// held back for another value are written first).
inline void holdSpan(SidChip& chip, SidVoice& v, size_t i, uint32_t value, uint32_t span) {
  if (value == v.output) {
    chip.cache.steadyCycles[i] = std::min(chip.cache.steadyCycles[i] + span, kHistorySize);
  } else {
    flushHistory(chip, v, i);
    v.output = value;
    chip.cache.steadyCycles[i] = span;
  }
  chip.cache.historyPending[i] = std::min(chip.cache.historyPending[i] + span, kHistorySize);
  v.historyIndex = uint8_t(v.historyIndex + span);
}

// The next span of noise from accumulator a, at most left cycles: the LFSR clocked where a clock is due,
// then the cycles its output stands.
inline uint32_t nextNoiseSpan(SidVoice& v, uint32_t a, uint32_t f, uint32_t left) {
  if (v.noiseCountdown == 0) {
    lfsrClock(v);
    v.noiseCountdown = noiseCountdownAt(a, f);
  }
  uint32_t span = left;
  if (v.noiseCountdown > 0) {
    span = std::min(span, uint32_t(v.noiseCountdown));
    v.noiseCountdown -= int32_t(span);
  }
  return span;
}

// A whole block of noise alone with LFSR clocks due within it: its outputs stand between the clocks, so
// R and W come span by span, and each span's history entries are held back like those of a standing
// output (written when the next span's value differs).
__attribute__((noinline)) void runNoiseSpansBlock(SidChip& chip, SidVoice& v, size_t i, uint32_t f) {
  if (!chip.cache.boxWeightValid[i]) {
    flushHistory(chip, v, i);
    chip.cache.boxWeight[i] = historyBoxWeight(v);
  }
  uint32_t a = v.accumulator;
  uint32_t r = 0, w = 0;
  for (uint32_t pos = 0; pos < kBox;) {
    const uint32_t span = nextNoiseSpan(v, a, f, kBox - pos);
    const uint32_t value = v.noiseOutput;
    r += value * span;
    w += value * (tailBoxWeight(pos) - tailBoxWeight(pos + span));
    holdSpan(chip, v, i, value, span);
    a += span * f;
    pos += span;
  }
  v.sampleSum += kBox * v.runningSum + w - chip.cache.boxWeight[i];
  v.runningSum = r;
  chip.cache.boxWeight[i] = w;
  chip.cache.boxWeightValid[i] = true;
}

// The same for the usual block (its LFSR clock at position s < 22 of it, the next one beyond it): with the
// last 22 outputs' W known and the output standing at the noise output, the two spans' sums in closed form;
// the s entries before the clock join those held back, and where the clock changes the output they become
// an earlier run. Others go span by span.
__attribute__((noinline)) void runNoiseClockBlock(SidChip& chip, SidVoice& v, size_t i, uint32_t f) {
  const uint32_t s = uint32_t(v.noiseCountdown);
  const int32_t next = noiseCountdownAt(v.accumulator + s * f, f);
  const uint32_t before = v.output;
  if (!chip.cache.boxWeightValid[i] || before != v.noiseOutput || (next >= 0 && uint32_t(next) < kBox - s)) {
    runNoiseSpansBlock(chip, v, i, f);
    return;
  }
  // The LFSR clock of noise alone (lfsrClock): no write-back, and the output mask is the noise output.
  uint32_t lfsr = v.lfsr;
  lfsr = (lfsr << 1) | (((lfsr >> 22) ^ (lfsr >> 17)) & 1u);
  v.lfsr = lfsr;
  const uint32_t after = noiseFromLfsr(lfsr);
  v.noiseOutput = after;
  v.outputMask = after;
  v.noiseCountdown = next < 0 ? next : next - int32_t(kBox - s);
  const uint32_t tail = tailBoxWeight(s);
  const uint32_t w = before * (kBoxWeightSum - tail) + after * tail;
  v.sampleSum += kBox * v.runningSum + w - chip.cache.boxWeight[i];
  v.runningSum = before * s + after * (kBox - s);
  chip.cache.boxWeight[i] = w;
  uint32_t& steady = chip.cache.steadyCycles[i];
  uint32_t& pending = chip.cache.historyPending[i];
  if (after == before) {
    steady = std::min(steady + kBox, kHistorySize);
    pending = std::min(pending + kBox, kHistorySize);
    v.historyIndex = uint8_t(v.historyIndex + kBox);
    return;
  }
  pending = std::min(pending + s, kHistorySize);
  v.historyIndex = uint8_t(v.historyIndex + s);
  flushHistory(chip, v, i);
  v.output = after;
  steady = kBox - s;
  pending = kBox - s;
  v.historyIndex = uint8_t(v.historyIndex + (kBox - s));
}

// Noise alone: the noise output stands between LFSR clocks.
void runNoiseBlock(SidChip& chip, SidVoice& v, size_t i, uint32_t f, uint32_t n) {
  const uint32_t acc = v.accumulator;
  const int32_t countdown = v.noiseCountdown;
  if (countdown < 0 || (countdown != 0 && uint32_t(countdown) >= n)) {
    if (countdown > 0) v.noiseCountdown = countdown - int32_t(n);
    absorbConstant(chip, v, i, v.noiseOutput, n);
  } else if (n == kBox) {
    runNoiseClockBlock(chip, v, i, f);
  } else {
    // Each span's value is stored from its start through the block's 24 entries and beyond (the next
    // span overwrites the rest): three vector stores instead of one store per cycle.
    alignas(16) uint16_t b[2 * (kBox + 2)];
    uint32_t pos = 0;
    uint32_t a = acc;
    while (pos < n) {
      const uint32_t span = nextNoiseSpan(v, a, f, n - pos);
#if defined(__SSE2__)
      const __m128i value = _mm_set1_epi16(int16_t(v.noiseOutput));
      for (int k = 0; k < 3; k++) _mm_storeu_si128(reinterpret_cast<__m128i*>(b + pos + 8 * k), value);
#else
      std::fill_n(b + pos, kBox + 2, uint16_t(v.noiseOutput));
#endif
      a += span * f;
      pos += span;
    }
    absorbOutputs(chip, v, i, b, n);
  }
  const uint32_t end = acc + f * n;
  if (int32_t(~acc & end) < 0) v.env.flags |= kFlagMsbRose;  // the top bit rose
  v.accumulator = end;
}

}  // namespace

namespace {

// The voices' top-bit flags as a batch leaves them where some voice syncs: clear.
void clearTopBitFlags(SidChip& chip) {
  for (size_t i = 0; i < 3; i++) chip.voices[i].env.flags &= ~kFlagMsbRose;
}

// SidChip::syncVoices from the control registers. The flags left standing while no voice synced are
// cleared when one starts to.
void refreshSyncVoices(SidChip& chip) {
  uint8_t mask = 0;
  for (size_t i = 0; i < 3; i++)
    if (chip.voices[i].control & kCtlSync) mask |= uint8_t(1u << i);
  if (mask && !chip.cache.syncVoices) clearTopBitFlags(chip);
  chip.cache.syncVoices = mask;
}

}  // namespace

void sidForgetVoiceSums(SidChip& chip) {
  for (size_t i = 0; i < 3; i++) {
    chip.cache.steadyCycles[i] = 0;
    chip.floatingCycles[i] = 0;
    dropPendingHistory(chip, i);
    chip.cache.boxWeightValid[i] = false;
    chip.cache.restSince[i] = chip.cache.restClock;
    chip.cache.envelopeWait[i] = 0;
  }
  chip.cache.restCheck = true;
  refreshSyncVoices(chip);
  chip.cache.restingVoices = 0;
  chip.cache.restingSampled = 0;
  chip.cache.heldVoices = 0;
  for (int32_t& level : chip.cache.heldLevel) level = 0;
  chip.cache.holdCandidates = 0;
  chip.cache.dormant = false;
  chip.cache.dormantCycles = 0;
}

// ---------------------------------------------------------------------------------------------------------
// Resting voices
//
// A voice whose envelope is frozen at zero adds nothing but the mixer bias to the chip's sample, whatever
// its waveform does. Unless another voice reads its accumulator (ring modulation or hard sync, in either
// direction), such a voice is left behind (restingLag counts its cycles behind) until something can
// observe it (a write to a voice register, a read of OSC3 or ENV3, a model change, a reader of the voice
// records), and then it is caught up at once. Only the last cycles of that stretch run as usual, enough to
// refill the history and to form the sample sums since the last sample; the cycles before them move just
// the state that outlives them (the accumulator, the noise clocks, the test-bit fill, the fade of a held
// output), to the same result as running them. The waveforms whose outputs feed back into that state (noise
// combined with others, the 6581's combined sawtooth) do not rest.

namespace {

// The cycles a resting voice is behind.
inline uint32_t restingLag(const SidChip& chip, size_t i) { return chip.cache.restClock - chip.cache.restSince[i]; }

// A resting voice is caught up at least this often, which bounds the work of one catch-up.
constexpr uint32_t kRestLimit = 1u << 16;

bool voiceCanRest(const SidChip& chip, const SidVoice& v) {
  const SidEnvelope& e = v.env;
  constexpr uint8_t kCoupling = kCtlSync | kCtlRing;
  return (e.flags & (kFlagFrozen | kFlagAttack)) == kFlagFrozen && e.pipeline == 0 &&
         e.rateCounter <= e.currentPeriod && !(v.control & kCoupling) && !(v.destination->control & kCoupling) &&
         !noiseCombined(v.control) && (linearWaveform(chip, v.control) || !(v.control & 0x70));
}

// Runs n cycles of a resting voice without forming their outputs. The history, the running sum and the
// output are left as the ring stands; the cycles run after this rewrite all of them.
void skipOutputs(SidChip& chip, SidVoice& v, size_t i, uint32_t n) {
  v.env.pendingCycles += n;
  const uint32_t f = v.frequency;
  if (v.control & kCtlTest) {
    v.testCountdown -= int32_t(n);
    while (v.testCountdown <= 0) {
      v.testCountdown += kTestFillCycles;
      v.lfsr |= v.fillBit;
      v.fillBit <<= 1;
    }
  } else {
    runNoiseClocks(v, v.accumulator, f, n);
    v.accumulator += f * n;
  }
  if ((v.control & 0xF0) == 0) {
    // The held output's fade, as holdFloatingOutput runs it.
    const FloatingFade& fade = (chip.modelFlags & kSidFlag8580) ? kFloatingFade8580 : kFloatingFade6581;
    uint32_t& floating = chip.floatingCycles[i];
    uint32_t out = v.output;
    for (uint32_t left = n; left > 0 && out != 0;) {
      out &= floatingMask(fade, floating);
      if (out == 0) break;
      const uint32_t next = fade.hold + uint32_t(std::countr_zero(out)) * fade.interval;
      const uint32_t span = std::min(left, next - floating);
      floating += span;
      left -= span;
    }
    v.output = out;
  } else {
    chip.floatingCycles[i] = 0;
  }
  dropPendingHistory(chip, i);
  chip.cache.steadyCycles[i] = 0;
  chip.cache.boxWeightValid[i] = false;
  v.historyIndex = uint8_t(v.historyIndex + n);
  uint32_t r = 0;
  for (uint32_t k = 0; k < kBox; k++) r += v.history[uint8_t(v.historyIndex - k)];
  v.runningSum = r;
}

// Held voices
//
// A voice playing a pulse or noise alone stands still between its edges (the accumulator crossing the
// pulse width or wrapping, an LFSR clock). Once the last 22 outputs are equal its running sum stands, every
// sample takes the same level from it (at the envelope of the moment), and nothing it does can be seen but
// that level and its own records. Such a voice is held like a resting one: its batches only count its
// cycles, the mix takes the level kept here, and it is caught up at once, in closed form, when the hold
// runs out (before the batch in which its output or its envelope's value could change) or when something
// can observe it; its envelope's pending cycles run then. Only uncoupled voices
// are held (neither ring modulation nor hard sync, in either direction), and only while the sample sums
// since the last sample are the standing level's own, so that the kept level is exactly the one the voice
// would give.

// A hold shorter than this is not worth its set-up.
constexpr uint32_t kMinHold = kBox;

// The cycles beyond those pending before the envelope's value can change (a lower bound): as many more as
// it may leave pending (SidChip::envelopeWait, which every run leaves at least as large as the cycles it
// leaves pending), without end for an envelope frozen at zero outside attack with nothing on its way.
inline uint32_t envelopeStandsFor(const SidChip& chip, const SidVoice& v, size_t i) {
  const SidEnvelope& e = v.env;
  if (e.pipeline == 0 && (e.flags & (kFlagFrozen | kFlagAttack)) == kFlagFrozen) return UINT32_MAX;
  const uint32_t wait = chip.cache.envelopeWait[i];
  return wait > e.pendingCycles ? wait - e.pendingCycles : 0;
}

__attribute__((noinline)) void holdVoice(SidChip& chip, size_t i) {
  SidVoice& v = chip.voices[i];
  constexpr uint8_t kCoupling = kCtlSync | kCtlRing;
  const uint32_t wave = v.control & 0xF8;  // waveform and test bits
  if ((wave != kCtlPulse && wave != kCtlNoise) || (v.control & kCoupling) || (v.destination->control & kCoupling))
    return;
  const uint32_t out = v.output;
  if (chip.cache.steadyCycles[i] < kBox || v.runningSum != out * kBox || v.sampleSum != v.runningSum * v.sampleCycles) return;
  // The envelope's pending cycles are left to it (they run when the voice is caught up): its value must
  // stand until the hold ends.
  const uint32_t stands = envelopeStandsFor(chip, v, i);
  if (stands == 0) return;
  uint64_t hold = kRestLimit;
  const uint32_t f = v.frequency, acc = v.accumulator;
  if (wave == kCtlPulse) {
    const uint32_t pw = v.pulseCompare;
    if ((acc >= pw ? 0xFFFu : 0u) != out) return;
    // The output flips where the accumulator reaches the pulse width, or, above it, where it wraps.
    if (f != 0 && (acc < pw || pw != 0)) {
      const uint64_t distance = acc < pw ? uint64_t(pw - acc) : (uint64_t(1) << 32) - acc;
      hold = std::min(hold, (distance + f - 1) / f);
    }
  } else {
    if (v.noiseOutput != out || v.noiseCountdown == 0) return;
    if (v.noiseCountdown > 0) hold = std::min(hold, uint64_t(v.noiseCountdown));
    if (hold < kMinNoiseHold) return;
  }
  hold = std::min(hold, uint64_t(stands));
  if (hold < kMinHold) return;
  const uint32_t bit = 1u << i;
  chip.cache.holdsLeft = std::min(chip.cache.holdsLeft, uint32_t(hold));
  chip.cache.restingVoices |= uint8_t(bit);
  chip.cache.heldVoices |= uint8_t(bit);
  chip.cache.restSince[i] = chip.cache.restClock;
  chip.cache.holdCycles[i] = uint32_t(hold);
  // The level the mix takes, as sidAwakeVoiceOutput forms it from an average equal to the output.
  if (chip.dacNonlinear) {
    chip.cache.heldEnvelope[i] = int32_t(kSidEnvelopeDac[v.env.envelope]);
    chip.cache.heldWave[i] = int32_t(wave == kCtlPulse ? out : kSidWaveformDac[out & 4095]);
  } else {
    chip.cache.heldEnvelope[i] = int32_t(v.env.envelope);
    chip.cache.heldWave[i] = int32_t(out);
  }
  chip.cache.heldLevel[i] = sidHeldLevel(chip, int(i));
}

// Catches a held voice up: its output stood at v.output all along, with the running sum, the envelope
// waiting and the accumulator moving.
__attribute__((noinline)) void wakeHeldVoice(SidChip& chip, size_t i) {
  SidVoice& v = chip.voices[i];
  const uint8_t bit = uint8_t(1u << i);
  const uint32_t lag = restingLag(chip, i);
  const bool sampled = chip.cache.restingSampled & bit;
  chip.cache.restingVoices &= uint8_t(~bit);
  chip.cache.heldVoices &= uint8_t(~bit);
  chip.cache.heldLevel[i] = 0;
  chip.cache.restingSampled &= uint8_t(~bit);
  chip.cache.restSince[i] = chip.cache.restClock;
  // The sample sums restart at the last sample taken while the voice was held; without one they go on.
  if (sampled) {
    v.sampleSum = v.runningSum * chip.cache.cyclesSinceSample;
    v.sampleCycles = chip.cache.cyclesSinceSample;
  } else {
    v.sampleSum += v.runningSum * lag;
    v.sampleCycles += lag;
  }
  v.env.pendingCycles += lag;
  v.historyIndex = uint8_t(v.historyIndex + lag);
  chip.cache.historyPending[i] = std::min(chip.cache.historyPending[i] + lag, kHistorySize);
  chip.cache.steadyCycles[i] = std::min(chip.cache.steadyCycles[i] + lag, kHistorySize);
  const uint32_t f = v.frequency;
  if ((v.control & 0xF0) == kCtlNoise) {
    if (v.noiseCountdown > 0) v.noiseCountdown -= int32_t(lag);
  } else {
    runNoiseClocks(v, v.accumulator, f, lag);
  }
  v.accumulator += f * lag;
}

void runVoiceBatch(SidChip& chip, SidVoice& v, uint32_t n) {
  sidOscillatorClock(chip, v, n);
  sidHardSync(chip, v);
  sidEnvelopeClock(chip, v);
}

void wakeHeldVoice(SidChip& chip, size_t i);

void wakeVoice(SidChip& chip, size_t i) {
  if (chip.cache.heldVoices & (1u << i)) {
    wakeHeldVoice(chip, i);
    return;
  }
  SidVoice& v = chip.voices[i];
  const uint32_t lag = restingLag(chip, i);
  const bool sampled = chip.cache.restingSampled & (1u << i);
  chip.cache.restingVoices &= uint8_t(~(1u << i));
  chip.cache.restingSampled &= uint8_t(~(1u << i));
  chip.cache.restSince[i] = chip.cache.restClock;
  if (lag == 0) {
    // Resting since the end of the last batch: a sample taken since skipped the voice's sums.
    if (sampled) v.sampleSum = v.sampleCycles = 0;
    return;
  }
  // ENV3 follows voice 3 alone; another voice's envelope clock must not move it.
  const uint32_t env3 = chip.registers[28];
  // The sample sums restart at the last sample taken while the voice rested; without one they go on.
  const uint32_t sinceSample = sampled ? chip.cache.cyclesSinceSample : lag;
  const uint32_t tail = std::min(lag, std::max(kHistorySize, sinceSample + kBox));
  if (lag > tail) {
    skipOutputs(chip, v, i, lag - tail);
    sidEnvelopeClock(chip, v);
  }
  if (sampled) {
    if (tail > sinceSample) runVoiceBatch(chip, v, tail - sinceSample);
    v.sampleSum = 0;
    v.sampleCycles = 0;
    if (sinceSample > 0) runVoiceBatch(chip, v, sinceSample);
  } else {
    runVoiceBatch(chip, v, tail);
  }
  if (i == 2)
    chip.registers[27] = (chip.registers[27] & ~0xFFu) | ((v.output >> 4) & 0xFF);
  else
    chip.registers[28] = env3;
}

}  // namespace

void sidWakeVoices(SidChip& chip, uint32_t mask) {
  sidRouse(chip);
  const uint32_t waking = chip.cache.restingVoices & mask;
  for (size_t i = 0; i < 3; i++)
    if (waking & (1u << i)) wakeVoice(chip, i);
}

void sidRestVoices(SidChip& chip) {
  const uint32_t candidates = chip.cache.holdCandidates;
  chip.cache.holdCandidates = 0;
  for (size_t i = 0; i < 3; i++) {
    const uint8_t bit = uint8_t(1u << i);
    if (chip.cache.restingVoices & bit) {
      if (restingLag(chip, i) >= kRestLimit) wakeVoice(chip, i);
    } else if (voiceCanRest(chip, chip.voices[i])) {
      chip.cache.restingVoices |= bit;
      chip.cache.restSince[i] = chip.cache.restClock;
    } else if (candidates & bit) {
      holdVoice(chip, i);
    }
  }
}

void sidEndDueHolds(SidChip& chip, uint32_t cycles) {
  uint32_t left = UINT32_MAX;
  // The bus value decays in the batch in which its hold runs out (nothing in a batch reads it).
  const uint32_t gone = chip.cache.restClock + cycles - chip.cache.busHoldClock;
  if (chip.busHold > gone) {
    left = chip.busHold - gone - 1;
  } else {
    chip.busHold = 0;
    chip.busValue = 0;
  }
  for (size_t i = 0; i < 3; i++) {
    if (!(chip.cache.heldVoices & (1u << i))) continue;
    const uint32_t after = restingLag(chip, i) + cycles;
    if (after > chip.cache.holdCycles[i]) {
      wakeHeldVoice(chip, i);
      continue;
    }
    left = std::min(left, chip.cache.holdCycles[i] - after);
  }
  chip.cache.holdsLeft = left;
}

void sidRefreshOsc3(SidChip& chip) {
  if (!chip.osc3Kept) chip.registers[27] = (chip.registers[27] & ~0xFFu) | ((chip.voices[2].output >> 4) & 0xFF);
}

void sidSyncVoices(SidChip& chip) {
  sidRouse(chip);
  chip.busHold = sidBusHoldLeft(chip);
  chip.cache.busHoldClock = chip.cache.restClock;
  sidWakeVoices(chip, 7);
  sidRefreshOsc3(chip);
  for (size_t i = 0; i < 3; i++) {
    sidSettleEnvelope(chip, chip.voices[i]);
    flushHistory(chip, chip.voices[i], i);
  }
  if (!chip.cache.syncVoices) clearTopBitFlags(chip);
}

// ---------------------------------------------------------------------------------------------------------

void sidVoiceReset(SidVoice& v, SidVoice* source, SidVoice* destination) {
  std::memset(&v, 0, sizeof(v));
  v.source = source;
  v.destination = destination;
  v.env.flags = kFlagFrozen;
  v.env.rateCounter = 0;
  v.env.currentPeriod = 8;
  v.env.expCounter = 0;
  v.env.expPeriod = 1;
  v.env.envelope = 0;
  v.env.attackPeriod = 8;
  v.env.decayPeriod = 8;
  v.env.sustainLevel = 0;
  v.env.releasePeriod = 8;
  v.accumulator = 0x55555500;
  v.lfsr = 0x7FFFFE;
  v.testCountdown = 0;
  v.fillBit = 1;
  v.noiseOutput = 4064;
  v.outputMask = 4095;
  v.noiseCountdown = -1;
}

void sidUse6581Tables(SidChip& chip) {
  for (int i = 0; i < 4; i++) chip.combinedTables[i] = kSidCombined6581[i];
}

void sidUse8580Tables(SidChip& chip) {
  for (int i = 0; i < 4; i++) chip.combinedTables[i] = kSidCombined8580[i];
}

namespace {

// The test bit's release. While the bit is held, the LFSR's shift stands half done: every cycle each bit's
// value is latched into the next one (bit 0 takes the feedback with bit 22 held high), and the release
// completes the shift at the next clock (noise countdown 1). The latches take the selector's output lines
// as they stand in the cycle of the write, while the waveform bits change over: only the waveforms selected
// both before and after the write are on the lines then, and on the 8580 a sawtooth that gives way to a
// triangle still drives the triangle's lines. With noise in both, such a waveform pulls the bits it holds
// low into the latches; the new selection writes back into the register only once the shift is taken.
void lfsrReleaseTest(const SidChip& chip, SidVoice& v, uint8_t old, uint8_t value) {
  uint32_t wave = (old & value & 0x70) >> 4;
  if ((chip.modelFlags & kSidFlag8580) && (old & kCtlSaw) && (value & kCtlTri)) wave |= kCtlTri >> 4;
  if ((old & value & kCtlNoise) && wave != 0) {
    const uint32_t ring = (value & kCtlRing) ? (~v.source->accumulator & 0x80000000u) : 0u;
    lfsrTakeOutput(v, v.noiseOutput & linearOutputAt(chip, v, wave, v.accumulator, ring, true));
  }
  if (noiseCombined(value)) v.env.flags |= kFlagLfsrLatched;
}

}  // namespace

void sidVoiceWriteRegister(SidChip& chip, SidVoice& v, uint32_t voiceReg, uint8_t value) {
  SidEnvelope& e = v.env;
  switch (voiceReg) {
    case 0:
      v.frequency = (v.frequency & ~0xFF00u) | (uint32_t(value) << 8);
      v.noiseCountdown = noiseCountdownFor(v);
      break;
    case 1:
      v.frequency = (v.frequency & ~0xFF0000u) | (uint32_t(value) << 16);
      v.noiseCountdown = noiseCountdownFor(v);
      break;
    case 2:
      v.pulseCompare = (v.pulseCompare & ~0x0FF00000u) | (uint32_t(value) << 20);
      break;
    case 3:
      v.pulseCompare = (v.pulseCompare & ~0xF0000000u) | (uint32_t(value & 15) << 28);
      break;
    case 4: {
      sidSettleEnvelope(chip, v);
      uint8_t old = v.control;
      bool attack = e.flags & kFlagAttack;
      if ((value & kCtlGate) && !(old & kCtlGate)) {
        // The attack begins two cycles later (three when a reset of the exponential counter is on its way).
        uint32_t p = e.pipeline;
        if (p & 0x7000)
          p = (p & 0x7E00) | (e.expPeriod == 1 ? 0x84u : 0x90u);
        else if (p & 0x800)
          p = (p & 0x7E00) | 0x84;
        else if (p & 0x400)
          p = (p & ~0xE0u) | 0x100;
        else
          p = (p & ~0x160u) | 0x80;
        e.pipeline = p;
        if (!attack) e.currentPeriod = e.decayPeriod;
        e.flags |= kFlagGate;
      } else if (!(value & kCtlGate) && (old & kCtlGate)) {
        uint32_t release = ((e.pipeline & 0x1E) == 0 && attack) ? 0x80u : 0x100u;
        e.pipeline = (e.pipeline & ~0x1E0u) | release;
        e.flags &= ~kFlagGate;
      }
      if ((value & kCtlTest) && !(old & kCtlTest)) {
        v.accumulator = 0;
        v.lfsr |= 1u << 22;
        e.flags &= ~kFlagMsbRose;
        v.testCountdown = kTestFillCycles;
        v.fillBit = 1;
      } else if (!(value & kCtlTest) && (old & kCtlTest)) {
        lfsrReleaseTest(chip, v, old, value);
        v.noiseCountdown = 1;
      }
      if (!noiseCombined(value)) e.flags &= ~kFlagLfsrLatched;
      v.control = value;
      refreshOutputMask(v);
      if ((value ^ old) & kCtlSync) refreshSyncVoices(chip);
      break;
    }
    case 5:
      sidSettleEnvelope(chip, v);
      e.attackPeriod = kSidRatePeriods[value >> 4];
      e.decayPeriod = kSidRatePeriods[value & 15];
      if (e.flags & kFlagAttack)
        e.currentPeriod = e.attackPeriod;
      else if (v.control & kCtlGate)
        e.currentPeriod = e.decayPeriod;
      break;
    case 6:
      sidSettleEnvelope(chip, v);
      e.sustainLevel = kSidSustainLevels[value >> 4];
      e.releasePeriod = kSidRatePeriods[value & 15];
      if (!(v.control & kCtlGate) && !(e.flags & kFlagAttack)) e.currentPeriod = e.releasePeriod;
      break;
    default:
      break;
  }
  // The control, attack/decay and sustain/release registers move the envelope (settled first, above): how
  // long it can wait is worked out afresh by the next run. They may also let a voice rest (the control any
  // of the three coupled to it).
  if (voiceReg >= 4) {
    chip.cache.envelopeWait[voiceIndex(chip, v)] = 0;
    chip.cache.restCheck = true;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Waveform generator

void sidWaveformOutput(SidChip& chip, SidVoice& v, uint32_t f, uint32_t cycles) {
  const size_t i = voiceIndex(chip, v);
  const uint8_t control = v.control;
  if ((control & 0xF0) == 0) {
    holdFloatingOutput(chip, v, i, cycles);
    v.accumulator += f * cycles;
    return;
  }
  chip.floatingCycles[i] = 0;
  if ((control & 0xF0) == kCtlNoise) {
    // Noise alone within one span: its output stands.
    for (uint32_t left = cycles; left > 0;) {
      const uint32_t n = std::min(left, kBox);
      absorbConstant(chip, v, i, v.noiseOutput, n);
      left -= n;
    }
    v.accumulator += f * cycles;
    return;
  }
  uint32_t acc = v.accumulator;
  uint32_t mask = v.outputMask;
  const bool test = control & kCtlTest;
  // Noise with other waveforms: every output is written back into the LFSR (lfsrTakeOutput), so the noise
  // output the next cycle sees is the last output (its bits 0-3 are 0 anyway).
  const bool writeBack = noiseCombined(control) && !test && !(v.env.flags & kFlagLfsrLatched);
  // Ring modulation: the source's top bit, inverted, flips the triangle's direction.
  const uint32_t ring = (control & kCtlRing) ? (~v.source->accumulator & 0x80000000u) : 0u;
  // The 6581 pulls the accumulator's top bit low with the sawtooth in a combined waveform (pullTopBit);
  // a 0 that a carry turns back into a 1 is a rising edge for hard sync.
  const bool pullsTopBit = !(chip.modelFlags & kSidFlag8580) && (control & kCtlSaw) && (control & 0xD0);
  uint32_t topBitRose = 0;
  uint16_t b[kBox + 2] = {};
  for (uint32_t left = cycles; left > 0;) {
    const uint32_t n = std::min(left, kBox);
    switch ((control >> 4) & 7) {
      case 1:  // triangle
        for (uint32_t t = 0; t < n; t++) {
          if (chip.dacNonlinear) acc += f;
          uint32_t tri = acc >> 19;
          if ((acc ^ ring) & 0x80000000u) tri = ~tri;
          b[t] = uint16_t(tri & mask & 0xFFE);
          if (!chip.dacNonlinear) acc += f;
        }
        break;
      case 2:  // saw
        for (uint32_t t = 0; t < n; t++) {
          if (pullsTopBit) {  // noise + saw on the 6581
            const uint32_t next = acc + f;
            topBitRose |= next & ~acc;
            acc = next;
            b[t] = uint16_t((acc >> 20) & mask & 0x7FF);
            acc = pullTopBit(acc, b[t]);
          } else if (chip.dacNonlinear) {
            acc += f;
            b[t] = uint16_t((acc >> 20) & mask);
          } else {
            b[t] = uint16_t((acc >> 20) & mask);
            acc += f;
          }
        }
        break;
      case 3: {  // saw + triangle
        const uint8_t* table = chip.combinedTables[kSidSawTri];
        for (uint32_t t = 0; t < n; t++) {
          b[t] = uint16_t((uint32_t(table[acc >> 20]) << 4) & mask);
          acc = stepCombinedAccumulator(acc, f, b[t], pullsTopBit, &topBitRose);
        }
        break;
      }
      case 4: {  // pulse
        const uint32_t pw = v.pulseCompare;
        for (uint32_t t = 0; t < n; t++) {
          b[t] = uint16_t((test || acc >= pw) ? mask : 0u);
          acc += f;
        }
        break;
      }
      case 5: {  // pulse + triangle
        const uint8_t* table = chip.combinedTables[kSidPulseTri];
        const uint32_t pw = v.pulseCompare;
        for (uint32_t t = 0; t < n; t++) {
          b[t] = uint16_t((test || acc >= pw) ? ((uint32_t(table[(acc ^ ring) >> 20]) << 4) & mask) : 0u);
          acc += f;
        }
        break;
      }
      default: {  // pulse + saw, pulse + saw + triangle
        const uint8_t* table = chip.combinedTables[(control & kCtlTri) ? kSidPulseSawTri : kSidPulseSaw];
        const uint32_t pw = v.pulseCompare;
        const uint32_t cmp = chip.pulseCompareMask;
        for (uint32_t t = 0; t < n; t++) {
          b[t] = uint16_t((test || (acc & cmp) >= pw) ? ((uint32_t(table[acc >> 20]) << 4) & mask) : 0u);
          acc = stepCombinedAccumulator(acc, f, b[t], pullsTopBit, &topBitRose);
        }
        break;
      }
    }
    if (writeBack) {
      // Each output pulls the next cycle's mask down (the 6581's top-bit pull sees bit 11, which no
      // combination with noise outputs there, so the outputs' order does not matter for it).
      for (uint32_t t = 0; t < n; t++) mask = b[t] &= uint16_t(mask);
    }
    absorbOutputs(chip, v, i, b, n);
    left -= n;
  }
  if (writeBack && mask != v.outputMask) lfsrTakeOutput(v, mask);
  if (topBitRose & 0x80000000u) v.env.flags |= kFlagMsbRose;
  v.accumulator = acc;
}

namespace {

// While the test bit is held the accumulator stands still and the LFSR fills with ones, one bit every
// 299776 cycles.
__attribute__((noinline)) void clockHeldOscillator(SidChip& chip, SidVoice& v, size_t i, uint32_t cycles) {
  const uint8_t control = v.control;
  v.testCountdown -= int32_t(cycles);
  if (v.testCountdown <= 0) {
    v.testCountdown += kTestFillCycles;
    v.lfsr |= v.fillBit;
    v.fillBit <<= 1;
  }
  if (linearWaveform(chip, control)) {
    chip.floatingCycles[i] = 0;
    for (uint32_t left = cycles; left > 0;) {
      const uint32_t n = std::min(left, kBox);
      runLinearBlock(chip, v, i, 0, n);
      left -= n;
    }
  } else {
    sidWaveformOutput(chip, v, 0, cycles);
  }
}

// Noise combined with other waveforms (the LFSR clocks change the output mask and take the output back)
// and the 6581's combined sawtooth: span by span between the noise clocks.
__attribute__((noinline)) void clockFeedbackOscillator(SidChip& chip, SidVoice& v, uint32_t cycles) {
  const uint32_t f = v.frequency;
  uint32_t left = cycles;
  while (left > 0) {
    const uint32_t span = nextNoiseSpan(v, v.accumulator, f, left);
    uint32_t before = v.accumulator;
    sidWaveformOutput(chip, v, f, span);
    if (!(before & 0x80000000u) && (v.accumulator & 0x80000000u)) v.env.flags |= kFlagMsbRose;
    left -= span;
  }
}

// The oscillator of voice i over the given cycles.
inline __attribute__((always_inline)) void clockOscillator(SidChip& chip, SidVoice& v, size_t i, uint32_t cycles) {
  v.env.pendingCycles += cycles;
  v.sampleCycles += cycles;
  const uint8_t control = v.control;
  // The usual batch: one whole block of a triangle, sawtooth or pulse alone (linear on every model; with
  // the accumulator standing still the block's outputs are all equal, which the block takes as they come).
#if defined(__SSE2__)
  if (cycles == kBox) {
    switch (control & 0xF8) {
      case kCtlTri:
        chip.floatingCycles[i] = 0;
        runSingleWaveBlock<1>(chip, v, i);
        return;
      case kCtlSaw:
        chip.floatingCycles[i] = 0;
        runSingleWaveBlock<2>(chip, v, i);
        return;
      case kCtlPulse:
        chip.floatingCycles[i] = 0;
        runSingleWaveBlock<4>(chip, v, i);
        return;
      case kCtlNoise: {
        if (v.frequency == 0) break;
        chip.floatingCycles[i] = 0;
        // Between the LFSR clocks the output stands (a countdown below 0 never clocks).
        const int32_t countdown = v.noiseCountdown;
        if (uint32_t(countdown) < kBox) {
          runNoiseClockBlock(chip, v, i, v.frequency);
        } else {
          if (countdown > 0) v.noiseCountdown = countdown - int32_t(kBox);
          // A hold candidate only with the next clock far enough off (a countdown below 0 never clocks).
          absorbConstant(chip, v, i, v.noiseOutput, kBox, uint32_t(countdown) >= kMinNoiseHold + kBox);
        }
        const uint32_t acc = v.accumulator, end = acc + v.frequency * kBox;
        if (int32_t(~acc & end) < 0) v.env.flags |= kFlagMsbRose;  // the top bit rose
        v.accumulator = end;
        return;
      }
      default:
        break;
    }
  }
#endif
  constexpr uint32_t kSingleWaves = (1u << 1) | (1u << 2) | (1u << 4);
  if (cycles == kBox && !(control & (kCtlTest | kCtlNoise)) && ((kSingleWaves >> ((control >> 4) & 7)) & 1)) {
    chip.floatingCycles[i] = 0;
    runNoiseClocks(v, v.accumulator, v.frequency, kBox);
    runLinearBlockWith(chip, v, i, v.frequency, kBox, control);
    return;
  }
  if (cycles == kBox && (control & 0xF8) == kCtlNoise) {
    chip.floatingCycles[i] = 0;
    runNoiseBlock(chip, v, i, v.frequency, kBox);
    return;
  }
  if (control & kCtlTest) {
    clockHeldOscillator(chip, v, i, cycles);
    return;
  }
  if (!linearWaveform(chip, control) && (control & 0xF0) != 0 && (control & 0xF0) != kCtlNoise) {
    clockFeedbackOscillator(chip, v, cycles);
    return;
  }
  // The common waveforms, block by block: the noise clocks do not split the outputs (or, for noise alone,
  // only mark where its output changes).
  const uint32_t f = v.frequency;
  if (control & 0xF0) chip.floatingCycles[i] = 0;
  for (uint32_t left = cycles; left > 0;) {
    const uint32_t n = std::min(left, kBox);
    const uint32_t acc = v.accumulator;
    if ((control & 0xF0) == kCtlNoise) {
      runNoiseBlock(chip, v, i, f, n);
    } else {
      runNoiseClocks(v, acc, f, n);
      if (control & 0xF0) {
        runLinearBlock(chip, v, i, f, n);
      } else {
        holdFloatingOutput(chip, v, i, n);
        const uint32_t end = acc + f * n;
        if (!(acc & 0x80000000u) && (end & 0x80000000u)) v.env.flags |= kFlagMsbRose;
        v.accumulator = end;
      }
    }
    left -= n;
  }
}

}  // namespace

void sidOscillatorClock(SidChip& chip, SidVoice& v, uint32_t cycles) {
  clockOscillator(chip, v, voiceIndex(chip, v), cycles);
}

void sidHardSync(SidChip& chip, SidVoice& v) {
  if (!(v.env.flags & kFlagMsbRose)) return;
  v.env.flags &= ~kFlagMsbRose;
  SidVoice& d = *v.destination;
  if (!(d.control & kCtlSync)) return;
  // The destination restarts at the phase it would have reached since this voice's top bit rose.
  d.accumulator = v.frequency ? ((v.accumulator & 0x7FFFFFFFu) / v.frequency) * d.frequency : 0u;
}

// ---------------------------------------------------------------------------------------------------------
// Envelope generator

namespace {

// Advances the rate counter over n cycles in which it cannot reach the period (pipeline empty).
inline void rateCounterRun(SidEnvelope& e, uint32_t n) {
  uint32_t rc = e.rateCounter + n;
  if (rc > 0x7FFF) rc -= 0x7FFF;  // after 0x7FFF comes 1
  e.rateCounter = uint16_t(rc);
}

// Cycles the rate counter can run before it equals the period (0 when it equals it now).
inline uint32_t rateCyclesToEvent(const SidEnvelope& e) {
  if (e.rateCounter < e.currentPeriod) return uint32_t(e.currentPeriod - e.rateCounter);
  if (e.rateCounter == e.currentPeriod) return 0;
  // Above the period: up to the wrap past 0x7FFF to 1, then up to the period.
  return uint32_t(0x7FFF - e.rateCounter) + 1u + uint32_t(e.currentPeriod - 1);
}

}  // namespace

namespace {

// Plain envelope cycles in closed form. A rate event (the counter reaching the period) schedules a step the
// same way in attack and, with the exponential period at 1, in decay and release: the event cycle, the
// counter restarting at 0 in the next, the step three cycles after the event, and one quiet cycle; the
// counter then stands at 4 with the pipeline empty. In decay and release an event that leaves the
// exponential counter short of its period only restarts the rate counter and counts (the event cycle, then
// 0 and the count of 1 in the next), and the one that brings it to its period with that period above 1
// resets it two cycles on and steps in the cycle after (the counter then stands at 5). The cycles before an
// event only count. A frozen envelope, a held sustain level, a counter above the period, a short period
// and a pipeline with other bits (gate changes) are left to the cycle-by-cycle loop.
constexpr uint32_t kEnvelopeStepCycles = 5;

// The most cycles of a sustained note left pending (see clockEnvelope).
constexpr uint32_t kSustainPendingLimit = 1u << 16;

inline void setEnv3(SidChip& chip, uint32_t envelope) {
  chip.registers[28] = (chip.registers[28] & ~0xFFu) | envelope;
}

// The envelope step itself (the pipeline's last bit).
inline __attribute__((always_inline)) void envelopeStep(SidEnvelope& e, bool attack) {
  const uint32_t envelope = uint8_t(attack ? e.envelope + 1 : e.envelope - 1);
  if (attack && envelope == 255) {
    e.flags &= ~kFlagAttack;
    e.currentPeriod = e.decayPeriod;
  }
  e.envelope = uint8_t(envelope);
  if (const uint8_t next = kSidExponentialPeriods[envelope]) {
    e.expPeriod = next;
    if (envelope == 0) e.flags |= kFlagFrozen;
  }
}

// The rest of a rate event in progress (the pipeline holding its bits alone), up to the pending cycles.
// Returns false where the rest is not plain (what was taken, the cycle after the event, is counted off the
// pending ones). ENV3 is written when the pending cycles run out.
inline __attribute__((always_inline)) bool runEventRest(SidChip& chip, SidVoice& v, uint32_t& pending) {
  SidEnvelope& e = v.env;
  const uint32_t period = e.currentPeriod;
  if ((e.flags & kFlagFrozen) || period <= kEnvelopeStepCycles) return false;
  const bool attack = e.flags & kFlagAttack;
  uint32_t p = e.pipeline, rc = e.rateCounter;
  if (p == 0x4000) {
    // The cycle after the event: the counter restarts at 0 and counts 1; the exponential counter is reset
    // (attack) or counts, and its reaching the period schedules the reset and the step.
    if (attack) {
      e.expCounter = 0;
      p = 4;
    } else {
      e.expCounter = uint8_t(e.expCounter + 1);
      p = e.expCounter != e.expPeriod ? 0 : e.expPeriod == 1 ? 0x400 : 0x800;
    }
    rc = 1;
    e.rateCounter = 1;
    e.pipeline = p;
    if (--pending == 0) {
      setEnv3(chip, chip.voices[2].env.envelope);
      return true;
    }
    if (p == 0) return true;
  }
  // The cycles left: [pass], [exponential counter reset], step, quiet.
  uint32_t rest;
  if (p == 2) {
    rest = 2;
  } else if (attack ? p == 4 : (p == 0x400 || p == 0x800)) {
    rest = p == 0x800 ? 4 : 3;
    // A held sustain level: the reset schedules no step.
    if (!attack && (v.control & kCtlGate) && e.envelope == e.sustainLevel) return false;
  } else {
    return false;
  }
  // No rate event among them, also with the decay period that takes over at the last attack step.
  if (rc + rest > period || (attack && e.envelope == 254 && rc + rest > e.decayPeriod)) return false;
  const uint32_t k = std::min(pending, rest);
  pending -= k;
  e.rateCounter = uint16_t(rc + k);
  if (!attack && rest >= 3 && k >= rest - 2) e.expCounter = 0;
  if (k >= rest - 1) {
    // ENV3 is sampled at the start of the last cycle: before the step when the step is that cycle.
    if (pending == 0 && k == rest - 1) setEnv3(chip, chip.voices[2].env.envelope);
    envelopeStep(e, attack);
  }
  const uint32_t left = rest - k;
  e.pipeline = left <= 2 ? left : left == 4 ? 0x800u : attack ? 4u : 0x400u;
  if (pending == 0 && k != rest - 1) setEnv3(chip, chip.voices[2].env.envelope);
  return true;
}

// Runs pending cycles in closed form as far as they are plain (see above); returns the cycles left to the
// loop. ENV3 is written when none are left, and where they end in a stretch before a rate event, the wait
// the state then allows (envelopeWaitFor) is set.
inline __attribute__((always_inline)) uint32_t runPlainCycles(SidChip& chip, SidVoice& v, uint32_t pending,
                                                              uint32_t& wait) {
  SidEnvelope& e = v.env;
  if (e.pipeline == 1) {
    // The step's own bit: the cycle after the step is an empty one.
    e.pipeline = 0;
    if (e.rateCounter == e.currentPeriod) {
      e.pipeline = 0x4000;
    } else {
      e.rateCounter++;
      if (e.rateCounter > 0x7FFF) e.rateCounter = 1;
    }
    if (--pending == 0) {
      setEnv3(chip, chip.voices[2].env.envelope);
      return 0;
    }
  }
  for (;;) {
    if (e.pipeline != 0) {
      if (!runEventRest(chip, v, pending)) return pending;
      if (pending == 0) return 0;
      continue;
    }
    const uint32_t period = e.currentPeriod, rc = e.rateCounter;
    if ((e.flags & kFlagFrozen) || rc > period || period <= kEnvelopeStepCycles) return pending;
    const uint32_t toEvent = period - rc;
    if (pending <= toEvent) {
      e.rateCounter = uint16_t(rc + pending);
      setEnv3(chip, chip.voices[2].env.envelope);
      // The wait from here: up to the event, and in decay and release through the events that only count;
      // a sustained note's cycles wait up to the limit.
      wait = toEvent - pending;
      if (e.flags & kFlagAttack) {
        wait += 3;
      } else if (e.expCounter < e.expPeriod) {
        wait += uint32_t(e.expPeriod - 1u - e.expCounter) * (period + 1u) + 3;
        if ((e.flags & kFlagGate) && (v.control & kCtlGate) && e.envelope == e.sustainLevel)
          wait = std::max(wait, kSustainPendingLimit - 1);
      }
      return 0;
    }
    const bool attack = e.flags & kFlagAttack;
    uint32_t cycles = kEnvelopeStepCycles;  // from the event to the quiet cycle after the step
    if (attack) {
      // The decay period takes over in the step's cycle: it must not bring an event before the quiet one.
      if (e.envelope == 254 && e.decayPeriod <= kEnvelopeStepCycles) return pending;
    } else {
      const uint32_t expPeriod = e.expPeriod, counted = uint32_t(e.expCounter) + 1;
      if (counted < expPeriod) {
        if (pending >= toEvent + 2) {
          const uint32_t events = std::min(1 + (pending - toEvent - 2) / (period + 1), expPeriod - counted);
          e.expCounter = uint8_t(e.expCounter + events);
          e.rateCounter = 1;
          pending -= toEvent + 2 + (events - 1) * (period + 1);
          if (pending == 0) {
            setEnv3(chip, chip.voices[2].env.envelope);
            return 0;
          }
          continue;
        }
        cycles = 2;
      } else {
        if (counted != expPeriod || ((v.control & kCtlGate) && e.envelope == e.sustainLevel)) return pending;
        cycles += expPeriod > 1;
      }
    }
    if (pending < toEvent + cycles) {
      // The event does not fit: its own cycle, and the rest as far as it goes.
      e.rateCounter = uint16_t(period);
      e.pipeline = 0x4000;
      pending -= toEvent + 1;
      if (pending == 0) {
        setEnv3(chip, chip.voices[2].env.envelope);
        return 0;
      }
      continue;
    }
    envelopeStep(e, attack);
    e.expCounter = 0;
    e.rateCounter = uint16_t(cycles - 1);
    pending -= toEvent + cycles;
    if (pending == 0) {
      setEnv3(chip, chip.voices[2].env.envelope);
      return 0;
    }
  }
}

// Runs the given envelope cycles.
void runEnvelope(SidChip& chip, SidVoice& v, uint32_t pending) {
  SidEnvelope& e = v.env;
  SidVoice& voice3 = chip.voices[2];
  if (e.pipeline == 0 && (e.flags & (kFlagFrozen | kFlagAttack)) == kFlagFrozen && e.rateCounter <= e.currentPeriod &&
      pending > 0) {
    // Frozen at zero outside attack with nothing pending: the rate counter only cycles through
    // 1..period, then period again with the event flagged, then 1 (period + 1 cycles a round).
    const uint32_t period = e.currentPeriod;
    uint32_t left = pending;
    const uint32_t toPeriod = period - e.rateCounter;
    if (left <= toPeriod) {
      e.rateCounter = uint16_t(e.rateCounter + left);
    } else {
      const uint32_t r = (left - toPeriod) % (period + 1);
      if (r == 0) {
        e.rateCounter = uint16_t(period);
      } else if (r == 1) {
        e.rateCounter = uint16_t(period);
        e.pipeline = 0x4000;
      } else {
        e.rateCounter = uint16_t(r - 1);
      }
    }
    chip.registers[28] = (chip.registers[28] & ~0xFFu) | voice3.env.envelope;
    pending = 0;
  }
  while (pending > 0) {
    if (e.pipeline == 0) {
      uint32_t wait;  // set again by the caller
      pending = runPlainCycles(chip, v, pending, wait);
      if (pending == 0) break;
      // Idle stretch: only the rate counter runs, and the envelope stays as it is (so ENV3, sampled at
      // the start of the last pending cycle, is the envelope as it stands).
      uint32_t n = rateCyclesToEvent(e);
      if (n > 0) {
        if (n >= pending) {
          // The stretch covers the last pending cycle: the envelope stands still through it.
          n = pending;
          chip.registers[28] = (chip.registers[28] & ~0xFFu) | voice3.env.envelope;
        }
        rateCounterRun(e, n);
        pending -= n;
        continue;
      }
      if ((e.flags & (kFlagFrozen | kFlagAttack)) == kFlagFrozen && pending >= 2) {
        // Frozen at zero outside attack: a rate event only restarts the counter (the event cycle, then
        // 0 and the count of 1 in the next), so both cycles are taken at once. (In attack the event
        // also schedules a step, which a frozen envelope ignores but the pipeline keeps.)
        if (pending == 2) chip.registers[28] = (chip.registers[28] & ~0xFFu) | voice3.env.envelope;
        e.rateCounter = 1;
        pending -= 2;
        continue;
      }
    }
    if (pending == 1) chip.registers[28] = (chip.registers[28] & ~0xFFu) | voice3.env.envelope;
    uint32_t p = e.pipeline >> 1;
    if (p) {
      if (p & 0x60) {
        if (!(e.flags & kFlagGate)) {
          if (!(e.flags & kFlagAttack) || (p & 0x20)) {
            e.flags &= ~kFlagAttack;
            e.currentPeriod = e.releasePeriod;
            p &= ~0x60u;
          }
        } else if (p & 0x20) {
          e.flags = (e.flags | kFlagAttack) & ~kFlagFrozen;
          e.currentPeriod = e.attackPeriod;
          p &= ~0x20u;
        }
      }
      if ((p & 1) && !(e.flags & kFlagFrozen)) {
        if (e.flags & kFlagAttack) {
          e.envelope = uint8_t(e.envelope + 1);
          if (e.envelope == 255) {
            e.flags &= ~kFlagAttack;
            e.currentPeriod = e.decayPeriod;
          }
        } else {
          e.envelope = uint8_t(e.envelope - 1);
        }
        uint8_t period = kSidExponentialPeriods[e.envelope];
        if (period) {
          e.expPeriod = period;
          if (e.envelope == 0) e.flags |= kFlagFrozen;
        }
      }
      if (p & 0x200) {
        e.expCounter = 0;
        p &= ~0x200u;
        if (!(e.flags & kFlagAttack) && (!(v.control & kCtlGate) || e.envelope != e.sustainLevel))
          p = (p & ~0x21Du) | 2;
      } else if (p & 0x7000) {
        p &= ~0x7000u;
        e.rateCounter = 0;
        if (e.flags & kFlagAttack) {
          e.expCounter = 0;
          p = (p & ~0x1Bu) | 4;
        } else if (!(e.flags & kFlagFrozen)) {
          e.expCounter++;
          if (e.expCounter == e.expPeriod) p = (p & ~0xE00u) | (e.expPeriod == 1 ? 0x400u : 0x800u);
        }
      }
    }
    e.pipeline = p;
    if (e.rateCounter == e.currentPeriod) {
      e.pipeline |= 0x4000;
    } else {
      e.rateCounter++;
      if (e.rateCounter > 0x7FFF) e.rateCounter = 1;
    }
    pending--;
  }
}

// Envelope cycles in which nothing but the rate counter moves (and, in decay and release, the exponential
// counter short of its period) are left pending until the event that can step the envelope, or
// until something can change the envelope (a control, attack/decay or sustain/release write, a reader of
// the voice records). A sustained note (gate on, decayed to the sustain level) changes nothing that can be
// heard or read even at its events: the rate counter and the exponential counter go round and the
// envelope stands. Its cycles are left pending up to a limit and then taken a whole round at a time once
// one round has brought the state back (the limit: kSustainPendingLimit).

inline bool sustaining(const SidVoice& v) {
  const SidEnvelope& e = v.env;
  return (e.flags & (kFlagAttack | kFlagFrozen | kFlagGate)) == kFlagGate && (v.control & kCtlGate) &&
         e.pipeline == 0 && e.envelope == e.sustainLevel && e.rateCounter <= e.currentPeriod &&
         e.expCounter < e.expPeriod;
}

inline bool sameEnvelopeState(const SidEnvelope& a, const SidEnvelope& b) {
  return a.flags == b.flags && a.rateCounter == b.rateCounter && a.currentPeriod == b.currentPeriod &&
         a.expCounter == b.expCounter && a.expPeriod == b.expPeriod && a.envelope == b.envelope &&
         a.pipeline == b.pipeline;
}

// How many pending cycles the envelope of a voice can leave waiting (see above), worked out from its state
// with no cycles pending. Kept in SidChip::envelopeWait until the state changes: clockEnvelope works it out
// afresh, the envelope registers and a replaced voice record set it to 0 (the next batch runs the envelope).
inline __attribute__((always_inline)) uint32_t envelopeWaitFor(const SidVoice& v) {
  const SidEnvelope& e = v.env;
  uint32_t wait = 0;
  if (e.pipeline == 0) {
    wait = rateCyclesToEvent(e);
    if (e.rateCounter <= e.currentPeriod && ((e.flags & kFlagAttack) || e.expCounter < e.expPeriod)) {
      // Decay or release: the rate events before the one that brings the exponential counter to its period
      // only count (period + 1 cycles each). The step that event schedules comes three cycles after it at
      // the earliest (as in attack): the envelope stands until then.
      if (!(e.flags & kFlagAttack)) wait += uint32_t(e.expPeriod - 1u - e.expCounter) * (uint32_t(e.currentPeriod) + 1u);
      wait += 3;
    }
  }
  if (sustaining(v)) wait = std::max(wait, kSustainPendingLimit - 1);
  return wait;
}

// The pending cycles that are left after the whole events (at least one): the cycle-by-cycle loop, or a
// sustained note's cycles left pending (then true).
__attribute__((noinline)) bool clockEnvelopeSlowly(SidChip& chip, SidVoice& v, size_t i, bool settle) {
  SidEnvelope& e = v.env;
  uint32_t pending = e.pendingCycles;
  if (sustaining(v)) {
    if (!settle && pending < kSustainPendingLimit) {
      // ENV3 as the cycles would leave it: voice 3's envelope, which they do not change.
      chip.registers[28] = (chip.registers[28] & ~0xFFu) | chip.voices[2].env.envelope;
      chip.cache.envelopeWait[i] = envelopeWaitFor(v);
      return true;
    }
    const uint32_t round = (uint32_t(e.currentPeriod) + 1) * e.expPeriod;
    if (pending >= 2 * round) {
      const SidEnvelope start = e;
      runEnvelope(chip, v, round);
      pending -= round;
      if (sameEnvelopeState(start, e)) pending %= round;
    }
  }
  runEnvelope(chip, v, pending);
  return false;
}

// Runs the pending cycles of voice i (a sustained note's may be left pending, unless settle).
__attribute__((noinline)) void clockEnvelope(SidChip& chip, SidVoice& v, size_t i, bool settle) {
  SidEnvelope& e = v.env;
  uint32_t pending = e.pendingCycles;
  if (pending == 0) return;
  uint32_t wait = UINT32_MAX;
  pending = runPlainCycles(chip, v, pending, wait);
  if (pending != 0) {
    e.pendingCycles = pending;
    if (clockEnvelopeSlowly(chip, v, i, settle)) return;
    wait = UINT32_MAX;
  }
  e.pendingCycles = 0;
  chip.cache.envelopeWait[i] = wait != UINT32_MAX ? wait : envelopeWaitFor(v);
  // Frozen at zero, the voice may rest.
  if (e.flags & kFlagFrozen) chip.cache.restCheck = true;
}

// The common case first, inline: nothing but the rate counter moves before its next event, or a sustained
// note's cycles are left pending below the limit; either way the cycles wait. (At least one cycle is
// pending.)
inline bool envelopeWaits(const SidChip& chip, const SidVoice& v, size_t i) {
  return v.env.pendingCycles <= chip.cache.envelopeWait[i];
}

inline void clockEnvelopeLazily(SidChip& chip, SidVoice& v, size_t i) {
  if (v.env.pendingCycles == 0) return;
  if (envelopeWaits(chip, v, i)) {
    chip.registers[28] = (chip.registers[28] & ~0xFFu) | chip.voices[2].env.envelope;
    return;
  }
  clockEnvelope(chip, v, i, false);
}

}  // namespace

void sidEnvelopeClock(SidChip& chip, SidVoice& v) { clockEnvelopeLazily(chip, v, voiceIndex(chip, v)); }

namespace {

// One batch of the voices not resting: each oscillator with its envelope (which reads nothing the
// oscillator moves). ENV3 ends as voice 3's envelope leaves it: what voices 1 and 2 would write into it
// first (voice 3's envelope as it stands), voice 3's run writes over, or, while it waits or rests, it is
// that envelope.
inline __attribute__((always_inline)) void clockVoices(SidChip& chip, uint32_t cycles) {
  SidVoice* v = chip.voices;
  const uint32_t resting = chip.cache.restingVoices;
  if (!(resting & 1)) {
    clockOscillator(chip, v[0], 0, cycles);
    if (!envelopeWaits(chip, v[0], 0)) clockEnvelope(chip, v[0], 0, false);
  }
  if (!(resting & 2)) {
    clockOscillator(chip, v[1], 1, cycles);
    if (!envelopeWaits(chip, v[1], 1)) clockEnvelope(chip, v[1], 1, false);
  }
  if (!(resting & 4)) {
    clockOscillator(chip, v[2], 2, cycles);
    if (!envelopeWaits(chip, v[2], 2)) {
      clockEnvelope(chip, v[2], 2, false);
      return;
    }
  }
  chip.registers[28] = (chip.registers[28] & ~0xFFu) | v[2].env.envelope;
}

// The upkeep after a batch: register 27 follows voice 3 from now on; the filter curves' rebuild and board
// writes go on until both are done.
__attribute__((noinline)) void runUpkeep(SidChip& chip) {
  chip.osc3Kept = false;
  const SidFilter& f = chip.filter;
  if (chip.pendingConfig != -1 || f.curveBuildIndex < 4096 || f.resonanceBuildIndex < 256) {
    int32_t code = sidProcessExtendedWrite(chip);
    if (code >= 0) sidHandleBoardCommand(chip.index, code);
  }
  chip.cache.upkeep = chip.osc3Kept || chip.pendingConfig != -1 || f.curveBuildIndex < 4096 || f.resonanceBuildIndex < 256;
}

// Before a batch longer than holdsLeft: the holds and the bus value (sidEndDueHolds), and the rests that
// reach their limit (caught up after the batch by sidRestVoices).
__attribute__((noinline)) void runDueTimers(SidChip& chip, uint32_t cycles) {
  sidEndDueHolds(chip, cycles);
  const uint32_t silent = chip.cache.restingVoices & ~chip.cache.heldVoices;
  for (size_t i = 0; i < 3; i++) {
    if (!((silent >> i) & 1)) continue;
    const uint32_t after = restingLag(chip, i) + cycles;
    if (after >= kRestLimit)
      chip.cache.restCheck = true;
    else
      chip.cache.holdsLeft = std::min(chip.cache.holdsLeft, kRestLimit - 1 - after);
  }
}

// After a batch with something flagged: the hard-sync fix-up for the voices whose top bit rose (a resting
// voice's flag is clear: the fix-up leaves it alone), the voices' rests and holds, the upkeep.
__attribute__((noinline)) void finishBatch(SidChip& chip) {
  SidVoice* v = chip.voices;
  // Without a syncing voice there is nothing to fix up (the flags are left standing).
  if (chip.cache.syncVoices && ((v[0].env.flags | v[1].env.flags | v[2].env.flags) & kSidEnvelopeMsbRose)) {
    sidHardSync(chip, v[0]);
    sidHardSync(chip, v[1]);
    sidHardSync(chip, v[2]);
  }
  if (chip.cache.holdCandidates | chip.cache.upkeep | chip.cache.restCheck) {
    chip.cache.restCheck = false;
    const uint32_t resting = chip.cache.restingVoices;
    sidRestVoices(chip);
    // A rest that begins here reaches its limit kRestLimit cycles on (runDueTimers).
    if (chip.cache.restingVoices & ~resting) chip.cache.holdsLeft = std::min(chip.cache.holdsLeft, kRestLimit - 1);
    if (chip.cache.upkeep) runUpkeep(chip);
  }
}

// One batch of a chip that is not dormant.
inline __attribute__((always_inline)) void clockChip(SidChip& chip, uint32_t cycles) {
  if (cycles > chip.cache.holdsLeft)
    runDueTimers(chip, cycles);
  else
    chip.cache.holdsLeft -= cycles;
  chip.cache.cyclesSinceSample += cycles;
  // Resting voices fall behind by the cycles the chip runs without them.
  chip.cache.restClock += cycles;
  clockVoices(chip, cycles);
  // Only a voice resting silent (caught up at its limit), one whose envelope froze at zero or whose
  // registers were written, or one standing still can change its resting state; a held voice's hold ends
  // before a batch. The hold candidates, the upkeep, the rest check and the sync bits in one test.
  static_assert(offsetof(SidCache, upkeep) == offsetof(SidCache, holdCandidates) + 1 &&
                offsetof(SidCache, restCheck) == offsetof(SidCache, holdCandidates) + 2 &&
                offsetof(SidCache, syncVoices) == offsetof(SidCache, holdCandidates) + 3);
  uint32_t flagged;
  std::memcpy(&flagged, reinterpret_cast<const char*>(&chip.cache) + offsetof(SidCache, holdCandidates), 4);
  if (flagged) finishBatch(chip);
}

}  // namespace

void sidClockChips(SidChip* const* chips, uint32_t count, uint32_t cycles) {
  // The usual batch, from one sample to the next, with its length known to the code.
  if (cycles == kBox) {
    for (uint32_t k = 0; k < count; k++) clockChip(*chips[k], kBox);
    return;
  }
  for (uint32_t k = 0; k < count; k++) clockChip(*chips[k], cycles);
}

// The cycles a voice left pending belong to batches in which voice 3's envelope ran after it: ENV3 stays as
// voice 3's run left it.
void sidSettleEnvelope(SidChip& chip, SidVoice& v) {
  const uint32_t env3 = chip.registers[28];
  const size_t i = voiceIndex(chip, v);
  clockEnvelope(chip, v, i, true);
  if (i != 2) chip.registers[28] = env3;
}


int32_t sidVoiceOutput(SidChip& chip, SidVoice& v) {
  const uint32_t bit = 1u << voiceIndex(chip, v);
  if (chip.cache.restingVoices & bit) sidWakeVoices(chip, bit);
  return sidAwakeVoiceOutput(chip, v);
}

// ---------------------------------------------------------------------------------------------------------
// Snapshot images

namespace {

// The chip a voice record belongs to, if any: its derived values no longer match a replaced record.
void forgetSumsOfChipOf(const SidVoice& v) {
  for (uint32_t c = 0; c < 3; c++) {
    SidChip& chip = sidChip(c);
    if (&v >= chip.voices && &v < chip.voices + 3) sidForgetVoiceSums(chip);
  }
}

}  // namespace

void sidCopyVoiceState(SidVoice& v, const uint8_t* image) {
  forgetSumsOfChipOf(v);
  std::memcpy(reinterpret_cast<uint8_t*>(&v) + kSidVoiceSavedOffset, image + kSidVoiceSavedOffset,
              kSidVoiceSavedSize);
  forgetSumsOfChipOf(v);  // the replaced control register
}

bool sidVoiceStateValid(const SidVoice& v) {
  const SidEnvelope& e = v.env;
  // Flags: attack, gate, frozen, MSB rose, LFSR latched.
  if (e.flags & ~(kFlagAttack | kFlagGate | kFlagFrozen | kFlagMsbRose | kFlagLfsrLatched)) return false;
  // The rate counter counts 1..period and after 0x7FFF comes 1 (0 only after a reset).
  if (e.rateCounter > 0x7FFF) return false;
  // The period in force is one of the rate table's (register writes and the envelope's steps pick them;
  // the reset's 8 is the table's first).
  bool ratePeriod = false;
  for (uint16_t period : kSidRatePeriods) ratePeriod = ratePeriod || e.currentPeriod == period;
  if (!ratePeriod) return false;
  // The exponential period is the table's entry of the last envelope value that has one, 1 after a reset.
  bool expPeriod = e.expPeriod == 1;
  for (int level = 0; level < 256 && !expPeriod; ++level) expPeriod = kSidExponentialPeriods[level] == e.expPeriod;
  if (!expPeriod || e.expPeriod == 0) return false;
  // The phase is 24 bits in bits 8-31, the frequency the register << 8, the pulse width 12 bits << 20.
  if ((v.accumulator & 0xFF) || (v.frequency & 0xFF) || v.frequency > 0xFFFF00u || (v.pulseCompare & 0xFFFFF)) return false;
  // While the test bit is held the fill countdown restarts at kTestFillCycles whenever it reaches 0.
  if (v.testCountdown < 0 || v.testCountdown > kTestFillCycles) return false;
  // The next LFSR clock: -1 for never (frequency 0), else at most the cycles the phase needs to pass
  // bit 19 again from anywhere (noiseCountdownAt, with the lowest frequency 1 << 8).
  if (v.noiseCountdown < -1 || v.noiseCountdown > int32_t(0xFFFFFFFu / 256u + 2)) return false;
  // The fill bit walks left from 1 (and out after 32 fills).
  if (v.fillBit & (v.fillBit - 1)) return false;
  // 12-bit outputs and mask; the history holds outputs, the running sum the last 22 of them, and every cycle
  // since the last sample added the running sum once to the sample sum (the mix divides it back).
  if (v.output > 4095 || v.noiseOutput > 4095 || v.outputMask > 4095) return false;
  for (uint32_t output : v.history)
    if (output > 4095) return false;
  constexpr uint64_t kRunningSumMost = 22u * 4095u;
  if (v.runningSum > kRunningSumMost || v.sampleSum > uint64_t(v.sampleCycles) * kRunningSumMost) return false;
  // The running sum is the sum of the 22 ring entries ending at the history index: takeOutput moves it by
  // the entry it writes less the one leaving the box, the whole-block steps set it to the block's own 22
  // outputs, skipOutputs forms it afresh from the ring, and a save writes the entries held back first
  // (sidSyncVoices). With another value the outputs leaving the box later take from the sums what they
  // never added, and the sums wrap below 0.
  uint32_t boxSum = 0;
  for (uint32_t k = 0; k < kBox; k++) boxSum += v.history[uint8_t(v.historyIndex - k)];
  if (v.runningSum != boxSum) return false;
  // The mix divides the sample sum by sampleCycles x 22 in 32 bits, and the sample sum gains at most
  // kRunningSumMost a cycle in 32 bits up to the next sample (at most 22 cycles after a load): more cycles
  // than those sums hold are not a count the chip keeps between two samples.
  constexpr uint64_t kSampleCyclesMost = 0xFFFFFFFFu / kRunningSumMost - kBox;
  if (v.sampleCycles > kSampleCyclesMost) return false;
  return true;
}

void sidConvertVoiceState(SidVoice& v, const uint8_t* image) {
  forgetSumsOfChipOf(v);
  // The older layout: the same fields from the flags on, with two extra words after the pending cycles.
  uint8_t* dst = reinterpret_cast<uint8_t*>(&v) + kSidVoiceSavedOffset;
  std::memcpy(dst, image, 28);                     // envelope fields up to the pending cycles
  std::memcpy(dst + 28, image + 36, 1120 - 36);    // accumulator .. sample cycles
  forgetSumsOfChipOf(v);  // the replaced control register
}
