


#include "imgproc/engine/zoom_pairs.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define DRAVIX_ZOOM_AVX512 1
#include <immintrin.h>
#endif

namespace dravix::img {

namespace {

// floor((a + b) / 2) per 16-bit lane without leaving 16 bits.
constexpr uint64_t kLow15 = 0x7FFF7FFF7FFF7FFFull;
inline uint64_t Mean4(uint64_t a, uint64_t b) { return (a & b) + (((a ^ b) >> 1) & kLow15); }

#if defined(__SSE2__)
inline __m128i Mean8(__m128i a, __m128i b) { return _mm_add_epi16(_mm_and_si128(a, b), _mm_srli_epi16(_mm_xor_si128(a, b), 1)); }
inline __m128i Load4(const uint16_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
#endif

// Pixels [from, n): each 8-byte store writes one sample beyond its pixel, which the
// next pixel overwrites; the last pixel is done sample by sample, as its second source
// pixel ends the line.
template <bool WithPrev>
void PairsFrom(uint16_t* out, const uint16_t* src, const uint16_t* prev, int32_t from, int32_t n) {
  int32_t i = from;
#if defined(__SSE2__)
  // Two output pixels a step: both halves of a register hold four samples.
  for (; i + 2 < n; i += 2) {
    const uint16_t* p = src + 6 * i;
    __m128i mean = Mean8(_mm_unpacklo_epi64(Load4(p), Load4(p + 6)), _mm_unpacklo_epi64(Load4(p + 3), Load4(p + 9)));
    if constexpr (WithPrev) mean = Mean8(_mm_unpacklo_epi64(Load4(prev + 3 * i), Load4(prev + 3 * i + 3)), mean);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 3 * i), mean);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 3 * i + 3), _mm_unpackhi_epi64(mean, mean));
  }
#endif
  for (; i + 1 < n; ++i) {
    uint64_t a, b;
    std::memcpy(&a, src + 6 * i, 8);
    std::memcpy(&b, src + 6 * i + 3, 8);
    uint64_t mean = Mean4(a, b);
    if constexpr (WithPrev) {
      uint64_t r;
      std::memcpy(&r, prev + 3 * i, 8);
      mean = Mean4(r, mean);
    }
    std::memcpy(out + 3 * i, &mean, 8);
  }
  for (int k = 0; k < 3; ++k) {
    uint32_t v = (uint32_t{src[6 * i + k]} + src[6 * i + 3 + k]) >> 1;
    if constexpr (WithPrev) v = (v + prev[3 * i + k]) >> 1;
    out[3 * i + k] = static_cast<uint16_t>(v);
  }
}

#ifdef DRAVIX_ZOOM_AVX512
// Lane t of the output (pixel t / 3, channel t mod 3) and the lanes of its two sources.
struct Gather {
  alignas(64) uint16_t first[32];
  alignas(64) uint16_t second[32];
};
constexpr Gather MakeGather() {
  Gather g{};
  for (int t = 0; t < 32; ++t) {
    g.first[t] = static_cast<uint16_t>(6 * (t / 3) + t % 3);
    g.second[t] = static_cast<uint16_t>((g.first[t] + 3) & 63);
  }
  return g;
}
constexpr Gather kGather = MakeGather();
// How far ahead the source is fetched (a prefetch never faults, even past the line).
constexpr int kPrefetchBytes = 512;

// Ten output pixels a step from 64 source samples: two permutes gather the first and
// the second pixel of every pair into lanes 0..29; lanes 30 and 31 are overwritten by
// the next step (or the tail), which always follows as the loop stops 4 samples early.
template <bool WithPrev>
[[gnu::target("avx512f,avx512bw")]] void PairsAvx512(uint16_t* out, const uint16_t* src, const uint16_t* prev,
                                                      int32_t n) {
  const __m512i a = _mm512_load_si512(kGather.first), b = _mm512_load_si512(kGather.second);
  int32_t i = 0;
  for (; 6 * i + 64 <= 6 * n; i += 10) {
    const uint16_t* p = src + 6 * i;
    // The source line is read once and is usually far out of the nearer caches.
    // As an address, not a pointer: it may lie past the end of the line.
    const uintptr_t ahead = reinterpret_cast<uintptr_t>(p) + kPrefetchBytes;
    _mm_prefetch(reinterpret_cast<const char*>(ahead), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(ahead + 64), _MM_HINT_T0);
    const __m512i lo = _mm512_loadu_si512(p), hi = _mm512_loadu_si512(p + 32);
    const __m512i x = _mm512_permutex2var_epi16(lo, a, hi), y = _mm512_permutex2var_epi16(lo, b, hi);
    __m512i mean = _mm512_add_epi16(_mm512_and_si512(x, y), _mm512_srli_epi16(_mm512_xor_si512(x, y), 1));
    if constexpr (WithPrev) {
      const __m512i r = _mm512_loadu_si512(prev + 3 * i);
      mean = _mm512_add_epi16(_mm512_and_si512(r, mean), _mm512_srli_epi16(_mm512_xor_si512(r, mean), 1));
    }
    _mm512_storeu_si512(out + 3 * i, mean);
  }
  PairsFrom<WithPrev>(out, src, prev, i, n);
}

void PairsRgb16Avx512(uint16_t* out, const uint16_t* src, const uint16_t* prev, int32_t n) {
  if (prev) PairsAvx512<true>(out, src, prev, n);
  else PairsAvx512<false>(out, src, prev, n);
}
#endif

}  // namespace

void PairsRgb16Portable(uint16_t* out, const uint16_t* src, const uint16_t* prev, int32_t n) {
  if (prev) PairsFrom<true>(out, src, prev, 0, n);
  else PairsFrom<false>(out, src, prev, 0, n);
}

PairsRgb16Fn SelectPairsRgb16() {
#ifdef DRAVIX_ZOOM_AVX512
  if (__builtin_cpu_supports("avx512bw")) return PairsRgb16Avx512;
#endif
  return PairsRgb16Portable;
}

}  // namespace dravix::img
