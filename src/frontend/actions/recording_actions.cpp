/*
 * Runs the user's sound recording and the front-end side of renderings on the render/UI thread.
 * The toggles open, fade or close a recording, while the follow-up and exit paths close what the
 * emulation thread, or the program's end, leaves running. A stop with a fade time fixes the fade
 * window and an end point so the file ends where the fade reaches zero: a byte limit for the plain
 * WAV writer, a frame count for a SID video. gSoundFading marks that state and makes the next stop
 * immediate. Per delivered frame, the slot and write functions decide whether a numbered picture
 * file is written, and a failed write ends the rendering.
 */
#include "frontend/actions/recording_actions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/config/settings.h"
#include "app/recording/recording.h"
#include "app/recording/rendering.h"
#include "app/media/music_player.h"
#include "app/recording/screenshot.h"
#include "app/recording/video_encoder.h"
#include "app/snapshot/gameplay.h"
#include "app/window/media_request.h"
#include "foundation/console_lines.h"
#include "foundation/file_buffer.h"
#include "frontend/actions/screenshot_actions.h"
#include "frontend/ui/osd_message.h"
#include "frontend/visualizers/scope_buffer.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/memory/memory_map.h"
#include "machine/vic/vic_ii.h"
#include "media/player/hvsc_database.h"
#include "media/player/sid_tune.h"
#include "sid/sid_chip.h"

namespace {

// Shared by the plain sound recording and the SID video. It is cleared on every close, finish and
// follow-up, so a new recording starts unfaded.
bool gSoundFading = false;  // the sound recording's stop has started its fade-out (render thread)

// The byte count comes from recordingClose and is shown in MB of 1048576 bytes. All fade state is
// reset so the next recording starts plain.
void closeSoundRecording() {
  const uint32_t bytes = recordingClose();
  gSoundRecordingOpen.store(0, std::memory_order_relaxed);
  gSoundFading = false;
  gRecordingFade = RecordingFade{};
  consoleEcho(&gConsoleLines, "Sound recording stopped (%1.2f MB).\n", bytes / 1048576.0);
  postOsdMessage("Sound recording stopped");
}

// The first stop fades out over PSID_FADEOUT_IN_SECONDS; a second one, or a stop without a fade time,
// closes the file at once.
void stopSoundRecording() {
  // The fade window opens at the writer's current elapsed time and lasts the configured fade.
  const float fadeTime = gPsidFadeoutInSeconds;
  // Written as !(x > 0) so that a zero, negative or NaN fade time closes at once.
  if (gSoundFading || !(fadeTime > 0.0f)) {
    closeSoundRecording();
    return;
  }
  WavWriter& w = gWavWriter;
  const double start = wavWriterElapsedSeconds(w);
  gRecordingFade.start = static_cast<float>(start);
  gRecordingFade.time = fadeTime;
  // The file ends where the fade reaches 0 (and never below what it holds already).
  const double end = (start + fadeTime) * w.byteRate + kWavHeaderBytes;
  // What the file already holds: the header, the data written and the bytes still buffered.
  const uint64_t held = static_cast<uint64_t>(kWavHeaderBytes) + w.dataBytes + w.bufferFill;
  // Example: start 10 s, fade 3 s, byteRate 176400 gives end = 13 x 176400 + header. That is then
  // raised to at least what is held, so no written or buffered data is cut, and capped at
  // kWavMaxFileBytes.
  w.limit = static_cast<uint32_t>(std::clamp<double>(end, static_cast<double>(held), kWavMaxFileBytes));
  gSoundFading = true;
  // Published through the atomic so the fade state is visible beyond this thread.
  gRecordingStopFading.store(1, std::memory_order_relaxed);
  postOsdMessage("Fading out sound recording...");
}

// The loaded tune from its beginning: the driver's copy byte toggled, the injection and the play time
// started afresh (the emulation thread parked).
void restartTune() {
  // Address 0 stands for no copy byte; without one, or without a loaded tune, nothing is
  // restarted.
  if (!gTuneLoaded || gSidTune.copyByteAddress == 0) return;
  // The restart flips the low bit of that RAM byte, clears gInjectionDone and starts the player's
  // elapsed time afresh.
  gRam[gSidTune.copyByteAddress] ^= 1;
  gInjectionDone = 0;
  musicPlayerClearElapsed();
  musicPlayerTuneStarting();
}

// Ends a running rendering with what it renders (the emulation thread parked): a gameplay rendering with
// its replay, a SID video with the tune's rendering.
void endRendering() {
  // Parked first, because both branches change state the emulation thread reads. A gameplay
  // rendering takes priority over a SID video.
  waitEmulationParked();
  if (gGameplayRenderActive) {
    stopGameplayReplay(false);
  } else {
    renderingFinish();
    gSidVideoActive = 0;
  }
}

}  // namespace

