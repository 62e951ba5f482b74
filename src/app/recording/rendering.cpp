#include "app/recording/rendering.h"

#include <cstdio>

#include "app/config/settings.h"
#include "app/recording/recording.h"
#include "app/recording/screenshot.h"
#include "foundation/console_lines.h"
#include "foundation/file_buffer.h"
#include "sid/sid_chip.h"

std::atomic<uint8_t> gGameplayRenderActive{0};
std::atomic<uint8_t> gSidVideoActive{0};
RenderingState gRendering;

int32_t renderingAvailableFormat(int32_t configured) {
  return (configured >= 0 && configured <= 2) ? configured : static_cast<int32_t>(kPicturePng);
}

uint32_t renderingChannelCount() {
  return (gEnableSurroundAudio || gSid2Enabled || gSid3Enabled) ? 2 : 1;
}

void renderingBegin(const std::string& timeStamp, double lengthSeconds, float fadeSeconds) {
  RenderingState& r = gRendering;
  r.format = static_cast<uint32_t>(renderingAvailableFormat(gVideoRenderingFileFormat));
  r.fullFeatured = gVideoRenderingFullFeatured != 0;
  r.name = "Rendering" + timeStamp;
  r.folder = dataNestedFolderPath("Renderings", r.name);
  r.channels = renderingChannelCount();
  r.frameCounter = 0;
  r.active = true;
  setAudioSampleRate(static_cast<uint32_t>(gVideoRenderingAudioSamplerate));
  gRecordingFade = RecordingFade{};
  gRecordingEndFrames = 0;
  if (lengthSeconds > 0.0) {
    if (fadeSeconds > 0.0f) {
      gRecordingFade.start = static_cast<float>(lengthSeconds);
      gRecordingFade.time = fadeSeconds;
      lengthSeconds += fadeSeconds;
    }
    gRecordingEndFrames = static_cast<uint64_t>(gRecordingSampleRate * lengthSeconds);
  }
  const std::string path = r.folder + "audio.wav";
  r.soundOpen = recordingOpen(path.c_str(), r.channels, 0, 0.0f);
  if (!r.soundOpen) {
    consoleEcho(&gConsoleLines, "Unable to start sound recording to file \"%s\".\n", path.c_str());
    if (gRecordingNotice) gRecordingNotice("Unable to start sound recording");
  }
  // The loop counts the produced samples (for the end) even when the file could not be opened.
  gVideoRenderingActive.store(1, std::memory_order_relaxed);
}

void renderingFinish() {
  gVideoRenderingActive.store(0, std::memory_order_relaxed);
  if (gRendering.soundOpen) recordingClose();
  gRendering.soundOpen = false;
  gRendering.active = false;
  gRecordingFade = RecordingFade{};
  gRecordingEndFrames = 0;
}

std::string renderingFramePath(uint32_t n) {
  char name[32];
  snprintf(name, sizeof(name), "%010u.", n);
  return gRendering.folder + name + pictureExtension(gRendering.format);
}
