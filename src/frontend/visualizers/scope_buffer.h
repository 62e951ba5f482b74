// The visualizers' analyser channels: per channel a ring of five parallel sample planes (`ScopeBuffer`),
// the triggered frame a scope shows and the spectrum of its first plane.
//
// Threads: the emulation thread pushes into the SID-fed channels (visualizer_feed.cpp), the audio input
// callback into the input channel, and the render thread reads the rings while they are written. Samples
// and positions are read and written through relaxed atomics: a frame being drawn may mix old and new
// samples, nothing else depends on it. The display lines, band magnitudes and vertices belong to the
// render thread. Clearing a ring is done by its writer or while its writer cannot run (visualizersReset).
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

constexpr int32_t kScopeColumns = 512;
constexpr int32_t kScopeRows = 32;
constexpr uint32_t kScopePlanes = 5;

// The fifteen channels: output, filter (five planes: output, input, low-, band- and high-pass), audio
// input, then for each of the three chips voice 1, voice 2, voice 3 and the master-volume digi.
constexpr uint32_t kScopeChannelCount = 15;
constexpr uint32_t kScopeChannelOutput = 0;
constexpr uint32_t kScopeChannelFilter = 1;
constexpr uint32_t kScopeChannelInput = 2;
// voice 0..2, or 3 for the digi.
constexpr uint32_t scopeVoiceChannel(uint32_t chip, uint32_t voice) { return 3 + chip * 4 + voice; }

struct ScopeBuffer {
  int32_t columns = 0;
  int32_t rows = 0;
  std::vector<float> planes[kScopePlanes];  // rings of columns x rows samples
  uint32_t framePosition = 0;  // start of the most recent complete frame of columns samples
  uint32_t frameFill = 0;      // samples written since
  uint32_t writePosition = 0;
  float dcMean = 0.0f;
  uint32_t dcSource = 0;  // the plane that feeds the running mean (0..4; others: none)
  // Render thread: the triggered frame of each plane, the band magnitudes, the vertices of a trace, and
  // the midpoint of plane 0 in the last triggered frame.
  std::vector<float> display[kScopePlanes];
  std::vector<float> bands;
  std::vector<float> vertices;  // 4 x columns + 2
  float centre = 0.0f;
  std::vector<float> scratch;  // the trigger search's copy of its window
};

struct ScopeChannel {
  int32_t sampleRate = 45454;
  double bottomHz = 20.0;
  double topHz = 22727.0;
  double gain = 0.25;
  ScopeBuffer buffer;
};

// Built at start-up with 512 columns and 32 rows, in the reset state.
extern ScopeChannel gScopeChannels[kScopeChannelCount];

// Allocates the planes and lines and resets.
void scopeBufferInit(ScopeBuffer* buffer, int32_t columns, int32_t rows);
// One frame of the five planes: plane dcSource updates the running mean (x 0.999 + value x 0.001), which
// removeDc takes off all five; each value is clamped to -1..1.
void scopePushFrame(ScopeBuffer* buffer, const float values[5], bool removeDc);
// Clears the planes, display lines, bands and mean; frame position and fill 0, write position 3 x columns
// (the reader's most recent complete frame stays two frames behind the writer). Only where no other
// thread writes the buffer.
void visualizerChannelReset(ScopeBuffer* buffer);
// Clears all fifteen channels (a video rendering starts), on the render thread: their display lines at
// once; the SID-fed rings the next time the render thread holds the parked emulation thread
// (visualizersTakeWhileParked), the input ring by its own callback (scopeInputChannelForFeed).
void visualizersReset();
// The input channel for the audio input callback (which pushes into it), cleared first when a reset
// waits for it.
ScopeBuffer* scopeInputChannelForFeed();
// The render thread, while the emulation thread is parked: clears the SID-fed channels when a reset was
// asked for. (visualizersTakeWhileParked calls it.)
void visualizersServeReset();

// The trigger window of a channel: min(columns x rows, max(columns, sample rate / bottom frequency)).
uint32_t scopeTriggerWindow(const ScopeChannel& channel);
// Over the window samples ending at the end of the most recent complete frame: centre = midpoint of plane
// 0, trigger level = 90 % of the way from the minimum to the maximum of plane dcSource; the trigger is
// the sample p with x[p-1] < level <= x[p] and the largest rise, the most recent of equal ones (none: the
// frame end). Each display line takes columns samples of its plane from half a frame before the trigger.
// Render thread.
void scopeExtractTriggeredFrame(ScopeBuffer* buffer, uint32_t window);
// The band frequency of band i of n (logarithmic or linear from bottom to top).
double spectrumBandHz(const ScopeChannel& channel, int32_t band, int32_t bands, bool logarithmic);
// The triggered frame, then per band a Goertzel filter over display line 0 less the centre: band =
// 2 x magnitude x 0.025 x gain; bands at or above half the sample rate stay 0. Render thread.
void spectrumAnalyze(ScopeChannel* channel, bool logarithmic);
// The Goertzel magnitudes of n samples (x less centre) at the relative frequencies w (cycles per sample)
// of the bands; w >= 0.5 gives 0. The bands run side by side.
void goertzelBands(const float* samples, int32_t count, float centre, const double* w, int32_t bands,
                   float* magnitudes);

// Relaxed reads of a ring for the render side and tests.
inline float scopeSample(const ScopeBuffer& buffer, uint32_t plane, uint32_t position) {
  return std::atomic_ref<float>(const_cast<float&>(buffer.planes[plane][position])).load(std::memory_order_relaxed);
}
inline uint32_t scopeLoad(const uint32_t& value) {
  return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(value)).load(std::memory_order_relaxed);
}
