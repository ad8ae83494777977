/*
 * Runs one page's read loop on its own thread and gives the caller's side the means to start it,
 * take lines from it and end it. The thread writes scan data into a ring while takeLine empties
 * that ring from another thread; atomics for state, error, byte count and cancel request link the
 * two. Generation 7 waits for a start signal before reading, while the others first run the page's
 * set-up, and both then share the same loop of read passes. Device traffic in that loop goes under
 * the context's I/O mutex.
 */
#include "driver/older/read_thread.h"

#include <atomic>
#include <cstring>
#include <new>

#include "driver/acquisition/signal_group.h"
#include "driver/core/byte_order.h"
#include "driver/core/host_io.h"
#include "driver/older/commands.h"
#include "driver/older/device_tables.h"
#include "driver/older/error_numbers.h"
#include "driver/older/generation.h"
#include "driver/older/operations.h"
#include "driver/older/replies.h"
#include "driver/older/ring_setup.h"
#include "driver/older/thread_setup.h"
#include "driver/older/transport.h"

namespace dravix::older {

namespace {

std::atomic<uint32_t> g_ring_allocation{kRingAllocation};

// The polls alone add up to 1202 x 100 ms = 120.2 s; the feeder checks made between them come on
// top.
enum : uint32_t { kConfirmPolls = 1202, kConfirmPollMs = 100, kRoomSleepMs = 100, kSignalWaitMs = 1000 };

uint32_t requestSize(const LLDContext_07* ctx) {
  return CalMaxRequestSize(*ctx->device_info, ctx->flags[kFlagNetwork] != 0, ctx->ability->port_type);
}

}  // namespace

// Zero brings back the default size.
void setRingAllocation(uint32_t bytes) { g_ring_allocation.store(bytes ? bytes : kRingAllocation); }
uint32_t ringAllocation() { return g_ring_allocation.load(); }

ReadThread::~ReadThread() {
  // The thread works on this object's ring and answer buffer, so it must be joined before they are
  // destroyed.
  if (started_ && !joined_) read_thread_cancel();
}

int ReadThread::read_thread_start_2004(LLDContext_07* c, int p) { return start(c, p, kGeneration4); }
int ReadThread::read_thread_start_2005(LLDContext_07* c, int p) { return start(c, p, kGeneration5); }
int ReadThread::read_thread_start_2006(LLDContext_07* c, int p) { return start(c, p, kGeneration6); }
int ReadThread::read_thread_start_2007(LLDContext_07* c, int p) { return start(c, p, kGeneration7); }

int ReadThread::start(LLDContext_07* context, int page, uint8_t generation) {
  context_ = context;
  page_ = page;
  // An object serves one page: started_ is never reset, so a second start is refused even after a
  // join.
  if (state_.load() != kStateNotStarted || started_) return -1;
  // Stored before the thread is created, because run() picks its body by it.
  generation_ = generation;
  if (pthread_create(&id_, nullptr, &ReadThread::entry, this) != 0) return -2;
  started_ = true;
  return 0;
}

int ReadThread::read_thread_cancel() {
  // Makes repeated calls harmless: confirm_thread_end may cancel twice, and the destructor tests
  // the same flags.
  if (!started_ || joined_) return 0;
  // Must be set before the wake-up, or the woken thread could find no request and wait again.
  cancel_.store(true);
  // A thread waiting for the start-reading signal re-tests at once.
  if (context_ && generation_ == kGeneration7) acquisition::WakeSignalWaiter(context_->start_reading);
  pthread_join(id_, nullptr);
  joined_ = true;
  return 0;
}

bool ReadThread::InitReadThread2004() {
  buildReadCommand(kGeneration4, requestSize(context_) + context_->device_info->read_header_length,
                   read_command_2004);
  return true;
}

bool ReadThread::InitReadThread() {
  buildReadCommand(kGeneration7, requestSize(context_) + context_->device_info->read_header_length, read_command);
  return true;
}

// Generation 4 has a fixed size; for the others it is the largest request plus both header
// lengths. passes() also uses it as the limit of its first read.
uint32_t ReadThread::answerCapacity() const {
  if (generation_ == kGeneration4) return kAnswerBytes2004;
  return requestSize(context_) + context_->device_info->min_reply_length + context_->device_info->read_header_length;
}

uint32_t ReadThread::takeLine(uint8_t* out, uint32_t n) {
  // The ring exists once the thread has left its first states.
  const int32_t s = state_.load();
  if (s == kStateNotStarted || s == kStateInitialised) return 0;
  return readRingLine(ring_, context_, out, n);
}

void* ReadThread::entry(void* self) {
  static_cast<ReadThread*>(self)->run();
  return nullptr;
}

// Tests on both sides of the sleep, so a request made meanwhile is noticed after at most this one
// delay.
bool ReadThread::sleepCancellable(uint32_t ms) {
  if (cancelPoint()) return true;
  myMilliSleep(ms);
  return cancelPoint();
}

bool ReadThread::setUpRing() { return setUpOlderRing(ring_, context_); }

void ReadThread::run() {
  if (generation_ == kGeneration7) {
    run2007();
  } else {
    run456();
  }
  // Set last, after the body has stored its error and state, since confirm_thread_end stops
  // polling as soon as it sees this.
  finished_.store(true);
}

void ReadThread::endWith(uint16_t code) {
  // The first error is kept. With none, the state becomes next_state_, which is 3 after a page
  // end.
  if (error_.load() == 0) error_.store(code);
  state_.store(error_.load() != 0 ? kStateError : next_state_);
  next_state_ = 0;
}

void ReadThread::cleanUp() {
  state_.store(kStateCancelled);
  LLDContext_07* ctx = context_;
  const bool flatbed = flatbedOrFilm(ctx->working->source);
  // Generations 6 and 7 stop the device only when it has sent data of the page.
  const bool needs_stop = generation_ >= kGeneration6 ? delivered_.load() != 0 : true;
  if (flatbed && needs_stop) {
    CommandRecord* stop = newCommand(Command::Stop, generation_);
    if (stop) {
      start_command_sequence_with_busy_wait(ctx, stop);
      deleteCommandRecord(stop);
      pthread_mutex_lock(&ctx->io_mutex);
      ctx->flags[kFlagStopSent] = 1;
      pthread_mutex_unlock(&ctx->io_mutex);
    }
  }
}

void ReadThread::run2007() {
  delivered_.store(0);
  InitReadThread();
  if (!setUpRing()) return;
  state_.store(kStateInitialised);
  error_.store(0);
  answer_.assign(answerCapacity(), 0);
  // Waiting in rounds lets the thread test for cancellation between them.
  while (!acquisition::WaitSignalRound(context_->start_reading, kSignalWaitMs)) {
    if (cancelPoint()) {
      cleanUp();
      answer_ = {};
      return;
    }
  }
  state_.store(kStateReading);
  const Outcome out = passes();
  if (out.cancelled) {
    cleanUp();
  } else {
    endWith(out.code);
  }
  answer_ = {};
}

void ReadThread::run456() {
  ThreadCommands commands;
  if (!commands.build(context_, generation_)) {
    Entry_LastError(context_, kErrNoMemory);
    return;
  }
  if (generation_ == kGeneration4) {
    InitReadThread2004();
  } else {
    InitReadThread();
  }
  if (!setUpRing()) return;
  state_.store(kStateInitialised);
  error_.store(0);
  answer_.assign(answerCapacity(), 0);
  // The set-up shares cancel_ and state_ with this object, so a cancel request reaches it too.
  ThreadSetUp setup(context_, generation_, page_, commands, cancel_, state_);
  const ThreadSetUp::Result r = setup.run();
  if (r.cancelled) {
    cleanUp();
    return;
  }
  if (r.code) {
    endWith(r.code);
    return;
  }
  const Outcome out = passes();
  if (out.cancelled) {
    cleanUp();
  } else {
    endWith(out.code);
  }
  answer_ = {};
}

ReadThread::Outcome ReadThread::waitForRoom(uint32_t length) {
  for (;;) {
    const uint32_t fill = ring_.FillCount();
    // The sum is made in 64 bits so it cannot wrap. With a ring of 1000 bytes, 700 filled and 400
    // to add, 1100 does not fit and the thread waits until the fill is 600 or less.
    if (uint64_t{length} + fill <= ring_.RingSize()) return {false, 0};
    // Only lines the reader can take make room; with fewer than its lag none comes.
    if (fill < ring_.Lag() || ring_.Lag() == 0) return {false, kErrUnknownStatus};
    if (sleepCancellable(kRoomSleepMs)) return {true, 0};
  }
}

ReadThread::Outcome ReadThread::passes() {
  LLDContext_07* ctx = context_;
  const uint32_t d = ctx->device_info->min_reply_length;
  const uint32_t e = ctx->device_info->read_header_length;
  const bool gen4 = generation_ == kGeneration4;
  const uint32_t capacity = static_cast<uint32_t>(answer_.size());
  const uint8_t* command = gen4 ? read_command_2004 : read_command;
  const uint32_t command_length = gen4 ? 10 : 16;
  const uint32_t empty_sleep = gen4 ? 100 : 10;
  const HostIoChannel io = channelOf(ctx);
  for (;;) {
    pthread_mutex_lock(&ctx->io_mutex);
    ctx->flags[kFlagScanStarted] = 0;
    pthread_mutex_unlock(&ctx->io_mutex);
    if (cancelPoint()) return {true, 0};

    // One read command and all of its answer in one hold of the I/O mutex: no reply
    // is left unread and no other command comes in between.
    pthread_mutex_lock(&ctx->io_mutex);
    uint16_t code = 0;
    ReadAnswer ra{};
    if (hostWrite(io, command, command_length) != 0) code = kErrCommand;
    // Goes in as the room in the buffer and comes back as the bytes read.
    uint32_t received = capacity;
    if (!code && hostRead(io, answer_.data(), &received) != 0) code = kErrCommand;
    bool info = false;
    if (!code) code = decodeReadAnswer(generation_, answer_.data(), received, d, e, capacity, &info, &ra);
    if (!code && info) code = negativeReplyCode(ctx, true);
    if (!code && !info) {
      ctx->feeder_state.store(ra.page_bits);
      // The first read may bring only part of the block. With a block of 5000 and 2048 received,
      // the next read asks for 2952 at offset 2048. A read of 0 bytes counts as failure, or the
      // loop would never end.
      while (received < ra.block_length) {
        uint32_t n = ra.block_length - received;
        if (hostRead(io, answer_.data() + received, &n) != 0 || n == 0) {
          code = kErrCommand;
          break;
        }
        received += n;
      }
    }
    // Released before the wait for ring room, so a slow reader does not keep other commands from
    // the device.
    pthread_mutex_unlock(&ctx->io_mutex);
    if (code) return {false, code};
    if (ra.page_bits == 0x28 || ra.page_bits == 0x38) {
      // Only noted here: this answer may still carry data, which goes into the ring before endWith
      // publishes the page end.
      next_state_ = kStatePageEnd;
      if (generation_ == kGeneration7) acquisition::RaiseSignal(ctx->page_end);
    } else if (ra.page_bits == 0x20) {
      state_.store(kStateAtPageEnd);
    }
    if (ra.data_length == 0) {
      // Spaces out the requests while the device has nothing to send.
      if (sleepCancellable(empty_sleep)) return {true, 0};
      if (next_state_ == kStatePageEnd) return {false, 0};
      continue;
    }
    const Outcome room = waitForRoom(ra.data_length);
    if (room.cancelled || room.code) return room;
    if (ring_.RingWrite(answer_.data() + ra.data_offset, ra.data_length) < ra.data_length) {
      return {false, kErrUnknownStatus};
    }
    // Counts only bytes already in the ring; cleanUp reads it to decide on the Stop command.
    delivered_.fetch_add(ra.data_length);
    if (next_state_ == kStatePageEnd) return {false, 0};
  }
}

int confirm_thread_end(LLDContext_07* ctx) {
  if (!ctx || !ctx->read_thread) return 0;
  ReadThread* t = ctx->read_thread;
  int result = 0;
  bool feeder_problem = false;
  for (uint32_t poll = 0; t->started() && !t->finished(); ++poll) {
    if (poll == kConfirmPolls) {
      t->read_thread_cancel();
      break;
    }
    myMilliSleep(kConfirmPollMs);
    if (t->finished()) break;
    if (feederSource(ctx->working->source)) {
      const uint16_t r = ADFStatusCheck_Without_NoPaperError(ctx);
      if (r) {
        t->read_thread_cancel();
        // The feeder's code takes precedence over the error of the thread it cancels.
        result = r;
        feeder_problem = true;
        break;
      }
    }
  }
  t->read_thread_cancel();  // joins
  // Read after the join, when the thread can no longer change it, and before the object is
  // deleted.
  if (!feeder_problem) result = t->error();
  delete t;
  ctx->read_thread = nullptr;
  return result;
}

// Unlike confirm_thread_end, this drops the thread's error.
void endReadThread(LLDContext_07* ctx) {
  if (!ctx || !ctx->read_thread) return;
  ctx->read_thread->read_thread_cancel();
  delete ctx->read_thread;
  ctx->read_thread = nullptr;
}

}  // namespace dravix::older
