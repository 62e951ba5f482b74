/*
 * Feeds the machine's sound into a WAV file or into the video encoder, and keeps the figures that
 * other threads read. setAudioSampleRate fixes the rate, the surround delay lines and the cycles
 * per sample. recordingOpen resets the shared counters and opens gWavWriter. recordingWriteSample
 * runs on the emulation thread for each resampled frame: it applies the fade, mixes down or mixes
 * surround, routes the frame, and stores in gRecordingEnded why a recording must end.
 * recordingStopOnFailure then closes or finishes the writer according to that stored cause.
 */
#include "app/recording/recording.h"

#include <algorithm>

#include "app/audio/audio_output.h"
#include "app/config/settings.h"
#include "app/recording/video_encoder.h"
#include "foundation/console_lines.h"
#include "machine/vic/vic_ii.h"

WavWriter gWavWriter;
uint32_t gRecordingSampleRate = 44100;
// setAudioSampleRate replaces this value with the current video standard's clock divided by the
// rate.
float gCyclesPerSample = 985248.0f / 44100.0f;
std::atomic<uint8_t> gSoundRecordingOpen{0};
std::atomic<uint8_t> gVideoRenderingActive{0};
std::atomic<uint8_t> gRecordingPhaseReset{0};
RecordingFade gRecordingFade;
uint32_t gRecordingChannels = 1;
std::atomic<uint64_t> gRecordingBytesShown{0};
std::atomic<uint64_t> gRecordingFramesProduced{0};
uint64_t gRecordingEndFrames = 0;
std::atomic<uint8_t> gRecordingEnded{kRecordingEndNone};
std::atomic<uint8_t> gRecordingStopFading{0};
void (*gRecordingNotice)(const char* text) = nullptr;

