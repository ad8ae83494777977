// Threads, mutexes and condition variables.
#include <gtest/gtest.h>

#include <atomic>

#include "druz.h"

namespace {

// Checks the mutex, condition and thread wrappers with a second real thread. A Shared on the
// test's stack carries the handles and results between the two, so each test joins its thread
// before that object goes away. The argument checks at the end need no running thread.
struct Shared {
  void* mutex;
  void* cond;
  bool ready = false;
  // No try-lock result is 99, so a thread that never stored its answer shows up in the check.
  std::atomic<int> try_result{99};
};

void* try_lock_from_other_thread(void* arg) {
  auto* s = static_cast<Shared*>(arg);
  s->try_result = DRUZTryLockMutex(s->mutex);
  return nullptr;
}

void* signal_ready(void* arg) {
  auto* s = static_cast<Shared*>(arg);
  // Setting the flag under the mutex keeps the wake-up from falling between the waiter's test of
  // the flag and its wait.
  DRUZLockMutex(s->mutex);
  s->ready = true;
  DRUZSignalCond(s->cond);
  DRUZUnlockMutex(s->mutex);
  return nullptr;
}

}  // namespace

TEST(RuntimeThreads, TryLockOfHeldMutexIsBusy) {
  Shared s;
  s.mutex = DRUZNewMutex(nullptr);
  ASSERT_NE(s.mutex, nullptr);
  ASSERT_EQ(DRUZLockMutex(s.mutex), 0);
  DRUZThreadID t = DRUZNewThread(nullptr, try_lock_from_other_thread, &s);
  ASSERT_NE(t, 0u);
  // The join comes before the result is read, so the other thread has finished its attempt while
  // the mutex was still held here.
  EXPECT_EQ(DRUZJoinThread(t), 0);
  EXPECT_EQ(s.try_result.load(), 1);
  EXPECT_EQ(DRUZDisposeThread(&t), 0);
  EXPECT_EQ(t, 0u);
  // The first call cleared the id, and 0 is not a valid thread to dispose of.
  EXPECT_EQ(DRUZDisposeThread(&t), -128);
  EXPECT_EQ(DRUZUnlockMutex(s.mutex), 0);
  EXPECT_EQ(DRUZTryLockMutex(s.mutex), 0);
  EXPECT_EQ(DRUZUnlockMutex(s.mutex), 0);
  EXPECT_EQ(DRUZDisposeMutex(&s.mutex), 0);
  EXPECT_EQ(s.mutex, nullptr);
  EXPECT_EQ(DRUZDisposeMutex(&s.mutex), -128);
}

TEST(RuntimeThreads, ConditionWakesWaiter) {
  Shared s;
  s.mutex = DRUZNewMutex(nullptr);
  s.cond = DRUZNewCond(nullptr);
  ASSERT_NE(s.cond, nullptr);
  // Taken before the thread starts, so the flag cannot be set until the wait below releases the
  // mutex.
  DRUZLockMutex(s.mutex);
  DRUZThreadID t = DRUZNewThread(nullptr, signal_ready, &s);
  ASSERT_NE(t, 0u);
  while (!s.ready) ASSERT_EQ(DRUZWaitCond(s.cond, s.mutex), 0);
  DRUZUnlockMutex(s.mutex);
  EXPECT_EQ(DRUZJoinThread(t), 0);
  EXPECT_EQ(DRUZDisposeCond(&s.cond), 0);
  EXPECT_EQ(s.cond, nullptr);
  EXPECT_EQ(DRUZDisposeMutex(&s.mutex), 0);
}

TEST(RuntimeThreads, BadArgumentsAreRefused) {
  int attr = 0;
  // Attributes are not supported: any non-null pointer is refused, whatever it points to.
  EXPECT_EQ(DRUZNewMutex(&attr), nullptr);
  EXPECT_EQ(DRUZNewCond(&attr), nullptr);
  EXPECT_EQ(DRUZNewThread(&attr, signal_ready, nullptr), 0u);
  EXPECT_EQ(DRUZNewThread(nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(DRUZJoinThread(0), -128);
  EXPECT_EQ(DRUZLockMutex(nullptr), -128);
  EXPECT_EQ(DRUZTryLockMutex(nullptr), -128);
  EXPECT_EQ(DRUZWaitCond(nullptr, nullptr), -128);
  EXPECT_EQ(DRUZSignalCond(nullptr), -128);
  EXPECT_EQ(DRUZDisposeCond(nullptr), -128);
}
