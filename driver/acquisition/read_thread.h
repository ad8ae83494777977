// The read thread of one page: it sends read commands, waits for room and writes
// every data block into its ring, while the caller's thread takes corrected lines
// out. Cancellation is cooperative: a cancel request is tested at the thread's
// cancellation points (after each wait for the start-reading signal, at the start
// of every pass, in every step of a wait for room), and the canceller always joins.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "driver/acquisition/ring_buffer.h"

struct LLDContext;

namespace dravix::acquisition {

enum ReadThreadState : int32_t {
  kThreadNotStarted = 0,
  kThreadReading = 1,
  kThreadInitialised = 2,
  kThreadPageEnd = 3,
  kThreadError = 4,
  kThreadCancelled = 5,
  kThreadPageEndAnnounced = 6,
};

inline constexpr uint8_t kReadOpcode = 0xD4;
inline constexpr uint16_t kReadCommandId = 0x0D00;
inline constexpr uint8_t kStatusBitsMask = 0x38;
inline constexpr uint8_t kStatusAnnounced = 0x20;  // the page end is near
inline constexpr uint8_t kStatusLastBlock = 0x28;  // this block ends the page
inline constexpr uint8_t kStatusLastPage = 0x38;   // ... and the feeder's last page

// The 16-byte read command asking for `length` bytes.
void EncodeReadCommand(uint8_t command[16], uint32_t length);

// The fixed part of a read answer, decoded from the bytes that have arrived.
struct ReadAnswerHeader {
  uint16_t status = 0;      // bytes 0-1
  uint8_t statusBits = 0;   // byte h, masked with 0x38
  uint8_t padding = 0;      // byte 10
  uint32_t length = 0;      // bytes 12-15
};

// Bytes of an answer before its data: h + 8, and never less than the 16 bytes that
// hold the data length.
uint32_t ReadAnswerHeaderBytes(uint32_t minResponseLength);

// Decodes the header; false when fewer than ReadAnswerHeaderBytes(h) bytes are given.
bool DecodeReadAnswerHeader(const uint8_t* answer, uint32_t count, uint32_t minResponseLength,
                            ReadAnswerHeader* out);

// 0 when an accepted answer's announced length fits a buffer of `capacity` bytes, its
// padding lies within the data and no more than the whole answer has arrived;
// otherwise the error code (155, 52).
uint16_t CheckReadAnswerSize(const ReadAnswerHeader& header, uint32_t received, uint32_t capacity,
                             uint32_t minResponseLength);

// True when the thread may write although the block does not fit: the ring cannot
// produce a line any more (fill below the lag, or no lag).
bool ringBufferWritable(unsigned long unused, unsigned long fill, unsigned long lag);

}  // namespace dravix::acquisition

// One per page; created by the start operation, deleted by whoever ends it.
class ReadThread {
 public:
  ReadThread();
  ~ReadThread();
  ReadThread(const ReadThread&) = delete;
  ReadThread& operator=(const ReadThread&) = delete;

  int InitReadThread();
  // Starts the thread body; -1 when the state is not 0, 1 when the thread could not
  // be created (nothing runs then), else 0.
  int read_thread_start(void* context);
  // Asks the thread to stop at its next cancellation point and joins it. 0, or the
  // join's result.
  int read_thread_cancel();

  int32_t state() const { return state_.load(std::memory_order_acquire); }
  // True once the body has returned (or never ran).
  bool finished() const { return finished_.load(std::memory_order_acquire); }
  bool running() const { return started_ && !finished(); }
  // The thread's error (category << 8 | detail) until it is taken over; 0 for none.
  uint16_t pendingError() const { return pending_error_.load(std::memory_order_acquire); }
  // Takes the pending error over (it is then reported once); 0 for none.
  uint16_t takeError() { return pending_error_.exchange(0, std::memory_order_acq_rel); }
  // The error the thread ended with, kept after it was taken over.
  uint16_t finalError() const { return final_error_.load(std::memory_order_acquire); }
  // True while the thread waits for room that only a reader can make.
  bool stalledForRoom() const { return room_stalled_.load(std::memory_order_acquire); }
  uint32_t deliveredBytes() const { return delivered_.load(std::memory_order_relaxed); }

  dravix::acquisition::RingBuffer& ring() { return ring_; }

  // Bytes asked of the ring per device line, fixed by the page's first read.
  uint32_t ringLineLength = 0;

 private:
  static void* ThreadBody(void* self);
  void Run();
  bool WaitForStartReading();
  // One pass; false when the thread ends (its end already recorded).
  bool Pass();
  bool Exchange(uint32_t* received);
  bool WaitForRoom(uint32_t bytes, bool setAsideAllowed, bool* setAside);
  bool WriteHeldBlock(bool* ended);
  bool CancelPoint();
  void EndThread(uint16_t code);
  void Cleanup();
  void UnlockIo();
  void SleepMs(uint32_t ms);

  uint8_t read_command_[16] = {};
  LLDContext* context_ = nullptr;
  dravix::acquisition::RingBuffer ring_;
  std::atomic<uint32_t> delivered_{0};
  std::atomic<int32_t> state_{dravix::acquisition::kThreadNotStarted};
  int32_t next_state_ = 0;
  std::atomic<uint16_t> pending_error_{0};
  std::atomic<uint16_t> final_error_{0};
  bool io_mutex_held_ = false;
  uint8_t* answer_ = nullptr;
  uint32_t answer_capacity_ = 0;
  pthread_t thread_id_{};
  bool started_ = false;  // written and read by the caller's thread only
  std::atomic<bool> cancel_requested_{false};
  std::atomic<bool> finished_{true};
  std::atomic<bool> room_stalled_{false};
  uint8_t set_aside_bits_ = 0;
  uint32_t set_aside_length_ = 0;
  uint32_t poll_ms_ = 1;
  uint32_t min_response_ = 8;
};

namespace dravix::acquisition {

// Waits until a read thread of the current page has reached its page end.
void waitWEtoPE(LLDContext* ctx);
// Cancels and joins the context's read thread, deletes it and clears the pointer.
// With takeError its pending error becomes the context's last error; true when it
// had one.
bool EndReadThread(LLDContext* ctx, bool takeError);
// Waits for the thread to finish (up to 1202 polls 100 ms apart), takes its error
// and deletes it; 0, or a feeder status error found while waiting.
uint16_t confirm_thread_end(LLDContext* ctx);

}  // namespace dravix::acquisition
