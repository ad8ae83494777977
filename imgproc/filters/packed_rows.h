// Rows of 8-bit RGB pixels with each pixel's three samples spread into one
// 64-bit word (21 bits a sample), so one multiply weighs all three. The smoothing
// sums, 100 x 255 + 8 x 255 x 255 at most, stay inside their fields. Each image
// row is packed once and kept while the rows around it are filtered (slot = row
// mod slots).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "imgproc/filters/alloc_size.h"

namespace dravix::filters {

inline constexpr int kPackedShift = 21;
inline constexpr uint64_t kPackedField = (uint64_t(1) << kPackedShift) - 1;

class PackedRowCache {
 public:
  PackedRowCache() = default;
  PackedRowCache(const PackedRowCache&) = delete;
  PackedRowCache& operator=(const PackedRowCache&) = delete;
  ~PackedRowCache() { Release(); }

  // Room for `slots` rows of `width` pixels; false when it cannot be allocated.
  bool Start(size_t width, int slots) {
    Release();
    words_ = AllocArray<uint64_t>(uint64_t(width) * uint64_t(slots));
    rows_ = AllocArray<int64_t>(uint64_t(slots));
    if (words_ == nullptr || rows_ == nullptr) {
      Release();
      return false;
    }
    width_ = width;
    slots_ = slots;
    for (int i = 0; i < slots; ++i) rows_[i] = -1;
    return true;
  }
  void Release() {
    std::free(words_);
    std::free(rows_);
    words_ = nullptr;
    rows_ = nullptr;
  }
  bool active() const { return words_ != nullptr; }

  // The packed form of image row y, whose samples are at `source`.
  const uint64_t* Row(int64_t y, const uint8_t* source) {
    const int slot = int(y % slots_);
    uint64_t* dst = words_ + size_t(slot) * width_;
    if (rows_[slot] != y) {
      for (size_t x = 0; x < width_; ++x)
        dst[x] = uint64_t(source[3 * x]) | (uint64_t(source[3 * x + 1]) << kPackedShift) |
                 (uint64_t(source[3 * x + 2]) << (2 * kPackedShift));
      rows_[slot] = y;
    }
    return dst;
  }

 private:
  uint64_t* words_ = nullptr;
  int64_t* rows_ = nullptr;
  size_t width_ = 0;
  int slots_ = 1;
};

}  // namespace dravix::filters
