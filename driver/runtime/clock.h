// One clock for all sleeping and timed waiting in the driver. Production code uses the
// real monotonic clock; tests install a VirtualClock so that busy loops of hundreds of
// 100 ms sleeps and one-second retries run without waiting in real time.
#ifndef DRAVIX_RUNTIME_CLOCK_H
#define DRAVIX_RUNTIME_CLOCK_H

#include <pthread.h>

#include <cstdint>
#include <mutex>
#include <vector>

namespace dravix {

// Milliseconds on the installed clock (monotonic; arbitrary origin).
uint64_t clockNowMs();

// Sleeps for ms milliseconds on the installed clock.
void clockSleepMs(uint32_t ms);

// One timed wait of at most ms on cond with mutex held by the caller (as
// pthread_cond_timedwait). Returns 0 when woken, ETIMEDOUT when the time ran out.
// Spurious wake-ups are possible: callers re-test their condition.
int clockTimedWait(pthread_cond_t* cond, pthread_mutex_t* mutex, uint32_t ms);

// The operations behind the functions above.
struct ClockOps {
  uint64_t (*now_ms)(void* self);
  void (*sleep_ms)(void* self, uint32_t ms);
  int (*timed_wait)(void* self, pthread_cond_t* cond, pthread_mutex_t* mutex, uint32_t ms);
  void* self;
};

// Installs ops (null restores the real clock). Not for use while other threads sleep.
void installClock(const ClockOps* ops);

// Virtual time for tests: sleeps return at once and advance the time; a timed wait
// waits a moment in real time for a signal and otherwise advances the time by its
// whole length. Records every sleep. Installs itself on construction, restores the
// real clock on destruction.
class VirtualClock {
 public:
  VirtualClock();
  ~VirtualClock();
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;

  uint64_t nowMs() const;
  // Sleeps requested so far (durations in ms, in order), and their count.
  std::vector<uint32_t> sleeps() const;
  size_t sleepCount() const;
  uint64_t sleptMs() const;
  size_t timedWaitCount() const;
  void clear();

 private:
  static uint64_t now(void* self);
  static void sleep(void* self, uint32_t ms);
  static int timedWait(void* self, pthread_cond_t* cond, pthread_mutex_t* mutex, uint32_t ms);

  mutable std::mutex mutex_;
  uint64_t now_ms_ = 0;
  uint64_t slept_ms_ = 0;
  size_t timed_waits_ = 0;
  std::vector<uint32_t> sleeps_;
  ClockOps ops_;
};

}  // namespace dravix

#endif
