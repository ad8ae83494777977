// Start, read and stop of a page belong to the acquisition subsystem; the core
// reaches them through the deliverable's hooks. Unbound, each answers with a clean
// error, (151, 0), so the exported layer fails the call.
#include "driver/core/error_codes.h"
#include "driver/core/operations.h"
#include "driver/core/operations/operation_support.h"

namespace {
int notBuilt(LLDContext* ctx) {
  if (!check_LLDContext(ctx)) return 0;
  return setLastErrorDetail(ctx, dravix::kCatInvalid, 0);
}
}  // namespace

int StartScanEx(LLDContext* ctx, DIRECTIONCONTROL* control) {
  const dravix::AcquisitionHooks& a = dravix::ops::acquisition(ctx);
  return a.startScan ? a.startScan(ctx, control) : notBuilt(ctx);
}

int ReadScan(LLDContext* ctx, uint8_t* flag, uint8_t* buffer, uint32_t length) {
  const dravix::AcquisitionHooks& a = dravix::ops::acquisition(ctx);
  return a.readScan ? a.readScan(ctx, flag, buffer, length) : notBuilt(ctx);
}

int StopScanEx(LLDContext* ctx, DIRECTIONCONTROL* control) {
  const dravix::AcquisitionHooks& a = dravix::ops::acquisition(ctx);
  return a.stopScan ? a.stopScan(ctx, control) : notBuilt(ctx);
}
