// Light source selection and lamp readiness.
#include "driver/core/error_codes.h"
#include "driver/core/error_store.h"
#include "driver/core/operations.h"
#include "driver/core/operations/frames.h"
#include "driver/core/operations/operation_support.h"
#include "driver/core/operations/scanner_operations.h"
#include "driver/core/platform_hooks.h"
#include "driver/core/policies.h"

using namespace dravix::ops;

namespace {

constexpr uint8_t kLampAutomatic = 0xFF;
constexpr uint8_t kLampDeviceDecides = 2;  // lamp command byte 3 of the earlier revision

// Without an ability block the answer is false, so such a context takes the lamp command path and
// not the CIS shortcut.
bool cisSensor(const LLDContext* ctx) { return ctx->ability && ctx->ability->SensorType == kSensorCIS; }

// False also when the context has no device_info; automatic mode then runs through the acquisition
// hook in SetLamp and the stored auto_judgement in GetLampStatus.
bool deviceDecides(const LLDContext* ctx) { return ctx->device_info && ctx->device_info->DeviceDecides == 1; }

// Sends a bare frame and leaves the answer in the record; 1 on success.
int sendFrame(LLDContext* ctx, uint16_t id, uint8_t opcode, uint32_t length, uint32_t answer, uint32_t needed,
              uint8_t* byte8 = nullptr) {
  // newFramedRecord has already stored the memory error when it returns null, so nothing is stored
  // here.
  CommandRecord* rec = newFramedRecord(ctx, id, opcode, length, kFrameBytes, answer);
  if (!rec) return 0;
  const int ok = exchange(ctx, rec, needed);
  // Index 8 is the ninth byte, so a caller that passes byte8 must ask for needed >= 9; exchange
  // then fails a shorter answer before this read. The byte is copied out here because the record
  // is deleted next.
  if (ok && byte8) *byte8 = rec->receive[8];
  deleteCommandRecord(rec);
  return ok;
}

}  // namespace

// Fixed modes go out as one lamp command. Automatic mode takes one of three ways: the lamp command
// with the device-decides value, the separate auto-mode request, or the host's autoModeSequence
// hook. CIS models send nothing.
int SetLamp(LLDContext* ctx, uint8_t mode) {
  if (!ready(ctx)) return 0;
  // Stored ahead of the CIS return because SetScanParameter reads it on those models too, where
  // mode 8 turns the page into a 48-bit infrared one.
  ctx->acq.lamp_mode = mode;
  if (cisSensor(ctx)) {
    // GetLampStatus reads this 0 on a CIS model and stores 166 for automatic mode.
    if (mode == kLampAutomatic) ctx->acq.auto_judgement = 0;
    return 1;
  }
  if (mode != 1 && mode != 2 && mode != 4 && mode != 8 && mode != kLampAutomatic) {
    return setLastErrorDetail(ctx, dravix::kCatInvalid, 81);
  }
  // A read thread from the previous page must reach its page end before a lamp command goes out.
  waitWEtoPE(ctx);
  const bool earlier = dravix::activePolicies().operations.earlier_lamp;
  if (mode == kLampAutomatic) {
    if (deviceDecides(ctx) && earlier) {
      // The lamp command itself hands the decision to the device.
      CommandRecord* rec = newCommandRecord(ctx, kCmdLamp, kFrameBytes, kStatusHeaderBytes);
      if (!rec) return noCommandMemory(ctx);
      encodeLampFrame(rec->send, kLampDeviceDecides);
      const int ok = exchange(ctx, rec);
      deleteCommandRecord(rec);
      return ok;
    }
    if (deviceDecides(ctx)) {
      // The device decides itself; a failed request stays stored but does not fail.
      sendFrame(ctx, kCmdAutoMode, kOpAutoMode, 0, kStatusHeaderBytes, 0);
      return 1;
    }
    const dravix::AcquisitionHooks& acq = acquisition(ctx);
    if (!acq.autoModeSequence) return setLastErrorDetail(ctx, dravix::kCatInvalid, 0);
    // The hook's answer is reduced to the 1 or 0 that callers of this operation test.
    return acq.autoModeSequence(ctx) ? 1 : 0;
  }
  CommandRecord* rec = newCommandRecord(ctx, kCmdLamp, kFrameBytes, kStatusHeaderBytes);
  if (!rec) return noCommandMemory(ctx);
  encodeLampFrame(rec->send, lampCommandByte(mode));
  const int ok = exchange(ctx, rec);
  deleteCommandRecord(rec);
  return ok;
}

