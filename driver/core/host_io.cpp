#include "driver/core/host_io.h"

#include <atomic>
#include <cstring>

#include "driver/core/context.h"
#include "driver/core/error_codes.h"

extern "C" {
DravixReadCallback p_iom_read = nullptr;
DravixWriteCallback p_iom_write = nullptr;
int32_t iom_product_id = 0;
int32_t iom_usb_speed = 0;
}

namespace dravix {
namespace {
std::atomic<int> g_read_retry_count{3};
}

void setReadRetryCount(int count) { g_read_retry_count.store(count < 1 ? 1 : count); }

int readRetryCount() { return g_read_retry_count.load(); }

}  // namespace dravix

int32_t iom_write(LLDContext*, const uint8_t* buffer, uint32_t length) {
  DravixWriteCallback cb = p_iom_write;
  if (!cb) return -1;
  return cb(buffer, length);
}

int32_t iom_read(LLDContext*, uint8_t* buffer, uint32_t* length) {
  DravixReadCallback cb = p_iom_read;
  if (!cb || !length) return -1;
  const uint32_t capacity = *length;
  int32_t result = -1;
  const int tries = dravix::readRetryCount();
  for (int i = 0; i < tries; ++i) {
    uint32_t count = capacity;  // every try starts from the full buffer size
    result = cb(buffer, &count);
    if (result == 0) {
      if (count > capacity) return -1;  // the host claims more than fits the buffer
      *length = count;
      return 0;
    }
  }
  return result;
}

uint16_t iom_write_and_read_osdepend(LLDContext* ctx, const uint8_t* send, uint32_t send_length,
                                     uint8_t* receive, uint32_t* receive_length, uint16_t) {
  const uint16_t failure = CreateDetailErrorCode(dravix::kCatCommunication, 50);
  if (!receive || !receive_length) return failure;
  std::memset(receive, 0, *receive_length);
  if (iom_write(ctx, send, send_length) != 0) return failure;
  if (iom_read(ctx, receive, receive_length) != 0) return failure;
  return 0;
}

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
