/*
 * Builds command records, sends them and turns short answers or failed allocations into stored
 * errors for the scanner operations. An operation gets a record from newFramedRecord, passes it to
 * exchange, reads the answer and deletes the record itself.
 */
#include "driver/core/operations/operation_support.h"

#include "driver/core/error_codes.h"
#include "driver/core/error_store.h"
#include "driver/core/operations/frames.h"
#include "driver/core/transport.h"

namespace dravix::ops {

const AcquisitionHooks& acquisition(const LLDContext* ctx) {
  // One shared empty table, so callers can test a single entry for null without first testing ctx
  // or its hooks.
  static const AcquisitionHooks kNone{};
  return ctx && ctx->hooks ? ctx->hooks->acquisition : kNone;
}

uint32_t headerLength(const LLDContext* ctx) {
  return ctx && ctx->device_info ? ctx->device_info->CmdHeaderLength : 0;
}

CommandRecord* newFramedRecord(LLDContext* ctx, uint16_t command_id, uint8_t opcode, uint32_t length,
                               uint32_t send_bytes, uint32_t receive_bytes) {
  CommandRecord* rec = newCommandRecord(ctx, command_id, send_bytes, receive_bytes);
  if (!rec) {
    noCommandMemory(ctx);
    return nullptr;
  }
  encodeFrame(rec->send, opcode, length);
  return rec;
}

int exchange(LLDContext* ctx, CommandRecord* record, uint32_t needed) {
  if (!start_command_sequence_with_busy_wait_and_LastError(ctx, record)) return 0;
  // With the default needed of 0 this test cannot fail; with needed 9, an answer of 8 bytes does.
  if (record->received_count < needed) {
    setLastErrorDetail(ctx, kCatCommunication, 52);
    return 0;
  }
  return 1;
}

void waitWEtoPE(LLDContext* ctx) {
  const AcquisitionHooks& a = acquisition(ctx);
  if (a.waitWEtoPE) a.waitWEtoPE(ctx);
}

int noCommandMemory(LLDContext* ctx) {
  setLastErrorDetail(ctx, kCatNoMemory, 42);
  return 0;
}

}  // namespace dravix::ops
