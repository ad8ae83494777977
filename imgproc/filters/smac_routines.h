// Per-pixel routines of the peak-and-valley smoothing, over luma and chroma
// samples (Y, Cb, Cr in place of R, G, B).
#pragma once
#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "imgproc/filters/band_engine.h"
#include "imgproc/filters/sample_format.h"
#include "imgproc/filters/smac_simd.h"

namespace dravix::filters {

namespace smac_detail {

// m clamped into the closed range between v and the neutral value.
template <class F>
inline uint32_t TowardNeutral(uint32_t v, uint32_t m) {
  uint32_t lo = std::min<uint32_t>(v, F::kNeutral), hi = std::max<uint32_t>(v, F::kNeutral);
  return std::clamp(m, lo, hi);
}

inline void Order(uint32_t& a, uint32_t& b) {
  uint32_t lo = std::min(a, b), hi = std::max(a, b);
  a = lo;
  b = hi;
}

// Sorts eight values in place (a 19-comparator network, unrolled so the values
// stay in registers).
inline void Sort8(uint32_t* v) {
  uint32_t a = v[0], b = v[1], c = v[2], d = v[3], e = v[4], f = v[5], g = v[6], h = v[7];
  Order(a, c), Order(b, d), Order(e, g), Order(f, h);
  Order(a, e), Order(b, f), Order(c, g), Order(d, h);
  Order(a, b), Order(c, d), Order(e, f), Order(g, h);
  Order(c, e), Order(d, f);
  Order(b, e), Order(d, g);
  Order(b, c), Order(d, e), Order(f, g);
  v[0] = a, v[1] = b, v[2] = c, v[3] = d, v[4] = e, v[5] = f, v[6] = g, v[7] = h;
}

#if defined(__SSE2__)
template <class F>
using SmacLanes = std::conditional_t<sizeof(typename F::Sample) == 1, smac_simd::Lanes8, smac_simd::Lanes16>;
#endif

}  // namespace smac_detail

// Edge routine of both strengths: the pixel leaves as it came.
template <class F>
void SmacCopyRow(const void*, const RowView& v, int32_t x0, int32_t x1, uint8_t* out) {
  const uint8_t* centre = v.row[kKernelReach];
  std::copy(centre + size_t(x0) * F::kBytesPerPixel, centre + size_t(x1) * F::kBytesPerPixel,
            out + size_t(x0) * F::kBytesPerPixel);
}

// Strength 2: single-row chroma peaks and valleys against the rows above and below.
template <class F>
void SmacStrength2Row(const void*, const RowView& v, int32_t x0, int32_t x1, uint8_t* out) {
  const uint8_t* above = v.row[kKernelReach - 1];
  const uint8_t* centre = v.row[kKernelReach];
  const uint8_t* below = v.row[kKernelReach + 1];
  static_assert(F::kChannels == 3);
  int32_t x = x0;
#if defined(__SSE2__)
  x = smac_simd::Strength2Pixels<smac_detail::SmacLanes<F>>(above, centre, below, x0, x1, out);
#endif
  for (; x < x1; ++x) {
    uint32_t ya = F::Load(above, x, 0), yx = F::Load(centre, x, 0), yb = F::Load(below, x, 0);
    bool gentle = (yx > ya && yx > yb) || (yx < ya && yx < yb);
    F::Store(out, x, 0, yx);
    for (int ch = 1; ch < 3; ++ch) {
      uint32_t a = F::Load(above, x, ch), c = F::Load(centre, x, ch), b = F::Load(below, x, ch);
      uint32_t m = c;
      if ((c > a && c > b) || (c < a && c < b)) {
        uint32_t nearer = c > a ? std::max(a, b) : std::min(a, b);
        m = gentle ? (c + 3 * nearer) >> 2 : nearer;
      }
      F::Store(out, x, ch, smac_detail::TowardNeutral<F>(c, m));
    }
  }
}

// Strength 1: per chroma channel the sixth smallest of the eleven samples of the
// 3 x 3 square with the centre counted three times. With the eight neighbours
// sorted, that is the centre clamped between the third and the sixth of them.
// 16-bit samples are ranked by their high bytes.
template <class F>
void SmacStrength1Row(const void*, const RowView& v, int32_t x0, int32_t x1, uint8_t* out) {
  const uint8_t* rows[3] = {v.row[kKernelReach - 1], v.row[kKernelReach], v.row[kKernelReach + 1]};
  constexpr uint32_t kScale = sizeof(typename F::Sample) == 1 ? 1 : 257;
  static_assert(F::kChannels == 3);
  int32_t x = x0;
#if defined(__SSE2__)
  x = smac_simd::Strength1Pixels<smac_detail::SmacLanes<F>>(rows[0], rows[1], rows[2], x0, x1, out);
#endif
  for (; x < x1; ++x) {
    F::Store(out, x, 0, F::Load(rows[1], x, 0));
    for (int ch = 1; ch < 3; ++ch) {
      uint32_t n[8];
      int k = 0;
      for (int dy = 0; dy < 3; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (dy != 1 || dx != 0) n[k++] = F::High(F::Load(rows[dy], x + dx, ch));
      smac_detail::Sort8(n);
      uint32_t c = F::Load(rows[1], x, ch);
      uint32_t median = std::clamp(F::High(c), n[2], n[5]) * kScale;
      F::Store(out, x, ch, smac_detail::TowardNeutral<F>(c, median));
    }
  }
}

}  // namespace dravix::filters
