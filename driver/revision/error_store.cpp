/*
 * Keeps one error number per context, remapped for the model on the way in and read back from the
 * category part of the stored code.
 */
#include "driver/revision/error_store.h"

#include "driver/core/context.h"
#include "driver/core/error_codes.h"

namespace dravix::revision {

uint16_t remapErrorNumber(const LLDContext* ctx, uint16_t number) {
  if (number == kCatHardware) return number;  // this revision has no 190 -> 191 rule
  return remapErrorCategory(ctx, number);
}

int setLastError(LLDContext* ctx, uint16_t number) {
  if (!ctx) return 0;
  ctx->last_error.store(remapErrorNumber(ctx, number), 0);
  return 0;
}

uint16_t lastErrorNumber(const LLDContext* ctx) { return ctx ? ctx->last_error.category() : 0; }

// Converts in place, so call it once per number: 155 becomes 0x9B00.
void SetErrorCode(uint16_t* code) {
  if (code) *code = numberAsCode(*code);
}

}  // namespace dravix::revision
