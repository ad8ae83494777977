// Queries of the scanner's and the page's state.
#include <pthread.h>

#include <cstring>

#include "driver/core/error_codes.h"
#include "driver/core/error_store.h"
#include "driver/core/operations.h"
#include "driver/core/policies.h"
#include "driver/core/operations/frames.h"
#include "driver/core/operations/operation_support.h"
#include "driver/core/operations/scan_utilities.h"
#include "driver/core/operations/scanner_operations.h"

using namespace dravix::ops;

namespace {

// Moves a read thread's error into the context's last error; false when it has none.
bool takeThreadError(LLDContext* ctx, uint16_t* category, uint16_t* detail) {
  // The hook may be absent, and a category of 0 counts as no error even when the hook answers
  // true.
  const dravix::AcquisitionHooks& acq = acquisition(ctx);
  if (!ctx->read_thread || !acq.takeReadThreadError) return false;
  if (!acq.takeReadThreadError(ctx, category, detail) || *category == 0) return false;
  ctx->last_error.store(*category, *detail);
  return true;
}

// The last read answer marked the feeder's last page. The bits stay after the page's
// thread is gone, so the next page's query learns that the feeder is empty even
// from a device whose status answer does not say so.
bool readAnswerMarkedLastPage(LLDContext* ctx) {
  pthread_mutex_lock(&ctx->sync.io_mutex);
  // The whole value is compared, so 0x38 with a further bit set does not count as the last page.
  const bool last = ctx->acq.status_bits.load(std::memory_order_acquire) == 0x38;
  pthread_mutex_unlock(&ctx->sync.io_mutex);
  return last;
}

}  // namespace

// Reports the first trouble found: the read thread's error, then the stored one, then the feeder's
// state for a feeder source. A return of 1 only says that the query ran; *code carries the
// outcome, and 0 is left for an unready context or a null pointer.
int GetScannerStatus(LLDContext* ctx, uint16_t* code) {
  if (!ready(ctx) || !code) return 0;
  *code = 0;
  uint16_t category = 0, detail = 0;
  if (takeThreadError(ctx, &category, &detail)) {
    *code = CreateDetailErrorCode(category, detail);
    // The error is now in *code; clearing it keeps the next call from reporting it again.
    ctx->last_error.clear();
    return 1;
  }
  if (dravix::lastErrorCategory(ctx) != 0 || ctx->last_error.detail() != 0) {
    *code = dravix::lastErrorCode(ctx);
    ctx->last_error.clear();
    return 1;
  }
  if (ctx->scan_param && ADFOrNot(ctx->scan_param->Source)) {
    OPURecord record{};
    if (GetOPUMode(ctx, &record)) {
      // Byte 1 mirrors the feeder bit of the answer; 0 means the device does not show the feeder
      // that the request names.
      if (!record.bytes[1]) {
        setLastErrorDetail(ctx, dravix::kCatCommunication, 0);
        *code = dravix::lastErrorCode(ctx);
      }
    } else {
      *code = dravix::lastErrorCode(ctx);
    }
  }
  return 1;
}

int GetOPUMode(LLDContext* ctx, OPURecord* record) {
  if (!ready(ctx) || !record) return 0;
  std::memset(record->bytes, 0, sizeof record->bytes);
  CommandRecord* rec =
      newFramedRecord(ctx, kCmdScannerStatus, kOpScannerStatus, 16, kFrameBytes, kScannerStatusAnswerBytes);
  if (!rec) return 0;
  if (!exchange(ctx, rec, 23)) {
    deleteCommandRecord(rec);
    return 0;
  }
  // The earlier form reads the feeder state from bytes 9 and 10 on every model.
  const uint8_t method = dravix::activePolicies().operations.opu_from_answer_bytes ? 0x04
                         : ctx->ability                                            ? ctx->ability->SupportMethod
                                                                                   : 0;
  // Byte 8 is read while the record still exists, and the I/O mutex is taken only if the feeder
  // bit is set.
  const bool last_page = (rec->receive[8] & 0x02) && readAnswerMarkedLastPage(ctx);
  OpuDecoded decoded;
  const uint16_t failure = decodeScannerStatus(rec->receive, rec->received_count, method, last_page, &decoded);
  deleteCommandRecord(rec);
  // These are stored before the failure is looked at, because the decoder fills them in for a jam
  // as well.
  ctx->acq.unit_mode_a = decoded.unit_mode_a;
  ctx->acq.unit_mode_b = decoded.unit_mode_b;
  if (!dravix::activePolicies().operations.no_lens_adjust_id) ctx->acq.lens_adjust_id = decoded.lens_id;
  std::memcpy(record->bytes, decoded.record, sizeof record->bytes);
  if (failure) return dravix::storeErrorCode(ctx, failure);
  return 1;
}

