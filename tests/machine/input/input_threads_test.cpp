// The input rings across threads: the window thread queues key presses, the render thread the delayed
// releases, the emulation thread its own events and takes one per cycle. Nothing may be lost or reordered.
#include <gtest/gtest.h>

#include <thread>

#include "machine/input/input_events.h"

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
