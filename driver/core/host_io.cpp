/*
 * Calls the host's read and write callbacks for one device channel. hostChannel copies the
 * process-wide callbacks and the retry count into a plain value, and hostWrite and hostRead work
 * on that value alone, so a later change reaches only channels built afterwards.
 */
#include "driver/core/host_io.h"

#include <atomic>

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

// A count below 1 is raised to 1; with 0 tries hostRead would fail without calling the callback.
void setReadRetryCount(int count) { g_read_retry_count.store(count < 1 ? 1 : count); }

int readRetryCount() { return g_read_retry_count.load(); }

HostIoChannel hostChannel(pthread_mutex_t* mutex, uint32_t min_response_length) {
  HostIoChannel io;
  io.read = p_iom_read;
  io.write = p_iom_write;
  io.mutex = mutex;
  io.read_tries = readRetryCount();
  io.min_response_length = min_response_length;
  return io;
}

int32_t hostWrite(const HostIoChannel& io, const uint8_t* buffer, uint32_t length) {
  if (!io.write) return -1;
  return io.write(buffer, length);
}

int32_t hostRead(const HostIoChannel& io, uint8_t* buffer, uint32_t* length) {
  if (!io.read || !length) return -1;
  const uint32_t capacity = *length;
  int32_t result = -1;
  for (int i = 0; i < io.read_tries; ++i) {
    uint32_t count = capacity;  // every try starts from the full buffer size
    result = io.read(buffer, &count);
    if (result == 0) {
      if (count > capacity) return -1;  // the host claims more than fits the buffer
      *length = count;
      return 0;
    }
  }
  // All tries failed: the caller gets the last callback result, and *length keeps its entry value.
  return result;
}

}  // namespace dravix
