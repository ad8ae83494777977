// The host's two I/O callbacks. The channel form works on the callbacks, a mutex and
// a read retry count alone, so drivers with other device contexts share it; the
// LLDContext functions below build a channel from the context.
#ifndef DRAVIX_CORE_HOST_IO_H
#define DRAVIX_CORE_HOST_IO_H

#include <pthread.h>

#include <cstdint>

#include "dravix_driver.h"

struct LLDContext;

namespace dravix {

// How many times a failed read callback is called in all (3; 1 on a network port).
void setReadRetryCount(int count);
int readRetryCount();

// One device channel as the exchanges see it. A plain value, built when needed.
struct HostIoChannel {
  DravixReadCallback read = nullptr;
  DravixWriteCallback write = nullptr;
  pthread_mutex_t* mutex = nullptr;  // guards one write-and-read pair; null: none exists
  int read_tries = 1;                // calls of a failed read in all
  uint32_t min_response_length = 0;  // shortest valid answer to a framed command
};

// The process's callbacks and read retry count over the given mutex.
HostIoChannel hostChannel(pthread_mutex_t* mutex, uint32_t min_response_length = 0);

// Write callback result (0 success; a missing callback fails with -1).
int32_t hostWrite(const HostIoChannel& io, const uint8_t* buffer, uint32_t length);
// Read callback, tried up to read_tries times without delay; *length is the buffer
// size on entry and the received count on success. A count above the buffer size is
// a failure (-1), as is a missing callback or length.
int32_t hostRead(const HostIoChannel& io, uint8_t* buffer, uint32_t* length);

// The context's channel: its I/O mutex once created, its model's minimum answer length.
HostIoChannel contextChannel(LLDContext* ctx);

}  // namespace dravix

// The host I/O of a device context (the context's channel).
int32_t iom_write(LLDContext* ctx, const uint8_t* buffer, uint32_t length);
int32_t iom_read(LLDContext* ctx, uint8_t* buffer, uint32_t* length);

// Write then read; (155, 50) when either fails, else 0. The receive buffer is zeroed
// first, so bytes the device did not send read as 0.
uint16_t iom_write_and_read_osdepend(LLDContext* ctx, const uint8_t* send, uint32_t send_length,
                                     uint8_t* receive, uint32_t* receive_length, uint16_t command_id);
// The same under the context's I/O mutex.
uint16_t iom_write_and_read(LLDContext* ctx, const uint8_t* send, uint32_t send_length, uint8_t* receive,
                            uint32_t* receive_length, uint16_t command_id);
// The same for a caller that holds the I/O mutex.
uint16_t iom_write_and_read_without_mutex(LLDContext* ctx, const uint8_t* send, uint32_t send_length,
                                          uint8_t* receive, uint32_t* receive_length, uint16_t command_id);

#endif
