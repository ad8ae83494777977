// The driver clock: real and virtual time, sleeps and timed waits.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "driver/runtime/clock.h"

namespace {

// Runs the clock functions first under a virtual clock and then in real time. Declaring a
// VirtualClock is enough to make the free functions use it, and leaving the scope ends that, so
// the last test, which declares none, really waits. The five-second limit here shows that 300
// virtual seconds pass almost at once.
TEST(VirtualClock, SleepsPassWithoutRealWaiting) {
  const auto start = std::chrono::steady_clock::now();
  dravix::VirtualClock clock;
  const uint64_t t0 = dravix::clockNowMs();
  for (int i = 0; i < 300; ++i) dravix::clockSleepMs(1000);
  EXPECT_EQ(dravix::clockNowMs() - t0, 300000u);
  EXPECT_EQ(clock.sleepCount(), 300u);
  EXPECT_EQ(clock.sleptMs(), 300000u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(VirtualClock, TimedWaitTimesOutInVirtualTimeOrWakesOnSignal) {
  dravix::VirtualClock clock;
  pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t c = PTHREAD_COND_INITIALIZER;
  pthread_mutex_lock(&m);
  // The mutex is held on entry, as for a pthread timed wait. With no signal coming, virtual time
  // moves on by exactly the timeout.
  EXPECT_EQ(dravix::clockTimedWait(&c, &m, 1000), ETIMEDOUT);
  EXPECT_EQ(clock.nowMs(), 1000u);

  bool flag = false;
  std::thread t([&] {
    // The main thread holds the mutex when it starts this thread, so the flag can be set only once
    // a timed wait lets go of it.
    pthread_mutex_lock(&m);
    flag = true;
    pthread_cond_broadcast(&c);
    pthread_mutex_unlock(&m);
  });
  while (!flag) dravix::clockTimedWait(&c, &m, 1000);
  pthread_mutex_unlock(&m);
  t.join();
  EXPECT_TRUE(flag);
  pthread_cond_destroy(&c);
  pthread_mutex_destroy(&m);
}

TEST(RealClock, SleepsAndTimesOut) {
  const uint64_t t0 = dravix::clockNowMs();
  dravix::clockSleepMs(20);
  // One millisecond of slack allows for readings cut to whole milliseconds.
  EXPECT_GE(dravix::clockNowMs() - t0, 19u);
  pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t c = PTHREAD_COND_INITIALIZER;
  pthread_mutex_lock(&m);
  EXPECT_EQ(dravix::clockTimedWait(&c, &m, 10), ETIMEDOUT);
  pthread_mutex_unlock(&m);
}

}  // namespace
