/*
 * Runs one page's read thread and the functions that wait for it and end it. read_thread_start
 * launches Run, which sets up the ring and the answer buffer, raises thread_ready, waits for
 * start_reading and then repeats Pass: send the read command, check the answer's header, read the
 * rest, store the data in the ring. Pass works under io_mutex, and the thread body ends through
 * EndThread or Cleanup, which release it. The owner follows the thread through atomic state, error
 * and stall values, and must join it before deleting it, as EndReadThread does.
 */
#include "driver/acquisition/read_thread.h"

#include <cstdlib>

#include "driver/acquisition/context_inputs.h"
#include "driver/acquisition/signal_group.h"
#include "driver/core/byte_order.h"
#include "driver/core/context.h"
#include "driver/core/error_codes.h"
#include "driver/core/error_store.h"
#include "driver/core/host_io.h"
#include "driver/core/operations/frames.h"
#include "driver/core/operations/scan_utilities.h"
#include "driver/core/transport.h"
#include "driver/core/policies.h"
#include "driver/runtime/clock.h"

using namespace dravix::acquisition;

namespace dravix::acquisition {
namespace {

constexpr uint32_t kStartWaitMs = 1000;
constexpr uint32_t kRoomStepMs = 100;
constexpr uint16_t kErrShortAnswer = (dravix::kCatCommunication << 8) | 52;
// A failed completion read: (155, 50), or (155, 0) where the revision keeps no detail.
uint16_t completionReadError() {
  return dravix::activePolicies().acquisition.completion_read_detail_zero ? dravix::kCatCommunication << 8
                                                                           : (dravix::kCatCommunication << 8) | 50;
}
constexpr uint16_t kErrBusy = dravix::kCatUnknown << 8;
constexpr uint16_t kErrStatusWord = (dravix::kCatUnknown << 8) | 20;
constexpr uint16_t kErrRingShort = dravix::kCatUnknown << 8;
constexpr uint16_t kErrMemory = dravix::kCatNoMemory << 8;
constexpr uint16_t kErrRequestSize = dravix::kCatInvalid << 8;

}  // namespace

void EncodeReadCommand(uint8_t c[16], uint32_t length) { dravix::ops::encodeFrame(c, kReadOpcode, length); }

uint32_t ReadAnswerHeaderBytes(uint32_t h) { return h + 8 < 16 ? 16 : h + 8; }

bool DecodeReadAnswerHeader(const uint8_t* a, uint32_t count, uint32_t h, ReadAnswerHeader* out) {
  if (a == nullptr || out == nullptr || count < ReadAnswerHeaderBytes(h)) return false;
  out->status = get_WORD(a);
  out->statusBits = a[h] & kStatusBitsMask;
  out->padding = a[10];
  out->length = get_DWORD(a + 12);
  return true;
}

uint16_t CheckReadAnswerSize(const ReadAnswerHeader& header, uint32_t received, uint32_t capacity,
                             uint32_t h) {
  // Summed in 64 bits so a huge length cannot wrap. With h = 8 and a request of 65536 the capacity
  // is 16 + 65536 = 65552: a length of 65536 just fits, 65537 is refused. Padding above the length
  // is refused because Pass subtracts it from the length.
  const uint64_t whole = uint64_t{h} + 8 + header.length;
  if (whole > capacity || header.padding > header.length || received > whole) return kErrShortAnswer;
  return 0;
}

bool ringBufferWritable(unsigned long, unsigned long fill, unsigned long lag) {
  return fill < lag || lag == 0;
}

}  // namespace dravix::acquisition

ReadThread::ReadThread() = default;

ReadThread::~ReadThread() {
  // Never delete a running thread: the owner cancels and joins first; this is the
  // last guard.
  if (running()) read_thread_cancel();
  std::free(answer_);
  answer_ = nullptr;
}

int ReadThread::InitReadThread() {
  EncodeReadCommand(read_command_, CalMaxRequestSize(context_));
  return 1;
}

