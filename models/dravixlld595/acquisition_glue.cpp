/*
 * Adapts the scan context to the acquisition functions and hands the adapters out as a hook table.
 * The line-filter hooks set up and tear down the same ctx->line_filter, built from the current
 * resolution entry and scan_param. The linearity hook passes the loaded file with a length worked
 * out from its own header, or returns 0 when there is no file.
 */
#include "models/dravixlld595/acquisition_glue.h"

#include <algorithm>
#include <cstring>

#include "driver/acquisition/line_filter.h"
#include "driver/acquisition/tone_tables.h"
#include "driver/core/context.h"
#include "driver/core/operations/scan_utilities.h"

namespace dravix::lld595 {
namespace {

// Widening p[3] first keeps the top shift unsigned; as an int, a byte of 0x80 or more would reach
// the sign bit.
uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }

// Bytes a loaded linearity file spans, from its own header: discovery checked the
// header against the file's real size when it loaded it.
uint32_t linearityExtent(const uint8_t* data) {
  const int32_t count = static_cast<int32_t>(le32(data + 20));
  if (count < 1) return 0;
  uint64_t extent = 24 + 16ull * static_cast<uint32_t>(count);
  for (int32_t k = 0; k < count; ++k) {
    const uint8_t* e = data + 24 + 16 * k;
    // Each 16-byte entry holds three offsets, at +4, +8 and +12, to blocks of 131072 bytes. With
    // one entry and a largest offset of 40, the extent is 131112.
    for (int t = 0; t < 3; ++t) extent = std::max<uint64_t>(extent, uint64_t{le32(e + 4 + 4 * t)} + 65536 * 2);
  }
  // An extent beyond 32 bits gives 0, the same answer as a file with no entries.
  return extent > 0xFFFFFFFFull ? 0 : static_cast<uint32_t>(extent);
}

bool degamma(const uint16_t* host, uint16_t* expansion) {
  return acquisition::createDegammaTable(reinterpret_cast<const unsigned char*>(host),
                                         reinterpret_cast<unsigned char*>(expansion));
}

uint16_t lineFilter(LLDContext* ctx) {
  const ResolutionInfo_struct& r = ctx->acq.current_resolution;
  const SCANPARAMETER& w = *ctx->scan_param;
  acquisition::FilterSetupInputs in;
  // Counts of zero or below become 0; a plain cast would turn -1 into 4294967295.
  in.filterRows = r.FilterRows > 0 ? static_cast<uint32_t>(r.FilterRows) : 0;
  in.filterColumns = r.FilterColumns > 0 ? static_cast<uint32_t>(r.FilterColumns) : 0;
  in.matrix = r.pFilterMatrix;
  in.originalWidth = LLD_CalOriginalWidth_PXL(ctx);
  in.lines = CalDWORDToScanResFromBaseRes(ctx, w.Height, w.YResolution);
  in.bitsPerPixel = w.BitsPerPixel;
  in.infrared = ctx->flags->infrared != 0;
  in.output16Bit = w.Output16Bit == 1;
  return acquisition::FLT_Initialize(in, &ctx->line_filter);
}

uint16_t linearity(LLDContext* ctx) {
  const ParamInfo_struct* p = ctx->device_info ? ctx->device_info->pLinearityParam : nullptr;
  if (!p || !p->data) return 0;  // the model names no linearity file
  const auto* data = static_cast<const uint8_t*>(p->data);
  const SCANPARAMETER& r = *ctx->requested_param;
  return acquisition::lnrAdjust48(ctx->tone_tables, data, linearityExtent(data), r.Source, r.FilmType);
}

void endLineFilter(LLDContext* ctx) { acquisition::Filter_Terminate(&ctx->line_filter); }

}  // namespace

AcquisitionHooks acquisitionHooks() {
  AcquisitionHooks h{};
  h.terminateLineFilter = endLineFilter;
  h.initializeLineFilter = lineFilter;
  h.adjustLinearity = linearity;
  h.createDegammaTable = degamma;
  return h;
}

}  // namespace dravix::lld595