int GetCalibrationStatus(LLDContext* ctx, uint8_t* state) {
  if (!ready(ctx) || !state) return 0;
  *state = 2;
  // An error already stored is left in place for GetScannerStatus, which reports and clears it. A
  // thread's error is moved there too, and *state stays 2.
  if (ctx->last_error.category() != 0) return 0;
  uint16_t category = 0, detail = 0;
  if (takeThreadError(ctx, &category, &detail)) return 0;
  CommandRecord* rec =
      newFramedRecord(ctx, kCmdCalibrationStatus, kOpCalibrationStatus, 8, kFrameBytes, kShortAnswerBytes);
  if (!rec) return 0;
  const int ok = exchange(ctx, rec, 9);
  const uint8_t answer = ok ? calibrationState(rec->receive, rec->received_count) : 0;
  deleteCommandRecord(rec);
  if (!ok) return 0;
  // An answer of exactly 4 becomes the calibrating error. Otherwise bit 0 decides: an answer of 1
  // gives state 0, an answer of 2 gives state 2.
  if (answer == 4) return setLastErrorDetail(ctx, dravix::kCatCalibrating, 0);
  *state = (answer & 0x01) ? 0 : 2;
  return 1;
}

int GetDataStatus(LLDContext* ctx, uint32_t* words) {
  if (!ready(ctx) || !words || !ctx->requested_param) return 0;
  words[0] = words[1] = words[2] = 0;
  const SCANPARAMETER& r = *ctx->requested_param;
  // Example: 9600 base units at 300 dpi on a 9600 base are 300 pixels; at 24 bits that is 900
  // bytes, and 1800 with expand16.
  uint32_t bytes = CalDWORDToScanResFromBaseRes(ctx, r.Width, r.XResolution) * (r.BitsPerPixel / 8u);
  if (ctx->flags->expand16) bytes *= 2;
  const uint32_t lines = CalDWORDToScanResFromBaseRes(ctx, r.Height, r.YResolution);
  words[0] = bytes;
  words[1] = lines;
  CommandRecord* rec = newFramedRecord(ctx, kCmdDataStatus, kOpDataStatus, 8, kFrameBytes, kShortAnswerBytes);
  if (!rec) return 0;
  const int ok = exchange(ctx, rec, 12);
  if (ok) words[2] = dataStatusValue(rec->receive, rec->received_count);
  deleteCommandRecord(rec);
  // Set even after a failed exchange; GetReadStatus takes the page as ended when delivered_lines
  // equals this count.
  ctx->acq.expected_lines = lines;
  return ok;
}

int GetCropStatus(LLDContext* ctx, uint8_t* crop) {
  if (!ready(ctx)) return 0;
  if (!crop) return setLastErrorDetail(ctx, dravix::kCatInvalid, 81);
  *crop = 0;
  CommandRecord* rec = newFramedRecord(ctx, kCmdCropStatus, kOpCropStatus, 8, kFrameBytes, kShortAnswerBytes);
  if (!rec) return 0;
  int ok = exchange(ctx, rec, 10);
  if (ok) {
    // Without bit 0 of byte 8 the answer carries no crop value: category 121 is stored and *crop
    // stays 0.
    if (!(rec->receive[8] & 0x01)) {
      ok = setLastErrorDetail(ctx, 121, 0);
    } else {
      *crop = rec->receive[9];
    }
  }
  deleteCommandRecord(rec);
  return ok;
}

int GetReadStatus(LLDContext* ctx, ReadStatusRecord* record) {
  if (!ready(ctx)) return 0;
  if (!record) return setLastErrorDetail(ctx, dravix::kCatInvalid, 81);
  *record = ReadStatusRecord{};
  // Read once, so that the lock and the unlock follow the same decision.
  const bool hold = dravix::activePolicies().operations.read_status_under_io_mutex;
  if (hold) pthread_mutex_lock(&ctx->sync.io_mutex);
  if (ctx->flags->simple_read) {
    record->page_end = ctx->acq.last_chunk;
    record->length = ctx->acq.simple_read_count;
  } else {
    const dravix::AcquisitionHooks& acq = acquisition(ctx);
    if (ctx->read_thread && acq.readThreadDrained) record->page_end = acq.readThreadDrained(ctx) ? 1 : 0;
    record->length = ctx->acq.last_request_length;
    // The test for 0 matters: without it, 0 delivered of 0 expected lines would mark a page as
    // ended before GetDataStatus had set a count.
    if (ctx->acq.expected_lines != 0 && ctx->acq.delivered_lines == ctx->acq.expected_lines) record->page_end = 1;
  }
  if (hold) pthread_mutex_unlock(&ctx->sync.io_mutex);
  return 1;
}
