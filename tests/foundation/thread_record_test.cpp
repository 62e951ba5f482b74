/*
 * Drives ThreadRecord through start, stop, setting the body, detaching and destruction. The thread
 * bodies report to a shared Probe through atomics, so the test thread can count how many bodies
 * ran. The bodies differ in how they end: one polls the record until it is no longer running, one
 * returns at once, and one waits for the test's release flag. The stress tests repeat start and
 * stop thousands of times to expose races between a new thread and its creator's bookkeeping.
 */
#include "foundation/thread_record.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/platform_time.h"

namespace {

// Shared by the test thread and the bodies, so the counters are atomic. record lets a body ask its
// own record whether to keep going.
struct Probe {
  ThreadRecord* record = nullptr;
  std::atomic<int> starts{0};
  std::atomic<int> sawRunAtStart{0};
  std::atomic<int> release{0};
};

// Polls run like the program's workers do.
void pollingBody(void* argument) {
  Probe* probe = static_cast<Probe*>(argument);
  probe->starts.fetch_add(1, std::memory_order_relaxed);
  while (threadRecordRunning(probe->record)) platformYield();
}

// Returns at once: the thread may well end before its creator has returned from the start call.
void quickBody(void* argument) {
  Probe* probe = static_cast<Probe*>(argument);
  if (threadRecordRunning(probe->record)) probe->sawRunAtStart.fetch_add(1, std::memory_order_relaxed);
  probe->starts.fetch_add(1, std::memory_order_relaxed);
}

void waitingBody(void* argument) {
  Probe* probe = static_cast<Probe*>(argument);
  while (probe->release.load(std::memory_order_acquire) == 0) platformYield();
  // This release store pairs with the test's acquire load. A count of 2 therefore means both
  // detached bodies are done with the probe.
  probe->starts.fetch_add(1, std::memory_order_release);
}

// A record that never started counts as finished, so stop has nothing to wait for. Start fails
// while no body is set.
TEST(ThreadRecord, StopWithoutThreadReturnsAtOnce) {
  ThreadRecord record;
  stopThreadRecord(&record);
  EXPECT_FALSE(record.hasHandle);
  EXPECT_EQ(record.finished.load(), 1);
  EXPECT_FALSE(startThreadRecord(&record, false));  // no body
}

TEST(ThreadRecord, StartWhileRunningIsRefused) {
  ThreadRecord record;
  Probe probe;
  probe.record = &record;
  ASSERT_TRUE(setThreadRecordFunction(&record, pollingBody, &probe));
  ASSERT_TRUE(startThreadRecord(&record, false));
  // The id is nonzero only while a joinable thread is held; stop resets it together with the
  // handle.
  EXPECT_NE(record.id, 0u);
  EXPECT_FALSE(startThreadRecord(&record, true));
  EXPECT_EQ(record.detached, 1);  // the only change a refused start makes
  EXPECT_TRUE(record.hasHandle);
  // pollingBody only ends when the record stops running. finished = 1 and a single start
  // afterwards show that stop waited for that one body.
  stopThreadRecord(&record);
  EXPECT_EQ(probe.starts.load(), 1);
  EXPECT_EQ(record.finished.load(), 1);
  EXPECT_FALSE(record.hasHandle);
  EXPECT_EQ(record.id, 0u);
}

TEST(ThreadRecord, SettingNoBodyStopsTheThreadAndFails) {
  ThreadRecord record;
  Probe probe;
  probe.record = &record;
  ASSERT_TRUE(setThreadRecordFunction(&record, pollingBody, &probe));
  ASSERT_TRUE(startThreadRecord(&record, false));
  int other = 0;
  // A null body first stops the running thread and is then stored, while the argument passed with
  // it is not.
  EXPECT_FALSE(setThreadRecordFunction(&record, nullptr, &other));
  EXPECT_FALSE(record.hasHandle);
  EXPECT_EQ(record.finished.load(), 1);
  EXPECT_EQ(record.body, nullptr);
  EXPECT_EQ(record.argument, &probe);  // left as it was
}

TEST(ThreadRecord, DetachedThreadIsForgottenAndTheRecordCanStartAgain) {
  ThreadRecord record;
  Probe probe;
  probe.record = &record;
  ASSERT_TRUE(setThreadRecordFunction(&record, waitingBody, &probe));
  // A detached start keeps no handle or id and leaves the record looking idle at once. waitingBody
  // ignores the run flag, so only the release keeps that thread alive.
  ASSERT_TRUE(startThreadRecord(&record, true));
  EXPECT_FALSE(record.hasHandle);
  EXPECT_EQ(record.id, 0u);
  EXPECT_EQ(record.run.load(), 0);
  EXPECT_EQ(record.finished.load(), 1);
  stopThreadRecord(&record);  // nothing to wait for

  // With nothing held, a second detached start succeeds while the first thread is still blocked.
  // The loop below then waits until both bodies have counted themselves.
  ASSERT_TRUE(startThreadRecord(&record, true));  // fire again while the first still waits
  probe.release.store(1, std::memory_order_release);
  while (probe.starts.load(std::memory_order_acquire) < 2) platformSleepMs(1);
  EXPECT_EQ(record.finished.load(), 1);
}

TEST(ThreadRecord, BodyThatEndsAtOnceNeverLeavesTheRecordBusy) {
  // The run and finished flags are set before the thread exists: a body that ends before its creator
  // returns must see run = 1 and leave finished = 1, or the next stop would wait for ever.
  ThreadRecord record;
  Probe probe;
  probe.record = &record;
  ASSERT_TRUE(setThreadRecordFunction(&record, quickBody, &probe));
  const int rounds = 3000;
  for (int i = 0; i < rounds; i++) {
    ASSERT_TRUE(startThreadRecord(&record, false)) << "round " << i;
    while (probe.starts.load(std::memory_order_relaxed) <= i) platformYield();
    while (record.finished.load(std::memory_order_acquire) == 0) platformYield();
    // By now the body has returned and finished is set again, so each stop follows a thread that
    // has already ended.
    stopThreadRecord(&record);
  }
  EXPECT_EQ(probe.starts.load(), rounds);
  EXPECT_EQ(probe.sawRunAtStart.load(), rounds);
}

TEST(ThreadRecord, StartStopStress) {
  ThreadRecord record;
  Probe probe;
  probe.record = &record;
  ASSERT_TRUE(setThreadRecordFunction(&record, pollingBody, &probe));
  const int rounds = 3000;
  for (int i = 0; i < rounds; i++) {
    ASSERT_TRUE(startThreadRecord(&record, false)) << "round " << i;
    // Yielding on every third round varies whether stop arrives before or after the body has
    // begun. starts equal to rounds shows every thread ran its body.
    if (i % 3 == 0) platformYield();
    stopThreadRecord(&record);
  }
  EXPECT_EQ(probe.starts.load(), rounds);
}

// The record's destructor ends pollingBody. Otherwise the body would keep polling a record that no
// longer exists.
TEST(ThreadRecord, DestructorStopsTheThread) {
  Probe probe;
  {
    ThreadRecord record;
    probe.record = &record;
    ASSERT_TRUE(setThreadRecordFunction(&record, pollingBody, &probe));
    ASSERT_TRUE(startThreadRecord(&record, false));
  }
  EXPECT_EQ(probe.starts.load(), 1);
}

}  // namespace
