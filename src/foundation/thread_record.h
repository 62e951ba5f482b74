// Thread records: every worker thread of the program runs a plain function with one argument through a
// common trampoline, is asked to stop by clearing its run flag, and is known to be done when its
// finished flag is set. Owners poll the flags with short sleeps; no locks are taken.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

using ThreadBody = void (*)(void* argument);

// The program's run flag: the message loop and the render/UI thread run while this is 1. Cleared by
// closing the window, by SIGINT/SIGTERM, by the exit menu item and by the debug cartridge's end of test.
extern std::atomic<uint8_t> gAppRunning;

struct ThreadRecord {
  uint32_t id = 0;                    // process-unique thread number; 0 when there is no thread
  pthread_t handle{};                 // valid only while hasHandle is set
  bool hasHandle = false;             // false: no thread to wait for ("handle -1")
  std::atomic<uint8_t> run{0};        // 1 while the thread is asked to keep running; the body polls it
  std::atomic<uint8_t> finished{1};   // 1 when no thread runs the body (idle)
  uint8_t detached = 0;               // 1 = fire and forget
  ThreadBody body = nullptr;
  void* argument = nullptr;

  ThreadRecord() = default;
  ThreadRecord(const ThreadRecord&) = delete;
  ThreadRecord& operator=(const ThreadRecord&) = delete;
  // Stops the thread like stopThreadRecord.
  ~ThreadRecord();
};

// Stops a running thread (as stopThreadRecord), stores the body; false when the body is null (the
// argument is then left as it was), else stores the argument and returns true.
bool setThreadRecordFunction(ThreadRecord* record, ThreadBody body, void* argument);

// Starts the body on a new thread. False when a thread still runs (finished is 0), when there is no
// body, or when the thread cannot be created (the record stays idle). A detached thread is forgotten at
// once: the record is idle again and the thread ends on its own.
bool startThreadRecord(ThreadRecord* record, bool detached);

// When the record has a thread: clears run, sleeps 1 ms at a time until finished is set, then joins the
// thread. A record without a thread is left alone.
void stopThreadRecord(ThreadRecord* record);

// The body's poll: true while the thread should keep running.
inline bool threadRecordRunning(const ThreadRecord* record) {
  return record->run.load(std::memory_order_acquire) != 0;
}
