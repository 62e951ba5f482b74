/*
 * Carries the machine's sound from the emulation side to the output device, adding the surround
 * mix and the datasette noises on the way. audioRingPush stores frames in gAudioRing and advances
 * writtenCount, while audioOutputFill, on the device callback, takes them and advances readCount,
 * so the difference of the two counters is the fill level and each side moves only its own
 * position. The callback's work follows gAudioOutputState: one fade-in ramp, then running, then,
 * after audioFadeOutAndWait, one ramp down to stopped. The sample voices get new bindings through
 * a small mailbox of states, so the callback adopts them between samples without a mutex.
 * audioInputFeed passes captured sound on to the visualizers' input channel.
 */
#include "app/audio/audio_output.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/config/settings.h"
#include "foundation/text_utils.h"
#include "platform/platform_time.h"
#include "machine/bus/c64_bus.h"
#include "machine/emulation/front_end_flags.h"

AudioRingBuffer gAudioRing;
std::atomic<uint32_t> gAudioOutputState{kAudioFadeIn};
uint8_t gLiveAudioOpen = 0;
// The start value is the ratio of its two figures, about 21.68 machine cycles per output sample.
std::atomic<double> gCyclesPerAudioSample{985248.0 / 45454.0};
DelayLine gSurroundDelay[2];
SampleVoice gSampleVoices[2];

namespace {
// Saturates to the int16 range so the later narrowing casts never wrap: 40000 becomes 32767.
int32_t clamp16(int32_t v) { return std::clamp(v, -32768, 32767); }
}  // namespace

std::string audioRingFiguresText(const AudioRingBuffer& ring) {
  const uint64_t first = ring.firstReadCounter.load(), last = ring.lastReadCounter.load();
  // The time between the first and last buffers that took machine frames; 0 until two different
  // counter values exist.
  const double streamed = last > first ? static_cast<double>(last - first) / platformCounterFrequency() : 0.0;
  char text[128];
  // Frames become time through the output rate: a longest gap of 454 frames prints as 10.0 ms.
  snprintf(text, sizeof(text), "%.3f s of machine sound over %.3f s, longest gap %.1f ms",
           static_cast<double>(ring.readCount.load()) / kAudioOutputRate, streamed,
           ring.longestGap.load() * 1000.0 / kAudioOutputRate);
  return text;
}

// Negative sizes count as 0, which leaves a ring that audioRingPush ignores.
void audioRingAllocate(AudioRingBuffer* ring, int32_t frames) {
  ring->left.assign(static_cast<size_t>(std::max(frames, 0)), 0);
  ring->right.assign(static_cast<size_t>(std::max(frames, 0)), 0);
  ring->capacity = std::max(frames, 0);
  ring->readPosition = ring->writePosition = 0;
  ring->writtenCount.store(0);
  ring->readCount.store(0);
  ring->lastLeft = ring->lastRight = 0;
  ring->starvedRun = 0;
  ring->longestGap.store(0);
  ring->droppedCount.store(0);
  ring->firstReadCounter.store(0);
  ring->lastReadCounter.store(0);
}

