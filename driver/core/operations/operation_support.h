// Helpers shared by the scanner operations: command records, answer length checks
// and the read-thread and acquisition entry points bound by the deliverable.
#ifndef DRAVIX_CORE_OPERATIONS_OPERATION_SUPPORT_H
#define DRAVIX_CORE_OPERATIONS_OPERATION_SUPPORT_H

#include <cstdint>

#include "driver/core/command_record.h"
#include "driver/core/context.h"
#include "driver/core/subsystem_hooks.h"

namespace dravix::ops {

// The context check of every operation: a context with its sub-blocks.
inline bool ready(const LLDContext* ctx) { return check_LLDContext(ctx) && ctx->flags != nullptr; }

// The acquisition entry points of the context; null entries when not bound.
const AcquisitionHooks& acquisition(const LLDContext* ctx);

// The model's command header length (bytes before a block's checksummed part).
uint32_t headerLength(const LLDContext* ctx);

// A record with a frame {opcode, 0x20, ..., length}; null after storing (152, 42).
CommandRecord* newFramedRecord(LLDContext* ctx, uint16_t command_id, uint8_t opcode, uint32_t length,
                               uint32_t send_bytes, uint32_t receive_bytes);

// Sends the record and stores the result; 1 on success. On success also checks
// that the answer carries `needed` bytes, else stores (155, 52) and returns 0.
int exchange(LLDContext* ctx, CommandRecord* record, uint32_t needed = 0);

// Lets a read thread of the previous page reach its page end.
void waitWEtoPE(LLDContext* ctx);

// Stores (152, 42) and returns 0.
int noCommandMemory(LLDContext* ctx);

}  // namespace dravix::ops

#endif
