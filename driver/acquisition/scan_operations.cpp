// The caller's-thread side of one page: start (thread and start command), read (one
// corrected output line per call) and stop (thread ended, page buffers released).
#include "driver/acquisition/scan_operations.h"

#include <cstring>
#include <new>

#include "driver/acquisition/error_code.h"
#include "driver/acquisition/line_filter.h"
#include "driver/acquisition/read_thread.h"
#include "driver/acquisition/signal_group.h"
#include "driver/core/error_codes.h"
#include "driver/core/error_store.h"
#include "driver/core/operations/frames.h"
#include "driver/core/operations/operation_support.h"
#include "driver/core/operations/scan_request.h"
#include "driver/core/operations/scan_utilities.h"
#include "driver/core/platform_hooks.h"
#include "driver/core/policies.h"
#include "driver/core/transport.h"
#include "driver/runtime/clock.h"

namespace dravix::acquisition {
namespace {

constexpr uint8_t kStartOpcode = 0xD9;
constexpr uint32_t kThreadStartWaitMs = 1000;

bool failed(const LLDContext* ctx) { return dravix::lastErrorCategory(ctx) != 0; }

// Bytes of one output line as the data status reports them.
uint32_t OutputLineBytes(const LLDContext* ctx) {
  const SCANPARAMETER& r = *ctx->requested_param;
  uint64_t bytes = uint64_t{CalDWORDToScanResFromBaseRes(ctx, r.Width, r.XResolution)} * (r.BitsPerPixel / 8u);
  if (ctx->flags->expand16) bytes *= 2;
  return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

// Takes a failed thread's error as the context's last error; its category.
uint8_t TakeThreadError(LLDContext* ctx, ReadThread* t) {
  uint16_t e = t->takeError();
  if (e == 0) e = t->finalError();
  if (e == 0) e = CreateDetailErrorCode(dravix::kCatUnknown, 0);
  setLastErrorDetail(ctx, GetHighByte(e), GetLowByte(e));
  return static_cast<uint8_t>(dravix::lastErrorCategory(ctx));
}

// 8-to-16-bit expansion in place, from the back so no unread byte is overwritten.
void ExpandInPlace(uint8_t* d, uint32_t n, const uint16_t* table) {
  for (uint32_t i = n; i-- > 0;) {
    const uint16_t v = table[d[i]];
    std::memcpy(d + 2 * static_cast<size_t>(i), &v, 2);
  }
}

int ReadSimple(LLDContext* ctx, ReadThread* t, uint8_t* status, uint8_t* buffer, uint32_t length) {
  FlagBlock& f = *ctx->flags;
  ctx->acq.last_chunk = 0;
  for (;;) {
    if (t->state() == kThreadError) {
      const uint8_t category = TakeThreadError(ctx, t);
      if (status) *status = category;
      return 0;
    }
    const uint32_t n = t->ring().RingReadSimple(buffer, length);
    ctx->acq.simple_read_count = n;
    if (n != 0) {
      ctx->acq.delivered_lines += 1;
      return 1;
    }
    dravix::clockSleepMs(1);
    if (ctx->acq.last_chunk == 1) {
      ctx->acq.delivered_lines += 1;
      return 1;
    }
    const bool pageEndMarked = ctx->acq.status_bits.load(std::memory_order_acquire) & 0x08;
    if (pageEndMarked && f.read_thread_flag == 0 && length >= t->ring().FillCount()) {
      ctx->acq.last_chunk = 1;
      length = 0;  // the remainder, which fits the caller's length
    }
  }
}

}  // namespace

int StartScanEx(LLDContext* ctx, DIRECTIONCONTROL* start_record) {
  if (!dravix::ops::ready(ctx) || !ctx->scan_param) return 0;
  if (int c = call_jobstart(ctx)) return setLastErrorDetail(ctx, static_cast<uint16_t>(c), 200);
  FlagBlock& f = *ctx->flags;
  ctx->acq.delivered_lines = 0;
  f.unlock_drain = 0;
  // A feeder error while the previous page's thread ends stays stored and surfaces at
  // the next read; no thread and no start command for this page.
  if (confirm_thread_end(ctx) != 0) return 1;
  if (ADFOrNot(ctx->scan_param->Source) && f.lock_mode == 0) {
    if (ADFStatusCheck_With_NoPaperError(ctx) != 0) return 0;
  }
  ReadThread* t = new (std::nothrow) ReadThread;
  if (!t) return setLastErrorDetail(ctx, dravix::kCatNoMemory, 42);
  ctx->read_thread = t;
  ResetSignal(ctx->sync.page_end);
  ResetSignal(ctx->sync.start_reading);
  // A ready flag left by a failed start would let the reader in before the ring exists.
  ResetSignal(ctx->sync.thread_ready);
  if (t->read_thread_start(ctx) != 0) {
    EndReadThread(ctx, false);
    return setLastErrorDetail(ctx, dravix::kCatNoMemory, 42);
  }
  for (;;) {
    if (failed(ctx)) return 0;
    if (WaitSignalRound(ctx->sync.thread_ready, kThreadStartWaitMs)) break;
    if (t->finished()) {
      // Ended before it was ready and stored nothing: report its own error.
      if (!failed(ctx)) TakeThreadError(ctx, t);
      return 0;
    }
  }

  CommandRecord* rec = dravix::ops::newFramedRecord(ctx, kCmdStart, kStartOpcode, 0, dravix::ops::kFrameBytes,
                                                    dravix::ops::kStatusHeaderBytes);
  if (!rec) return 0;
  rec->send[3] = 1;
  if (f.simple_read && ctx->scan_param->ModeBytes[1] == 2 && start_record) rec->send[3] = start_record->Byte4;
  const int ok = dravix::ops::exchange(ctx, rec);
  if (ok && ctx->device_info) Sleep(ctx->device_info->StartWait);
  deleteCommandRecord(rec);
  return ok;
}

// The per-line linearity of the earlier revisions: only on 48-bit lines as the device
// sent them (gray, infrared, 8/24-bit and widened lines are not 48-bit samples of the
// three channels), over the n bytes of the line and no further.
static void ApplyLineLinearity(LLDContext* ctx, uint8_t* line, uint32_t n) {
  const auto lookup = dravix::activePolicies().acquisition.line_linearity;
  const FlagBlock& f = *ctx->flags;
  if (!lookup || !f.linearity || f.expand16 || f.infrared || ctx->scan_param->BitsPerPixel != 48) return;
  const DeviceInfo_struct* di = ctx->device_info;
  if (!di || !di->pLinearityParam || !di->pLinearityParam->data) return;  // no table was loaded
  lookup(static_cast<const uint16_t*>(di->pLinearityParam->data), line, n, ctx->scan_param);
}

int ReadScan(LLDContext* ctx, uint8_t* status, uint8_t* buffer, uint32_t length) {
  if (!dravix::ops::ready(ctx) || !ctx->scan_param || !ctx->requested_param) return 0;
  ctx->acq.last_request_length = length;
  FlagBlock& f = *ctx->flags;
  ReadThread* t = ctx->read_thread;
  const bool first = ctx->acq.delivered_lines == 0;
  if (first && t) RaiseSignal(ctx->sync.start_reading);
  if (status) *status = 0;
  if (failed(ctx)) return 0;
  // A page whose start made no thread has nothing to read.
  if (!t) return setLastErrorDetail(ctx, dravix::kCatInvalid, 0);
  if (!buffer || length == 0) return setLastErrorDetail(ctx, dravix::kCatInvalid, 81);
  if (f.simple_read) return ReadSimple(ctx, t, status, buffer, length);
  // One output line per call: the ring line, the stretch and the double-resolution
  // buffers are all sized by the page's line, so no other length is served.
  if (length != OutputLineBytes(ctx)) return setLastErrorDetail(ctx, dravix::kCatInvalid, 81);

  const SCANPARAMETER& w = *ctx->scan_param;
  const uint32_t bytesPerPixel = w.BitsPerPixel / 8u;
  uint8_t* const doubleBuffer = static_cast<uint8_t*>(ctx->work_buffers[1]);
  uint8_t* d = f.double_resolution && doubleBuffer ? doubleBuffer : buffer;
  if (first) {
    uint32_t ring = length;
    if (f.expand16) ring = length / 2;
    if (f.double_resolution) {
      ring = CalDWORDToScanResFromBaseRes(ctx, ctx->requested_param->Width, ctx->requested_param->XResolution) *
             bytesPerPixel * 2;
    }
    if (f.half_width) ring = f.odd_width ? (ring + bytesPerPixel) / 2 : ring / 2;
    if (f.infrared) ring *= 6;
    t->ringLineLength = ring;
  }
  const uint32_t ringLine = t->ringLineLength;
  uint32_t wanted = ringLine;
  if (f.infrared) wanted /= 6;
  if (f.double_resolution) wanted *= 2;
  uint32_t total = 0;
  uint32_t n = 0;
  int result = 0;
  RingBuffer& ring = t->ring();
  for (;;) {
    if (f.line_filter && ctx->line_filter) {
      const uint32_t g = Filter_get_line(ctx->line_filter, d);
      if (g == 1) {
        result = 1;
        break;
      }
      if (g != 0) {
        setLastErrorDetail(ctx, dravix::kCatInvalid, 33);
        result = 0;
        break;
      }
    }
    n = ring.RingRead(d, ringLine);
    bool stop = false;
    while (n == 0) {
      if (ring.LastError() == kErrBadArgument) return setLastErrorDetail(ctx, dravix::kCatInvalid, 81);
      const int32_t s = t->state();
      if (s == kThreadError) {
        if (status) *status = TakeThreadError(ctx, t);
        result = 1;  // fails below on the stored error
        stop = true;
        break;
      }
      if (s == kThreadPageEnd || s == kThreadCancelled) {
        // The thread may have written its last block between the empty read above
        // and this look at its state (it stores the state after the block): read
        // again before padding, or that block would be lost behind white lines.
        n = ring.RingRead(d, ringLine);
        if (n != 0) break;
        std::memset(buffer, 0xFF, length);
        ctx->acq.delivered_lines += 1;
        if (ctx->acq.expected_lines != 0 && ctx->acq.delivered_lines == ctx->acq.expected_lines) {
          f.reading_started = 1;
        }
        return 1;
      }
      // "No data yet" only when this call took nothing: a device line already taken
      // (the first of a double-resolution pair) would be lost with the retry.
      if (ctx->acq.delivered_lines == 0 && total == 0) {
        return setLastErrorDetail(ctx, dravix::kCatNoImageData, 0);
      }
      dravix::clockSleepMs(10);
      n = ring.RingRead(d, ringLine);
    }
    if (stop) break;
    total += n;
    if (f.expand16 && ctx->expansion_table) ExpandInPlace(d, n, ctx->expansion_table);
    ApplyLineLinearity(ctx, d, n);
    if (f.line_hook) {
      const int c = ijfshlib_set_and_get_line(ctx, d, n);
      if (c != 0) return setLastErrorDetail(ctx, static_cast<uint16_t>(c >> 8), static_cast<uint16_t>(c & 0xFF));
    }
    if (f.line_filter && ctx->line_filter) {
      if (Filter_set_line(ctx->line_filter, d) != 0) return setLastErrorDetail(ctx, dravix::kCatInvalid, 32);
      continue;
    }
    if (total >= wanted) {
      result = 1;
      break;
    }
    // The second device line follows the first as the steps above left it (widened
    // to twice its bytes by the expansion).
    if (f.double_resolution) d += f.expand16 && ctx->expansion_table ? 2 * size_t{n} : n;
  }

  if (result == 1 && f.double_resolution && d != buffer) {
    // The pair is averaged as the samples now stand: widened 24-bit lines are 48-bit.
    const bool widened = f.expand16 && ctx->expansion_table;
    const uint8_t bits = static_cast<uint8_t>(widened ? 2 * w.BitsPerPixel : w.BitsPerPixel);
    if (!ImageCompression(doubleBuffer, length, buffer, bits)) {
      // A depth the averaging does not serve must not hand out an unfilled line.
      return setLastErrorDetail(ctx, dravix::kCatInvalid, 0);
    }
  }
  if (result == 1 && f.half_width && ctx->work_buffers[0]) {
    uint32_t bits = w.BitsPerPixel, s = ringLine;
    if (f.expand16) {
      bits *= 2;
      s *= 2;
    }
    std::memcpy(ctx->work_buffers[0], d, s);
    if (!strechImageLine(static_cast<uint8_t>(bits), s, static_cast<uint8_t*>(ctx->work_buffers[0]), length,
                         buffer)) {
      return setLastErrorDetail(ctx, dravix::kCatNoMemory, 0);
    }
  }
  if (failed(ctx)) return 0;
  if (result == 1) {
    ctx->acq.delivered_lines += 1;
    if (ctx->acq.expected_lines != 0 && ctx->acq.delivered_lines == ctx->acq.expected_lines) f.reading_started = 1;
  }
  return result;
}

int StopScanEx(LLDContext* ctx, DIRECTIONCONTROL* direction) {
  if (!dravix::ops::ready(ctx)) return 0;
  waitWEtoPE(ctx);
  const int result = EndReadThread(ctx, true) ? 0 : 1;
  if (direction && ctx->direction) cpDirectionControl(ctx->direction, direction);
  if (ctx->line_filter) Filter_Terminate(&ctx->line_filter);
  if (ctx->colour_stage) ijfshlib_terminate(ctx);
  Deallocate_Memory(&ctx->work_buffers[0]);
  Deallocate_Memory(&ctx->work_buffers[1]);
  if (failed(ctx)) return 0;
  return result;
}

}  // namespace dravix::acquisition
