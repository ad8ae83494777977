/*
 * Performs one write and one read on a host channel and returns the answer's status word, with 0
 * for an acknowledgement. The variant without mutex does the work, the locking variant wraps it,
 * and the context overloads only look up the channel first.
 */
#include "driver/revision/exchange.h"

#include "driver/core/byte_order.h"
#include "driver/core/command_record.h"
#include "driver/core/error_codes.h"
#include "driver/core/transport.h"

namespace dravix::revision {

int32_t iom_write_and_read_without_mutex(const HostIoChannel& io, const uint8_t* send, uint32_t send_length,
                                         uint8_t* receive, uint32_t* receive_length) {
  // Checked before the write, so a call without a buffer sends nothing to the device.
  if (!receive || !receive_length) return kCatCommunication;
  int32_t r = hostWrite(io, send, send_length);
  if (r == 0) r = hostRead(io, receive, receive_length);
  if (r != 0) {
    *receive_length = 0;  // nothing was received
    return r;
  }
  // An empty answer has its own result, so callers can tell it from a truncated one.
  if (*receive_length == 0) return kEmptyAnswer;
  // The status word needs both of its bytes; one byte would leave the second unread.
  if (*receive_length < 2) return kCatCommunication;
  const uint16_t status = get_WORD(receive);
  return status == kStatusAck ? 0 : status;
}

int32_t iom_write_and_read(const HostIoChannel& io, const uint8_t* send, uint32_t send_length, uint8_t* receive,
                           uint32_t* receive_length) {
  // Without a mutex the pair could not be kept together, so nothing is sent.
  if (!io.mutex) return kCatCommunication;
  pthread_mutex_lock(io.mutex);
  const int32_t r = iom_write_and_read_without_mutex(io, send, send_length, receive, receive_length);
  pthread_mutex_unlock(io.mutex);
  return r;
}

int32_t iom_write_and_read(LLDContext* ctx, const uint8_t* send, uint32_t send_length, uint8_t* receive,
                           uint32_t* receive_length) {
  return iom_write_and_read(contextChannel(ctx), send, send_length, receive, receive_length);
}

int32_t iom_write_and_read_without_mutex(LLDContext* ctx, const uint8_t* send, uint32_t send_length,
                                         uint8_t* receive, uint32_t* receive_length) {
  return iom_write_and_read_without_mutex(contextChannel(ctx), send, send_length, receive, receive_length);
}

int32_t start_command_sequence(LLDContext* ctx, CommandRecord* record) {
  if (!record) return kCatCommunication;
  // The capped request works on a local count, because the exchange overwrites it. The record then
  // holds both figures: with a capacity of 64 and a request of 100, receive_length becomes 64 and
  // received_count what arrived.
  const uint32_t requested =
      record->receive_length > record->receive_capacity ? record->receive_capacity : record->receive_length;
  uint32_t count = requested;
  const int32_t r = iom_write_and_read(contextChannel(ctx), record->send, record->send_length, record->receive, &count);
  record->received_count = count;
  record->receive_length = requested;
  return r;
}

}  // namespace dravix::revision
