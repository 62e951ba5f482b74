/*
 * Starts and ends renderings and names their frame files. renderingBegin latches the format and
 * channel count into gRendering and sets the recording rate and fade. It derives the end in sample
 * frames, then either starts the video encoder or opens audio.wav in a fresh folder. Only after
 * that does it raise gVideoRenderingActive, so the emulation loop begins counting frames.
 * renderingFinish lowers that flag first and then undoes the rest. renderingFramePath builds each
 * frame file's path from gRendering's folder and format.
 */
#include "app/recording/rendering.h"

#include <cstdio>

#include "app/config/settings.h"
#include "app/recording/recording.h"
#include "app/recording/screenshot.h"
#include "app/recording/video_encoder.h"
#include "foundation/console_lines.h"
#include "foundation/file_buffer.h"
#include "machine/vic/vic_ii.h"
#include "sid/sid_chip.h"

std::atomic<uint8_t> gGameplayRenderActive{0};
std::atomic<uint8_t> gSidVideoActive{0};
RenderingState gRendering;

int32_t renderingAvailableFormat(int32_t configured) {
  // Format 3 passes only while the encoder is available; otherwise it falls to the range test and
  // becomes PNG, as 5 or -1 would, while 0, 1 and 2 pass unchanged.
  if (configured == static_cast<int32_t>(kRenderingVideoFile) && gVideoEncoderAvailable) return configured;
  return (configured >= 0 && configured <= 2) ? configured : static_cast<int32_t>(kPicturePng);
}

uint32_t renderingChannelCount() {
  return (gEnableSurroundAudio || gSid2Enabled || gSid3Enabled) ? 2 : 1;
}

void renderingBegin(const std::string& timeStamp, double lengthSeconds, float fadeSeconds, uint32_t frameWidth,
                    uint32_t frameHeight) {
  RenderingState& r = gRendering;
  r.format = static_cast<uint32_t>(renderingAvailableFormat(gVideoRenderingFileFormat));
  r.fullFeatured = gVideoRenderingFullFeatured != 0;
  r.name = "Rendering" + timeStamp;
  r.folder.clear();
  r.soundOpen = false;
  r.channels = renderingChannelCount();
  r.frameCounter = 0;
  r.active = true;
  // The rate is set before the end is computed, because the end is derived from
  // gRecordingSampleRate after its floor is applied.
  setAudioSampleRate(static_cast<uint32_t>(gVideoRenderingAudioSamplerate));
  gRecordingFade = RecordingFade{};
  gRecordingEndFrames = 0;
  // With a length of 60 s, a fade of 5 s and a rate of 44100, the fade starts at 60 s and the
  // rendering ends after 65 s, that is 2866500 frames.
  if (lengthSeconds > 0.0) {
    if (fadeSeconds > 0.0f) {
      gRecordingFade.start = static_cast<float>(lengthSeconds);
      gRecordingFade.time = fadeSeconds;
      lengthSeconds += fadeSeconds;
    }
    gRecordingEndFrames = static_cast<uint64_t>(gRecordingSampleRate * lengthSeconds);
  }
  if (r.format == kRenderingVideoFile) {
    const VideoStandardTiming& t = kVideoStandardTiming[gVideoStandard < kVideoStandardCount ? gVideoStandard : 0];
    startVideoEncoding(&gVideoEncoder, frameWidth, frameHeight, t.clockHz,
                       static_cast<uint32_t>(t.rasterLines) * t.cyclesPerLine, gRecordingSampleRate,
                       static_cast<int32_t>(r.channels), dataSubfolderPath("Renderings") + r.name + ".avi", 1024);
  }
  // An encoder that failed to start leaves this flag clear, so even the video-file format then
  // falls back to a folder with audio.wav.
  if (gVideoEncoder.running.load(std::memory_order_relaxed)) {
    // The encoder takes the sound from the rendering's first sample: the loop's counts start afresh.
    gRecordingChannels = r.channels;
    gRecordingBytesShown.store(0, std::memory_order_relaxed);
    gRecordingFramesProduced.store(0, std::memory_order_relaxed);
    gRecordingEnded.store(kRecordingEndNone, std::memory_order_relaxed);
  } else {
    r.folder = dataNestedFolderPath("Renderings", r.name);
    const std::string path = r.folder + "audio.wav";
    r.soundOpen = recordingOpen(path.c_str(), r.channels, 0, 0.0f);
    if (!r.soundOpen) {
      consoleEcho(&gConsoleLines, "Unable to start sound recording to file \"%s\".\n", path.c_str());
      if (gRecordingNotice) gRecordingNotice("Unable to start sound recording");
    }
  }
  // The loop counts the produced samples (for the end) even when the file could not be opened.
  gVideoRenderingActive.store(1, std::memory_order_relaxed);
}

void renderingFinish() {
  // The flag is lowered first, so the loop stops feeding samples before the encoder ends and the
  // writer closes.
  gVideoRenderingActive.store(0, std::memory_order_relaxed);
  endVideoEncoding(&gVideoEncoder);
  if (gRendering.soundOpen) recordingClose();
  gRendering.soundOpen = false;
  gRendering.active = false;
  gRecordingFade = RecordingFade{};
  gRecordingEndFrames = 0;
}

std::string renderingFramePath(uint32_t n) {
  char name[32];
  // Frame numbers are padded to ten digits, e.g. n = 1 with PNG gives "<folder>0000000001.png".
  snprintf(name, sizeof(name), "%010u.", n);
  return gRendering.folder + name + pictureExtension(gRendering.format);
}