int ReadThread::read_thread_start(void* context) {
  context_ = static_cast<LLDContext*>(context);
  if (state() != kThreadNotStarted || started_) return -1;
  cancel_requested_.store(false, std::memory_order_release);
  // Cleared before the thread exists: a body that ends at once sets it to true, and clearing it
  // afterwards would lose that.
  finished_.store(false, std::memory_order_release);
  if (pthread_create(&thread_id_, nullptr, &ReadThread::ThreadBody, this) != 0) {
    finished_.store(true, std::memory_order_release);
    return 1;
  }
  started_ = true;
  return 0;
}

int ReadThread::read_thread_cancel() {
  // started_ is cleared after the join, so a second call returns 0 and the thread is joined once.
  // A thread that has already ended is still joined here.
  if (!started_) return 0;
  cancel_requested_.store(true, std::memory_order_release);
  // Wakes a thread still waiting for the start, so it sees the request without sitting out its
  // 1000 ms round.
  if (context_) WakeSignalWaiter(context_->sync.start_reading);
  const int r = pthread_join(thread_id_, nullptr);
  started_ = false;
  return r;
}

void* ReadThread::ThreadBody(void* self) {
  static_cast<ReadThread*>(self)->Run();
  return nullptr;
}

void ReadThread::SleepMs(uint32_t ms) { dravix::clockSleepMs(ms); }

// Does nothing when the thread does not hold the mutex, so the ending paths can call it from the
// setup phase as well as from a pass.
void ReadThread::UnlockIo() {
  if (io_mutex_held_) {
    io_mutex_held_ = false;
    pthread_mutex_unlock(&context_->sync.io_mutex);
  }
}

bool ReadThread::CancelPoint() {
  if (!cancel_requested_.load(std::memory_order_acquire)) return false;
  Cleanup();
  return true;
}

void ReadThread::Cleanup() {
  room_stalled_.store(false, std::memory_order_release);
  UnlockIo();
  std::free(answer_);
  answer_ = nullptr;
  state_.store(kThreadCancelled, std::memory_order_release);
  finished_.store(true, std::memory_order_release);
}

void ReadThread::EndThread(uint16_t code) {
  room_stalled_.store(false, std::memory_order_release);
  // The first error wins: a later code does not replace one already in final_error_.
  uint16_t error = final_error_.load(std::memory_order_acquire);
  if (error == 0 && code != 0) {
    error = code;
    // The error is published before the state, so whoever sees state 4 finds it.
    final_error_.store(error, std::memory_order_release);
    pending_error_.store(error, std::memory_order_release);
  }
  // Set while a pass still holds io_mutex, so whoever locks it next already sees the end state.
  // Without an error the state is the one left in next_state_, for example kThreadPageEnd after
  // the last block.
  state_.store(error != 0 ? kThreadError : next_state_, std::memory_order_release);
  next_state_ = 0;
  UnlockIo();
  std::free(answer_);
  answer_ = nullptr;
  finished_.store(true, std::memory_order_release);
}

void ReadThread::Run() {
  LLDContext* ctx = context_;
  delivered_.store(0, std::memory_order_relaxed);
  const DeviceInfo_struct* d = ctx->device_info;
  poll_ms_ = d ? (ctx->flags->network_port ? d->NetworkPollInterval : d->UsbPollInterval) : 0;
  if (poll_ms_ == 0) poll_ms_ = 1;  // an interval of 0 must not spin
  min_response_ = d ? d->MinResponseLength : 8;
  InitReadThread();

  if (!ring_.InitRingBuffer(RingInputsFromContext(ctx))) {
    uint16_t code = ring_.LastError() ? ring_.LastError() : CreateDetailErrorCode(dravix::kCatInvalid, 0);
    if (dravix::activePolicies().acquisition.ring_setup_fails_as_memory) code = kErrMemory;
    setLastErrorDetail(ctx, GetHighByte(code), GetLowByte(code));
    // The context gets category and detail, the thread's own error the category alone: 0x9B34
    // would be kept as 0x9B00.
    EndThread(static_cast<uint16_t>(code & 0xFF00));
    return;
  }

  state_.store(kThreadInitialised, std::memory_order_release);
  io_mutex_held_ = false;
  const uint32_t request = CalMaxRequestSize(ctx);
  // The model table's size for the port in use; the other ports' sizes never matter.
  if (request == 0 || request > kMaxReadRequestSize) {
    setLastErrorDetail(ctx, dravix::kCatInvalid, 0);
    EndThread(kErrRequestSize);
    return;
  }
  // Room for a whole answer: header of h + 8 bytes and the largest data block.
  const uint64_t capacity = uint64_t{ReadAnswerHeaderBytes(min_response_)} + request;
  answer_ = static_cast<uint8_t*>(std::malloc(capacity));
  if (answer_ == nullptr) {
    setLastErrorDetail(ctx, dravix::kCatNoMemory, 0);
    EndThread(kErrMemory);
    return;
  }
  answer_capacity_ = static_cast<uint32_t>(capacity);

  RaiseSignal(ctx->sync.thread_ready);
  if (!WaitForStartReading()) return;

  state_.store(kThreadReading, std::memory_order_release);
  set_aside_length_ = 0;
  while (Pass()) {
  }
}

