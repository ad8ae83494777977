// The host I/O of a device context: its channel and the exchange of one command.
#include <cstring>

#include "driver/core/context.h"
#include "driver/core/error_codes.h"
#include "driver/core/host_io.h"

namespace dravix {

// Gathers what an exchange needs from the context. A null context still gives a usable channel,
// with no mutex and a minimum length of 0. The mutex is only carried along: hostWrite and hostRead
// do not lock it.
HostIoChannel contextChannel(LLDContext* ctx) {
  pthread_mutex_t* mutex = ctx && ctx->sync.io_mutex_created ? &ctx->sync.io_mutex : nullptr;
  const uint32_t min_length = ctx && ctx->device_info ? ctx->device_info->MinResponseLength : 0;
  return hostChannel(mutex, min_length);
}

}  // namespace dravix

int32_t iom_write(LLDContext* ctx, const uint8_t* buffer, uint32_t length) {
  return dravix::hostWrite(dravix::contextChannel(ctx), buffer, length);
}

int32_t iom_read(LLDContext* ctx, uint8_t* buffer, uint32_t* length) {
  return dravix::hostRead(dravix::contextChannel(ctx), buffer, length);
}

// Takes no lock itself, so the caller must keep other exchanges from slipping between the write
// and the read.
uint16_t iom_write_and_read_osdepend(LLDContext* ctx, const uint8_t* send, uint32_t send_length,
                                     uint8_t* receive, uint32_t* receive_length, uint16_t) {
  const uint16_t failure = CreateDetailErrorCode(dravix::kCatCommunication, 50);
  if (!receive || !receive_length) return failure;
  // On entry *receive_length is the buffer's capacity, so it must not exceed the real allocation.
  // hostRead replaces it with the received count on success and leaves it alone on failure.
  std::memset(receive, 0, *receive_length);
  const dravix::HostIoChannel io = dravix::contextChannel(ctx);
  if (dravix::hostWrite(io, send, send_length) != 0) return failure;
  if (dravix::hostRead(io, receive, receive_length) != 0) return failure;
  return 0;
}

// Holds the mutex across both halves, so an answer cannot be taken by another thread's command.
// Without a created mutex it sends nothing and returns (151, 0).
uint16_t iom_write_and_read(LLDContext* ctx, const uint8_t* send, uint32_t send_length, uint8_t* receive,
                            uint32_t* receive_length, uint16_t command_id) {
  if (!ctx || !ctx->sync.io_mutex_created) return CreateDetailErrorCode(dravix::kCatInvalid, 0);
  pthread_mutex_lock(&ctx->sync.io_mutex);
  uint16_t e = iom_write_and_read_osdepend(ctx, send, send_length, receive, receive_length, command_id);
  pthread_mutex_unlock(&ctx->sync.io_mutex);
  return e;
}

uint16_t iom_write_and_read_without_mutex(LLDContext* ctx, const uint8_t* send, uint32_t send_length,
                                          uint8_t* receive, uint32_t* receive_length, uint16_t command_id) {
  return iom_write_and_read_osdepend(ctx, send, send_length, receive, receive_length, command_id);
}
