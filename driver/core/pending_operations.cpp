// Scanner operations whose device commands are not built yet. Each answers with a
// clean error, (151, 0), so the exported layer fails the call; GetScannerStatus
// reports and clears the pending error, as the exported layer's retry test expects.
// This file shrinks as the operations land.
#include "driver/core/error_codes.h"
#include "driver/core/operations.h"

namespace {
int notBuilt(LLDContext* ctx) {
  if (!check_LLDContext(ctx)) return 0;
  return setLastErrorDetail(ctx, dravix::kCatInvalid, 0);
}
}  // namespace

int StartScanEx(LLDContext* ctx, DIRECTIONCONTROL*) { return notBuilt(ctx); }
int ReadScan(LLDContext* ctx, uint8_t*, uint8_t*, uint32_t) { return notBuilt(ctx); }
int StopScanEx(LLDContext* ctx, DIRECTIONCONTROL*) { return notBuilt(ctx); }
