// The host's two I/O callbacks and one write-and-read exchange over them.
#ifndef DRAVIX_CORE_HOST_IO_H
#define DRAVIX_CORE_HOST_IO_H

#include <cstdint>

#include "dravix_driver.h"

struct LLDContext;

namespace dravix {

// How many times a failed read callback is called in all (3; 1 on a network port).
void setReadRetryCount(int count);
int readRetryCount();

}  // namespace dravix

// Write callback result (0 success; a missing callback fails).
int32_t iom_write(LLDContext* ctx, const uint8_t* buffer, uint32_t length);
// Read callback, tried up to the read retry count; *length is the buffer size on entry
// and the received count on success. A count above the buffer size is a failure.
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
