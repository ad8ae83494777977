// Full-range RGB <-> YCbCr of the smoothing module, in double precision, each
// result truncated toward zero and clamped to the sample range.
#pragma once
#include <cstddef>
#include <cstdint>

#include "imgproc/filters/sample_format.h"

namespace dravix::filters {

// Truncates first and clamps afterwards, so -0.9 becomes 0 and 255.5 becomes 255. The value must
// fit in int32_t before the cast.
template <class F>
inline int32_t ClampTrunc(double v) {
  return F::Clamp(int32_t(v));
}

// Works in place, so a pixel's three samples are loaded before the first store.
template <class F>
void RgbRowToYcc(uint8_t* row, uint32_t width) {
  constexpr double kMid = F::kNeutral;
  for (uint32_t x = 0; x < width; ++x) {
    double r = F::Load(row, int32_t(x), 0), g = F::Load(row, int32_t(x), 1), b = F::Load(row, int32_t(x), 2);
    int32_t y = ClampTrunc<F>(0.299 * r + 0.587 * g + 0.114 * b);
    // Neutral is added before truncation: -43.02 + 128 gives 84, whereas truncating first would
    // give 85.
    int32_t cb = ClampTrunc<F>(-0.1687 * r - 0.3313 * g + 0.5 * b + kMid);
    int32_t cr = ClampTrunc<F>(0.5 * r - 0.4187 * g - 0.0813 * b + kMid);
    F::Store(row, int32_t(x), 0, uint32_t(y));
    F::Store(row, int32_t(x), 1, uint32_t(cb));
    F::Store(row, int32_t(x), 2, uint32_t(cr));
  }
}

template <class F>
void YccRowToRgb(uint8_t* row, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x) {
    double y = F::Load(row, int32_t(x), 0);
    // The signed cast lets chroma below neutral become negative: 84 - 128 = -44.
    int32_t cb = int32_t(F::Load(row, int32_t(x), 1)) - F::kNeutral;
    int32_t cr = int32_t(F::Load(row, int32_t(x), 2)) - F::kNeutral;
    int32_t r = ClampTrunc<F>(y + 1.402 * cr);
    int32_t g = ClampTrunc<F>(y - 0.34414 * cb - 0.71414 * cr);
    int32_t b = ClampTrunc<F>(y + 1.772 * cb);
    F::Store(row, int32_t(x), 0, uint32_t(r));
    F::Store(row, int32_t(x), 1, uint32_t(g));
    F::Store(row, int32_t(x), 2, uint32_t(b));
  }
}

}  // namespace dravix::filters
