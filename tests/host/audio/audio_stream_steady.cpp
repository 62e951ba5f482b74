// The output stream on a real sound server: a producer on the clock writes the machine's frames in bursts
// of one to three PAL frames of real time, as the frame loop's passes do, and the device must take them at
// the rate they come. A device that pulls in bursts longer than the ring (80 ms) empties it, repeats its
// last frame for the rest and lets the ring overflow in between: the sound breaks up and loses frames.
// Prints the figures and exits 0 when the device took at least 90 % of the machine's frames (a device
// that pulls in bursts of 100 ms takes about 75 %; a loaded host may hold the sound server up now and
// then, which costs a few per cent).
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "app/audio/audio_output.h"
#include "host/audio/audio_stream.h"
#include "platform/platform_time.h"

namespace {

double seconds() { return static_cast<double>(platformCounter()) / static_cast<double>(platformCounterFrequency()); }

void sleepUntil(double deadline) {
  const double left = deadline - seconds();
  if (left > 0.0) std::this_thread::sleep_for(std::chrono::duration<double>(left));
}

}  // namespace

int main() {
  if (!audioOpenStreams()) {
    printf("FAIL: no output stream opened on the sound server\n");
    return 1;
  }
  constexpr double kPalFrameSeconds = 19656.0 / 985248.0;
  constexpr int kPattern[] = {1, 2, 3, 2, 1, 3};
  std::atomic<bool> stop{false};
  const double start = seconds();
  std::thread producer([&] {
    int64_t pushed = 0;
    double next = start;
    for (size_t pass = 0; !stop.load(std::memory_order_relaxed); ++pass) {
      sleepUntil(next);
      const int64_t due = static_cast<int64_t>((seconds() - start) * kAudioOutputRate);
      for (; pushed < due; ++pushed) {
        const int16_t v = static_cast<int16_t>((pushed % 200) * 100 - 10000);
        audioRingPush(v, v);
      }
      next += kPattern[pass % (sizeof(kPattern) / sizeof(kPattern[0]))] * kPalFrameSeconds;
    }
  });
  // A new stream may wait a few seconds for the server before the device takes frames steadily: the
  // measured four seconds begin once it has taken half a second of sound.
  while (gAudioRing.readCount.load() < kAudioOutputRate / 2 && seconds() - start < 20.0) sleepUntil(seconds() + 0.01);
  const double t0 = seconds();
  const uint64_t read0 = gAudioRing.readCount.load(), dropped0 = gAudioRing.droppedCount.load();
  sleepUntil(t0 + 4.0);
  const double t1 = seconds();
  const uint64_t read1 = gAudioRing.readCount.load(), dropped1 = gAudioRing.droppedCount.load();
  stop.store(true);
  producer.join();
  audioCloseStreams();
  const double due = (t1 - t0) * kAudioOutputRate;
  const double taken = static_cast<double>(read1 - read0) / due;
  const double dropped = static_cast<double>(dropped1 - dropped0) / due;
  printf("device took %.1f %% of the machine's frames over %.2f s, %.1f %% dropped (ring full)\n", 100.0 * taken,
         t1 - t0, 100.0 * dropped);
  if (taken < 0.90 || dropped > 0.10) {
    printf("FAIL: the device does not take the frames as they come\n");
    return 1;
  }
  return 0;
}
