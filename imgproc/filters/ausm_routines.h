// Per-pixel routines of the unsharp mask, one template per kernel family over the
// four sample formats, each as an inner and an edge routine.
#pragma once
#include <algorithm>
#include <cstdint>

#include "imgproc/filters/band_engine.h"
#include "imgproc/filters/ausm_simd.h"
#include "imgproc/filters/exact_divide.h"
#include "imgproc/filters/packed_rows.h"
#include "imgproc/filters/filter_kernel.h"
#include "imgproc/filters/sample_format.h"

namespace dravix::filters {

// Denominators of the smoothing pass: 100 plus up to eight gains of at most 255.
inline constexpr uint32_t kSmoothDenominatorBase = 100;
inline constexpr uint32_t kSmoothDenominators = 8 * 255 + 1;
inline constexpr uint32_t kSmoothShift = ExactDivisor::ShiftFor(kSmoothDenominatorBase + kSmoothDenominators - 1);
// Multipliers at kSmoothShift, indexed by denominator - 100.
const uint64_t* SmoothDivisors();

// Pixels per block of the smoothing routine, and the working rows of one block:
// per ring point, the channel-summed difference of each pixel (at sample C x).
inline constexpr int32_t kSmoothBlock = 64;
inline constexpr size_t kSmoothDiffRow = 3 * kSmoothBlock + 16;

struct AusmSmoothContext {
  const FilterKernel* ring;
  const uint8_t* gain;
  const uint8_t* diff;
  uint16_t* pointDiffs;  // 8 x kSmoothDiffRow
  PackedRowCache* packed;  // 8-bit RGB only, else null
};

// Per-row working rows of the disc routine, one entry per sample of a row.
struct AusmDiscScratch {
  int32_t* step;    // change of the disc sum from the pixel on the left
  uint16_t* diffs;  // sum of |centre - ring point| per sample
};

struct AusmSharpenContext {
  const FilterKernel* main;    // disc, or the four axis points
  const FilterKernel* second;  // ring, or the four diagonal points
  const int32_t* amount[3];
  const uint8_t* diff;
  AusmDiscScratch scratch;     // disc kind only
  ExactDivisor meanDivisor;    // by the number of disc points
};

namespace ausm_detail {

template <class F>
inline uint32_t Diff(const uint8_t* table, uint32_t a, uint32_t b) {
  return table[F::High(a) * 256 + F::High(b)];
}

// Sample of the neighbour (dx, dy): nullptr result means "not available".
template <class F, bool Edge>
inline const uint8_t* Neighbour(const RowView& v, const KernelPoint& p, int32_t x, int32_t* xx) {
  *xx = x + p.dx;
  const uint8_t* row = v.row[p.dy + kKernelReach];
  if constexpr (Edge) {
    if (row == nullptr || *xx < 0 || *xx >= v.width) return nullptr;
  }
  return row;
}

template <class F, bool Edge>
inline const uint8_t* ClampedNeighbour(const RowView& v, const KernelPoint& p, int32_t x, int32_t* xx) {
  if constexpr (Edge) {
    *xx = std::clamp(x + p.dx, 0, v.width - 1);
    return v.clamped[p.dy + kKernelReach];
  } else {
    *xx = x + p.dx;
    return v.row[p.dy + kKernelReach];
  }
}

// Local contrast S over the ring points (disc kind).
template <class F, bool Edge>
inline uint32_t RingContrast(const AusmSharpenContext& k, const RowView& v, int32_t x, const uint32_t* c) {
  uint32_t s = 0;
  const KernelOffsetList& ring = k.second->all;
  for (int32_t i = 0; i < ring.count; ++i) {
    int32_t xx;
    const uint8_t* row = ClampedNeighbour<F, Edge>(v, ring.points[i], x, &xx);
    for (int ch = 0; ch < F::kChannels; ++ch) s += Diff<F>(k.diff, c[ch], F::Load(row, xx, ch));
  }
  return F::kChannels == 1 ? 3 * s : s;
}

template <class F>
inline void Sharpen(const AusmSharpenContext& k, uint8_t* out, int32_t x, const uint32_t* c,
                    const uint32_t* mean, uint32_t s) {
  for (int ch = 0; ch < F::kChannels; ++ch) {
    const int32_t* amount = k.amount[F::kChannels == 1 ? 1 : ch];
    int32_t cc = int32_t(c[ch]);
    int32_t v = cc + (cc - int32_t(mean[ch])) * amount[s] / 100;
    F::Store(out, x, ch, uint32_t(F::Clamp(v)));
  }
}

// A kernel cell seen from one row: the row and the cell's shift in samples.
#if defined(__SSE2__)
using CellRow = ausm_simd::CellRow;
#else
struct CellRow {
  const uint8_t* row;
  int32_t shift;
};
#endif

}  // namespace ausm_detail

// Smoothing pass: edge-preserving average over the eight ring points.
template <class F, bool Edge>
void AusmSmoothRow(const void* ctx, const RowView& v, int32_t x0, int32_t x1, uint8_t* out) {
  using namespace ausm_detail;
  const auto& k = *static_cast<const AusmSmoothContext*>(ctx);
  const KernelOffsetList& ring = k.ring->all;
  const uint8_t* centre = v.row[kKernelReach];
  for (int32_t x = x0; x < x1; ++x) {
    uint32_t c[F::kChannels], num[F::kChannels] = {};
    for (int ch = 0; ch < F::kChannels; ++ch) c[ch] = F::Load(centre, x, ch);
    uint32_t den = 0;
    for (int32_t i = 0; i < ring.count; ++i) {
      int32_t xx;
      const uint8_t* row = Neighbour<F, Edge>(v, ring.points[i], x, &xx);
      if (Edge && row == nullptr) continue;
      uint32_t f[F::kChannels], d = 0;
      for (int ch = 0; ch < F::kChannels; ++ch) {
        f[ch] = F::Load(row, xx, ch);
        d += Diff<F>(k.diff, c[ch], f[ch]);
      }
      uint32_t g = k.gain[F::kChannels == 1 ? 3 * d : d];
      den += g;
      for (int ch = 0; ch < F::kChannels; ++ch) num[ch] += g * f[ch];
    }
    for (int ch = 0; ch < F::kChannels; ++ch) F::Store(out, x, ch, (100 * c[ch] + num[ch]) / (100 + den));
  }
}

namespace ausm_detail {

// The weighted sums of one block of pixels bx .. bEnd - 1, from the contrasts in
// pd. N is the ring's point count when known ahead (8), else 0 and n counts.
template <class F, int N>
void SmoothWeightedSums(const AusmSmoothContext& k, const uint8_t* centre, const CellRow* cells, int n, int32_t bx,
                        int32_t bEnd, const uint16_t* pd, uint8_t* out) {
  constexpr int C = F::kChannels, B = F::kBytesPerPixel;
  const int count = N ? N : n;
  const uint8_t* at[8];  // each point's pixel for the block's first pixel
  for (int i = 0; i < count; ++i) at[i] = cells[i].row + (ptrdiff_t(C) * bx + cells[i].shift) * (B / C);
  const uint8_t* c0 = centre + ptrdiff_t(bx) * B;
  uint8_t* o0 = out + ptrdiff_t(bx) * B;
  const uint8_t* gain = k.gain;
  const uint64_t* divisors = SmoothDivisors();
  const size_t pixels = size_t(bEnd - bx);
  for (size_t p = 0; p < pixels; ++p) {
    const size_t o = p * B;
    uint32_t num[C];
    for (int ch = 0; ch < C; ++ch) num[ch] = 100 * F::LoadSample(c0 + o, ch);
    uint32_t gains = 0;  // the denominator less its base of 100
    for (int i = 0; i < count; ++i) {
      uint32_t d = pd[i * kSmoothDiffRow + C * p];
      uint32_t g = gain[C == 1 ? 3 * d : d];
      gains += g;
      for (int ch = 0; ch < C; ++ch) num[ch] += g * F::LoadSample(at[i] + o, ch);
    }
    const uint64_t m = divisors[gains];
    for (int ch = 0; ch < C; ++ch) F::Store(o0 + o, 0, ch, uint32_t((uint64_t(num[ch]) * m) >> kSmoothShift));
  }
}

}  // namespace ausm_detail

namespace ausm_detail {

// The same sums for 8-bit RGB over packed rows: one multiply per ring point.
// at[i] is point i's packed row at the block's first pixel plus its column.
inline void SmoothPackedSums(const AusmSmoothContext& k, const uint64_t* centre, const uint64_t* const* at,
                             int32_t bx, int32_t bEnd, const uint16_t* pd, uint8_t* out) {
  const uint8_t* gain = k.gain;
  const uint64_t* divisors = SmoothDivisors();
  const size_t pixels = size_t(bEnd - bx);
  uint8_t* o = out + size_t(bx) * 3;
  for (size_t p = 0; p < pixels; ++p) {
    uint64_t num = 100 * centre[p];
    uint32_t gains = 0;
    for (int i = 0; i < 8; ++i) {
      uint32_t g = gain[pd[i * kSmoothDiffRow + 3 * p]];
      gains += g;
      num += uint64_t(g) * at[i][p];
    }
    const uint64_t m = divisors[gains];
    o[3 * p] = uint8_t(((num & kPackedField) * m) >> kSmoothShift);
    o[3 * p + 1] = uint8_t((((num >> kPackedShift) & kPackedField) * m) >> kSmoothShift);
    o[3 * p + 2] = uint8_t(((num >> (2 * kPackedShift)) * m) >> kSmoothShift);
  }
}

}  // namespace ausm_detail

// Smoothing pass, inner, in blocks of pixels: first each ring point's contrast
// with the centre (vectors where they fit), then the weighted sums. The final
// divisions are multiplies by the denominators' exact reciprocals.
template <class F>
void AusmSmoothInnerRow(const void* ctx, const RowView& v, int32_t x0, int32_t x1, uint8_t* out) {
  const auto& k = *static_cast<const AusmSmoothContext*>(ctx);
  constexpr int C = F::kChannels;
  const KernelOffsetList& ring = k.ring->all;
  const int n = ring.count;  // eight points, fewer where they meet at the centre
  ausm_detail::CellRow cells[8];
  int32_t dxs[8];
  for (int i = 0; i < n; ++i) {
    cells[i] = {v.row[ring.points[i].dy + kKernelReach], C * ring.points[i].dx};
    dxs[i] = ring.points[i].dx;
  }
  const uint8_t* centre = v.row[kKernelReach];
  uint16_t* pd = k.pointDiffs;
  constexpr bool kPackable = C == 3 && sizeof(typename F::Sample) == 1;
  const bool packed = kPackable && k.packed != nullptr && k.packed->active() && n == 8;
  const uint64_t* packedRows[8] = {};
  const uint64_t* packedCentre = nullptr;
  if (packed) {
    for (int i = 0; i < 8; ++i)
      packedRows[i] = k.packed->Row(v.y + ring.points[i].dy, v.row[ring.points[i].dy + kKernelReach]);
    packedCentre = k.packed->Row(v.y, centre);
  }
  for (int32_t bx = x0; bx < x1; bx += kSmoothBlock) {
    const int32_t bEnd = std::min(x1, bx + kSmoothBlock);
    int32_t x = bx;
#if defined(__SSE2__)
    x = ausm_simd::PixelDiffSums<C, sizeof(typename F::Sample) == 1>(centre, cells, n, bx, bEnd, x1, pd,
                                                                       kSmoothDiffRow);
#endif
    for (; x < bEnd; ++x) {
      for (int i = 0; i < n; ++i) {
        uint32_t d = 0;
        for (int ch = 0; ch < C; ++ch) {
          int32_t t = int32_t(F::High(F::Load(centre, x, ch))) - int32_t(F::High(F::Load(cells[i].row, x + dxs[i], ch)));
          d += uint32_t(t < 0 ? -t : t);
        }
        pd[i * kSmoothDiffRow + C * (x - bx)] = uint16_t(d);
      }
    }
    if (packed) {
      const uint64_t* at[8];
      for (int i = 0; i < 8; ++i) at[i] = packedRows[i] + (bx + dxs[i]);
      ausm_detail::SmoothPackedSums(k, packedCentre + bx, at, bx, bEnd, pd, out);
    } else if (n == 8)
      ausm_detail::SmoothWeightedSums<F, 8>(k, centre, cells, 8, bx, bEnd, pd, out);
    else
      ausm_detail::SmoothWeightedSums<F, 0>(k, centre, cells, n, bx, bEnd, pd, out);
  }
}

// Sharpening pass, disc kind, inner, for any kernel shape: the disc sum runs
// along the row with the run lists.
template <class F>
void AusmDiscInnerRowGeneric(const void* ctx, const RowView& v, int32_t x0, int32_t x1, uint8_t* out) {
  using namespace ausm_detail;
  const auto& k = *static_cast<const AusmSharpenContext*>(ctx);
  const FilterKernel& disc = *k.main;
  const uint8_t* centre = v.row[kKernelReach];
  uint32_t sum[F::kChannels] = {};
  const KernelOffsetList& start = disc.notRightEdge;
  for (int32_t i = 0; i < start.count; ++i) {
    const KernelPoint& p = start.points[i];
    const uint8_t* row = v.row[p.dy + kKernelReach];
    for (int ch = 0; ch < F::kChannels; ++ch) sum[ch] += F::Load(row, x0 + p.dx, ch);
  }
  const KernelOffsetList& enter = disc.rightEdge;
  const KernelOffsetList& leave = disc.leftEdge;
  const uint32_t count = uint32_t(disc.all.count);
  for (int32_t x = x0; x < x1; ++x) {
    for (int32_t i = 0; i < enter.count; ++i) {
      const KernelPoint& p = enter.points[i];
      const uint8_t* row = v.row[p.dy + kKernelReach];
      for (int ch = 0; ch < F::kChannels; ++ch) sum[ch] += F::Load(row, x + p.dx, ch);
    }
    uint32_t c[F::kChannels], mean[F::kChannels];
    for (int ch = 0; ch < F::kChannels; ++ch) {
      c[ch] = F::Load(centre, x, ch);
      mean[ch] = sum[ch] / count;
    }
    Sharpen<F>(k, out, x, c, mean, RingContrast<F, false>(k, v, x, c));
    for (int32_t i = 0; i < leave.count; ++i) {
      const KernelPoint& p = leave.points[i];
      const uint8_t* row = v.row[p.dy + kKernelReach];
      for (int ch = 0; ch < F::kChannels; ++ch) sum[ch] -= F::Load(row, x + p.dx, ch);
    }
  }
}

// Sharpening pass, disc kind, inner. Whole rows at a time: the change of the disc
// sum from one pixel to the next (its entering minus its leaving cells) and the
// ring contrast per sample, then one pass that runs the sums and sharpens. The
// disc has one run per row, so at most 33 cells enter and leave.
template <class F>
void AusmDiscInnerRow(const void* ctx, const RowView& v, int32_t x0, int32_t x1, uint8_t* out) {
  using namespace ausm_detail;
  const auto& k = *static_cast<const AusmSharpenContext*>(ctx);
  constexpr int C = F::kChannels;
  constexpr bool k8 = sizeof(typename F::Sample) == 1;
  const FilterKernel& disc = *k.main;
  const KernelOffsetList& enterList = disc.rightEdge;
  const KernelOffsetList& leaveList = disc.leftEdge;
  const KernelOffsetList& ringList = k.second->all;
  if (enterList.count > kKernelSide || leaveList.count > kKernelSide || ringList.count > 8) {
    AusmDiscInnerRowGeneric<F>(ctx, v, x0, x1, out);
    return;
  }
  if (x1 <= x0) return;
  ausm_detail::CellRow enter[kKernelSide], leave[kKernelSide], ring[8];
  const int nEnter = enterList.count, nLeave = leaveList.count, nRing = ringList.count;
  for (int j = 0; j < nEnter; ++j)
    enter[j] = {v.row[enterList.points[j].dy + kKernelReach], C * enterList.points[j].dx};
  // The cell that leaves on the step to x is (x - 1 + dx).
  for (int j = 0; j < nLeave; ++j)
    leave[j] = {v.row[leaveList.points[j].dy + kKernelReach], C * (leaveList.points[j].dx - 1)};
  for (int j = 0; j < nRing; ++j) ring[j] = {v.row[ringList.points[j].dy + kKernelReach], C * ringList.points[j].dx};
  const uint8_t* centre = v.row[kKernelReach];
  int32_t* step = k.scratch.step;
  uint16_t* diffs = k.scratch.diffs;
  const int32_t sEnd = C * x1;

  int32_t s = C * (x0 + 1);
#if defined(__SSE2__)
  s = k8 ? ausm_simd::StepSums8(enter, nEnter, leave, nLeave, s, sEnd, step)
         : ausm_simd::StepSums16(enter, nEnter, leave, nLeave, s, sEnd, step);
#endif
  for (; s < sEnd; ++s) {
    int32_t t = 0;
    for (int j = 0; j < nEnter; ++j) t += int32_t(F::LoadSample(enter[j].row, s + enter[j].shift));
    for (int j = 0; j < nLeave; ++j) t -= int32_t(F::LoadSample(leave[j].row, s + leave[j].shift));
    step[s] = t;
  }
  s = C * x0;
#if defined(__SSE2__)
  s = k8 ? ausm_simd::DiffSums8(centre, ring, nRing, s, sEnd, diffs)
         : ausm_simd::DiffSums16(centre, ring, nRing, s, sEnd, diffs);
#endif
  for (; s < sEnd; ++s) {
    uint32_t c = F::High(F::LoadSample(centre, s)), d = 0;
    for (int j = 0; j < nRing; ++j) {
      int32_t t = int32_t(c) - int32_t(F::High(F::LoadSample(ring[j].row, s + ring[j].shift)));
      d += uint32_t(t < 0 ? -t : t);
    }
    diffs[s] = uint16_t(d);
  }

  uint32_t sum[C] = {};
  for (int32_t i = 0; i < disc.all.count; ++i) {
    const KernelPoint& p = disc.all.points[i];
    const uint8_t* row = v.row[p.dy + kKernelReach];
    for (int ch = 0; ch < C; ++ch) sum[ch] += F::Load(row, x0 + p.dx, ch);
  }
  const ExactDivisor div = k.meanDivisor;
  const int32_t* amount[C];
  for (int ch = 0; ch < C; ++ch) amount[ch] = k.amount[C == 1 ? 1 : ch];
  for (int ch = 0; ch < C; ++ch) step[C * x0 + ch] = 0;  // the first pixel's sum is taken whole
  const size_t end = size_t(C) * size_t(x1);
  for (size_t i = size_t(C) * size_t(x0); i < end; i += C) {
    uint32_t contrast = 0;
    for (int ch = 0; ch < C; ++ch) contrast += diffs[i + ch];
    if (C == 1) contrast *= 3;
    for (int ch = 0; ch < C; ++ch) {
      sum[ch] += uint32_t(step[i + ch]);
      int32_t c = int32_t(F::LoadSample(centre, ptrdiff_t(i + ch)));
      int32_t value = c + (c - int32_t(div.Divide(sum[ch]))) * amount[ch][contrast] / 100;
      F::StoreSample(out, i + ch, uint32_t(F::Clamp(value)));
    }
  }
}

// Sharpening pass, disc kind, edge: every point with its coordinates clamped.
template <class F>
void AusmDiscEdgeRow(const void* ctx, const RowView& v, int32_t x0, int32_t x1, uint8_t* out) {
  using namespace ausm_detail;
  const auto& k = *static_cast<const AusmSharpenContext*>(ctx);
  const KernelOffsetList& disc = k.main->all;
  const uint8_t* centre = v.row[kKernelReach];
  for (int32_t x = x0; x < x1; ++x) {
    uint32_t c[F::kChannels], sum[F::kChannels] = {}, mean[F::kChannels];
    for (int ch = 0; ch < F::kChannels; ++ch) c[ch] = F::Load(centre, x, ch);
    for (int32_t i = 0; i < disc.count; ++i) {
      int32_t xx;
      const uint8_t* row = ClampedNeighbour<F, true>(v, disc.points[i], x, &xx);
      for (int ch = 0; ch < F::kChannels; ++ch) sum[ch] += F::Load(row, xx, ch);
    }
    for (int ch = 0; ch < F::kChannels; ++ch) mean[ch] = sum[ch] / uint32_t(disc.count);
    Sharpen<F>(k, out, x, c, mean, RingContrast<F, true>(k, v, x, c));
  }
}

// Sharpening pass, four axis and four diagonal points. The edge routine rescales
// each group's inside points to four.
template <class F, bool Edge>
void AusmAxisRow(const void* ctx, const RowView& v, int32_t x0, int32_t x1, uint8_t* out) {
  using namespace ausm_detail;
  const auto& k = *static_cast<const AusmSharpenContext*>(ctx);
  const KernelOffsetList* groups[2] = {&k.main->all, &k.second->all};
  const uint8_t* centre = v.row[kKernelReach];
  for (int32_t x = x0; x < x1; ++x) {
    uint32_t c[F::kChannels];
    for (int ch = 0; ch < F::kChannels; ++ch) c[ch] = F::Load(centre, x, ch);
    uint32_t sum[2][F::kChannels] = {}, high[2][F::kChannels] = {}, count[2] = {};
    for (int g = 0; g < 2; ++g) {
      for (int32_t i = 0; i < groups[g]->count; ++i) {
        int32_t xx;
        const uint8_t* row = Neighbour<F, Edge>(v, groups[g]->points[i], x, &xx);
        if (Edge && row == nullptr) continue;
        ++count[g];
        for (int ch = 0; ch < F::kChannels; ++ch) {
          uint32_t s = F::Load(row, xx, ch);
          sum[g][ch] += s;
          high[g][ch] += F::High(s);
        }
      }
    }
    uint32_t mean[F::kChannels], s = 0;
    for (int ch = 0; ch < F::kChannels; ++ch) {
      uint32_t a = sum[0][ch], d = sum[1][ch], ha = high[0][ch], hd = high[1][ch];
      if constexpr (Edge) {
        uint32_t ra = count[0] ? a * 4 / count[0] : 4 * c[ch];
        uint32_t rd = count[1] ? d * 4 / count[1] : 4 * c[ch];
        ha = count[0] ? ha * 4 / count[0] : 4 * F::High(c[ch]);
        hd = count[1] ? hd * 4 / count[1] : 4 * F::High(c[ch]);
        if constexpr (sizeof(typename F::Sample) == 1) {
          mean[ch] = (ra + rd) >> 3;
        } else {
          uint32_t n = count[0] + count[1];
          mean[ch] = n ? (a + d) / n : c[ch];
        }
      } else {
        mean[ch] = (a + d) >> 3;
      }
      s += ha > hd ? ha - hd : hd - ha;
    }
    if (F::kChannels == 1) s *= 3;
    Sharpen<F>(k, out, x, c, mean, s);
  }
}

}  // namespace dravix::filters
