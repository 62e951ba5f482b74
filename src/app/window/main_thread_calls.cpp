/*
 * Carries window-system requests from other threads to the main thread through a 32-slot ring
 * under one mutex. mainThreadPost drops a call in and returns, while mainThreadCallAndWait
 * attaches a shared reply record and waits on it. The main thread takes the calls oldest first and
 * fills in and wakes the reply of each call that has one.
 */
#include "app/window/main_thread_calls.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "app/startup/startup.h"

// The reply has its own lock, so a waiter never holds the ring's lock while it sleeps.
struct MainThreadReply {
  std::mutex lock;
  std::condition_variable answered;
  bool done = false;
  std::string result;
};

namespace {
// A few calls per second at most, from the render/UI and pipe threads: a small lock guards the ring.
std::mutex gCallLock;
MainThreadCall gCalls[kMainThreadCallCapacity];
uint32_t gCallHead = 0;  // next to take
uint32_t gCallCount = 0;
}  // namespace

namespace {
bool post(MainThreadCallKind kind, int32_t value, const char* text, std::shared_ptr<MainThreadReply> reply) {
  std::lock_guard<std::mutex> lock(gCallLock);
  // A full ring refuses the new call rather than overwrite the oldest one.
  if (gCallCount == kMainThreadCallCapacity) return false;
  // The free slot follows the queued ones and wraps: head 30 with count 5 gives slot 35 % 32 = 3.
  MainThreadCall& call = gCalls[(gCallHead + gCallCount) % kMainThreadCallCapacity];
  call.kind = kind;
  call.value = value;
  call.text = text ? text : "";
  call.reply = std::move(reply);
  ++gCallCount;
  return true;
}
}  // namespace

bool mainThreadPost(MainThreadCallKind kind, int32_t value, const char* text) {
  return post(kind, value, text, nullptr);
}

bool mainThreadTake(MainThreadCall* call) {
  std::lock_guard<std::mutex> lock(gCallLock);
  if (gCallCount == 0) return false;
  *call = std::move(gCalls[gCallHead]);
  gCallHead = (gCallHead + 1) % kMainThreadCallCapacity;
  --gCallCount;
  return true;
}

void mainThreadAnswer(const MainThreadCall& call, const std::string& result) {
  if (!call.reply) return;
  std::lock_guard<std::mutex> lock(call.reply->lock);
  call.reply->result = result;
  // done is set under the reply's lock, so the waiter's check of it cannot miss the answer.
  call.reply->done = true;
  call.reply->answered.notify_all();
}

bool mainThreadCallAndWait(MainThreadCallKind kind, int32_t value, const char* text, std::string* result) {
  result->clear();
  auto reply = std::make_shared<MainThreadReply>();
  if (!post(kind, value, text, reply)) return false;
  std::unique_lock<std::mutex> lock(reply->lock);
  // Short slices: the end of the program is noticed through gAppRunning, which nobody signals.
  while (!reply->done) {
    // A waiter that gives up returns with an empty result; the call still holds the reply, so a
    // later answer writes into live memory.
    if (!gAppRunning.load(std::memory_order_acquire)) return false;
    // The loop checks done again after each wake, so spurious wakeups and timeouts are harmless.
    reply->answered.wait_for(lock, std::chrono::milliseconds(10));
  }
  *result = std::move(reply->result);
  return true;
}

std::string clipboardRequestText() {
  std::string text;
  // The result flag is ignored; on failure the text stays empty because result was cleared first.
  mainThreadCallAndWait(MainThreadCallKind::GetClipboardText, 0, nullptr, &text);
  return text;
}