bool ReadThread::WaitForStartReading() {
  for (;;) {
    if (CancelPoint()) return false;
    // The request is tested again after the wait, as a cancel raises the same signal as a real
    // start.
    if (WaitSignalRound(context_->sync.start_reading, kStartWaitMs)) return !CancelPoint();
  }
}

// Sends one command and sorts its outcome. Only an acknowledged answer of at least min_response_
// bytes lets the pass go on; on false the thread's end is already recorded, so the caller must
// just return.
bool ReadThread::Exchange(uint32_t* received) {
  LLDContext* ctx = context_;
  *received = answer_capacity_;
  const uint16_t r =
      iom_write_and_read_without_mutex(ctx, read_command_, 16, answer_, received, kReadCommandId);
  if (r != 0) {
    EndThread(r);
    return false;
  }
  if (*received < min_response_) {
    EndThread(kErrShortAnswer);
    return false;
  }
  const uint16_t status = get_WORD(answer_);
  if (status == kStatusBusy) {
    EndThread(kErrBusy);
    return false;
  }
  if (status == kStatusError) {
    // Pass already holds io_mutex, hence the variant that does not lock. A result of 0 still ends
    // the thread with an error, kErrStatusWord.
    const uint16_t sense = Get_NG_Error_Without_Mutex(ctx);
    EndThread(sense != 0 ? sense : kErrStatusWord);
    return false;
  }
  if (status != kStatusAck) {
    EndThread(kErrStatusWord);
    return false;
  }
  return true;
}

// Reads on until `want` bytes of the answer are in; false after ending the thread.
static bool CompleteAnswer(LLDContext* ctx, uint8_t* answer, uint32_t* received, uint32_t want) {
  while (*received < want) {
    uint32_t n = want - *received;
    // n goes in as the bytes wanted and comes back as the bytes read. Zero counts as a failure, or
    // the loop could repeat forever; more than asked is refused, or the total would pass want.
    if (iom_read(ctx, answer + *received, &n) != 0 || n == 0 || n > want - *received) return false;
    *received += n;
  }
  return true;
}

// Waits until the block fits or waiting is pointless. With a ring of 1000 bytes, a lag of 600 and
// a block of 400, a fill of 700 waits, since a reader can still take lines. With a block of 600
// and a fill of 500 no line can come out, so nobody would ever make room and the wait ends at
// once. False means a cancel has already cleaned up.
bool ReadThread::WaitForRoom(uint32_t bytes, bool setAsideAllowed, bool* setAside) {
  *setAside = false;
  RingBuffer& ring = ring_;
  while (static_cast<uint64_t>(bytes) + ring.FillCount() > ring.RingSize()) {
    if (ringBufferWritable(0, ring.FillCount(), ring.Lag())) break;
    // An unlock_drain of 1 lets one block be held; Pass then sets it to 2, and while it stays
    // there further blocks wait here instead.
    if (setAsideAllowed && context_->flags->unlock_drain == 1) {
      *setAside = true;
      return true;
    }
    // Only a reader can make room now; waits for the page end must not wait on us.
    room_stalled_.store(true, std::memory_order_release);
    if (CancelPoint()) return false;
    SleepMs(kRoomStepMs);
  }
  room_stalled_.store(false, std::memory_order_release);
  return true;
}

