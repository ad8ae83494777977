// Pass-through of a module with no active pass.
#pragma once
#include <cstdint>
#include <cstring>

#include "dravix_filters.h"
#include "imgproc/filters/filter_desc.h"

namespace dravix::filters {

// Copies pixel bytes only, so row padding in dest keeps its content. The two strides are
// independent, and memmove lets a row overlap its own destination.
inline uint32_t CopyBand(const uint8_t* source, const FilterImageDesc& band, uint8_t* dest,
                         uint32_t destStride) {
  size_t rowBytes = size_t(band.width) * BytesPerPixel(band);
  for (uint32_t y = 0; y < band.height; ++y)
    std::memmove(dest + size_t(y) * destStride, source + size_t(y) * band.stride, rowBytes);
  return band.height;
}

}  // namespace dravix::filters
