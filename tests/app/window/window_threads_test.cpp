// Under ThreadSanitizer: what the window thread writes while the emulation thread runs frames and reads it
// (the minimised flag, in every request's choice of budget mode; the mouse movement, at every frame end).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/config/settings.h"
#include "app/window/window_input.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/emulation/front_end_flags.h"
#include "platform/platform_time.h"

namespace {

TEST(WindowThreads, MinimisingAndMouseMovementWhileTheEmulationRuns) {
  settingsResetToDefaults();
  gVsync = 1;  // the budget-mode choice reads the minimised flag only with VSync on and no warp
  gWarpMode = 0;
  gMouseEmulation = 1;
  gVirtualKeyboardVisible = 0;
  restartEmulationThread();
  std::atomic<bool> stop{false};
  std::atomic<int> events{0};
  std::thread window([&] {
    for (int i = 0; !stop.load(std::memory_order_acquire); ++i) {
      if (i % 50 == 0) windowSetMinimized((i / 50) % 2 == 1);
      windowMouseMotion(i % 640, i % 480, 1, -1, true);
      events.fetch_add(1, std::memory_order_relaxed);
      if (i % 16 == 0) platformYield();
    }
    windowSetMinimized(false);
  });
  // The render side: frame after frame (bounded in time: a frame takes some 70 ms under ThreadSanitizer
  // on a loaded machine).
  const uint32_t start = platformTickMs();
  int frames = 0;
  while ((frames < 100 || events.load(std::memory_order_relaxed) < 2000) && platformTickMs() - start < 8000) {
    waitEmulationParked();
    emulationRequestFrame();
    ++frames;
  }
  stop.store(true, std::memory_order_release);
  window.join();
  waitEmulationParked();
  stopEmulationThread();
  gMouseEmulation = 0;
  EXPECT_GE(frames, 10);
  EXPECT_GE(events.load(), 100);
  settingsResetToDefaults();
}

}  // namespace
