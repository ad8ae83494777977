/*
 * Gathers the values that the ring set-up and the line filter need into plain records, reading ctx
 * without changing it. Both functions dereference scan_param and flags unchecked, and the ring
 * set-up also requested_param, so these must be set before either call. The ability and
 * device_info records may be null, and the ring inputs then get fallback values.
 */
#include "driver/acquisition/context_inputs.h"

#include "driver/core/context.h"
#include "driver/core/operations/scan_utilities.h"

namespace dravix::acquisition {

RingSetupInputs RingInputsFromContext(const LLDContext* ctx) {
  RingSetupInputs in;
  const SCANPARAMETER& w = *ctx->scan_param;
  const SCANPARAMETER& r = *ctx->requested_param;
  const FlagBlock& f = *ctx->flags;
  in.bitsPerPixel = w.BitsPerPixel;
  in.xResolution = w.XResolution;
  in.yResolution = w.YResolution;
  in.left = w.Left;
  in.width = w.Width;
  in.source = w.Source;
  in.filmFlag = w.FilmFlag;
  in.requestedWidth = r.Width;
  in.requestedXResolution = r.XResolution;
  // 0 stands for a context without an ability record.
  in.conversionResolution = ctx->ability ? ctx->ability->ConversionResolution : 0;
  in.widthPlusOne = f.odd_width != 0;
  in.deviceLeft = ctx->acq.sent_left;
  in.deviceWidth = ctx->acq.sent_width;
  in.deviceLines = ctx->acq.sent_height;
  in.doubleResolution = f.double_resolution != 0;
  in.infrared = f.infrared != 0;
  in.simpleRead = f.simple_read != 0;
  // The tone tables go over as a set: if one of the three is missing, none is passed on.
  if (f.tone_tables && ctx->tone_tables[0] && ctx->tone_tables[1] && ctx->tone_tables[2]) {
    for (int c = 0; c < 3; ++c) in.toneTables[c] = ctx->tone_tables[c];
  }
  // An unknown sensor type stays unknown so that the set-up refuses it.
  in.sensorType = ctx->ability ? ctx->ability->SensorType : 0xFF;
  const ResolutionInfo_struct& res = ctx->acq.current_resolution;
  in.colorLineDistance = res.ColorLineDistance;
  in.staggerDistance2 = res.StaggerDistance2;
  for (int i = 0; i < 4; ++i) in.staggerDistance4[i] = res.StaggerDistance4[i];
  in.divisionMode = res.DivisionMode;
  // Without device info, lensAdjust and lineOrder keep the defaults of RingSetupInputs.
  if (ctx->device_info) {
    in.lensAdjust = ctx->device_info->LensAdjust;
    for (int i = 0; i < 3; ++i) in.lineOrder[i] = ctx->device_info->LineOrder[i];
  }
  in.lensAdjustId = static_cast<int16_t>(ctx->acq.lens_adjust_id);
  return in;
}

FilterSetupInputs FilterInputsFromContext(const LLDContext* ctx) {
  FilterSetupInputs in;
  const SCANPARAMETER& w = *ctx->scan_param;
  const ResolutionInfo_struct& res = ctx->acq.current_resolution;
  in.filterRows = res.FilterRows;
  in.filterColumns = res.FilterColumns;
  // Only the pointer is taken, so the matrix must stay in place until FLT_Initialize has copied
  // its weights.
  in.matrix = res.pFilterMatrix;
  in.originalWidth = LLD_CalOriginalWidth_PXL(ctx);
  in.lines = CalDWORDToScanResFromBaseRes(ctx, w.Height, w.YResolution);
  in.bitsPerPixel = w.BitsPerPixel;
  in.infrared = ctx->flags->infrared != 0;
  in.output16Bit = w.Output16Bit == 1;
  return in;
}

}  // namespace dravix::acquisition
