// Walk of the tagged parameter file down to one product's sub-block. Every
// range is checked against its container before it is read, in 64 bits.
#pragma once
#include <cstddef>
#include <cstdint>

namespace dravix::filters {

struct ProductSubBlock {
  size_t entryOffset = 0;  // product entry, from the start of the file
  size_t subOffset = 0;    // sub-block, from the start of the file
  size_t subSize = 0;
};

inline constexpr int32_t kAnySubId = -1;

// 0 or 208..214 as the container readers report them.
int32_t FindProductSubBlock(const uint8_t* file, uint32_t size, uint32_t moduleId,
                            const char* product, int32_t subId, ProductSubBlock* out);

// True when [offset, offset + length) lies inside a container of `total` bytes.
inline bool RangeInside(uint64_t offset, uint64_t length, uint64_t total) {
  return offset <= total && length <= total - offset;
}

}  // namespace dravix::filters
