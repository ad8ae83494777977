// Byte sizes of working arrays, checked against the address space (a 32-bit
// build must not wrap a large image's size into a small allocation).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace dravix::filters {

// count x size, or 0 when no object can be that large (more than PTRDIFF_MAX bytes).
inline size_t ArrayBytes(uint64_t count, size_t size) {
  if (size != 0 && count > size_t(PTRDIFF_MAX) / size) return 0;
  return size_t(count) * size;
}

// malloc of count x size bytes; null when the size does not fit or is 0.
template <typename T>
T* AllocArray(uint64_t count) {
  size_t bytes = ArrayBytes(count, sizeof(T));
  return bytes == 0 ? nullptr : static_cast<T*>(std::malloc(bytes));
}

}  // namespace dravix::filters