// For a fixed mode this asks whether the lamp is ready. For automatic mode it reports the light
// source decision through the stored error category, 166 or 167, so a decided page also comes back
// by way of setLastErrorDetail.
int GetLampStatus(LLDContext* ctx, uint8_t mode) {
  if (!ready(ctx)) return 0;
  // A nonzero job-start code becomes the error category, with 200 as its detail.
  if (int c = call_jobstart(ctx)) return setLastErrorDetail(ctx, static_cast<uint16_t>(c), 200);
  if (cisSensor(ctx)) {
    if (mode == kLampAutomatic && ctx->acq.auto_judgement == 0) return setLastErrorDetail(ctx, 166, 0);
    return 1;
  }
  // The accepted set differs from SetLamp: 12 may be queried but not set, and 2 may be set but not
  // queried.
  if (mode != 1 && mode != 4 && mode != 8 && mode != 12 && mode != kLampAutomatic) {
    return setLastErrorDetail(ctx, dravix::kCatInvalid, 81);
  }
  const bool earlier = dravix::activePolicies().operations.earlier_lamp;
  if (earlier && mode == 12) return setLastErrorDetail(ctx, dravix::kCatUnknown, 0);
  waitWEtoPE(ctx);
  if (mode == kLampAutomatic && earlier && deviceDecides(ctx)) {
    // The lamp status answer carries the device's decision in byte 9.
    uint8_t decision = 0;
    CommandRecord* rec = newFramedRecord(ctx, kCmdLampStatus, kOpLampStatus, 8, kFrameBytes, kShortAnswerBytes);
    if (!rec) return 0;
    // Ten bytes are demanded because the decision is read at index 9.
    const int ok = exchange(ctx, rec, 10);
    if (ok) decision = rec->receive[9];
    deleteCommandRecord(rec);
    if (!ok) return 0;
    // Device decisions 1 and 2 are kept as 0 and 1, the same scale the host-side judgement uses
    // below. Other values leave the last judgement untouched.
    if (decision == 1) ctx->acq.auto_judgement = 0;
    if (decision == 2) ctx->acq.auto_judgement = 1;
    return setLastErrorDetail(ctx, decision == 1 ? 166 : decision == 2 ? 167 : decision == 3 ? 164 : dravix::kCatUnknown, 0);
  }
  if (mode == kLampAutomatic) {
    // When the host judges, the device is not asked: the kept auto_judgement is translated, so 0
    // gives 166, 1 gives 167 and anything else the unknown category.
    if (!deviceDecides(ctx)) {
      const uint8_t j = ctx->acq.auto_judgement;
      return setLastErrorDetail(ctx, j == 0 ? 166 : j == 1 ? 167 : dravix::kCatUnknown, 0);
    }
    uint8_t decision = 0;
    if (!sendFrame(ctx, kCmdLampStatus2, kOpAutoResult, 8, kShortAnswerBytes, 9, &decision)) return 0;
    if (decision == 1) {
      ctx->acq.auto_judgement = 0;
      return setLastErrorDetail(ctx, 166, 0);
    }
    if (decision == 2) {
      ctx->acq.auto_judgement = 1;
      return setLastErrorDetail(ctx, 167, 0);
    }
    // Any decision other than 1 or 2 lands here as 164, whereas the earlier revision's branch
    // above keeps 164 for decision 3 alone.
    return setLastErrorDetail(ctx, 164, 0);
  }
  CommandRecord* rec = newFramedRecord(ctx, kCmdLampStatus, kOpLampStatus, 8, kFrameBytes, kShortAnswerBytes);
  if (!rec) return 0;
  int ok = exchange(ctx, rec, 9);
  // lampReady looks at the answer only after exchange has confirmed nine bytes; a lamp that is not
  // ready is stored as 164, replacing the successful result.
  if (ok && !lampReady(rec->receive, rec->received_count, mode)) ok = setLastErrorDetail(ctx, 164, 0);
  deleteCommandRecord(rec);
  return ok;
}
