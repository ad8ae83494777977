// Reserving and releasing the device for a scan job.
#include <pthread.h>

#include "driver/core/error_codes.h"
#include "driver/core/error_store.h"
#include "driver/core/job_commands.h"
#include "driver/core/operations.h"
#include "driver/core/operations/frames.h"
#include "driver/core/operations/operation_support.h"
#include "driver/core/operations/scan_utilities.h"
#include "driver/core/platform_hooks.h"
#include "driver/core/policies.h"
#include "driver/core/transport.h"

using namespace dravix::ops;

namespace {

// The scanner-status command (0xF3, 24-byte answer) the earlier unlock sends once the
// read thread has ended; 1 on success.
int sendScannerStatusCommand(LLDContext* ctx) {
  CommandRecord* rec = newFramedRecord(ctx, kCmdScannerStatus, kOpScannerStatus, 16, kFrameBytes,
                                       kScannerStatusAnswerBytes);
  if (!rec) return 0;
  const int ok = exchange(ctx, rec);
  deleteCommandRecord(rec);
  return ok;
}

}  // namespace

int LockScanner(LLDContext* ctx, uint8_t mode) {
  if (!ready(ctx)) return 0;
  ctx->flags->lock_mode = mode;
  if (mode > 2) return setLastErrorDetail(ctx, dravix::kCatInvalid, 81);
  // A new job starts without the page-end record of the last one, so a stale cancel
  // never reaches a later normal end.
  if (ctx->direction) *ctx->direction = DIRECTIONCONTROL{};

  pthread_mutex_lock(&ctx->sync.sequence_mutex);
  if (!jobStartForWin(ctx)) {
    pthread_mutex_unlock(&ctx->sync.sequence_mutex);
    return 0;
  }
  if (dravix::jobMode(ctx) && !SendNewCmd(ctx, kCmdStartJob)) {
    jobEndForWin(ctx);
    pthread_mutex_unlock(&ctx->sync.sequence_mutex);
    return 0;
  }
  pthread_mutex_unlock(&ctx->sync.sequence_mutex);

  CommandRecord* rec = newCommandRecord(ctx, kCmdLock, kFrameBytes, kStatusHeaderBytes);
  if (!rec) {
    UnlockScanner(ctx);
    return noCommandMemory(ctx);
  }
  encodeReserveFrame(rec->send, mode);
  int result = exchange(ctx, rec);
  deleteCommandRecord(rec);
  if (!result && !dravix::activePolicies().operations.no_unlock_after_failed_reserve) {
    // Undo the half-made lock; the reserve command's error is what the host sees.
    uint16_t category = 0, detail = 0;
    ctx->last_error.load(&category, &detail);
    UnlockScanner(ctx);
    ctx->last_error.store(category, detail);
  }
  return result;
}

int UnlockScanner(LLDContext* ctx) {
  if (!ready(ctx)) return 0;
  ctx->flags->unlock_drain = 1;
  waitWEtoPE(ctx);
  const dravix::AcquisitionHooks& acq = acquisition(ctx);
  if (ctx->read_thread && acq.readThreadCancel) acq.readThreadCancel(ctx);
  btnDeleteInfo(ctx);

  const bool job_mode = dravix::jobMode(ctx);
  int result = 0;
  CommandRecord* rec = newCommandRecord(ctx, kCmdUnlock, kFrameBytes, kStatusHeaderBytes);
  bool locked = false;
  if (!rec) {
    noCommandMemory(ctx);
  } else {
    const bool stop = (ctx->direction && ctx->direction->Cancel == 1) || ctx->flags->stop_flag_request;
    ctx->flags->stop_flag_request = 0;
    if (ctx->direction) *ctx->direction = DIRECTIONCONTROL{};  // used once
    encodeReleaseFrame(rec->send, stop);
    pthread_mutex_lock(&ctx->sync.sequence_mutex);
    locked = true;
    result = exchange(ctx, rec);
    if (result) {
      const uint16_t feeder = acq.confirmThreadEnd ? acq.confirmThreadEnd(ctx) : 0;
      // A feeder error found while the thread is confirmed fails the unlock and stays
      // stored for the host.
      if (feeder) result = 0;
    }
    // This revision asks the feeder once more after the thread has ended; the device
    // sees the question, and its error fails the unlock as a failed release would.
    const dravix::OperationPolicy& policy = dravix::activePolicies().operations;
    if (result && policy.status_command_at_unlock && !sendScannerStatusCommand(ctx)) result = 0;
    if (result && (policy.feeder_check_at_unlock || policy.status_command_at_unlock) && ctx->scan_param &&
        ADFOrNot(ctx->scan_param->Source)) {
      if (const uint16_t e = ADFStatusCheck_Without_NoPaperError(ctx)) result = dravix::storeErrorCode(ctx, e);
    }
  }
  // The job is closed on every path, so the device is not left inside a job; an
  // earlier failure keeps its error.
  if (job_mode) {
    uint16_t category = 0, detail = 0;
    ctx->last_error.load(&category, &detail);
    const bool ended = SendNewCmd(ctx, kCmdEndJob) != 0;
    if (!result) ctx->last_error.store(category, detail);
    if (!ended) result = 0;
  }
  deleteCommandRecord(rec);
  if (!jobEndForWin(ctx)) result = 0;
  if (locked) pthread_mutex_unlock(&ctx->sync.sequence_mutex);
  if (!job_mode && !send_gss_osdepend(ctx)) result = 0;
  return result;
}