// Writes a block held back during an unlock once it fits; false when the thread
// ended or was cancelled. *ended tells that the held block was the page's last.
bool ReadThread::WriteHeldBlock(bool* ended) {
  *ended = false;
  bool unused = false;
  if (!WaitForRoom(set_aside_length_, false, &unused)) return false;
  const uint32_t stored = ring_.RingWrite(ring_.HeldBlock(), set_aside_length_);
  ring_.ReleaseHeldBlock();
  const uint32_t length = set_aside_length_;
  set_aside_length_ = 0;
  if (stored < length) {
    EndThread(kErrRingShort);
    return false;
  }
  delivered_.fetch_add(stored, std::memory_order_relaxed);
  // The page ends only now that its last block is in the ring, judged by the bits saved with that
  // block.
  if (set_aside_bits_ == kStatusLastBlock || set_aside_bits_ == kStatusLastPage) {
    next_state_ = kThreadPageEnd;
    *ended = true;
    EndThread(0);
    return false;
  }
  return true;
}

bool ReadThread::Pass() {
  LLDContext* ctx = context_;
  FlagBlock& f = *ctx->flags;
  // Held from the command to the last byte, so no other holder can send a command between the
  // parts of an answer. It is released between passes to give others a turn.
  pthread_mutex_lock(&ctx->sync.io_mutex);
  io_mutex_held_ = true;
  if (CancelPoint()) return false;

  const bool holding = ring_.HeldBlock() != nullptr;
  // A held block with kStatusAnnounced takes the other route: the next answer is read first, and
  // the held block is then written ahead of it.
  if (f.unlock_drain == 2 && holding && set_aside_bits_ != kStatusAnnounced) {
    // Nobody reads during an unlock: keep the held block until it fits, reading no
    // further, so nothing is lost and nothing spins.
    bool ended = false;
    if (!WriteHeldBlock(&ended)) return false;
    UnlockIo();
    return true;
  }

  uint32_t received = 0;
  if (!Exchange(&received)) return false;
  const uint32_t h = min_response_;
  if (!CompleteAnswer(ctx, answer_, &received, ReadAnswerHeaderBytes(h))) {
    EndThread(completionReadError());
    return false;
  }
  ReadAnswerHeader header;
  DecodeReadAnswerHeader(answer_, received, h, &header);
  // Must come before the data are read on: it keeps CompleteAnswer within answer_.
  if (const uint16_t bad = CheckReadAnswerSize(header, received, answer_capacity_, h)) {
    EndThread(bad);
    return false;
  }
  f.read_thread_flag = 1;
  const uint8_t b = header.statusBits;
  ctx->acq.status_bits.store(b, std::memory_order_release);
  // next_state_ only notes the end; state() changes in EndThread, once the data are stored. A
  // page_end signal therefore does not mean that the last block is in the ring.
  if (b == kStatusLastBlock || b == kStatusLastPage) {
    next_state_ = kThreadPageEnd;
    RaiseSignal(ctx->sync.page_end);  // before the data are read on
  } else if (b == kStatusAnnounced) {
    state_.store(kThreadPageEndAnnounced, std::memory_order_release);
  }
  const uint32_t L = header.length;
  if (!CompleteAnswer(ctx, answer_, &received, h + 8 + L)) {
    EndThread(completionReadError());
    return false;
  }

  if (holding) {
    // A block held during an unlock goes into the ring before the new one.
    bool ended = false;
    const int32_t kept = next_state_;
    if (!WriteHeldBlock(&ended)) return false;
    next_state_ = kept;
  }

  if (L == 0) {
    // Paces the polling: an empty answer would otherwise be followed at once by the next command.
    // An empty last block still ends the page.
    SleepMs(poll_ms_);
    f.read_thread_flag = 0;
    if (next_state_ == kThreadPageEnd) {
      EndThread(0);
      return false;
    }
    UnlockIo();
    return true;
  }

  // Padding sits at the block's end and is dropped: L = 4096 with a padding of 96 stores 4000
  // bytes.
  const uint32_t data = L - header.padding;
  const uint8_t* block = answer_ + h + 8;
  bool setAside = false;
  if (!WaitForRoom(data, true, &setAside)) return false;
  if (setAside) {
    if (ring_.RingWriteSub(block, data) == 0) {
      setLastErrorDetail(ctx, dravix::kCatNoMemory, 0);
      EndThread(kErrMemory);
      return false;
    }
    f.unlock_drain = 2;
    set_aside_bits_ = b;
    set_aside_length_ = data;
    UnlockIo();
    return true;
  }
  const uint32_t stored = ring_.RingWrite(block, data);
  f.read_thread_flag = 0;
  if (stored < data) {
    EndThread(kErrRingShort);
    return false;
  }
  delivered_.fetch_add(stored, std::memory_order_relaxed);
  if (next_state_ == kThreadPageEnd) {
    EndThread(0);
    return false;
  }
  UnlockIo();
  return true;
}

