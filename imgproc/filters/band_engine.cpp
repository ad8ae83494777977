/*
 * Filters an image that arrives in bands, splitting each output row between an edge routine and an
 * inner routine. Init cuts the image into five rectangles and allocates a ring for the rows later
 * output still needs. Each Run treats the ring rows followed by the caller's band as one span,
 * writes the rows it can finish, then saves the tail of the span in the ring. Bands must come top
 * to bottom after a successful Init, since Run counts rows itself and is not told where a band
 * starts.
 */
#include "imgproc/filters/band_engine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "imgproc/filters/alloc_size.h"
#include "imgproc/filters/filter_desc.h"

namespace dravix::filters {

// Shrinks a to its overlap with b. The ends are computed in 64 bits because origin plus width can
// pass the int32 range. Columns 0..9 against 8..19 give origin 8 and width 2; an axis without
// overlap gets size 0.
void IntersectRect(FilterImageDesc* a, const FilterImageDesc* b) {
  int64_t x0 = std::max<int64_t>(a->xOrigin, b->xOrigin);
  int64_t x1 = std::min<int64_t>(int64_t(a->xOrigin) + a->width, int64_t(b->xOrigin) + b->width);
  int64_t y0 = std::max<int64_t>(a->yOrigin, b->yOrigin);
  int64_t y1 = std::min<int64_t>(int64_t(a->yOrigin) + a->height, int64_t(b->yOrigin) + b->height);
  a->xOrigin = int32_t(x0);
  a->yOrigin = int32_t(y0);
  a->width = x1 > x0 ? uint32_t(x1 - x0) : 0;
  a->height = y1 > y0 ? uint32_t(y1 - y0) : 0;
}

void SplitBorderRects(const FilterImageDesc* image, const int32_t reach[4], FilterImageDesc rects[5]) {
  const int64_t up = reach[0], down = reach[1], left = reach[2], right = reach[3];
  for (int i = 0; i < 5; ++i) rects[i] = *image;
  FilterImageDesc& top = rects[kTop];
  FilterImageDesc& bottom = rects[kBottom];
  // The bottom strip takes its rows first and the top gets what is left, so they never overlap.
  // With height 5 and a reach of 3 both ways, bottom is rows 2..4, top rows 0..1 and the middle
  // height 0.
  bottom.height = uint32_t(std::min<int64_t>(down, image->height));
  bottom.yOrigin = int32_t(int64_t(image->yOrigin) + image->height - bottom.height);
  top.height = uint32_t(std::min<int64_t>(up, int64_t(bottom.yOrigin) - image->yOrigin));
  top.yOrigin = image->yOrigin;
  int32_t midY = int32_t(int64_t(top.yOrigin) + top.height);
  uint32_t midH = uint32_t(int64_t(bottom.yOrigin) - midY);
  for (int i : {kLeft, kInner, kRight}) {
    rects[i].yOrigin = midY;
    rects[i].height = midH;
  }
  FilterImageDesc& l = rects[kLeft];
  FilterImageDesc& r = rects[kRight];
  FilterImageDesc& in = rects[kInner];
  l.width = uint32_t(std::min<int64_t>(left, image->width));
  l.xOrigin = image->xOrigin;
  int64_t rw = right;
  int64_t leftEnd = int64_t(l.xOrigin) + l.width;
  // On a narrow image the left strip has priority: width 5 with reaches of 3 gives left 3 columns,
  // right 2 and inner 0. An uncut right strip would make the inner width negative.
  if (int64_t(image->xOrigin) + image->width - right < leftEnd) rw = int64_t(image->width) - l.width;
  r.width = uint32_t(rw);
  r.xOrigin = int32_t(int64_t(image->xOrigin) + image->width - rw);
  in.xOrigin = int32_t(leftEnd);
  in.width = uint32_t(int64_t(r.xOrigin) - leftEnd);
}

int32_t BandEngine::Init(const FilterImageDesc& image, const FilterKernel& k) {
  Release();
  image_ = image;
  image_.xOrigin = image_.yOrigin = 0;
  reachUp_ = k.reachUp;
  reachDown_ = k.reachDown;
  const int32_t reach[4] = {k.reachUp, k.reachDown, k.reachLeft, k.reachRight};
  SplitBorderRects(&image_, reach, rects_);
  rowBytes_ = ArrayBytes(uint64_t(image.width), BytesPerPixel(image));
  uint64_t ringRows = uint64_t(reachUp_ + reachDown_) + 1;
  ring_ = rowBytes_ == 0 ? nullptr : AllocArray<uint8_t>(ringRows * rowBytes_);
  if (ring_ == nullptr) return kErrNoMemory;
  ringFirst_ = ringCount_ = done_ = 0;
  return 0;
}

void BandEngine::Release() {
  std::free(ring_);
  ring_ = nullptr;
  ringFirst_ = ringCount_ = done_ = 0;
}

// y must be a row held by the ring or the band. The ring's rows come directly before the band's,
// so one comparison picks the buffer.
const uint8_t* BandEngine::RowAt(int64_t y) const {
  int64_t bandFirst = int64_t(ringFirst_) + ringCount_;
  if (y < bandFirst) return ring_ + size_t(y - ringFirst_) * rowBytes_;
  return band_ + size_t(y - bandFirst) * bandStride_;
}

uint32_t BandEngine::Run(const uint8_t* source, size_t sourceStride, uint32_t bandRows,
                         uint8_t* dest, size_t destStride, uint32_t destRows, RowRoutine inner,
                         RowRoutine edge, const void* ctx) {
  band_ = source;
  bandStride_ = sourceStride;
  const int64_t availFirst = ringFirst_;
  const int64_t availEnd = int64_t(ringFirst_) + ringCount_ + bandRows;
  const int64_t height = image_.height;

  // Rows without reachDown rows of look-ahead wait, unless the image is complete.
  int64_t outY0 = done_;
  // Ten rows with a reach of 2 up and down, in bands of 4, 4 and 2 with enough output room, give
  // 2, 4 and 4 rows: the last call reaches the image's end and skips the wait.
  int64_t outH = availEnd - outY0;
  if (outY0 + outH < height) outH = outH >= reachDown_ ? outH - reachDown_ : 0;
  outH = std::min<int64_t>(outH, destRows);
  outH = std::min<int64_t>(outH, height - outY0);
  if (outH < 0) outH = 0;

  const FilterImageDesc& top = rects_[kTop];
  const FilterImageDesc& bottom = rects_[kBottom];
  const FilterImageDesc& left = rects_[kLeft];
  const FilterImageDesc& mid = rects_[kInner];
  const int32_t width = int32_t(image_.width);
  RowView view;
  view.width = width;
  for (int64_t y = outY0; y < outY0 + outH; ++y) {
    view.y = y;
    for (int dy = -kKernelReach; dy <= kKernelReach; ++dy) {
      int64_t yy = y + dy;
      // Clamping repeats the first or last available row, so clamped has a pointer for every dy
      // even where row is null.
      int64_t cy = std::clamp(yy, availFirst, availEnd - 1);
      view.row[dy + kKernelReach] = (yy >= availFirst && yy < availEnd) ? RowAt(yy) : nullptr;
      view.clamped[dy + kKernelReach] = RowAt(cy);
    }
    uint8_t* out = dest + size_t(y - outY0) * destStride;
    bool border = y < int64_t(top.yOrigin) + top.height || y >= bottom.yOrigin;
    // An inner row needs every row of its neighbourhood; should the caller's
    // buffers ever have cut one off, the edge routine stays within what exists.
    bool complete = y - reachUp_ >= availFirst && y + reachDown_ < availEnd;
    if (border || !complete) {
      edge(ctx, view, 0, width, out);
      continue;
    }
    if (left.width > 0) edge(ctx, view, 0, int32_t(left.width), out);
    if (mid.width > 0) inner(ctx, view, mid.xOrigin, mid.xOrigin + int32_t(mid.width), out);
    int32_t rightStart = mid.xOrigin + int32_t(mid.width);
    if (rightStart < width) edge(ctx, view, rightStart, width, out);
  }
  done_ += uint32_t(outH);

  if (done_ < image_.height) {
    // Unless output room ran short, the next output row is availEnd - reachDown_, and it looks
    // reachUp_ rows further up, so this many rows suffice.
    int64_t n = std::min<int64_t>(reachUp_ + reachDown_, availEnd - availFirst);
    int64_t first = availEnd - n;
    // Rows only ever move toward the ring's start, so ascending memmove is safe.
    for (int64_t i = 0; i < n; ++i) std::memmove(ring_ + size_t(i) * rowBytes_, RowAt(first + i), rowBytes_);
    ringFirst_ = uint32_t(first);
    ringCount_ = uint32_t(n);
  } else {
    // rowsTaken adds these two fields, so the count of rows taken has to survive in ringFirst_
    // when no row is kept.
    ringFirst_ = uint32_t(availEnd);
    ringCount_ = 0;
  }
  band_ = nullptr;
  return uint32_t(outH);
}

}  // namespace dravix::filters