// The fade flag is shared, so it only counts as 2 while the plain recording is open.
uint8_t soundRecordingState() {
  if (!gSoundRecordingOpen.load(std::memory_order_relaxed)) return 0;
  return gSoundFading ? 2 : 1;
}

// Both the SID video flag and an active rendering are needed.
uint8_t sidVideoRecordingState() {
  if (!gSidVideoActive || !gRendering.active) return 0;
  return gSoundFading ? 2 : 1;
}

void sidVideoRecordingToggle() {
  // Refused outside PSID mode and while a gameplay rendering, replay or recording runs, so only
  // one rendering exists at a time.
  if (!gPsidMode || gGameplayRenderActive || gameplayIsReplaying() || gameplayIsRecording()) return;
  waitEmulationParked();
  if (gSidVideoActive && gRendering.active) {
    const float fadeTime = gPsidFadeoutInSeconds;
    // Whether the encoder runs decides only which messages are shown.
    const bool encoding = gVideoEncoder.running.load(std::memory_order_relaxed) != 0;
    if (gSoundFading || !(fadeTime > 0.0f)) {
      // Read before renderingFinish so the count is of the file as it stands; it is 0 when the
      // rendering has no sound file.
      const uint32_t bytes = gRendering.soundOpen ? gWavWriter.headerBytes + gWavWriter.dataBytes : 0;
      renderingFinish();
      gSidVideoActive = 0;
      gSoundFading = false;
      if (encoding) {
        postOsdMessage("SID video recording stopped");
        return;
      }
      consoleEcho(&gConsoleLines, "Sound recording stopped (%1.2f MB).\n", bytes / 1048576.0);
      postOsdMessage("Sound recording stopped");
      return;
    }
    // The fade starts now. Example: 441000 frames at 44100 Hz gives a start of 10 s, and a 3 s
    // fade ends at 441000 + 132300 = 573300 frames.
    const uint64_t produced = gRecordingFramesProduced.load(std::memory_order_relaxed);
    gRecordingFade.start = static_cast<float>(static_cast<double>(produced) / gRecordingSampleRate);
    gRecordingFade.time = fadeTime;
    gRecordingEndFrames = produced + static_cast<uint64_t>(static_cast<double>(fadeTime) * gRecordingSampleRate);
    gSoundFading = true;
    postOsdMessage(encoding ? "Fading out SID video recording..." : "Fading out sound recording...");
    return;
  }
  // A new SID video starts only when no plain sound recording is open and the tune has started.
  if (soundRecordingState() != 0 || !gPsidTuneStarted.load(std::memory_order_relaxed)) return;
  gSoundFading = false;
  gSidVideoActive = 1;
  const RenderingFrameSize size = renderingFrameSize();
  // The length is the tune's song length times the repeat count; the fade is added by the
  // rendering.
  renderingBegin(outputTimeStamp(), psidRecordingLength(), gPsidFadeoutInSeconds, size.width, size.height);
  visualizersReset();  // the scopes start empty with the rendering
  // Restarted so the rendering begins at the tune's first sample.
  restartTune();
  postOsdMessage("Rendering SID video...");
}

// Subtune 0 leaves the tune part empty; subtune 3 gives "_T003". The model is masked to its low
// three bits before the name table is indexed.
std::string soundRecordingPath(const std::string& folder, const std::string& prefix, uint32_t subtune, uint32_t model,
                               bool surround, const std::string& timeStamp) {
  char tune[16] = "";
  if (subtune > 0) snprintf(tune, sizeof(tune), "_T%03u", subtune);
  return folder + prefix + tune + "_" + kSidModelShortNames[model & 7] + "_(" + (surround ? "fake_stereo" : "mono") +
         ")" + timeStamp + ".wav";
}

// Example: no database length, a default of 120 s and 2 repeats give 240 s.
double psidRecordingLength() {
  if (!gPsidMode || !gTuneLoaded) return 0.0;
  double length = hvscGetSongLength(&gHvscDatabase, gSidTune.songLength, gSidTune.currentSong);
  if (!(length > 0.0)) length = gPsidPlayerDefaultSonglengthInSeconds;
  return length * gPsidRecordingRepeatTimes;
}

// Example N=10, V=20, L=180 (fits, since 19 > 10): t=5 gives 5, t=100 gives 20, and t=175 (past
// 170) gives 175 - 170 + 20 = 25. With N=30, V=20 the comment rolls as fmod(t, 50). The L > N+V+1
// test leaves room for both the rise in and the rise out.
double sidVideoRollPosition(double t, double commentLines, double roomLines, double songSeconds) {
  const double n = commentLines, v = roomLines;
  if (n <= 0.0) return 0.0;
  if (v - 1.0 <= n) return std::fmod(t, n + v);
  if (t <= v) return t;
  if (songSeconds > n + v + 1.0 && t > songSeconds - n) return t - (songSeconds - n) + v;
  return v;
}

