// The command exchange of the older devices: one write and its reply under the I/O
// mutex, busy retries, and the error information of a negative reply.
#ifndef DRAVIX_OLDER_TRANSPORT_H
#define DRAVIX_OLDER_TRANSPORT_H

#include <cstdint>

// The older records first: they take the shared header in its records-only form.
#include "driver/older/context.h"
#include "driver/core/command_record.h"
#include "driver/core/host_io.h"

namespace dravix::older {

enum : uint32_t { kBusyRetries = 201, kBusySleepMs = 100 };

// The host channel of the context: the callbacks over its I/O mutex.
HostIoChannel channelOf(LLDContext_07* ctx);

// Write then read on the host callbacks (the earlier revision's exchange), for a
// caller that holds the I/O mutex. 0 when a reply of at least its status word came,
// else 155; *received is the buffer size in and the received count out.
uint16_t exchangeHeld(LLDContext_07* ctx, const uint8_t* send, uint32_t send_length, uint8_t* receive,
                      uint32_t* received);

// The plain exchange: one write and its reply under the I/O mutex; 0 for an
// acknowledged reply, 155 for a failed exchange or a short reply, else the status word.
// The record's requested length is kept; the received count goes to received_count.
uint32_t start_command_sequence(LLDContext_07* ctx, CommandRecord* record);

// The exchange with busy handling: the generation's busy reasons give their codes and
// the others are retried 100 ms apart, 202 attempts in all, then 162. A negative reply
// is resolved by Get Error Information in the same hold of the I/O mutex. An
// acknowledged reply shorter than requested fails with 155. Returns 0 or the code.
uint16_t start_command_sequence_with_busy_wait(LLDContext_07* ctx, CommandRecord* record);
// The same, storing a non-zero result as the last error.
uint16_t start_command_sequence_with_busy_wait_and_LastError(LLDContext_07* ctx, CommandRecord* record);

// One Get Error Information exchange and its table lookup (0 when the device reports
// no error). The first takes the I/O mutex; the second is for a holder.
uint16_t Get_NG_Error(LLDContext_07* ctx);
uint16_t Get_NG_Error_Without_Mutex(LLDContext_07* ctx);
// The code of a negative reply: the error information, where "no error" cannot be
// the answer to a negative reply and gives 250.
uint16_t negativeReplyCode(LLDContext_07* ctx, bool mutex_held);

// code := code << 8.
void SetErrorCode(uint16_t* code);
void myMilliSleep(uint32_t ms);

}  // namespace dravix::older

#endif
