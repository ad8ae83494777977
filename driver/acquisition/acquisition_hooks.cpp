// The acquisition entry points the driver core calls through its hooks.

#include "driver/acquisition/auto_mode_sequence.h"
#include "driver/acquisition/auto_scan.h"
#include "driver/acquisition/context_inputs.h"
#include "driver/acquisition/line_filter.h"
#include "driver/acquisition/linearity_file.h"
#include "driver/acquisition/read_thread.h"
#include "driver/acquisition/scan_operations.h"
#include "driver/acquisition/tone_tables.h"
#include "driver/core/error_codes.h"
#include "driver/core/error_store.h"

namespace dravix::acquisition {
namespace {

// This and the next hook share EndReadThread and differ only in the flag: true to cancel, false to
// free the ring.
void cancelReadThread(LLDContext* ctx) { EndReadThread(ctx, true); }
void freeReadThreadRing(LLDContext* ctx) { EndReadThread(ctx, false); }

void terminateLineFilter(LLDContext* ctx) { Filter_Terminate(&ctx->line_filter); }

void readThreadCancel(LLDContext* ctx) {
  if (ctx->read_thread) ctx->read_thread->read_thread_cancel();
}

uint16_t confirmThreadEnd(LLDContext* ctx) { return confirm_thread_end(ctx); }

// Splits the thread's 16-bit code into category (high byte) and detail (low byte), so 0x2A05
// becomes 0x2A and 0x05. On false neither output is written.
bool takeReadThreadError(LLDContext* ctx, uint16_t* category, uint16_t* detail) {
  if (!ctx->read_thread) return false;
  const uint16_t e = ctx->read_thread->takeError();
  if (e == 0) return false;
  *category = GetHighByte(e);
  *detail = GetLowByte(e);
  return true;
}

// Without a thread, or before it reaches kThreadPageEnd, the answer is 0 whatever the ring holds.
int readThreadDrained(LLDContext* ctx) {
  ReadThread* t = ctx->read_thread;
  if (!t || t->state() != kThreadPageEnd) return 0;
  RingBuffer& ring = t->ring();
  return ringBufferWritable(0, ring.FillCount(), ring.Lag()) ? 1 : 0;
}

uint16_t initializeLineFilter(LLDContext* ctx) {
  return FLT_Initialize(FilterInputsFromContext(ctx), &ctx->line_filter);
}

// Having no linearity data, or lacking one of the three tables, is not an error: it returns 0 and
// leaves the tables as they are.
uint16_t adjustLinearity(LLDContext* ctx) {
  const DeviceInfo_struct* d = ctx->device_info;
  if (!d || !d->pLinearityParam || !d->pLinearityParam->data) return 0;
  const uint8_t* file = static_cast<const uint8_t*>(d->pLinearityParam->data);
  unsigned short* tables[3] = {ctx->tone_tables[0], ctx->tone_tables[1], ctx->tone_tables[2]};
  if (!tables[0] || !tables[1] || !tables[2]) return 0;
  const SCANPARAMETER* r = ctx->requested_param;
  return lnrAdjust48(tables, file, LinearityFileExtent(file), r->Source, r->FilmType);
}

bool createDegamma(const uint16_t* host, uint16_t* expansion) {
  return createDegammaTable(reinterpret_cast<const unsigned char*>(host), reinterpret_cast<unsigned char*>(expansion));
}

// The context holds the judgement untyped, so the cast is needed for the right destructor to run.
// Clearing the pointer makes a second call harmless.
void releaseContext(LLDContext* ctx) {
  delete static_cast<AutoScanHandler_Wrap*>(ctx->acq.judgement);
  ctx->acq.judgement = nullptr;
}

}  // namespace

const AcquisitionHooks& acquisitionHooks() {
  // Filled by position, so the order must follow the fields of AcquisitionHooks. Swapping two
  // entries of the same signature, such as the first two, would still compile.
  static const AcquisitionHooks hooks{
      cancelReadThread,  freeReadThreadRing, terminateLineFilter,  waitWEtoPE,     readThreadCancel,
      confirmThreadEnd,  takeReadThreadError, readThreadDrained,
      initializeLineFilter, adjustLinearity, createDegamma,
      autoModeSequence,
      StartScanEx,       ReadScan,           StopScanEx,           releaseContext};
  return hooks;
}

}  // namespace dravix::acquisition