void soundRecordingToggle() {
  // Refused while a media request is pending or any rendering runs.
  if (gMediaRequestPath.load(std::memory_order_acquire) || gGameplayRenderActive || gSidVideoActive) return;
  waitEmulationParked();
  if (gSoundRecordingOpen.load(std::memory_order_relaxed)) {
    stopSoundRecording();
    return;
  }
  // A tune that has not started yet: the key only stops.
  if (gPsidMode && !gInjectionDone) return;
  gSoundFading = false;
  // The subtune is put in the name only in PSID mode; the model comes from the low three bits of
  // the first SID chip's first config byte.
  const std::string path = soundRecordingPath(dataSubfolderPath("Recordings"), outputNamePrefixOrDefault(),
                                              gPsidMode ? gSidTune.currentSong : 0, sidChip(0).config.bytes[0] & 7,
                                              gEnableSurroundAudio != 0, outputTimeStamp());
  // The rate is set before the file is opened, so the file and the rate it is opened with agree.
  setAudioSampleRate(44100);
  // A configured limit wins. Without one, PSID mode uses the tune's length, and anywhere else the
  // length stays 0, so there is no fade.
  float length = gSoundRecordingLimitInSeconds;
  if (!(length > 0.0f) && gPsidMode) length = static_cast<float>(psidRecordingLength());
  gRecordingFade = RecordingFade{};
  gRecordingEndFrames = 0;
  // Example: length 240 s with a 5 s fade starts the fade at 240 s and ends the file at 245 s.
  if (length > 0.0f && gPsidFadeoutInSeconds > 0.0f) {
    gRecordingFade.start = length;
    gRecordingFade.time = gPsidFadeoutInSeconds;
    length += gPsidFadeoutInSeconds;
  }
  const uint32_t channels = renderingChannelCount();
  // On failure the fade just set is cleared again, so no stale window remains.
  if (recordingOpen(path.c_str(), channels, gSoundRecordingLimitInBytes, length)) {
    gSoundRecordingOpen.store(1, std::memory_order_relaxed);
    consoleEcho(&gConsoleLines, "Sound recording started to file \"%s\".\n", path.c_str());
    postOsdMessage("Sound recording started");
    // Restarted only after a successful open, so the file begins with the tune.
    if (gSoundRecordingRestartCurrentPsidTune) restartTune();
  } else {
    gRecordingFade = RecordingFade{};
    consoleEcho(&gConsoleLines, "Unable to start sound recording to file \"%s\".\n", path.c_str());
    postOsdMessage("Unable to start sound recording");
  }
}

std::string soundRecordingStatusLine() {
  if (!gSoundRecordingOpen.load(std::memory_order_relaxed)) return "";
  const double elapsed = recordingElapsedSeconds();
  const double megabytes = static_cast<double>(gRecordingBytesShown.load(std::memory_order_relaxed)) / 1048576.0;
  char text[128];
  if (gSoundFading) {
    // The time left is the fade's end minus elapsed time, held at 0 once the end is passed.
    const double left = std::max(0.0, static_cast<double>(gRecordingFade.start + gRecordingFade.time) - elapsed);
    snprintf(text, sizeof(text), "Recording sound (fading out %1.1f sec)... (%1.1f sec, %1.2f MB)", left, elapsed,
             megabytes);
  } else {
    snprintf(text, sizeof(text), "Recording sound... (%1.1f sec, %1.2f MB)", elapsed, megabytes);
  }
  return text;
}

// ---- Renderings ----------------------------------------------------------------------------------------

RenderingBlit renderingBlitRect(int32_t clientWidth, int32_t clientHeight) {
  // Example: a 1000x600 client first gives height 750, which is too tall, so the result is 800x600
  // at x=100, y=0.
  RenderingBlit b;
  b.width = static_cast<float>(clientWidth);
  b.height = 0.75f * b.width;
  if (b.height > static_cast<float>(clientHeight)) {
    b.height = static_cast<float>(clientHeight);
    b.width = b.height * 4.0f / 3.0f;
  }
  b.x = (static_cast<float>(clientWidth) - b.width) * 0.5f;
  b.y = (static_cast<float>(clientHeight) - b.height) * 0.5f;
  return b;
}

// A length and fade of 0: the gameplay rendering ends only with its replay.
void renderingStartWithReplay() {
  if (!gGameplayRenderActive) return;
  waitEmulationParked();
  const RenderingFrameSize size = renderingFrameSize();
  renderingBegin(outputTimeStamp(), 0.0, 0.0f, size.width, size.height);
  visualizersReset();  // the scopes start empty with the rendering
}

