// The input rings across threads: the window thread queues key presses, the render thread the delayed
// releases, the emulation thread its own events and takes one per cycle. Nothing may be lost or reordered.
#include <gtest/gtest.h>

#include <thread>

#include "machine/input/host_keys.h"
#include "machine/input/input_events.h"
#include "platform/platform_time.h"

namespace {

TEST(InputThreads, ThreeProducersOneConsumerLoseNothing) {
  inputRingsClear();
  constexpr int kEvents = 200000;
  std::atomic<bool> go{false};
  auto producer = [&](InputEventRing* ring, uint8_t type) {
    while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
    for (int i = 0; i < kEvents; ++i) {
      // Wait while the ring is full instead of overrunning it: this test is about losing nothing.
      while (ring->writeIndex.load(std::memory_order_relaxed) - ring->readIndex.load(std::memory_order_acquire) >=
             kInputEventRingSize - 1) {
        std::this_thread::yield();
      }
      pushInputEvent(ring, InputEvent{type, static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)});
    }
  };
  std::thread window(producer, &gHostInputRing, kInputEventKey);
  std::thread render(producer, &gHostReleaseRing, kInputEventJoystick1);
  std::thread emulation(producer, &gEmulationInputRing, kInputEventJoystick2);

  int next[8] = {};
  int taken = 0;
  bool inOrder = true;
  go.store(true, std::memory_order_release);
  while (taken < 3 * kEvents) {
    InputEvent event;
    if (!inputTakeEvent(&event)) {
      std::this_thread::yield();
      continue;
    }
    const int expected = next[event.type]++;
    if (event.value != static_cast<uint8_t>(expected) || event.flags != static_cast<uint8_t>(expected >> 8)) {
      inOrder = false;
    }
    ++taken;
  }
  window.join();
  render.join();
  emulation.join();
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(next[kInputEventKey], kEvents);
  EXPECT_EQ(next[kInputEventJoystick1], kEvents);
  EXPECT_EQ(next[kInputEventJoystick2], kEvents);
  InputEvent event;
  EXPECT_FALSE(inputTakeEvent(&event));
}

TEST(InputThreads, OverrunIsHandledOnTheConsumerSide) {
  inputRingsClear();
  keyMatrixReleaseAll();
  keyMatrixSetKey(0x12, true);
  std::thread window([] {
    for (int i = 0; i < 5000; ++i) pushInputEvent(&gHostInputRing, InputEvent{kInputEventKey, 0x21, 1});
  });
  window.join();
  InputEvent event;
  EXPECT_FALSE(inputTakeEvent(&event));
  EXPECT_FALSE(keyMatrixIsDown(0x12));
  EXPECT_FALSE(inputEventsPending());
}

}  // namespace

// A key pressed again just as the render thread's tick ends its release delay must stay down: the tick
// that clears the down flag of a released key may not overwrite the window thread's new press (ALT lost
// in the middle of a hotkey). The window thread releases the key, waits until one tick has counted its
// delay down to 1, presses it again at a varying moment, and looks at the flag once the render thread
// has ticked twice more.
TEST(InputThreads, KeyPressedAgainAsItsReleaseDelayEndsStaysDown) {
  hostKeysClear(&gHostKeyState);
  gHostKeyState.keyCallback = nullptr;  // the table alone, no C64 events
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> ticks{0};
  std::thread render([&] {
    while (!stop.load(std::memory_order_acquire)) {
      hostKeysTick(&gHostKeyState);
      ticks.fetch_add(1, std::memory_order_release);
    }
  });
  constexpr uint16_t kUsageA = 4;
  int rounds = 0, lost = 0;
  uint32_t jitter = 1;
  const uint32_t start = platformTickMs();
  while (rounds < 20000 && platformTickMs() - start < 3000) {
    hostKeysHandleUsage(&gHostKeyState, kUsageA, true, false, 1);
    hostKeysHandleUsage(&gHostKeyState, kUsageA, false, false, 1);
    while (gHostKeyState.releaseTimer['A'].load(std::memory_order_acquire) == 2) {
    }
    jitter = jitter * 1103515245u + 12345u;
    for (volatile uint32_t spin = (jitter >> 16) % 400; spin > 0; spin = spin - 1) {
    }
    hostKeysHandleUsage(&gHostKeyState, kUsageA, true, false, 1);
    const uint64_t seen = ticks.load(std::memory_order_acquire);
    while (ticks.load(std::memory_order_acquire) < seen + 2) std::this_thread::yield();
    if (gHostKeyState.down['A'].load(std::memory_order_acquire) == 0) ++lost;
    hostKeysHandleUsage(&gHostKeyState, kUsageA, false, false, 1);
    while (gHostKeyState.down['A'].load(std::memory_order_acquire) != 0) std::this_thread::yield();
    ++rounds;
  }
  stop.store(true, std::memory_order_release);
  render.join();
  gHostKeyState.keyCallback = queueHostKeyEvent;
  hostKeysClear(&gHostKeyState);
  EXPECT_GT(rounds, 100);
  EXPECT_EQ(lost, 0) << "of " << rounds << " presses";
}