namespace {

// The recording side's surround delay lines (the output stream has its own pair).
DelayLine gRecordingDelay[2];
// The writer's byte rate while it is open, for readers on other threads.
std::atomic<uint32_t> gRecordingByteRate{0};

void notice(const char* text) {
  if (gRecordingNotice) gRecordingNotice(text);
}

// Keeps mixed values within 16 bits, e.g. 40000 becomes 32767 and -40000 becomes -32768.
int16_t clamp16(int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

}  // namespace

float recordingCyclesPerSample(uint32_t rate) {
  // A video standard outside the table falls back to entry 0 instead of indexing past the table.
  const VideoStandardTiming& t = kVideoStandardTiming[gVideoStandard < kVideoStandardCount ? gVideoStandard : 0];
  // The result is the clock divided by the rate, e.g. a 1000000 Hz clock at 50000 samples per
  // second gives 20 cycles per sample.
  return static_cast<float>(static_cast<double>(t.clockHz) / rate);
}

void setAudioSampleRate(uint32_t rate) {
  // Rates below the floor are raised to it, e.g. 8000 becomes 11025.
  rate = std::max<uint32_t>(rate, 11025);
  // The delay lines are built for the rate the recording will run at.
  for (DelayLine& line : gRecordingDelay) initDelayLine(&line, rate, 25, 220.0, 1.0f, 0.5f);
  gRecordingSampleRate = rate;
  gCyclesPerSample = recordingCyclesPerSample(rate);
  gRecordingPhaseReset.store(1, std::memory_order_relaxed);
}

float recordingFadeFactor(const RecordingFade& fade, double elapsed) {
  // With start 10 and time 2, an elapsed time of 11 s gives 0.5 and 12.5 s gives max(0, -0.25) =
  // 0; a zero fade time mutes everything after the start.
  if (fade.start <= 0.0f || elapsed <= fade.start) return 1.0f;
  if (fade.time <= 0.0f) return 0.0f;
  return static_cast<float>(std::max(0.0, 1.0 - (elapsed - fade.start) / fade.time));
}

bool recordingOpen(const char* path, uint32_t channels, uint32_t limitBytes, float limitSeconds) {
  gRecordingChannels = channels == 2 ? 2 : 1;
  gRecordingBytesShown.store(0, std::memory_order_relaxed);
  gRecordingFramesProduced.store(0, std::memory_order_relaxed);
  gRecordingEnded.store(kRecordingEndNone, std::memory_order_relaxed);
  gRecordingStopFading.store(0, std::memory_order_relaxed);
  // The delay lines stay empty until a rate is first set, so they are built here at the current
  // rate before the first recording.
  if (gRecordingDelay[0].buffer.empty()) setAudioSampleRate(gRecordingSampleRate);
  const bool open = openWavWriter(&gWavWriter, path, 16, static_cast<uint16_t>(gRecordingChannels),
                                  gRecordingSampleRate, 2048, limitBytes, limitSeconds);
  // A failed open stores 0, so recordingElapsedSeconds reports 0 instead of dividing by a stale
  // rate.
  gRecordingByteRate.store(open ? gWavWriter.byteRate : 0, std::memory_order_relaxed);
  return open;
}

uint32_t recordingClose() {
  gRecordingByteRate.store(0, std::memory_order_relaxed);
  return closeWavWriter(&gWavWriter);
}

double recordingElapsedSeconds() {
  const uint32_t rate = gRecordingByteRate.load(std::memory_order_relaxed);
  if (rate == 0) return 0.0;
  return static_cast<double>(gRecordingBytesShown.load(std::memory_order_relaxed)) / rate;
}

// ---- The loop's side (emulation thread) ----------------------------------------------------------------

bool recordingWriteSample(int32_t left, int32_t right) {
  WavWriter& w = gWavWriter;
  const uint64_t frames = gRecordingFramesProduced.load(std::memory_order_relaxed);
  // The limit is tested before the count grows, so exactly gRecordingEndFrames frames pass: with
  // an end of 44100, frames 0 to 44099 are taken and the next call ends the rendering.
  if (gVideoRenderingActive.load(std::memory_order_relaxed) && gRecordingEndFrames != 0 && frames >= gRecordingEndFrames) {
    gRecordingEnded.store(kRecordingEndFrames, std::memory_order_relaxed);
    return false;
  }
  gRecordingFramesProduced.store(frames + 1, std::memory_order_relaxed);
  // A rendering's sound goes to the video encoder while it runs, else to the WAV writer.
  const bool encoding = gVideoEncoder.running.load(std::memory_order_relaxed) != 0;
  // The frame is counted above even when it goes nowhere, so a silent rendering still ends on
  // time.
  if (!encoding && !wavWriterOpen(w)) return true;  // a rendering whose sound file could not be opened runs silent
  // For the encoder, the elapsed time comes from the frame count; for the file, it comes from the
  // writer itself.
  const double elapsed = encoding ? static_cast<double>(frames) / gRecordingSampleRate : wavWriterElapsedSeconds(w);
  const float fade = recordingFadeFactor(gRecordingFade, elapsed);
  if (fade != 1.0f) {
    left = static_cast<int32_t>(left * fade);
    right = static_cast<int32_t>(right * fade);
  }
  const uint32_t channels = encoding ? static_cast<uint32_t>(gVideoEncoder.channels) : w.channels;
  int16_t samples[2];
  if (channels == 1) {
    // Mono is the average of both sides, e.g. 30000 and 20000 give 25000.
    samples[0] = clamp16((left + right) / 2);
  } else {
    // The surround flag is read through atomic_ref because the setting is a plain byte that
    // another thread may write.
    if (std::atomic_ref<uint8_t>(gEnableSurroundAudio).load(std::memory_order_relaxed)) {
      surroundMixLines(gRecordingDelay, &left, &right);
    }
    samples[0] = clamp16(left);
    samples[1] = clamp16(right);
  }
  if (encoding) {
    // The c < 2 bound keeps the index inside the two-sample array whatever channel count the
    // encoder reports.
    for (uint32_t c = 0; c < channels && c < 2; ++c) {
      videoEncoderPushSample(&gVideoEncoder, static_cast<int32_t>(c), samples[c]);
    }
    return true;
  }
  if (!wavWriterAppend(&w, samples)) {
    // A failed append during a stop's fade-out, with no room left for a frame, is the end of that
    // fade; any other failure is a full limit or a failed write.
    const bool stopped = gRecordingStopFading.load(std::memory_order_relaxed) && !wavWriterFrameFits(w);
    gRecordingEnded.store(stopped ? kRecordingEndStopped : kRecordingEndLimit, std::memory_order_relaxed);
    return false;
  }
  // The shown figure includes bytes still in the writer's buffer, not only those already written.
  gRecordingBytesShown.store(static_cast<uint64_t>(w.dataBytes) + w.bufferFill, std::memory_order_relaxed);
  return true;
}

void recordingStopOnFailure() {
  // The flags are cleared first, so the loop stops feeding the writer and the elapsed time reads
  // 0.
  gVideoRenderingActive.store(0, std::memory_order_relaxed);
  gSoundRecordingOpen.store(0, std::memory_order_relaxed);
  gRecordingByteRate.store(0, std::memory_order_relaxed);
  // A rendering that reached its length is finished without any message.
  if (gRecordingEnded.load(std::memory_order_relaxed) == kRecordingEndFrames) {
    finishWavWriter(&gWavWriter);
    return;
  }
  if (gRecordingEnded.load(std::memory_order_relaxed) == kRecordingEndStopped) {
    // The fade-out of a stop has run out: the recording ends as a stop ends it.
    const uint32_t bytes = closeWavWriter(&gWavWriter);
    consoleEcho(&gConsoleLines, "Sound recording stopped (%1.2f MB).\n", bytes / 1048576.0);
    notice("Sound recording stopped");
    return;
  }
  // The limit is taken before finishing, for the message that follows.
  const uint32_t limit = gWavWriter.limit;
  finishWavWriter(&gWavWriter);
  consoleEcho(&gConsoleLines, "Sound recording file size limit reached (%1.02f MB) or disk full.\n", limit / 1048576.0);
  notice("Sound recording stopped");
}
