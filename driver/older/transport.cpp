/*
 * Sends commands to an older device over the revision's write-and-read exchange and turns each
 * reply into one code. The exchange needs the context's I/O mutex: start_command_sequence lets the
 * revision code take it, the busy-wait loop takes it for each attempt, and callers of the held
 * variants must already own it. A negative reply in the busy-wait loop triggers a second command
 * for the error information, whose sense data is looked up for the code.
 */
#include "driver/older/transport.h"

#include <cstring>

#include "driver/revision/exchange.h"
#include "driver/older/commands.h"
#include "driver/older/error_numbers.h"
#include "driver/older/generation.h"
#include "driver/older/replies.h"
#include "driver/older/sense.h"
#include "driver/runtime/clock.h"

namespace dravix::older {

namespace {

uint32_t minReplyLength(const LLDContext_07* ctx) { return ctx && ctx->device_info ? ctx->device_info->min_reply_length : 0; }

bool usable(const LLDContext_07* ctx, const CommandRecord* record) {
  return ctx && record && ctx->io_mutex_created && ctx->device_info;
}

}  // namespace

void myMilliSleep(uint32_t ms) { clockSleepMs(ms); }

// The shift stays within 16 bits, so 155 (0x9B) becomes 0x9B00, and a second call on the same
// variable would leave 0, which reads as success.
void SetErrorCode(uint16_t* code) {
  if (code) *code = static_cast<uint16_t>(*code << 8);
}

HostIoChannel channelOf(LLDContext_07* ctx) {
  return hostChannel(ctx && ctx->io_mutex_created ? &ctx->io_mutex : nullptr, minReplyLength(ctx));
}

uint16_t exchangeHeld(LLDContext_07* ctx, const uint8_t* send, uint32_t send_length, uint8_t* receive,
                      uint32_t* received) {
  // Clearing the buffer keeps bytes of an earlier attempt from being read as part of a shorter
  // reply. The exchange's result is dropped because a failure sets the count to 0, which the
  // length test below catches.
  std::memset(receive, 0, *received);
  // The status word is decoded by the caller, which needs the reply's bytes as well.
  revision::iom_write_and_read_without_mutex(channelOf(ctx), send, send_length, receive, received);
  return *received >= 2 ? 0 : kErrCommand;
}

uint32_t start_command_sequence(LLDContext_07* ctx, CommandRecord* record) {
  if (!usable(ctx, record)) return kErrCommand;
  const uint32_t requested = record->receive_length;
  // The exchange overwrites receive_length with the received count, so the count is moved to
  // received_count and the request restored, which lets the record be sent again.
  const int32_t r = revision::start_command_sequence(channelOf(ctx), record);
  record->received_count = record->receive_length;
  record->receive_length = requested;
  // Length is tested before the result: a callback failure or an empty answer leaves a count of 0
  // and ends here, so a negative result never reaches the cast below.
  if (record->received_count < 2 || record->received_count < minReplyLength(ctx)) return kErrCommand;
  return r == 0 ? 0 : static_cast<uint32_t>(r);
}

uint16_t Get_NG_Error_Without_Mutex(LLDContext_07* ctx) {
  if (!ctx || !knownGeneration(ctx->generation)) return kErrCommand;
  CommandRecord* rec = newCommand(Command::GetErrorInformation, ctx->generation);
  if (!rec) return kErrNoMemory;
  const uint32_t header = frameShape(ctx->generation).reply_header;
  uint32_t count = rec->receive_length;
  uint16_t e = exchangeHeld(ctx, rec->send, rec->send_length, rec->receive, &count);
  SenseData sense{};
  if (!e && (count < 2 || ((rec->receive[0] << 8) | rec->receive[1]) != kWordAck)) e = kErrCommand;
  // The header test must come first, because count - header is unsigned and would wrap to a huge
  // length for a reply shorter than the header.
  if (!e && (count < header || !decodeSense(rec->receive + header, count - header, &sense))) e = kErrCommand;
  deleteCommandRecord(rec);
  if (e) return e;
  const bool feeder = ctx->working && feederSource(ctx->working->source);
  return lookupSense(ctx->generation, sense, feeder);
}

uint16_t Get_NG_Error(LLDContext_07* ctx) {
  if (!ctx || !ctx->io_mutex_created) return kErrCommand;
  pthread_mutex_lock(&ctx->io_mutex);
  const uint16_t e = Get_NG_Error_Without_Mutex(ctx);
  pthread_mutex_unlock(&ctx->io_mutex);
  return e;
}

uint16_t negativeReplyCode(LLDContext_07* ctx, bool mutex_held) {
  const uint16_t e = mutex_held ? Get_NG_Error_Without_Mutex(ctx) : Get_NG_Error(ctx);
  return e == 0 ? kErrUnknownStatus : e;
}

uint16_t start_command_sequence_with_busy_wait(LLDContext_07* ctx, CommandRecord* record) {
  if (!usable(ctx, record)) return kErrCommand;
  const uint32_t requested = record->receive_length;
  for (uint32_t retries = 0;; ++retries) {
    uint32_t count = requested;
    pthread_mutex_lock(&ctx->io_mutex);
    uint16_t e = exchangeHeld(ctx, record->send, record->send_length, record->receive, &count);
    record->received_count = count;
    record->receive_length = requested;
    if (e) {
      pthread_mutex_unlock(&ctx->io_mutex);
      return e;
    }
    const StatusOutcome out = decodeStatusReply(ctx->generation, record->receive, count, minReplyLength(ctx));
    if (out.kind == ReplyKind::ErrorInformation) {
      // Fetched before anyone else can exchange a command in between.
      e = negativeReplyCode(ctx, true);
      pthread_mutex_unlock(&ctx->io_mutex);
      return e;
    }
    pthread_mutex_unlock(&ctx->io_mutex);
    switch (out.kind) {
      case ReplyKind::Acknowledged:
        return count < requested ? kErrCommand : 0;
      case ReplyKind::Failed:
        return out.code;
      default:
        break;
    }
    // Attempts run from retries 0 to 201, so the last one returns without sleeping, after 201
    // pauses of 100 ms or about 20 seconds. The mutex is free during each pause, so other threads
    // can exchange commands meanwhile.
    if (retries == kBusyRetries) return kErrBusyTooLong;
    myMilliSleep(kBusySleepMs);
  }
}

uint16_t start_command_sequence_with_busy_wait_and_LastError(LLDContext_07* ctx, CommandRecord* record) {
  const uint16_t e = start_command_sequence_with_busy_wait(ctx, record);
  // Success stores nothing, so an earlier last error stays in place.
  if (e) Entry_LastError(ctx, e);
  return e;
}

}  // namespace dravix::older
