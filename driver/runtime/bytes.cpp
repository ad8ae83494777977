// Byte-range search, copy, fill, compare and swap. Copies go through memmove, which
// handles overlapping ranges and needs no alignment assumptions.
#include <cstring>

#include "druz.h"

namespace {

const unsigned char* bytes(const void* p) { return static_cast<const unsigned char*>(p); }

// Codes outside these three make DRUZCheckEndian report an argument error instead of comparing
// them.
bool valid_order(int32_t code) {
  return code == DRUZ_ORDER_HOST || code == DRUZ_ORDER_BIG || code == DRUZ_ORDER_LITTLE;
}

// Looks at the byte of 0x0102 with the lowest address: 0x01 on a big-endian host, 0x02 on a
// little-endian one.
int32_t host_order() {
  const uint16_t probe = 0x0102;
  unsigned char first;
  std::memcpy(&first, &probe, 1);
  return first == 0x01 ? DRUZ_ORDER_BIG : DRUZ_ORDER_LITTLE;
}

}  // namespace

extern "C" {

void* DRUZForwardSearchByte(const void* p, int32_t n, uint8_t byte) {
  // A negative n must be turned away before the cast to size_t, which would make it a huge length.
  if (!p || n < 1) return nullptr;
  return const_cast<void*>(std::memchr(p, byte, static_cast<size_t>(n)));
}

void* DRUZReverseSearchByte(const void* p, int32_t n, uint8_t byte) {
  if (!p || n < 1) return nullptr;
  // The index is signed so that the loop can end by stepping below 0.
  for (int32_t i = n - 1; i >= 0; --i)
    if (bytes(p)[i] == byte) return const_cast<unsigned char*>(bytes(p) + i);
  return nullptr;
}

void* DRUZForwardSearchData(const void* p, int32_t n, const void* pattern, int32_t m) {
  // With m at least 1 and n not below m, n - m in the loop cannot be negative.
  if (!p || !pattern || m < 1 || n < m) return nullptr;
  // The last possible start is n - m: with n = 5 and m = 2, starts 0 to 3 are tried.
  for (int32_t i = 0; i <= n - m; ++i)
    if (std::memcmp(bytes(p) + i, pattern, static_cast<size_t>(m)) == 0)
      return const_cast<unsigned char*>(bytes(p) + i);
  return nullptr;
}

void* DRUZReverseSearchData(const void* p, int32_t n, const void* pattern, int32_t m) {
  if (!p || !pattern || m < 1 || n < m) return nullptr;
  // Starting at the far end makes the first hit the last occurrence, and matches may overlap: "aa"
  // in "aaa" is found at 1.
  for (int32_t i = n - m; i >= 0; --i)
    if (std::memcmp(bytes(p) + i, pattern, static_cast<size_t>(m)) == 0)
      return const_cast<unsigned char*>(bytes(p) + i);
  return nullptr;
}

void DRUZCopyData(const void* src, void* dst, int32_t n) {
  // The source comes first here, the reverse of memmove's parameter order.
  if (!src || !dst || src == dst || n < 1) return;
  std::memmove(dst, src, static_cast<size_t>(n));
}

// The unsigned length reaches past INT32_MAX, and only zero has to be turned away.
void DRUZCopyDataX(const void* src, void* dst, uint32_t n) {
  if (!src || !dst || src == dst || n == 0) return;
  std::memmove(dst, src, n);
}

void DRUZSetData(void* p, uint8_t value, int32_t n) {
  if (!p || n < 1) return;
  std::memset(p, value, static_cast<size_t>(n));
}

void DRUZSetDataX(void* p, uint8_t value, uint32_t n) {
  if (!p || n == 0) return;
  std::memset(p, value, n);
}

int32_t DRUZCompData(const void* a, const void* b, int32_t n) {
  // A null pointer is an error even when the length is zero.
  if (!a || !b) return DRUZ_ERR_ARGUMENT;
  // Empty ranges count as equal.
  if (n < 1) return 1;
  // Equality gives 1, not memcmp's 0, and which side is larger is not reported.
  return std::memcmp(a, b, static_cast<size_t>(n)) == 0 ? 1 : 0;
}

int32_t DRUZCompDataX(const void* a, const void* b, uint32_t n) {
  if (!a || !b) return DRUZ_ERR_ARGUMENT;
  if (n == 0) return 1;
  return std::memcmp(a, b, n) == 0 ? 1 : 0;
}

void DRUZSwapData(void* p, int32_t size, int32_t count) {
  // Other element sizes leave the data as it is. The block must hold size * count bytes.
  if (!p || count < 1 || (size != 2 && size != 4)) return;
  auto* b = static_cast<unsigned char*>(p);
  for (int32_t i = 0; i < count; ++i, b += size) {
    // Swaps from both ends inward: 01 02 03 04 becomes 04 03 02 01.
    for (int32_t lo = 0, hi = size - 1; lo < hi; ++lo, --hi) {
      unsigned char t = b[lo];
      b[lo] = b[hi];
      b[hi] = t;
    }
  }
}

int32_t DRUZCheckEndian(int32_t a, int32_t b) {
  if (!valid_order(a) || !valid_order(b)) return DRUZ_ERR_ARGUMENT;
  // The host code is resolved first, so host against little gives 0 on a little-endian machine. A
  // result of 1 means the orders differ.
  if (a == DRUZ_ORDER_HOST) a = host_order();
  if (b == DRUZ_ORDER_HOST) b = host_order();
  return a != b ? 1 : 0;
}

}  // extern "C"
