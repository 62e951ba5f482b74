#include "app/window/main_thread_calls.h"

#include <mutex>

namespace {
// A few calls per second at most, from the render/UI and pipe threads: a small lock guards the ring.
std::mutex gCallLock;
MainThreadCall gCalls[kMainThreadCallCapacity];
uint32_t gCallHead = 0;  // next to take
uint32_t gCallCount = 0;
}  // namespace

bool mainThreadPost(MainThreadCallKind kind, int32_t value, const char* text) {
  std::lock_guard<std::mutex> lock(gCallLock);
  if (gCallCount == kMainThreadCallCapacity) return false;
  MainThreadCall& call = gCalls[(gCallHead + gCallCount) % kMainThreadCallCapacity];
  call.kind = kind;
  call.value = value;
  call.text = text ? text : "";
  ++gCallCount;
  return true;
}

bool mainThreadTake(MainThreadCall* call) {
  std::lock_guard<std::mutex> lock(gCallLock);
  if (gCallCount == 0) return false;
  *call = std::move(gCalls[gCallHead]);
  gCallHead = (gCallHead + 1) % kMainThreadCallCapacity;
  --gCallCount;
  return true;
}
