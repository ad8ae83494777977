/*
 * Gathers the shared ring's inputs from the older context and reports setup and reads in the older
 * driver's terms. The page geometry comes from the working request, the device window from the
 * values SetScanParameter stores, and the line distances from the current resolution record, so
 * all of these must be in place before setUpOlderRing runs.
 */
#include "driver/older/ring_setup.h"

#include "driver/older/error_numbers.h"
#include "driver/older/read_thread.h"
#include "driver/older/scan_parameter.h"

namespace dravix::older {

acquisition::RingSetupInputs olderRingInputs(const LLDContext_07* ctx, uint32_t allocation) {
  const SCANPARAMETER_07& w = *ctx->working;
  const ResolutionInfo_07& r = *ctx->current;
  acquisition::RingSetupInputs in;
  in.bitsPerPixel = w.bits;
  in.xResolution = w.x_resolution;
  in.yResolution = w.y_resolution;
  in.left = w.left;
  in.width = w.width;
  in.source = w.source;
  in.filmFlag = w.film_flag;
  in.conversionResolution = ctx->ability->base_resolution;
  // The width is still in base-resolution units here, so the extra pixel of an odd halved line is
  // passed separately.
  in.widthPlusOne = ctx->flags[kFlagOddWidth] != 0;
  in.deviceLeft = ctx->device_left;
  in.deviceWidth = ctx->device_width;
  in.deviceLines = ctx->device_lines;
  in.infrared = ctx->flags[kFlagInfrared] != 0;
  // 48-bit lines are toned only for film with the software tone tables.
  if (ctx->device_info->tone_tables == 1 && w.film_flag == 1) {
    for (int c = 0; c < 3; ++c) in.toneTables[c] = ctx->tone[c];
  }
  in.sensorType = ctx->ability->sensor_type;
  in.fixedAllocation = allocation;
  in.twoRowBySegmentPhase = ctx->generation >= 4 && ctx->generation <= 6;
  in.colorLineDistance = r.line_distance;
  in.staggerDistance2 = r.two_row_distance;
  for (int i = 0; i < 4; ++i) in.staggerDistance4[i] = r.four_row_distance[i];
  in.divisionMode = static_cast<uint8_t>(r.division_mode);
  for (int i = 0; i < 3; ++i) in.lineOrder[i] = ctx->device_info->line_order[i];
  return in;
}

bool setUpOlderRing(acquisition::RingBuffer& ring, LLDContext_07* ctx) {
  if (!ring.InitRingBuffer(olderRingInputs(ctx, ringAllocation()))) {
    // The comparison uses the ring's error without its low byte; anything but a memory shortage
    // becomes a parameter error.
    Entry_LastError(ctx, (ring.LastError() >> 8) == kErrNoMemory ? kErrNoMemory : kErrBadParameter);
    return false;
  }
  return true;
}

uint32_t readRingLine(acquisition::RingBuffer& ring, const LLDContext_07* ctx, uint8_t* out, uint32_t n) {
  const uint32_t got = ring.RingRead(out, n);
  // Zero is returned before the infrared case, which would otherwise report n bytes for a line
  // that never arrived.
  if (got == 0) return 0;
  return ctx->flags[kFlagInfrared] ? n : got;
}

}  // namespace dravix::older
