// Per-pixel routines of the moire reduction: weighted means at every xFactor-th
// column of one input row, written as one output row.
#pragma once
#include <cstdint>

#include "imgproc/filters/filter_kernel.h"
#include "imgproc/filters/sample_format.h"

namespace dravix::filters {

inline constexpr int kMoireReach = 6;
inline constexpr int kMoireSide = 2 * kMoireReach + 1;

// Rows y - 6 .. y + 6 (null when not available) and the usable columns.
struct MoireRowView {
  const uint8_t* row[kMoireSide];
  int32_t width;
  int32_t xFactor;
};

using MoireRoutine = void (*)(const FilterKernel& k, const MoireRowView& v, int32_t x0, int32_t x1, uint8_t* out);

// Edge: only the points that exist count, in both sums.
template <class F>
void MoireEdgeRow(const FilterKernel& k, const MoireRowView& v, int32_t x0, int32_t x1, uint8_t* out) {
  const KernelOffsetList& pts = k.all;
  for (int32_t x = x0; x < x1; x += v.xFactor) {
    uint32_t sum[F::kChannels] = {}, weights = 0;
    for (int32_t i = 0; i < pts.count; ++i) {
      const KernelPoint& p = pts.points[i];
      const uint8_t* row = v.row[p.dy + kMoireReach];
      int32_t xx = x + p.dx;
      if (row == nullptr || xx < 0 || xx >= v.width) continue;
      weights += uint32_t(p.weight);
      for (int ch = 0; ch < F::kChannels; ++ch) sum[ch] += uint32_t(p.weight) * F::Load(row, xx, ch);
    }
    const uint8_t* centre = v.row[kMoireReach];
    for (int ch = 0; ch < F::kChannels; ++ch) {
      // No weighted point inside (a kernel without a centre weight on a tiny
      // image): the pixel keeps its own value.
      uint32_t value = weights != 0 ? sum[ch] / weights : F::Load(centre, x, ch);
      F::Store(out, x / v.xFactor, ch, value);
    }
  }
}

template <class F>
void MoireInnerRow(const FilterKernel& k, const MoireRowView& v, int32_t x0, int32_t x1, uint8_t* out) {
  const KernelOffsetList& pts = k.all;
  const uint32_t total = uint32_t(k.weightSum);
  for (int32_t x = x0; x < x1; x += v.xFactor) {
    uint32_t sum[F::kChannels] = {};
    for (int32_t i = 0; i < pts.count; ++i) {
      const KernelPoint& p = pts.points[i];
      const uint8_t* row = v.row[p.dy + kMoireReach];
      for (int ch = 0; ch < F::kChannels; ++ch) sum[ch] += uint32_t(p.weight) * F::Load(row, x + p.dx, ch);
    }
    for (int ch = 0; ch < F::kChannels; ++ch) F::Store(out, x / v.xFactor, ch, sum[ch] / total);
  }
}

// All weights 1: a window sum moved one input column at a time.
template <class F>
void MoireRunningRow(const FilterKernel& k, const MoireRowView& v, int32_t x0, int32_t x1, uint8_t* out) {
  const uint32_t count = uint32_t(k.all.count);
  uint32_t sum[F::kChannels] = {};
  const KernelOffsetList& start = k.notRightEdge;
  for (int32_t i = 0; i < start.count; ++i) {
    const KernelPoint& p = start.points[i];
    for (int ch = 0; ch < F::kChannels; ++ch) sum[ch] += F::Load(v.row[p.dy + kMoireReach], x0 + p.dx, ch);
  }
  const KernelOffsetList& enter = k.rightEdge;
  const KernelOffsetList& leave = k.leftEdge;
  // The window stops at the last kept column: the columns after it may lie within
  // the kernel's reach of the row's end.
  if (x1 <= x0) return;
  const int32_t last = x0 + (x1 - 1 - x0) / v.xFactor * v.xFactor;
  for (int32_t x = x0; x <= last; ++x) {
    for (int32_t i = 0; i < enter.count; ++i) {
      const KernelPoint& p = enter.points[i];
      for (int ch = 0; ch < F::kChannels; ++ch) sum[ch] += F::Load(v.row[p.dy + kMoireReach], x + p.dx, ch);
    }
    if ((x - x0) % v.xFactor == 0)
      for (int ch = 0; ch < F::kChannels; ++ch) F::Store(out, x / v.xFactor, ch, sum[ch] / count);
    if (x == last) break;
    for (int32_t i = 0; i < leave.count; ++i) {
      const KernelPoint& p = leave.points[i];
      for (int ch = 0; ch < F::kChannels; ++ch) sum[ch] -= F::Load(v.row[p.dy + kMoireReach], x + p.dx, ch);
    }
  }
}

}  // namespace dravix::filters