namespace dravix::acquisition {

// The join comes first: until then the thread may still set its error or use the object. Without
// takeError the pending error is lost with the object and the result is false.
bool EndReadThread(LLDContext* ctx, bool takeError) {
  ReadThread* t = ctx->read_thread;
  if (t == nullptr) return false;
  t->read_thread_cancel();  // joins an ended thread, cancels one that never ended
  const uint16_t e = takeError ? t->takeError() : 0;
  if (e != 0) setLastErrorDetail(ctx, GetHighByte(e), GetLowByte(e));
  delete t;
  ctx->read_thread = nullptr;
  return e != 0;
}

void waitWEtoPE(LLDContext* ctx) {
  if (!ctx || !ctx->flags) return;
  ReadThread* t = ctx->read_thread;
  if (t == nullptr) {
    ctx->flags->reading_started = 0;
    return;
  }
  // The caller took the page's last line: let the thread reach its end.
  if (ctx->flags->reading_started == 1) {
    while (t->state() == kThreadReading && !t->stalledForRoom() && !t->finished()) dravix::clockSleepMs(10);
  }
  // Announced page end: wait for the last block, unless the thread can only go on
  // once somebody reads (the caller, who is waiting here).
  while (t->state() == kThreadPageEndAnnounced && !t->stalledForRoom() && !t->finished()) {
    if (WaitSignalRound(ctx->sync.page_end, 1000)) break;
  }
  ctx->flags->reading_started = 0;
}

namespace {

// The previous page's answer bits are done with once its thread has ended.
void ClearStatusBits(LLDContext* ctx) {
  if (!ctx->sync.io_mutex_created) {
    ctx->acq.status_bits.store(0, std::memory_order_release);
    return;
  }
  pthread_mutex_lock(&ctx->sync.io_mutex);
  ctx->acq.status_bits.store(0, std::memory_order_release);
  pthread_mutex_unlock(&ctx->sync.io_mutex);
}

}  // namespace

// The thread's own error is not the result: EndReadThread makes it the context's last error, and
// the result is nonzero only for a feeder status.
uint16_t confirm_thread_end(LLDContext* ctx) {
  if (!ctx) return 0;
  ReadThread* t = ctx->read_thread;
  if (t == nullptr) {
    ClearStatusBits(ctx);
    return 0;
  }
  auto ended = [t] {
    const int32_t s = t->state();
    return s == kThreadPageEnd || s == kThreadError || s == kThreadCancelled || t->finished();
  };
  uint16_t result = 0;
  // The first poll does not sleep, so 1202 polls sleep 1201 x 100 ms, about 120 s, plus the feeder
  // checks. Running out is no error by itself: EndReadThread then cancels the thread.
  for (int poll = 0; poll < 1202; ++poll) {
    if (poll > 0) dravix::clockSleepMs(100);
    if (ended()) break;
    // A thread that waits for a reader can never end while the caller waits here.
    if (t->stalledForRoom()) break;
    if (ctx->scan_param && ADFOrNot(ctx->scan_param->Source)) {
      result = ADFStatusCheck_Without_NoPaperError(ctx);
      if (result != 0) {
        EndReadThread(ctx, false);
        ClearStatusBits(ctx);
        return result;
      }
    }
  }
  EndReadThread(ctx, true);
  ClearStatusBits(ctx);
  return result;
}

}  // namespace dravix::acquisition