void audioRingPush(int16_t left, int16_t right) {
  AudioRingBuffer& ring = gAudioRing;
  if (ring.capacity <= 0) return;
  // Relaxed is enough here because only this side stores writtenCount.
  const uint64_t written = ring.writtenCount.load(std::memory_order_relaxed);
  // The first frame ever pushed becomes the fade-in's target.
  if (written == 0) ring.firstSample.store(left, std::memory_order_relaxed);
  // Acquire pairs with the callback's release of readCount, so a slot counted as read is no longer
  // being read when it is overwritten.
  const uint64_t read = ring.readCount.load(std::memory_order_acquire);
  // Full when the writer is a whole capacity ahead: with capacity 4096, written 5000 and read 904,
  // the new frame is dropped rather than overwriting one not yet played.
  if (written - read >= static_cast<uint64_t>(ring.capacity)) {
    // Counted once the device plays: before its first buffer the ring fills and waits as it should.
    if (read != 0)
      ring.droppedCount.store(ring.droppedCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return;
  }
  ring.left[ring.writePosition] = left;
  ring.right[ring.writePosition] = right;
  if (++ring.writePosition >= ring.capacity) ring.writePosition = 0;
  // The release store makes the two samples visible before the count that tells the callback they
  // exist.
  ring.writtenCount.store(written + 1, std::memory_order_release);
}

void initDelayLine(DelayLine* line, uint32_t rate, uint32_t milliseconds, double frequency, float dry, float wet) {
  // Length in samples, at least 1, computed in 64 bits: 45454 Hz and 20 ms give 909.
  line->length = std::max<int32_t>(1, static_cast<int32_t>(static_cast<uint64_t>(rate) * milliseconds / 1000));
  line->buffer.assign(static_cast<size_t>(line->length), 0);
  line->position = 0;
  // The one-pole filter's coefficient uses the fixed 45454 rather than rate: a frequency of 1000
  // gives about 0.138.
  line->coefficient = static_cast<float>(2.0 * std::sin(M_PI * frequency / 45454.0));
  line->dry = dry;
  line->wet = wet;
  line->state = 0.0f;
}

void delayLineStep(DelayLine* line, int32_t x, int32_t* plus, int32_t* minus) {
  // The oldest sample is read before the slot is overwritten, so the delay is exactly length
  // samples.
  const int32_t d = line->buffer[line->position];
  line->buffer[line->position] = static_cast<int16_t>(x);
  if (++line->position >= line->length) line->position = 0;
  // state follows a low-passed copy of the delayed signal; subtracting it leaves h, the delayed
  // signal's high part.
  line->state += (static_cast<float>(d) - line->state) * line->coefficient;
  const int32_t h = d - static_cast<int32_t>(line->state);
  // plus adds the high part to the scaled input and minus subtracts it, so the two outputs differ
  // only in that part's sign.
  if (plus) *plus = clamp16(static_cast<int32_t>(x * line->dry + h * line->wet));
  if (minus) *minus = clamp16(static_cast<int32_t>(x * line->dry - h * line->wet));
}

void surroundMixLines(DelayLine lines[2], int32_t* left, int32_t* right) {
  // A pair not yet set up leaves the frame untouched.
  if (lines[0].buffer.empty() || lines[1].buffer.empty()) return;
  int32_t lp = 0, rp = 0, rm = 0;
  // The left line only needs its plus output; the right line gives both, and the mix below takes
  // one fifth of the right's plus and four fifths of each side's own output.
  delayLineStep(&lines[0], *left, &lp, nullptr);
  delayLineStep(&lines[1], *right, &rp, &rm);
  *left = clamp16((rp + 4 * lp) / 5);
  *right = clamp16((rp + 4 * rm) / 5);
}

void surroundMix(int32_t* left, int32_t* right) {
  // Read per frame through atomic_ref because another thread may switch the flag during playback.
  if (!std::atomic_ref<uint8_t>(gEnableSurroundAudio).load(std::memory_order_relaxed)) return;
  surroundMixLines(gSurroundDelay, left, right);
}

// ---- Sample voices -----------------------------------------------------------------------------------

namespace {
// blockAlign must be nonzero because startSampleVoice divides by it and stepSampleVoice strides by
// it.
bool sampleUsable(const SoundSample* s) {
  return s && s->bitsPerSample == 16 && s->channels == 1 && !s->data.empty() && s->blockAlign != 0;
}

// Render thread: hands a complete binding to the callback. The callback never sees a binding half
// written: it takes the slot only in state 1, and the writer owns it in state 2.
void postBinding(SampleVoice* voice, const SampleVoiceBinding& binding) {
  for (;;) {
    uint8_t state = voice->mailState.load(std::memory_order_acquire);
    if (state == 3) {  // the callback is copying the previous binding: a few instructions
      platformYield();
      continue;
    }
    // Claims the slot from empty or ready; a ready binding the callback has not yet taken is
    // replaced, so only the newest reaches it. A weak exchange may fail spuriously, which the loop
    // retries.
    if (voice->mailState.compare_exchange_weak(state, 2, std::memory_order_acquire)) break;
  }
  voice->mail = binding;
  // The release store publishes the whole binding before the callback can see state 1.
  voice->mailState.store(1, std::memory_order_release);
}
}  // namespace

// An unusable sample binds null; the posted binding is finished with the default rewind, so the
// callback stops and resets its position.
void initSampleVoice(SampleVoice* voice, uint32_t outputRate, const SoundSample* sample) {
  voice->outputRate = outputRate;
  voice->bound = sampleUsable(sample) ? sample : nullptr;
  SampleVoiceBinding binding;
  binding.sample = voice->bound;
  binding.finished = 1;
  postBinding(voice, binding);
}

bool startSampleVoice(SampleVoice* voice, bool loop, float speed, bool rewind) {
  SampleVoiceBinding binding;
  const SoundSample* s = voice->bound;
  // An unusable or rate-less voice is unbound and silenced, and false tells the caller nothing
  // plays.
  if (!sampleUsable(s) || voice->outputRate == 0) {
    voice->bound = nullptr;
    binding.sample = nullptr;
    binding.finished = 1;
    postBinding(voice, binding);
    return false;
  }
  binding.sample = s;
  binding.loop = loop ? 1 : 0;
  // Length in frames: 41424 bytes at a block of 2 give 20712.
  binding.length = static_cast<uint32_t>(s->data.size() / s->blockAlign);
  // Source samples per output sample: a 44100 Hz sound at speed 1 on a 45454 Hz output steps about
  // 0.970.
  binding.step = static_cast<float>(s->sampleRate) * speed / static_cast<float>(voice->outputRate);
  binding.rewind = rewind ? 1 : 0;
  binding.finished = 0;
  postBinding(voice, binding);
  return true;
}

void setSampleVoiceSpeed(SampleVoice* voice, float speed) {
  const SoundSample* s = voice->bound;
  if (!s || voice->outputRate == 0) return;
  // A speed change keeps the binding otherwise: the callback takes only the step (rewind 2 = keep all).
  SampleVoiceBinding binding;
  binding.sample = s;
  binding.step = static_cast<float>(s->sampleRate) * speed / static_cast<float>(voice->outputRate);
  // The callback applies this step only if its current sample is still this one.
  binding.rewind = 2;
  postBinding(voice, binding);
}

void stopSampleVoice(SampleVoice* voice) {
  SampleVoiceBinding binding;
  binding.sample = voice->bound;
  binding.finished = 1;
  // Sets finished and silences the voice but keeps its sample, step and position.
  binding.rewind = 3;  // finish only
  postBinding(voice, binding);
}

int32_t stepSampleVoice(SampleVoice* voice) {
  uint8_t ready = 1;
  // Takes the mail only if it is ready; while the render thread is writing it (2) or nothing is
  // pending, this step keeps the current binding and the mail waits for a later one.
  if (voice->mailState.compare_exchange_strong(ready, 3, std::memory_order_acquire)) {
    const SampleVoiceBinding b = voice->mail;
    // Freed right after the copy, so postBinding waits at state 3 only for these few instructions.
    voice->mailState.store(0, std::memory_order_release);
    if (b.rewind == 2) {
      if (voice->sample == b.sample) voice->step = b.step;
    } else if (b.rewind == 3) {
      voice->finished = 1;
      voice->lastValue = 0;
    } else {
      voice->sample = b.sample;
      voice->length = b.length;
      voice->step = b.step;
      voice->loop = b.loop;
      voice->finished = b.finished;
      // rewind 0 keeps the position, so a restart can continue where the sound was.
      if (b.rewind) voice->position = 0.0f;
    }
  }
  if (!voice->sample || voice->finished) return 0;
  // A sound that has ended finishes unless it loops; a loop subtracts the length until the
  // position fits: length 100 and position 100.5 give 0.5, and repeated steps cover a step longer
  // than the sound.
  if (voice->position >= static_cast<float>(voice->length)) {
    if (!voice->loop || voice->length == 0) {
      voice->finished = 1;
      voice->lastValue = 0;
      return 0;
    }
    while (voice->position >= static_cast<float>(voice->length)) voice->position -= static_cast<float>(voice->length);
  }
  // The position is truncated to the lower frame; there is no interpolation between frames.
  const uint32_t index = static_cast<uint32_t>(voice->position);
  voice->position += voice->step;
  const uint8_t* p = &voice->sample->data[static_cast<size_t>(index) * voice->sample->blockAlign];
  // Little-endian 16-bit from the frame's first two bytes.
  voice->lastValue = static_cast<int16_t>(p[0] | (p[1] << 8));
  return voice->lastValue;
}

// ---- Output callback -------------------------------------------------------------------------------

void audioOutputFill(int16_t* out, uint32_t frames) {
  AudioRingBuffer& ring = gAudioRing;
  const uint32_t state = gAudioOutputState.load(std::memory_order_acquire);
  // Ramps from 0 to the emulation's first sample over this one buffer so playback does not start
  // with a step: 512 frames and a first sample of 1000 give 0 at i = 0 and 1000 at i = 511.
  if (state == kAudioFadeIn) {
    const int32_t first = ring.firstSample.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < frames; ++i) {
      int32_t v = frames > 1 ? static_cast<int32_t>(static_cast<int64_t>(i) * first / static_cast<int32_t>(frames - 1))
                             : first;
      ring.lastLeft = ring.lastRight = v;
      int32_t l = v, r = v;
      surroundMix(&l, &r);
      out[2 * i] = static_cast<int16_t>(l);
      out[2 * i + 1] = static_cast<int16_t>(r);
    }
    uint32_t expected = kAudioFadeIn;
    // Moves to running only if the state is still fade-in.
    gAudioOutputState.compare_exchange_strong(expected, kAudioRunning, std::memory_order_acq_rel);
    return;
  }
  if (state == kAudioRunning) {
    // ALT+SHIFT+M mutes the output: it plays silence while the machine runs on.
    const bool muted = ring.mute.load(std::memory_order_relaxed) != 0 || gMuteSoundOutput.load(std::memory_order_relaxed);
    // Paused or tracing, the sample voices are not stepped and keep their place.
    const bool quiet = gPaused.load(std::memory_order_relaxed) || gTraceMode != kTraceOff;
    bool took = false;
    for (uint32_t i = 0; i < frames; ++i) {
      const uint64_t read = ring.readCount.load(std::memory_order_relaxed);
      // Acquire pairs with audioRingPush's release, so the frame's samples are complete before
      // they are read.
      if (ring.capacity > 0 && ring.writtenCount.load(std::memory_order_acquire) > read) {
        ring.lastLeft = ring.left[ring.readPosition];
        ring.lastRight = ring.right[ring.readPosition];
        if (++ring.readPosition >= ring.capacity) ring.readPosition = 0;
        ring.readCount.store(read + 1, std::memory_order_release);
        took = true;
        // A gap is recorded only when it ends, that is when machine frames arrive again.
        if (ring.starvedRun > ring.longestGap.load(std::memory_order_relaxed)) {
          ring.longestGap.store(ring.starvedRun, std::memory_order_relaxed);
        }
        ring.starvedRun = 0;
      } else if (read > 0) {
        ++ring.starvedRun;
      }
      // With the ring empty the last frame is repeated, holding the level instead of dropping to
      // zero.
      int32_t l = ring.lastLeft, r = ring.lastRight;
      int32_t noise = 0;
      if (muted) {
        l = r = 0;
        // Clearing the held frame too means a starved or fading buffer after muting holds silence,
        // not the sound from before.
        ring.lastLeft = ring.lastRight = 0;
      } else if (!quiet) {
        noise = stepSampleVoice(&gSampleVoices[0]) + stepSampleVoice(&gSampleVoices[1]);
        // The voices are stepped even with tape sounds off so they still adopt their mail and keep
        // their place; only their output is dropped.
        if (!std::atomic_ref<uint8_t>(gEnableTapeSounds).load(std::memory_order_relaxed)) noise = 0;
      }
      surroundMix(&l, &r);
      // The voices' mono sum is added to both sides after the surround mix, then clamped.
      out[2 * i] = static_cast<int16_t>(clamp16(l + noise));
      out[2 * i + 1] = static_cast<int16_t>(clamp16(r + noise));
    }
    // Timestamps come only from buffers that took machine frames.
    if (took) {
      const uint64_t now = platformCounter();
      if (ring.firstReadCounter.load(std::memory_order_relaxed) == 0) {
        ring.firstReadCounter.store(now, std::memory_order_relaxed);
      }
      ring.lastReadCounter.store(now, std::memory_order_relaxed);
    }
    return;
  }
  if (state == kAudioFadeOut) {
    for (uint32_t i = 0; i < frames; ++i) {
      int32_t l = ring.lastLeft, r = ring.lastRight;
      if (frames > 1) {
        // Ramps from the held frame down to exactly 0 at the buffer's last frame.
        l = static_cast<int32_t>(static_cast<int64_t>(ring.lastLeft) * (frames - 1 - i) / static_cast<int32_t>(frames - 1));
        r = static_cast<int32_t>(static_cast<int64_t>(ring.lastRight) * (frames - 1 - i) / static_cast<int32_t>(frames - 1));
      }
      surroundMix(&l, &r);
      out[2 * i] = static_cast<int16_t>(l);
      out[2 * i + 1] = static_cast<int16_t>(r);
    }
    // After this one buffer the callback stops writing, so later buffers keep whatever they
    // already hold.
    gAudioOutputState.store(kAudioStopped, std::memory_order_release);
  }
  // Stopped: the buffer is left as it is.
}

