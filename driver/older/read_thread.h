// The read thread of one page: it sends the read commands of the device's generation
// (and, for generations 4 to 6, the page's set-up), checks each answer and writes the
// data into the ring, from which ReadScan takes lines. Cancellation is cooperative:
// a request that the thread honours at its cancellation points, where it runs its
// generation's clean-up (state 5, the Stop rules); the thread is always joined.
#ifndef DRAVIX_OLDER_READ_THREAD_H
#define DRAVIX_OLDER_READ_THREAD_H

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "driver/acquisition/ring_buffer.h"
#include "driver/older/context.h"

namespace dravix::older {

enum ThreadState : int32_t {
  kStateNotStarted = 0,
  kStateReading = 1,
  kStateInitialised = 2,
  kStatePageEnd = 3,
  kStateError = 4,
  kStateCancelled = 5,
  kStateAtPageEnd = 6,  // the device announced the page end
};

enum : uint32_t { kRingAllocation = 0x5F00000, kAnswerBytes2004 = 66560 };

// The ring's size (the fixed 95 MiB unless a test asks for less).
void setRingAllocation(uint32_t bytes);
uint32_t ringAllocation();

class ReadThread {
 public:
  ReadThread() = default;
  ~ReadThread();  // joins a thread still running (after cancelling it)
  ReadThread(const ReadThread&) = delete;
  ReadThread& operator=(const ReadThread&) = delete;

  // Store context and page and start the generation's body; -1 when the state is not
  // 0 or a thread was started already, -2 when no thread can be created.
  int read_thread_start_2004(LLDContext_07* context, int page);
  int read_thread_start_2005(LLDContext_07* context, int page);
  int read_thread_start_2006(LLDContext_07* context, int page);
  int read_thread_start_2007(LLDContext_07* context, int page);

  // Asks the thread to stop at its next cancellation point and joins it; 0.
  int read_thread_cancel();

  bool InitReadThread2004();
  bool InitReadThread();

  int32_t state() const { return state_.load(); }
  uint16_t error() const { return error_.load(); }
  void clearError() { error_.store(0); }
  uint32_t delivered() const { return delivered_.load(); }
  bool started() const { return started_; }
  bool finished() const { return finished_.load(); }
  int page() const { return page_; }

  // One corrected line of n bytes for the caller's thread (n: the ring's output line);
  // 0 while the ring holds too little.
  uint32_t takeLine(uint8_t* out, uint32_t n);
  acquisition::RingBuffer& ring() { return ring_; }

  uint8_t read_command_2004[10] = {};
  uint8_t read_command[16] = {};

 private:
  struct Outcome {
    bool cancelled;
    uint16_t code;
  };

  int start(LLDContext_07* context, int page, uint8_t generation);
  static void* entry(void* self);
  void run();
  void run2007();
  void run456();
  Outcome setUp456();
  Outcome passes();
  Outcome waitForRoom(uint32_t length);
  bool cancelPoint() const { return cancel_.load(); }
  bool sleepCancellable(uint32_t ms);  // true when cancelled
  bool setUpRing();
  void endWith(uint16_t code);
  void cleanUp();
  uint32_t answerCapacity() const;

  LLDContext_07* context_ = nullptr;
  acquisition::RingBuffer ring_;
  std::vector<uint8_t> answer_;
  std::atomic<uint32_t> delivered_{0};
  std::atomic<int32_t> state_{kStateNotStarted};
  int32_t next_state_ = 0;
  std::atomic<uint16_t> error_{0};
  int page_ = 0;
  uint8_t generation_ = 0;
  pthread_t id_{};
  bool started_ = false;
  bool joined_ = false;
  std::atomic<bool> finished_{false};
  std::atomic<bool> cancel_{false};
};

// Waits for the context's thread to end (up to 1202 polls 100 ms apart, then it is
// cancelled), joins and deletes it; returns its error. A feeder problem found while
// waiting cancels the thread and is returned.
int confirm_thread_end(LLDContext_07* context);

// Cancels, joins and deletes the context's thread without waiting for its page.
void endReadThread(LLDContext_07* context);

}  // namespace dravix::older

#endif
