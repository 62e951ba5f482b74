#include "foundation/thread_record.h"

#include <signal.h>
#include <sys/mman.h>

#include <algorithm>
#include <new>

#include "platform/platform_time.h"

std::atomic<uint8_t> gAppRunning{1};

namespace {

std::atomic<uint32_t> gNextThreadId{0};

// What a new thread needs, copied at creation: the record may be restarted with another body (or, for a
// detached thread, forgotten) while the thread still runs.
struct ThreadLaunch {
  ThreadRecord* record;
  ThreadBody body;
  void* argument;
  bool detached;
};

// Signal handlers that ask for their own stack (the crash handler) run on the thread's alternate signal
// stack; a thread has none unless it sets one up. Every thread of the program gets one, so that a stack
// overflow on any of them can still be reported.
constexpr size_t kAlternateStackBytes = 64 * 1024;

struct AlternateStack {
  void* memory = MAP_FAILED;
  stack_t previous = {};
  bool installed = false;

  AlternateStack() {
    const size_t size = std::max<size_t>(kAlternateStackBytes, SIGSTKSZ);
    memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    stack_t stack = {};
    stack.ss_sp = memory;
    stack.ss_size = size;
    installed = sigaltstack(&stack, &previous) == 0;
    if (!installed) {
      munmap(memory, size);
      memory = MAP_FAILED;
    }
  }
  ~AlternateStack() {
    if (!installed) return;
    // The previous stack (none, or one a runtime set up for the thread) comes back before ours goes.
    sigaltstack(&previous, nullptr);
    munmap(memory, std::max<size_t>(kAlternateStackBytes, SIGSTKSZ));
  }
};

void* threadRecordTrampoline(void* param) {
  ThreadLaunch launch = *static_cast<ThreadLaunch*>(param);
  delete static_cast<ThreadLaunch*>(param);
  {
    AlternateStack alternateStack;
    if (launch.body != nullptr) launch.body(launch.argument);
  }
  // A detached thread no longer belongs to its record.
  if (!launch.detached) launch.record->finished.store(1, std::memory_order_release);
  return nullptr;
}

}  // namespace

ThreadRecord::~ThreadRecord() { stopThreadRecord(this); }

void stopThreadRecord(ThreadRecord* record) {
  if (!record->hasHandle) return;
  record->run.store(0, std::memory_order_release);
  while (record->finished.load(std::memory_order_acquire) == 0) platformSleepMs(1);
  pthread_join(record->handle, nullptr);
  record->hasHandle = false;
  record->id = 0;
}

bool setThreadRecordFunction(ThreadRecord* record, ThreadBody body, void* argument) {
  stopThreadRecord(record);
  record->body = body;
  if (body == nullptr) return false;
  record->argument = argument;
  return true;
}

bool startThreadRecord(ThreadRecord* record, bool detached) {
  record->detached = detached ? 1 : 0;
  if (record->finished.load(std::memory_order_acquire) == 0 || record->body == nullptr) return false;
  // A thread that finished on its own but was never stopped still has to be joined.
  stopThreadRecord(record);

  ThreadLaunch* launch = new (std::nothrow) ThreadLaunch{record, record->body, record->argument, detached};
  if (launch == nullptr) return false;

  // Both flags are set before the thread exists: a body that starts at once must see run = 1, and its
  // finished = 1 at the end must not be overwritten by the creator.
  record->finished.store(0, std::memory_order_relaxed);
  record->run.store(1, std::memory_order_release);
  pthread_t handle;
  if (pthread_create(&handle, nullptr, threadRecordTrampoline, launch) != 0) {
    delete launch;
    record->run.store(0, std::memory_order_relaxed);
    record->finished.store(1, std::memory_order_release);
    return false;
  }
  if (detached) {
    // Fire and forget: the record lets go of the thread and is idle again at once.
    pthread_detach(handle);
    record->run.store(0, std::memory_order_relaxed);
    record->finished.store(1, std::memory_order_release);
    record->hasHandle = false;
    record->id = 0;
    return true;
  }
  record->handle = handle;
  record->hasHandle = true;
  record->id = gNextThreadId.fetch_add(1, std::memory_order_relaxed) + 1;
  return true;
}
