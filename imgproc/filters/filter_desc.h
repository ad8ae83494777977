// Descriptor helpers shared by the neighbourhood filters.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dravix_filters.h"

namespace dravix::filters {

inline uint32_t BytesPerPixel(const FilterImageDesc& d) { return (uint32_t(d.channels) * d.bits) / 8; }

// Error numbers of the filter modules.
enum FilterError : int32_t {
  kErrBufferSize = 16,
  kErrWidth = 32,
  kErrStride = 33,
  kErrHeight = 34,
  kErrXResolution = 35,
  kErrYResolution = 36,
  kErrUnequalResolution = 37,
  kErrChannels = 38,
  kErrBits = 39,
  kErrSelectorA = 48,
  kErrSelectorB = 49,
  kErrSelectorC = 50,
  kErrSelectorD = 51,
  kErrSourceClass = 52,
  kErrNoData = 208,
  kErrFileMagic = 209,
  kErrFileSize = 210,
  kErrModule = 211,
  kErrBlockSize = 212,
  kErrBlockMagic = 213,
  kErrProduct = 214,
  kErrSubSize = 215,
  kErrSubBlock = 216,
  kErrNoMemory = 224,
  kErrState = 240,
};

// The image descriptors of a module initialisation: each valid and not empty, and alike.
int32_t CheckInitImages(const FilterImageDesc* in, const FilterImageDesc* out);

// Source classes the modules accept, by their upper four bits.
inline bool IsKnownSourceClass(uint32_t sourceClass) {
  uint32_t c = sourceClass & 0xF000;
  return c == 0 || c == 0x1000 || c == 0x2000 || c == 0x3000 || c == 0xF000;
}

// A caller's descriptor holds the seven fields in front of the origins and nothing
// more: only those bytes are read from it or written into it.
inline constexpr size_t kCallerDescBytes = offsetof(FilterImageDesc, xOrigin);

// Seven caller-visible fields, origins cleared.
inline FilterImageDesc CallerFields(const FilterImageDesc& d) {
  FilterImageDesc r{};
  std::memcpy(&r, &d, kCallerDescBytes);
  return r;
}

// Step 3 of every execution: the buffers must hold the band and its output rows.
inline bool BuffersHoldBand(uint32_t sourceSize, uint32_t destSize, const FilterImageDesc& band,
                            uint32_t outStride) {
  uint64_t rows = band.height == 0 ? 1 : band.height;
  uint64_t inStride = band.stride;
  return uint64_t(sourceSize) >= rows * inStride && uint64_t(destSize) >= rows * outStride;
}

// Where a neighbourhood module stands in the image it was initialised for.
struct ModuleImage {
  FilterImageDesc in{}, out{};
  uint32_t rowsTaken = 0, rowsWritten = 0;

  void Start(const FilterImageDesc& i, const FilterImageDesc& o) {
    in = CallerFields(i);
    out = CallerFields(o);
    rowsTaken = rowsWritten = 0;
  }
  // The checks every execution makes before it runs: arguments, the band against the
  // image and the rows still to come, the buffer sizes.
  int32_t CheckBand(const uint8_t* source, uint32_t sourceSize, const FilterImageDesc* band,
                    const uint8_t* dest, uint32_t destSize, const FilterImageDesc* written) const;
  // The end of every execution: the output descriptor and the counts.
  void Finish(const FilterImageDesc& band, uint32_t rows, FilterImageDesc* written) {
    FilterImageDesc w = out;
    w.height = rows;
    std::memcpy(written, &w, kCallerDescBytes);
    rowsTaken += band.height;
    rowsWritten += rows;
  }
};

}  // namespace dravix::filters