RenderingFrameSize renderingFrameSize() {
  RenderingFrameSize size;
  if (gVideoRenderingFullFeatured) {
    // A negative height is clamped to 0, and the low bit is cleared. Example: 601 gives 600x800
    // (height x width).
    size.height = static_cast<uint32_t>(std::max(gVideoRenderingHeight, 0)) & ~1u;
    size.width = size.height * 4 / 3;
    return size;
  }
  // A video standard out of range falls back to entry 0.
  const uint32_t lines = kVideoStandardTiming[gVideoStandard < kVideoStandardCount ? gVideoStandard : 0].visibleRows;
  const PictureCrop crop = plainPictureCrop(lines, gFullVideoSize != 0);
  size.width = crop.width;
  size.height = crop.height;
  return size;
}

std::string renderingEncoderStatusLine() {
  // A zero rate yields no line, which also keeps the division below from dividing by zero.
  if (!gVideoEncoder.running.load(std::memory_order_relaxed) || gRecordingSampleRate == 0) return "";
  const double elapsed =
      static_cast<double>(gRecordingFramesProduced.load(std::memory_order_relaxed)) / gRecordingSampleRate;
  char text[96];
  // Shown as fading only when a fade start is set and the elapsed time is past it.
  if (gRecordingFade.start > 0.0f && elapsed > gRecordingFade.start) {
    const double left = std::max(0.0, static_cast<double>(gRecordingFade.start + gRecordingFade.time) - elapsed);
    snprintf(text, sizeof(text), "Elapsed time: %1.1f sec (fading out %1.1f sec)", elapsed, left);
  } else {
    snprintf(text, sizeof(text), "Elapsed time: %1.1f sec", elapsed);
  }
  return text;
}

void renderingFollowUp() {
  // The exchange consumes the end once, so a second call sees kRecordingEndNone. The fade flag is
  // cleared even when no rendering is active.
  const uint8_t ended = gRecordingEnded.exchange(kRecordingEndNone, std::memory_order_acq_rel);
  if (ended == kRecordingEndNone) return;
  gSoundFading = false;
  if (!gRendering.active) return;
  // Captured before endRendering, which clears gSidVideoActive.
  const bool sidVideo = gSidVideoActive && !gGameplayRenderActive;
  const bool encoding = gVideoEncoder.running.load(std::memory_order_relaxed) != 0;
  endRendering();
  // A SID video at the end of its length (and fade): ended as a stop ends it.
  if (sidVideo && ended == kRecordingEndFrames && encoding) {
    postOsdMessage("SID video recording stopped");
  } else if (sidVideo && ended == kRecordingEndFrames) {
    // The size shown is the header plus the byte count last published.
    const uint64_t bytes = kWavHeaderBytes + gRecordingBytesShown.load(std::memory_order_relaxed);
    consoleEcho(&gConsoleLines, "Sound recording stopped (%1.2f MB).\n", static_cast<double>(bytes) / 1048576.0);
    postOsdMessage("Sound recording stopped");
  }
}

void recordingsFinishAtExit() {
  // Parked first. A plain sound recording is closed before a rendering is ended.
  waitEmulationParked();
  if (gSoundRecordingOpen.load(std::memory_order_relaxed)) closeSoundRecording();
  if (gRendering.active) endRendering();
}

bool renderingTakeFrameSlot(uint32_t* number) {
  RenderingState& r = gRendering;
  // No slot outside an active gameplay or SID video rendering.
  if (!r.active || !(gGameplayRenderActive || gSidVideoActive)) return false;
  // A counter of 0 is moved to 1 without a file, so numbered frames start at 1.
  if (r.frameCounter == 0) {
    // Finished before the rendering started: no file.
    r.frameCounter = 1;
    return false;
  }
  *number = r.frameCounter++;
  // The video encoder takes no frame files: the count goes on, nothing is captured.
  return !gVideoEncoder.running.load(std::memory_order_relaxed);
}

bool renderingWriteFrame(uint32_t number, uint8_t* pixels, uint32_t width, uint32_t height) {
  // With the encoder running nothing is written, yet the call reports success.
  if (gVideoEncoder.running.load(std::memory_order_relaxed)) return true;  // no frame files then
  const std::string path = renderingFramePath(number);
  // A null buffer counts as a failed write and ends the rendering.
  if (pixels && writePictureFile(path.c_str(), gRendering.format, pixels, width, height, gJpegQuality)) return true;
  consoleEcho(&gConsoleLines, "Cannot write rendering frame to file \"%s\".\n", path.c_str());
  postOsdMessage("Cannot write rendering frame");
  endRendering();
  return false;
}
