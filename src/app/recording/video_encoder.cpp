/*
 * Holds the single video-encoder state for renderings: start stores a rendering's parameters and
 * makes one sample list per channel, the emulation thread pushes samples channel by channel until
 * a block completes, and end resets every field and frees the lists.
 */
#include "app/recording/video_encoder.h"

#include <algorithm>

#include "foundation/console_lines.h"

VideoEncoder gVideoEncoder;
bool gVideoEncoderAvailable = false;

void startVideoEncoding(VideoEncoder* e, uint32_t width, uint32_t height, uint32_t rateNumerator,
                        uint32_t rateDenominator, uint32_t audioRate, int32_t channels, const std::string& name,
                        uint32_t frameSize) {
  consoleEcho(&gConsoleLines, "Start video encoding...\n");
  // Ending first means a restart never mixes an older run's lists or fields into the new one, and
  // prints its completion line if it ran.
  endVideoEncoding(e);
  e->width = width;
  e->height = height;
  e->rateNumerator = rateNumerator;
  e->rateDenominator = rateDenominator;
  e->audioRate = audioRate;
  // A negative count becomes 0, so no lists are made and every push is refused.
  e->channels = std::max(channels, 0);
  e->frameSize = frameSize;
  e->name = name;
  // Room for a whole block in each list, so the emulation thread's pushes do not allocate.
  e->samples.assign(static_cast<size_t>(e->channels), std::vector<int16_t>());
  for (std::vector<int16_t>& list : e->samples) list.reserve(frameSize);
  consoleEcho(&gConsoleLines, "Video encoding just began (%dx%d, %d/%d fps, %d Hz, frame size: %d).\n",
              static_cast<int>(width), static_cast<int>(height), static_cast<int>(rateNumerator),
              static_cast<int>(rateDenominator), static_cast<int>(audioRate), static_cast<int>(frameSize));
  // The flag is raised last, once every field and list is in place.
  e->running.store(1, std::memory_order_relaxed);
}

bool videoEncoderPushSample(VideoEncoder* e, int32_t channel, int16_t sample) {
  if (channel < 0 || channel >= e->channels || static_cast<size_t>(channel) >= e->samples.size()) return false;
  std::vector<int16_t>& list = e->samples[static_cast<size_t>(channel)];
  list.push_back(sample);
  // Only a push to the last channel can complete a block: with 2 channels and frameSize 1024, the
  // 1024th sample on channel 1 returns true if the encoder runs and channel 0 holds samples.
  if (channel != e->channels - 1 || list.size() < e->frameSize) return false;
  if (!e->running.load(std::memory_order_relaxed) || e->samples[0].empty()) return false;
  // The block is consumed: no file is written from it.
  for (std::vector<int16_t>& each : e->samples) each.clear();
  return true;
}

void endVideoEncoding(VideoEncoder* e) {
  if (e->running.load(std::memory_order_relaxed)) consoleEcho(&gConsoleLines, "Video encoding completed.\n");
  e->width = e->height = 0;
  e->rateNumerator = e->rateDenominator = 0;
  e->audioRate = 0;
  e->channels = 0;
  e->frameSize = 1024;
  // Swapping with an empty vector releases the lists' memory, which clear alone would keep.
  std::vector<std::vector<int16_t>>().swap(e->samples);
  e->name.clear();
  e->running.store(0, std::memory_order_relaxed);
}
