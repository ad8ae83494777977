// AG data, scan buttons and host errors told to the device.
#include <cstring>

#include "driver/core/error_codes.h"
#include "driver/core/error_store.h"
#include "driver/core/operations.h"
#include "driver/core/policies.h"
#include "driver/core/operations/frames.h"
#include "driver/core/operations/operation_support.h"
#include "driver/core/operations/scanner_operations.h"
#include "driver/core/platform_hooks.h"

using namespace dravix::ops;

int GetAGData(LLDContext* ctx, void* ag_record) {
  auto* values = static_cast<uint16_t*>(ag_record);
  // Cleared before the ready check, so a failed call leaves zeros instead of old values. The
  // record has 22 values but the answer fills 21, so the last one stays 0.
  if (values) std::memset(values, 0, kAGRecordValues * sizeof(uint16_t));
  if (!ready(ctx)) return 0;
  if (!values) return setLastErrorDetail(ctx, dravix::kCatInvalid, 81);
  waitWEtoPE(ctx);
  CommandRecord* rec = newFramedRecord(ctx, kCmdGetAGData, kOpGetAGData, 52, kFrameBytes, kAGAnswerBytes);
  if (!rec) return 0;
  const int ok = exchange(ctx, rec, kStatusHeaderBytes + 2 * kAGValues);
  if (ok) decodeAGAnswer(rec->receive, rec->received_count, values);
  deleteCommandRecord(rec);
  return ok;
}

int SetAGData(LLDContext* ctx, void* ag_record) {
  if (!ready(ctx)) return 0;
  const auto* values = static_cast<const uint16_t*>(ag_record);
  if (!values) return setLastErrorDetail(ctx, dravix::kCatInvalid, 81);
  waitWEtoPE(ctx);
  CommandRecord* rec = newCommandRecord(ctx, kCmdSetAGData, kAGBlockBytes, kStatusHeaderBytes);
  if (!rec) return noCommandMemory(ctx);
  encodeAGBlock(rec->send, values, headerLength(ctx));
  const int ok = exchange(ctx, rec);
  deleteCommandRecord(rec);
  return ok;
}

// The 64-byte record is cleared first, so it reads as no button on the early failures too. Kind 1
// asks the device, kind 0 goes to the platform hook, and other kinds are refused as invalid.
int ReadPushButton(LLDContext* ctx, uint8_t kind, uint8_t* index64) {
  if (index64) std::memset(index64, 0, kButtonRecordBytes);
  if (!ready(ctx)) return 0;
  if (!index64) return setLastErrorDetail(ctx, dravix::kCatInvalid, 81);
  if (kind == 0) {
    btnReadForWin(ctx);
    return 1;
  }
  if (kind != 1) return setLastErrorDetail(ctx, dravix::kCatInvalid, 81);
  // A policy can leave out the job start before a button poll. Otherwise a nonzero job start code
  // ends the call, with detail 200.
  if (!dravix::activePolicies().operations.no_job_start_for_buttons) {
    if (int c = call_jobstart(ctx)) return setLastErrorDetail(ctx, static_cast<uint16_t>(c), 200);
  }
  CommandRecord* rec = newFramedRecord(ctx, kCmdPushButton, kOpPushButton, 8, kFrameBytes, kShortAnswerBytes);
  if (!rec) return 0;
  int ok = exchange(ctx, rec, 9);
  // The state is the first byte after the 8-byte status header. A state that decodeButtonState
  // doesn't know turns a completed exchange into a communication error.
  if (ok && !decodeButtonState(rec->receive[8], index64)) ok = setLastErrorDetail(ctx, dravix::kCatCommunication, 51);
  deleteCommandRecord(rec);
  return ok;
}

int InitialButton(LLDContext* ctx, ButtonInfoRecord* info) {
  if (!ready(ctx)) return 0;
  if (!info) return setLastErrorDetail(ctx, dravix::kCatInvalid, 81);
  uint32_t format = ctx->format_type;
  // The platform hook is asked only when the context holds no format type of its own.
  if (format == 0 && ctx->hooks && ctx->hooks->tables.fentorFormatType) format = ctx->hooks->tables.fentorFormatType(ctx);
  if (format < 2 || dravix::activePolicies().operations.fixed_button_info) {
    info->flags = 3;
    info->count = 1;
    info->second = 0;
    return 1;
  }
  const uint8_t buttons = ctx->job ? ctx->job->button_count : 0;
  // Flag bits the caller already set are kept here, unlike in the fixed case above, and second is
  // left as it was. With 3 buttons, flags gains 3 and count is 3; with no job or no buttons, flags
  // gains 1 and count is 0.
  info->flags |= buttons ? 3u : 1u;
  info->count = buttons;
  return 1;
}

// A kind outside 1 to 3 is not refused: the block is still sent, with no error byte set.
int SetErrorToDevice(LLDContext* ctx, uint16_t kind) {
  if (!ready(ctx)) return 0;
  CommandRecord* rec = newCommandRecord(ctx, kCmdSetError, kErrorBlockBytes, kStatusHeaderBytes);
  if (!rec) return noCommandMemory(ctx);
  encodeErrorBlock(rec->send, kind, headerLength(ctx));
  const int ok = exchange(ctx, rec);
  deleteCommandRecord(rec);
  return ok;
}
