/*
 * Sends time reads, sleeps and timed waits through one atomically held pointer to a table of
 * functions, either the real clock's or an installed one. Each public call loads the pointer once
 * and hands the table its own self. VirtualClock installs a table of its static functions for its
 * lifetime, and its mutex guards the time and the records that several threads may touch. The
 * table is not copied, so it must outlive the calls that use it.
 */
#include "driver/runtime/clock.h"

#include <cerrno>
#include <ctime>
#include <thread>

#include <atomic>

namespace dravix {
namespace {

uint64_t realNow(void*) {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Fractions of a millisecond are cut off: 2 s and 345678901 ns give 2345.
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

void realSleep(void*, uint32_t ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // When a signal interrupts it, nanosleep stores the remaining time in ts, so the loop sleeps
  // only the rest.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

timespec realtimeAfter(uint32_t ms) {
  timespec ts{};
  // pthread_cond_timedwait takes an absolute deadline, by default on the realtime clock, so the
  // monotonic clock cannot supply it.
  clock_gettime(CLOCK_REALTIME, &ts);
  ts.tv_sec += ms / 1000;
  ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  // Both parts are below one second, so one carry is enough: 0.7 s plus 1500 ms becomes 2.2 s.
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000L;
  }
  return ts;
}

int realTimedWait(void*, pthread_cond_t* cond, pthread_mutex_t* mutex, uint32_t ms) {
  timespec deadline = realtimeAfter(ms);
  int r = pthread_cond_timedwait(cond, mutex, &deadline);
  // Results other than a timeout count as woken, after which callers test their condition again.
  return r == ETIMEDOUT ? ETIMEDOUT : 0;
}

const ClockOps kRealClock{realNow, realSleep, realTimedWait, nullptr};
std::atomic<const ClockOps*> g_clock{&kRealClock};

}  // namespace

uint64_t clockNowMs() {
  const ClockOps* c = g_clock.load(std::memory_order_acquire);
  return c->now_ms(c->self);
}

void clockSleepMs(uint32_t ms) {
  const ClockOps* c = g_clock.load(std::memory_order_acquire);
  c->sleep_ms(c->self, ms);
}

int clockTimedWait(pthread_cond_t* cond, pthread_mutex_t* mutex, uint32_t ms) {
  const ClockOps* c = g_clock.load(std::memory_order_acquire);
  return c->timed_wait(c->self, cond, mutex, ms);
}

void installClock(const ClockOps* ops) {
  // Null is replaced here, so the functions above can use the pointer unchecked. The release store
  // pairs with their acquire loads, which makes the table's contents visible to them.
  g_clock.store(ops ? ops : &kRealClock, std::memory_order_release);
}

VirtualClock::VirtualClock() : ops_{now, sleep, timedWait, this} { installClock(&ops_); }

// Returns to the real clock, not to a table that was installed earlier.
VirtualClock::~VirtualClock() { installClock(nullptr); }

uint64_t VirtualClock::nowMs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return now_ms_;
}

std::vector<uint32_t> VirtualClock::sleeps() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sleeps_;
}

size_t VirtualClock::sleepCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sleeps_.size();
}

uint64_t VirtualClock::sleptMs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return slept_ms_;
}

size_t VirtualClock::timedWaitCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return timed_waits_;
}

// The time itself is kept, so it does not run backwards for code that holds an earlier reading.
void VirtualClock::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  sleeps_.clear();
  slept_ms_ = 0;
  timed_waits_ = 0;
}

uint64_t VirtualClock::now(void* self) {
  auto* vc = static_cast<VirtualClock*>(self);
  std::lock_guard<std::mutex> lock(vc->mutex_);
  return vc->now_ms_;
}

void VirtualClock::sleep(void* self, uint32_t ms) {
  auto* vc = static_cast<VirtualClock*>(self);
  {
    // The lock ends with this block, before the yield, so that other threads can take it.
    std::lock_guard<std::mutex> lock(vc->mutex_);
    vc->now_ms_ += ms;
    vc->slept_ms_ += ms;
    vc->sleeps_.push_back(ms);
  }
  // Let other threads run so that polling loops make progress.
  std::this_thread::yield();
}

int VirtualClock::timedWait(void* self, pthread_cond_t* cond, pthread_mutex_t* mutex, uint32_t ms) {
  auto* vc = static_cast<VirtualClock*>(self);
  // A short real wait lets a signal from another thread arrive; otherwise the whole
  // wait passes in virtual time.
  timespec deadline = realtimeAfter(ms < 2 ? ms : 2);
  // The wait runs without the clock's own mutex, so other threads can still use the clock
  // meanwhile.
  int r = pthread_cond_timedwait(cond, mutex, &deadline);
  std::lock_guard<std::mutex> lock(vc->mutex_);
  ++vc->timed_waits_;
  // A 1000 ms wait takes about 2 ms of real time and then adds the full 1000; a wake-up adds
  // nothing.
  if (r == ETIMEDOUT) {
    vc->now_ms_ += ms;
    return ETIMEDOUT;
  }
  return 0;
}

}  // namespace dravix
