/*
 * Records the last error of a device context and reads it back. Writes go through
 * setLastErrorDetail, which drops the detail under the single-number policy, lets
 * remapErrorCategory adapt the category to the model, and stores both in the context's atomic.
 * Composed codes are split into bytes first and take the same path, so a code read back can differ
 * from the one stored.
 */
#include "driver/core/error_store.h"

#include "driver/core/context.h"
#include "driver/core/error_codes.h"
#include "driver/core/policies.h"

namespace dravix {

uint16_t remapErrorCategory(const LLDContext* ctx, uint16_t category) {
  if (!ctx) return category;
  const DeviceInfo_struct* di = ctx->device_info;
  const SCANNERABILITYXP* a = ctx->ability;
  const SUPPORT* s = a ? a->pSupport : nullptr;
  switch (category) {
    // A null record skips its case, so the category comes back unchanged.
    case 120:
      if (di && di->LensAdjust == 0) return 141;
      break;
    case 155:
      // With either port bit of 0x18 set, 155 becomes 146 on a model with CarriageLock 1 and 145
      // otherwise, also when pSupport is null.
      if (a && (a->SupportPortType & 0x18)) return s && s->CarriageLock == 1 ? 146 : 145;
      break;
    case 178:
      // The sensor test comes first, so such a sensor yields 144 whatever its CarriageLock and
      // LensAdjust.
      if (a && a->SensorType == kSensorCCD_WLED2) return 144;
      if (s && s->CarriageLock == 1 && di) return di->LensAdjust != 0 ? 143 : 147;
      break;
    case 179:
      if (di && (di->LensAdjust == 0 || di->LensAdjust == 1)) return 189;
      break;
    case 182:
      if (di && a && s && di->LensAdjust == 1 && (a->SupportMethod & kMethodFilm) &&
          s->CalibrationArea == 0 && s->FrameSelect == 1) {
        return 142;
      }
      break;
    case 190:
      // Single-number revisions keep 190.
      if (di && di->LensAdjust == 0 && !activePolicies().errors.single_numbers) return 191;
      break;
    default:
      break;
  }
  return category;
}

int storeErrorCode(LLDContext* ctx, uint16_t code) { return setLastErrorDetail(ctx, GetHighByte(code), GetLowByte(code)); }

uint16_t lastErrorCode(const LLDContext* ctx) {
  if (!ctx) return 0;
  // One load fetches both words, so a write from another thread cannot pair one error's category
  // with another's detail.
  uint16_t category = 0, detail = 0;
  ctx->last_error.load(&category, &detail);
  return CreateDetailErrorCode(category, detail);
}

uint16_t lastErrorCategory(const LLDContext* ctx) { return ctx ? ctx->last_error.category() : 0; }

}  // namespace dravix

int setLastErrorDetail(LLDContext* ctx, uint16_t category, uint16_t detail) {
  if (!ctx) return 0;
  // Single-number revisions keep no detail: the number is the category.
  if (dravix::activePolicies().errors.single_numbers) detail = 0;
  ctx->last_error.store(dravix::remapErrorCategory(ctx, category), detail);
  return 0;
}
