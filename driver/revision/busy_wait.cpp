/*
 * Repeats a command while the device reports a retryable busy state and reduces the outcome to one
 * error number. Each attempt locks the channel's mutex, writes, reads and decodes the status word;
 * when that asks for sense data, the request goes out under the same lock. The remaining functions
 * expose the sense request alone, store the result in the context, or shift the number into the
 * high byte for callers that expect a composed code.
 */
#include "driver/revision/busy_wait.h"

#include "driver/core/command_record.h"
#include "driver/core/context.h"
#include "driver/core/error_codes.h"
#include "driver/core/host_io.h"
#include "driver/core/platform_hooks.h"
#include "driver/core/transport.h"
#include "driver/revision/error_store.h"
#include "driver/revision/exchange.h"
#include "driver/revision/sense_numbers.h"
#include "driver/revision/status_word.h"

namespace dravix::revision {
namespace {

bool feederSource(const LLDContext* ctx) { return ctx->scan_param && ADFOrNot(ctx->scan_param->Source); }

// Request sense on a channel whose mutex the caller holds.
uint16_t senseWithMutexHeld(LLDContext* ctx, const HostIoChannel& io) {
  uint8_t frame[kFrameLength];
  uint8_t answer[kSenseAnswerLength];
  buildCommandFrame(frame, 0xFF, 0x10);
  uint32_t count = sizeof answer;
  // Any result but an acknowledged answer counts as a communication error, so a refused sense
  // request does not lead to another one.
  if (iom_write_and_read_without_mutex(io, frame, sizeof frame, answer, &count) != 0) return kCatCommunication;
  return senseNumber(answer, count, feederSource(ctx));
}

}  // namespace

uint16_t start_command_sequence_with_busy_wait(LLDContext* ctx, CommandRecord* rec) {
  if (!ctx || !rec) return kCatInvalid;
  if (!checkUSB(ctx)) return kCatCommunication;
  const HostIoChannel io = contextChannel(ctx);
  if (!io.mutex) return kCatInvalid;  // a context whose I/O mutex was never created
  // The request is capped at the buffer's capacity so that the read is not asked for more than the
  // record can hold.
  const uint32_t requested = rec->receive_length > rec->receive_capacity ? rec->receive_capacity : rec->receive_length;
  for (uint32_t retries = 0;; ++retries) {
    uint32_t count = requested;
    pthread_mutex_lock(io.mutex);
    const bool moved =
        hostWrite(io, rec->send, rec->send_length) == 0 && hostRead(io, rec->receive, &count) == 0;
    StatusDecision d;
    if (moved) {
      // The loop has no limit of its own: the attempt number goes into the decoder, whose retry
      // flag alone keeps the loop running.
      d = decodeStatusWord(rec->receive, count, io.min_response_length, retries);
      if (d.sense) d.number = senseWithMutexHeld(ctx, io);
    } else {
      d.number = kCatCommunication;
    }
    pthread_mutex_unlock(io.mutex);
    rec->receive_length = requested;
    // After a failed transfer count may still hold the requested size, so 0 is recorded instead.
    rec->received_count = moved ? count : 0;
    if (!d.retry) return d.number;
    Sleep(kBusySleepMs);
  }
}

int start_command_sequence_with_busy_wait_and_LastError(LLDContext* ctx, CommandRecord* record) {
  const uint16_t e = revision::start_command_sequence_with_busy_wait(ctx, record);
  if (!ctx) return 0;
  setLastError(ctx, e);
  // The answer depends on the number as stored, after the model remapping, and not on e itself.
  return lastErrorNumber(ctx) == 0 ? 1 : 0;
}

uint16_t Get_NG_Error(LLDContext* ctx) {
  if (!ctx) return kCatInvalid;
  const HostIoChannel io = contextChannel(ctx);
  if (!io.mutex) return kCatInvalid;  // a context whose I/O mutex was never created
  pthread_mutex_lock(io.mutex);
  const uint16_t e = senseWithMutexHeld(ctx, io);
  pthread_mutex_unlock(io.mutex);
  return e;
}

uint16_t Get_NG_Error_Without_Mutex(LLDContext* ctx) {
  if (!ctx) return kCatInvalid;
  return senseWithMutexHeld(ctx, contextChannel(ctx));
}

// For example, number 140 (0x8C) is returned as 0x8C00.
uint16_t busyWaitCode(LLDContext* ctx, CommandRecord* record) {
  return numberAsCode(revision::start_command_sequence_with_busy_wait(ctx, record));
}

uint16_t senseCode(LLDContext* ctx) { return numberAsCode(revision::Get_NG_Error(ctx)); }

uint16_t senseCodeWithoutMutex(LLDContext* ctx) { return numberAsCode(revision::Get_NG_Error_Without_Mutex(ctx)); }

}  // namespace dravix::revision
