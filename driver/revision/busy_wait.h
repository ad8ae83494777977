// One command of the earlier revision with its busy retries and request sense; the
// results are single error numbers (0 success).
#ifndef DRAVIX_REVISION_BUSY_WAIT_H
#define DRAVIX_REVISION_BUSY_WAIT_H

#include <cstdint>

struct LLDContext;
struct CommandRecord;

namespace dravix::revision {

// The command with busy handling: only busy reason 0x21 is retried, 100 ms apart, at
// most 201 times (then 140). An error answer's sense data is fetched before the I/O
// mutex is released, so no other exchange comes between the two.
uint16_t start_command_sequence_with_busy_wait(LLDContext* ctx, CommandRecord* record);
// The same, storing the result with setLastError (0 clears); 1 when the stored number is 0.
int start_command_sequence_with_busy_wait_and_LastError(LLDContext* ctx, CommandRecord* record);

// Request sense and its lookup through the deliverable's sense policy; takes the I/O mutex.
uint16_t Get_NG_Error(LLDContext* ctx);
// The same for a caller that holds the I/O mutex (the read thread).
uint16_t Get_NG_Error_Without_Mutex(LLDContext* ctx);

// The forms the core's transport policy calls in place of its own command sequence,
// Get_NG_Error and Get_NG_Error_Without_Mutex: the number as the category of a code.
uint16_t busyWaitCode(LLDContext* ctx, CommandRecord* record);
uint16_t senseCode(LLDContext* ctx);
uint16_t senseCodeWithoutMutex(LLDContext* ctx);

}  // namespace dravix::revision

#endif
