#include "imgproc/engine/lut8_kernels.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define DRAVIX_LUT8_X86_64 1
#endif

namespace dravix::img {
namespace {

void Map8Portable(uint8_t* s, size_t n, const uint8_t* table) {
  for (size_t i = 0; i < n; ++i) s[i] = table[s[i]];
}

#if defined(DRAVIX_LUT8_X86_64)
// 32 bytes a round through the table's sixteen rows of sixteen entries: for row h the
// bytes whose high half is h become 0..15 (x ^ 16h), every other byte 16 or more;
// adding 0x70 with saturation keeps the first below 0x80 with their low half, sets the
// top bit of the rest, and a byte shuffle of the row then gives the entry or 0.
__attribute__((target("avx2"))) void Map8Avx2(uint8_t* s, size_t n, const uint8_t* table) {
  __m256i rows[16];
  for (int h = 0; h < 16; ++h)
    rows[h] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * h)));
  const __m256i lift = _mm256_set1_epi8(0x70);
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    __m256i out = _mm256_setzero_si256();
    for (int h = 0; h < 16; ++h) {
      const __m256i idx = _mm256_adds_epu8(_mm256_xor_si256(x, _mm256_set1_epi8(char(16 * h))), lift);
      out = _mm256_or_si256(out, _mm256_shuffle_epi8(rows[h], idx));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(s + i), out);
  }
  Map8Portable(s + i, n - i, table);
}
#endif

}  // namespace

Lut8Kernels PortableLut8Kernels() { return {"portable", Map8Portable}; }

Lut8Kernels Avx2Lut8Kernels() {
#if defined(DRAVIX_LUT8_X86_64)
  if (__builtin_cpu_supports("avx2")) return {"avx2", Map8Avx2};
#endif
  return {"avx2", nullptr};
}

Lut8Kernels BestLut8Kernels() {
  const Lut8Kernels avx2 = Avx2Lut8Kernels();
  return avx2.map != nullptr ? avx2 : PortableLut8Kernels();
}

}  // namespace dravix::img
