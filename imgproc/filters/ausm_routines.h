// Per-pixel routines of the unsharp mask, one template per kernel family over the
// four sample formats, each as an inner and an edge routine.
#pragma once
#include <algorithm>
#include <cstdint>

#include "imgproc/filters/band_engine.h"
#include "imgproc/filters/filter_kernel.h"
#include "imgproc/filters/sample_format.h"

namespace dravix::filters {

struct AusmSmoothContext {
  const FilterKernel* ring;
  const uint8_t* gain;
  const uint8_t* diff;
};

struct AusmSharpenContext {
  const FilterKernel* main;    // disc, or the four axis points
  const FilterKernel* second;  // ring, or the four diagonal points
  const int32_t* amount[3];
  const uint8_t* diff;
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

// Sharpening pass, disc kind, inner: the disc sum runs along the row.
template <class F>
void AusmDiscInnerRow(const void* ctx, const RowView& v, int32_t x0, int32_t x1, uint8_t* out) {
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
