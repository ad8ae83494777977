/*
 * Turns a scan request into the context state that a scan on the older devices runs from.
 * SetScanParameter drives it: it normalizes the request, sets the flags, copies the matching
 * resolution record, computes the device window and opens the line filter last. Generation 7 also
 * sends its parameters to the device here. The steps share the context, so their order matters:
 * the width helpers read the flags and the halved resolution, and the window and the filter read
 * the current record.
 */
#include "driver/older/scan_parameter.h"

#include <cstdlib>
#include <cstring>

#include "driver/acquisition/line_filter.h"
#include "driver/older/commands.h"
#include "driver/older/discovery.h"
#include "driver/older/error_numbers.h"
#include "driver/older/generation.h"
#include "driver/older/operations.h"
#include "driver/older/transport.h"

namespace dravix::older {

namespace {

enum : uint32_t { kMaxFilterSize = 7 };

// Lines added to the page height for the device window. A line distance of 8 and a two-row
// distance of 4 give 2 * 8 + 4 = 20. After generation 4, a record with a nonzero four-row distance
// uses the last of those entries in place of the two-row distance.
uint32_t lineExtra(const ResolutionInfo_07& r, uint8_t generation) {
  if (generation == kGeneration4) return 2 * r.line_distance + r.two_row_distance;
  const bool four = r.four_row_distance[0] | r.four_row_distance[1] | r.four_row_distance[2] | r.four_row_distance[3];
  return 2 * r.line_distance + (four ? r.four_row_distance[3] : r.two_row_distance);
}

}  // namespace

uint32_t CalDWORDToScanResFromBaseRes(const LLDContext_07* ctx, uint32_t value, uint16_t resolution) {
  const uint16_t base = ctx && ctx->ability ? ctx->ability->base_resolution : 0;
  if (base == 0 || resolution == 0) return 0;
  // The ratio keeps its fraction, and only the final result is truncated: at base 9600 and
  // resolution 4800, a value of 5001 gives 2500.
  const long double ratio = static_cast<long double>(base) / resolution;
  return static_cast<uint32_t>(static_cast<long double>(value) / ratio);
}

uint32_t LLD_CalOriginalWidth_PXL(const LLDContext_07* ctx) {
  const uint32_t w = CalDWORDToScanResFromBaseRes(ctx, ctx->working->width, ctx->working->x_resolution);
  return w + (ctx->flags[kFlagOddWidth] ? 1 : 0);
}

uint32_t conv_unit_pixel(const LLDContext_07* ctx, uint32_t value, uint32_t resolution) {
  if (!ctx || !ctx->ability) return 0;
  uint32_t base = ctx->ability->base_resolution ? ctx->ability->base_resolution : ctx->ability->optical_resolution;
  if (base == 0) return 0;
  // The product is formed in 64 bits, so it cannot overflow before the division.
  return static_cast<uint32_t>(uint64_t{value} * resolution / base);
}

uint32_t sideMultiple(const LLDContext_07* ctx, uint8_t source, uint16_t x, uint16_t y) {
  // SetScanParameter acts only on a result of 1, so unequal resolutions and a missing record both
  // count as full width.
  if (x != y) return 0;
  for (int32_t i = 0; i < ctx->resolution_count; ++i) {
    const ResolutionInfo_07* r = ctx->resolutions[i];
    if (r->source == source && r->x_resolution == x) return r->half_width;
  }
  return 0;
}

bool selectCurrentRecord(LLDContext_07* ctx) {
  const SCANPARAMETER_07& req = *ctx->caller;
  uint32_t source = req.source;
  // The replacement is local to this lookup; the stored requests keep source 2, which the window
  // encoding reads.
  if (source == 2 && (req.film_type == 0 || req.film_type == 4)) source = 5;
  // The current record owns its weights, so they are released before memset drops the pointer to
  // them.
  freeResolutionWeights(ctx->current);
  std::memset(ctx->current, 0, sizeof *ctx->current);
  for (int32_t i = 0; i < ctx->resolution_count; ++i) {
    const ResolutionInfo_07& r = *ctx->resolutions[i];
    if (r.source != source || r.x_resolution != req.x_resolution || r.y_resolution != req.y_resolution) continue;
    if (!copyResolutionRecord(r, ctx->current)) {
      std::memset(ctx->current, 0, sizeof *ctx->current);
      return false;
    }
    // Matching uses the full requested resolution; only the copy is halved, in step with the
    // working x resolution.
    if (r.half_width == 1) ctx->current->x_resolution /= 2;
    return true;
  }
  // No match still counts as success: the record stays zeroed, so lineExtra adds nothing and
  // FLT_Initialize opens no filter.
  return true;
}

WindowInput windowInput(const LLDContext_07* ctx, uint8_t source) {
  const SCANPARAMETER_07& w = *ctx->working;
  WindowInput in{};
  in.x_resolution = w.x_resolution;
  in.y_resolution = w.y_resolution;
  in.resolution_flag = static_cast<uint16_t>(ctx->device_info->resolution_flag & 0xFFFF);
  // The request gives positions and sizes in base-resolution units. They become pixels and lines
  // at the working resolution, so a half-width scan gets its left edge and width at the halved x
  // resolution.
  in.left_pixels = CalDWORDToScanResFromBaseRes(ctx, w.left, w.x_resolution);
  in.top_lines = CalDWORDToScanResFromBaseRes(ctx, w.top, w.y_resolution);
  in.width_pixels = LLD_CalOriginalWidth_PXL(ctx);
  in.device_lines = CalDWORDToScanResFromBaseRes(ctx, w.height, w.y_resolution) +
                    lineExtra(*ctx->current, ctx->generation);
  in.bits = w.bits;
  in.source = source;
  in.film_type = w.film_type;
  in.film_flag = w.film_flag;
  in.byte25 = w.byte25;
  in.byte26 = w.byte26;
  in.byte28 = w.byte28;
  in.byte37 = requestByte37(w);
  in.lamp_mode = ctx->lamp_mode;
  in.left_align = ctx->device_info->window_left_align;
  in.width_align = ctx->device_info->window_width_align;
  return in;
}

bool buildScanningWindow(LLDContext_07* ctx, uint8_t* block, DeviceWindow* window) {
  const WindowInput in = windowInput(ctx, ctx->working->source);
  const SCANPARAMETER_07& w = *ctx->working;
  if (ctx->generation == kGeneration4) {
    return encodeScanningWindow2004(in, filmCode(w.source, w.film_type, w.film_flag, true), block, window);
  }
  const bool use_flag = ctx->generation == kGeneration6;
  return encodeScanningWindow(ctx->generation, in, filmCode(w.source, w.film_type, w.film_flag, use_flag), block,
                              window);
}

int SetScanParameter(LLDContext_07* ctx, SCANPARAMETER_07* request) {
  if (!ctx || !request || !knownGeneration(ctx->generation)) return 0;
  uint8_t* f = ctx->flags;
  f[kFlagBothSides] = 0;
  // The source is rewritten in the caller's struct before both copies are taken, so afterwards
  // only the flag tells a both-sides scan from a plain source 1.
  if (request->source == 3 || request->source == 4) {
    request->source = 1;
    f[kFlagBothSides] = 1;
  } else if (request->source == 5) {
    request->source = 1;
  }
  *ctx->working = *request;
  *ctx->caller = *request;
  f[5] = f[6] = f[8] = f[kFlagHalfWidth] = f[kFlagOddWidth] = 0;
  if (sideMultiple(ctx, request->source, request->x_resolution, request->y_resolution) == 1) {
    f[kFlagHalfWidth] = 1;
    // Halving would lose the last pixel of an odd line. With base 9600, a request of 4800 and a
    // width of 1002, the line has 501 pixels; at 2400 that truncates to 250, and the flag makes it
    // 251.
    if (CalDWORDToScanResFromBaseRes(ctx, request->width, request->x_resolution) % 2 == 1) f[kFlagOddWidth] = 1;
  }
  if (f[kFlagHalfWidth]) ctx->working->x_resolution = static_cast<uint16_t>(ctx->working->x_resolution / 2);
  // Infrared works at 48 bits whatever was requested; the caller copy keeps the requested depth.
  if (f[kFlagInfrared]) ctx->working->bits = 48;
  const uint8_t bits = ctx->working->bits;
  if (bits != 8 && bits != 24 && bits != 48) {
    Entry_LastError(ctx, kErrBadParameter);
    return 0;
  }
  if (!selectCurrentRecord(ctx)) {
    Entry_LastError(ctx, kErrNoMemory);
    return 0;
  }
  const uint64_t line_bytes = uint64_t{LLD_CalOriginalWidth_PXL(ctx)} * (bits / 8);
  // The old buffer is released before the half-width test, so a full-width request ends with no
  // buffer and a size of 0.
  std::free(ctx->stretch);
  ctx->stretch = nullptr;
  ctx->stretch_bytes = 0;
  if (f[kFlagHalfWidth]) {
    // The upper limit keeps twice the line size within 32 bits for the allocation and
    // stretch_bytes below.
    if (line_bytes == 0 || line_bytes > 0x3FFFFFFF) {
      Entry_LastError(ctx, kErrBadParameter);
      return 0;
    }
    ctx->stretch = static_cast<uint8_t*>(std::calloc(2, static_cast<size_t>(line_bytes)));
    if (!ctx->stretch) {
      Entry_LastError(ctx, kErrNoMemory);
      return 0;
    }
    ctx->stretch_bytes = static_cast<uint32_t>(2 * line_bytes);
  }

  int result = 0;
  DeviceWindow window{};
  if (ctx->generation == kGeneration7) {
    WaitWEtoPE(ctx);
    if (ctx->working->source == 1) {
      uint8_t opu[8];
      if (!GetOPUMode(ctx, opu)) return 0;
      if (opu[2] & 1) {
        Entry_LastError(ctx, kErrNoDocument);
        return 0;
      }
    }
    CommandRecord* rec = newCommand(Command::SetScanParameter, kGeneration7);
    if (!rec) {
      Entry_LastError(ctx, kErrNoMemory);
      return 0;
    }
    const char* name = nullptr;
    if (!encodeScanParameter(windowInput(ctx, ctx->working->source), rec->send, &window, &name)) {
      deleteCommandRecord(rec);
      Entry_LastError(ctx, kErrBadParameter);
      return 0;
    }
    rec->name = name;
    // The context keeps the window as encoded, which may differ from the request through
    // alignment; olderRingInputs passes these values to the ring.
    ctx->device_left = window.left;
    ctx->device_width = window.width;
    ctx->device_lines = window.lines;
    // A failed command does not return at once: the record is deleted and the filter still opened
    // before the 0 goes back.
    result = start_command_sequence_with_busy_wait_and_LastError(ctx, rec) == 0 ? 1 : 0;
    deleteCommandRecord(rec);
  } else {
    uint8_t block[kWindowBytes];
    // The block itself is dropped on return; the encoder runs here for its checks and for the
    // window it computes.
    if (!buildScanningWindow(ctx, block, &window)) {
      Entry_LastError(ctx, kErrBadParameter);
      return 0;
    }
    ctx->device_left = window.left;
    ctx->device_width = window.width;
    ctx->device_lines = window.lines;
    result = 1;
  }
  if (!FLT_Initialize(ctx)) {
    Entry_LastError(ctx, kErrTableLoad);
    return 0;
  }
  return result;
}

int FLT_Initialize(LLDContext_07* ctx) {
  const ResolutionInfo_07& r = *ctx->current;
  // The previous filter is closed even if the new record needs none, so its weights cannot carry
  // over to the next scan.
  endLineFilter(ctx);
  if (r.filter_rows == 0 || r.filter_columns == 0) return 1;
  if (!ctx->filter_record || !r.weights) return 0;
  if (r.filter_rows > kMaxFilterSize || r.filter_columns > kMaxFilterSize) return 0;
  FilterParam07& p = ctx->filter_param;
  p = FilterParam07{};
  p.columns = static_cast<uint8_t>(r.filter_columns);
  p.rows = static_cast<uint8_t>(r.filter_rows);
  acquisition::older::FilterParam param;
  param.columns = p.columns;
  param.rows = p.rows;
  for (uint32_t i = 0; i < r.filter_rows; ++i) {
    for (uint32_t j = 0; j < r.filter_columns; ++j) {
      // The weights are packed by the record's own column count: with 5 columns, row 2 and column
      // 3 is entry 13. The low byte is taken as signed, so 0xFF becomes -1.
      p.weights[i][j] = static_cast<int8_t>(r.weights[i * r.filter_columns + j] & 0xFF);
      param.weight[i][j] = p.weights[i][j];
    }
  }
  const uint8_t bits = ctx->working->bits;
  const uint32_t channels = (bits == 1 || bits == 8 || bits == 16) ? 1 : (bits == 24 || bits == 48) ? 3 : 0;
  if (channels == 0) return 0;
  const uint32_t bits_per_channel = bits / channels;
  const uint32_t width = LLD_CalOriginalWidth_PXL(ctx);
  const uint32_t lines = CalDWORDToScanResFromBaseRes(ctx, ctx->working->height, ctx->working->y_resolution);
  // The filter works on exactly the caller's line: no rounding of its byte count.
  const uint64_t line_bytes = uint64_t{width} * channels * bits_per_channel / 8;
  // The filter takes int arguments, so larger values are refused before the casts below.
  if (line_bytes == 0 || line_bytes > 0x7FFFFFFF || lines > 0x7FFFFFFF) return 0;
  const uint32_t e = acquisition::older::Filter_Initialize(
      &ctx->line_filter, reinterpret_cast<const ::ParamInfo_struct*>(ctx->filter_record), &param,
      static_cast<int>(width), static_cast<int>(lines), static_cast<int>(channels), static_cast<int>(bits_per_channel),
      static_cast<int>(line_bytes));
  return e == 0 ? 1 : 0;
}

void endLineFilter(LLDContext_07* ctx) {
  if (ctx && ctx->line_filter) acquisition::older::Filter_Terminate(&ctx->line_filter);
  // Clearing the pointer lets FLT_Initialize call this at any time, with or without an open
  // filter.
  if (ctx) ctx->line_filter = nullptr;
}

}  // namespace dravix::older
