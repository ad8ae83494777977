// Condenses the scanner ability record into the host-visible records.
#include <cstring>

#include "driver/core/export_state.h"

namespace dravix {
namespace {

constexpr uint32_t kApiResolutions = 16;
constexpr uint32_t kFlatbedListSize = 15;

// Clears the record first, so a source the scanner lacks reads as all zeros with present = 0.
void copySourceRecord(const SCAN_INFO* s, ApiSourceRecord* r) {
  *r = ApiSourceRecord{};
  if (!s) return;
  r->present = 1;
  r->width = static_cast<uint32_t>(s->area[2]);
  r->height = static_cast<uint32_t>(s->area[3]);
  r->preview_resolution_index = s->PreviewRes;
  r->highest_resolution_index = s->HighestResIndex;
  r->lowest_resolution_index = s->LowestResIndex;
  r->centring = s->Centering;
}

// Gives 0 x 0 for a missing list or an index past its end, so callers can pass indexes from the
// ability record unchecked.
ResolutionPair pairAt(const SCANNERABILITYXP& a, uint32_t i) {
  return a.pResolutionList && i < a.ResolutionCount ? a.pResolutionList[i] : ResolutionPair{0, 0};
}

}  // namespace

// An unknown sensor type returns false with only the version filled in; the caller must not use
// the rest of the record then.
bool condenseAbility(const SCANNERABILITYXP& a, ApiAbilityRecord* out) {
  *out = ApiAbilityRecord{};
  out->version = 0x101;
  switch (a.SensorType) {
    case kSensorCIS:
      out->sensor_class = 2;
      break;
    case kSensorCCD:
    case kSensorCCD_WLED1:
    case kSensorCCD_WLED2:
      out->sensor_class = 1;
      break;
    default:
      return false;
  }
  out->support_method = a.SupportMethod & 7u;
  out->max_wait_calibration = a.MaxWaitTime_Calibration;
  out->max_wait_warmup = a.MaxWaitTime_Warmup;
  // Lists longer than the record holds are cut to its 16 pairs.
  const uint32_t n = a.pResolutionList ? (a.ResolutionCount < kApiResolutions ? a.ResolutionCount : kApiResolutions) : 0;
  out->resolution_count = n;
  for (uint32_t i = 0; i < n; ++i) {
    out->x_resolutions[i] = a.pResolutionList[i].x;
    out->y_resolutions[i] = a.pResolutionList[i].y;
  }
  out->conversion_resolution = a.ConversionResolution;
  out->maximum_resolution = a.MaximumResolution;
  copySourceRecord(a.pFlatbed, &out->flatbed);
  copySourceRecord(a.pADF, &out->feeder);
  copySourceRecord(a.pADF_W, &out->feeder_duplex);
  out->silent_mode = a.pSupport && a.pSupport->SilentMode != 0 ? 1 : 0;
  // Takes bit 1 alone: a value of 2 or 3 gives 1, a value of 1 gives 0.
  out->manual_calibration = a.pSupport ? (a.pSupport->ManualCalibration >> 1) & 1u : 0;
  return true;
}

// Without a flatbed the result is false and the record is left cleared, not with its old contents.
bool fillFlatbedInfo(const SCANNERABILITYXP& a, FlatbedInfoRecord* out) {
  *out = FlatbedInfoRecord{};
  const SCAN_INFO* f = a.pFlatbed;
  if (!f) return false;
  out->conversion_resolution = a.ConversionResolution;
  out->second_x_resolution = pairAt(a, 1).x;
  out->second_y_resolution = pairAt(a, 1).y;
  out->highest_x_resolution = pairAt(a, f->HighestResIndex).x;
  out->highest_y_resolution = pairAt(a, f->HighestResIndex).y;
  out->lowest_x_resolution = pairAt(a, f->LowestResIndex).x;
  out->lowest_y_resolution = pairAt(a, f->LowestResIndex).y;
  out->area_width = static_cast<uint32_t>(f->area[2]);
  out->area_height = static_cast<uint32_t>(f->area[3]);
  uint32_t c = 0;
  // The range includes both ends: lowest 1 and highest 5 give 5 pairs. An inverted range, or a
  // highest index outside the list, leaves the count at 0, so the copy loop never reads beyond the
  // list.
  if (f->HighestResIndex >= f->LowestResIndex && f->HighestResIndex < a.ResolutionCount && a.pResolutionList) {
    c = static_cast<uint32_t>(f->HighestResIndex - f->LowestResIndex) + 1;
  }
  // Copying starts at the lowest index, so a cut drops the pairs at the highest indexes: of 18
  // pairs the last three go. The separate highest-resolution fields still name the true end of the
  // range.
  if (c > kFlatbedListSize) c = kFlatbedListSize;
  out->x_count = c;
  out->y_count = c;
  for (uint32_t i = 0; i < c; ++i) {
    out->x_resolutions[i] = a.pResolutionList[f->LowestResIndex + i].x;
    out->y_resolutions[i] = a.pResolutionList[f->LowestResIndex + i].y;
  }
  return true;
}

// The weights 77, 151 and 28 add up to 256, so the shift by 8 divides by their sum and 128 rounds
// to nearest; white stays white, as (255 x 256 + 128) >> 8 is 255. gray_bytes counts output bytes,
// and colour must hold three times as many.
void grayFromColour(const uint8_t* colour, uint8_t* gray, uint32_t gray_bytes, bool sixteen_bit) {
  if (!sixteen_bit) {
    for (uint32_t i = 0; i < gray_bytes; ++i) {
      const uint32_t r = colour[3 * i], g = colour[3 * i + 1], b = colour[3 * i + 2];
      gray[i] = static_cast<uint8_t>((77 * r + 151 * g + 28 * b + 128) >> 8);
    }
    return;
  }
  const uint32_t samples = gray_bytes / 2;
  for (uint32_t i = 0; i < samples; ++i) {
    uint16_t rgb[3];
    // Samples are copied through memcpy because the byte pointers need not be aligned for 16-bit
    // access. The weighted sum peaks at 16777088, well within 32 bits.
    std::memcpy(rgb, colour + 6 * i, sizeof rgb);
    const uint16_t v = static_cast<uint16_t>((77u * rgb[0] + 151u * rgb[1] + 28u * rgb[2] + 128u) >> 8);
    std::memcpy(gray + 2 * i, &v, sizeof v);
  }
}

}  // namespace dravix
