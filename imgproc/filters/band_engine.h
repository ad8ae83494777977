// The band engine of the neighbourhood filters: takes an image in bands of any
// height, keeps the rows a later band still needs in a row ring, and has the
// per-pixel routines write every output row whose neighbourhood is complete.
// Rows are reached through row pointers, so the ring and the caller's band are
// never related by a stored offset.
#pragma once
#include <cstddef>
#include <cstdint>

#include "dravix_filters.h"
#include "imgproc/filters/filter_kernel.h"

namespace dravix::filters {

// Rows around one centre row: row[dy + 16] is the row y + dy when it is available
// (null otherwise); clamped[dy + 16] is the nearest available row.
struct RowView {
  const uint8_t* row[kKernelSide];
  const uint8_t* clamped[kKernelSide];
  int32_t width;  // columns 0 .. width - 1 exist
  int64_t y;      // image row of the centre
};

// Writes the output pixels x0 .. x1 - 1 of one row; `out` is the row's first pixel.
using RowRoutine = void (*)(const void* ctx, const RowView& rows, int32_t x0, int32_t x1,
                            uint8_t* out);

enum RectIndex { kTop, kLeft, kInner, kRight, kBottom };

void IntersectRect(FilterImageDesc* a, const FilterImageDesc* b);
void SplitBorderRects(const FilterImageDesc* image, const int32_t reach[4], FilterImageDesc rects[5]);

class BandEngine {
 public:
  BandEngine() = default;
  BandEngine(const BandEngine&) = delete;
  BandEngine& operator=(const BandEngine&) = delete;
  ~BandEngine() { Release(); }

  // 0, or 224 when the ring cannot be allocated.
  int32_t Init(const FilterImageDesc& image, const FilterKernel& mainKernel);
  void Release();

  // One execution over `bandRows` rows at `source`; returns the rows written to dest.
  uint32_t Run(const uint8_t* source, size_t sourceStride, uint32_t bandRows, uint8_t* dest,
               size_t destStride, uint32_t destRows, RowRoutine inner, RowRoutine edge,
               const void* ctx);

  uint32_t rowsTaken() const { return ringFirst_ + ringCount_; }
  uint32_t rowsDone() const { return done_; }
  const FilterImageDesc& rect(RectIndex i) const { return rects_[i]; }

 private:
  const uint8_t* RowAt(int64_t y) const;

  FilterImageDesc image_{};
  int32_t reachUp_ = 0, reachDown_ = 0;
  FilterImageDesc rects_[5]{};
  uint8_t* ring_ = nullptr;
  size_t rowBytes_ = 0;
  uint32_t ringFirst_ = 0, ringCount_ = 0;
  uint32_t done_ = 0;
  // The current call's band.
  const uint8_t* band_ = nullptr;
  size_t bandStride_ = 0;
};

}  // namespace dravix::filters