void audioFadeOutAndWait(uint32_t timeoutMs) {
  uint32_t running = kAudioRunning;
  // Only a running output fades; in any other state this returns at once without waiting.
  if (!gAudioOutputState.compare_exchange_strong(running, kAudioFadeOut, std::memory_order_acq_rel)) return;
  // The timeout bounds the wait when the callback does not run again.
  Countdown timeout;
  countdownStart(&timeout, timeoutMs);
  // The fade lasts a buffer or more: sleep between looks instead of spinning.
  while (gAudioOutputState.load(std::memory_order_acquire) != kAudioStopped && countdownRemaining(&timeout) > 0) {
    platformSleepMs(1);
  }
}

std::atomic<double> gAudioInputScale{1.0};
std::atomic<uint8_t> gMuteSoundOutput{0};
std::atomic<uint8_t> gAudioInputRemoveDc{1};
std::atomic<uint64_t> gAudioInputFrames{0};

void audioInputFeed(const double* samples, uint32_t frames) {
  // A null buffer is ignored and not counted.
  if (!samples) return;
  ScopeBuffer* channel = scopeInputChannelForFeed();
  const double gain = gAudioInputScale.load(std::memory_order_relaxed);
  const bool removeDc = gAudioInputRemoveDc.load(std::memory_order_relaxed) != 0;
  for (uint32_t i = 0; i < frames; ++i) {
    // The captured sound fills the first plane; the other four stay 0.
    const float values[5] = {static_cast<float>(samples[i] * gain), 0.0f, 0.0f, 0.0f, 0.0f};
    scopePushFrame(channel, values, removeDc);
  }
  gAudioInputFrames.fetch_add(frames, std::memory_order_relaxed);
}
