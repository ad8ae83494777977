/*
 * Holds the inner loops of the line filter for 8-bit samples: sumTaps adds up weighted taps and
 * divide turns the sums into clamped bytes by a multiplication and a shift. There are portable,
 * SSE2, AVX2 and AVX-512 forms, and BestKernels8 picks one for the running processor. All forms
 * must give identical results, because the choice depends on the machine. The AVX2 and AVX-512
 * sums read whole blocks past the n samples, so every tap needs a readable tail of up to 63 bytes.
 */
#include "driver/acquisition/line_filter_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// Set where the compiler accepts per-function targets, so the wider forms can be built without
// raising the requirements of the whole program.
#define DRAVIX_FILTER_X86_64 1
#endif

namespace dravix::acquisition {
namespace {

// One tap for each weight of a 9 x 9 matrix. The fixed arrays below rely on count staying within
// it.
constexpr int kMaxTaps = 81;

// Reference for the other forms, which also finishes the tail of the SSE2 form. Without taps the
// sums are 0.
void SumTaps8Portable(int32_t* __restrict sums, const uint8_t* const* taps, const int16_t* weights,
                      int count, uint32_t n) {
  for (uint32_t s = 0; s < n; ++s) {
    int32_t total = 0;
    for (int t = 0; t < count; ++t) total += static_cast<int32_t>(taps[t][s]) * weights[t];
    sums[s] = total;
  }
}

// Multiplier and shift come from ReciprocalOf. For a divisor of 9 they are 3817748708 and 35, and
// a sum of 900 gives 100. Negative sums become 255, as in the 16-bit path.
void Divide8Portable(uint8_t* __restrict out, const int32_t* __restrict sums, uint32_t n,
                     uint64_t multiplier, uint32_t shift) {
  for (uint32_t s = 0; s < n; ++s) {
    uint32_t v = 255;
    if (sums[s] >= 0) {
      const uint64_t q = (static_cast<uint64_t>(sums[s]) * multiplier) >> shift;
      if (q < 255) v = static_cast<uint32_t>(q);
    }
    out[s] = static_cast<uint8_t>(v);
  }
}

#if defined(__SSE2__)
// 16 samples at a time over every tap with the sums held in registers. Taps go in
// pairs: their samples are interleaved as 16-bit pairs and one multiply-add forms
// x0 w0 + x1 w1 exactly in 32 bits.
void SumTaps8Sse2(int32_t* __restrict sums, const uint8_t* const* taps, const int16_t* weights,
                  int count, uint32_t n) {
  const __m128i zero = _mm_setzero_si128();
  __m128i pairWeights[kMaxTaps / 2 + 1];
  // 5 taps make 3 pairs, the last one with weight 0 for its missing partner.
  const int pairs = (count + 1) / 2;
  for (int k = 0; k < pairs; ++k) {
    const int16_t w1 = 2 * k + 1 < count ? weights[2 * k + 1] : 0;
    // The first weight goes in the low half and the second in the high half. The casts to uint16_t
    // stop a negative first weight from spreading its sign: -1 must stay 0x0000FFFF or it would
    // overwrite the second weight.
    pairWeights[k] = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(weights[2 * k])) |
                                    static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(w1)) << 16));
  }
  uint32_t s = 0;
  // Only full blocks run here, so this form reads nothing beyond n.
  for (; s + 16 <= n; s += 16) {
    __m128i a0 = zero, a1 = zero, a2 = zero, a3 = zero;
    for (int k = 0; k < pairs; ++k) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(taps[2 * k] + s));
      const __m128i y = 2 * k + 1 < count
                            ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(taps[2 * k + 1] + s))
                            : zero;
      // Samples are widened with zeros because the multiply-add takes signed 16-bit numbers, where
      // 0 to 255 stay positive.
      const __m128i xl = _mm_unpacklo_epi8(x, zero), xh = _mm_unpackhi_epi8(x, zero);
      const __m128i yl = _mm_unpacklo_epi8(y, zero), yh = _mm_unpackhi_epi8(y, zero);
      const __m128i w = pairWeights[k];
      // The low and high unpacks keep the sample order, so a0 to a3 hold samples 0-3, 4-7, 8-11
      // and 12-15 and can be stored as they are.
      a0 = _mm_add_epi32(a0, _mm_madd_epi16(_mm_unpacklo_epi16(xl, yl), w));
      a1 = _mm_add_epi32(a1, _mm_madd_epi16(_mm_unpackhi_epi16(xl, yl), w));
      a2 = _mm_add_epi32(a2, _mm_madd_epi16(_mm_unpacklo_epi16(xh, yh), w));
      a3 = _mm_add_epi32(a3, _mm_madd_epi16(_mm_unpackhi_epi16(xh, yh), w));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + s), a0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + s + 4), a1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + s + 8), a2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + s + 12), a3);
  }
  // The last n - s samples, at most 15, go through the portable loop with every tap moved on by s.
  const uint8_t* rest[kMaxTaps];
  for (int t = 0; t < count; ++t) rest[t] = taps[t] + s;
  SumTaps8Portable(sums + s, rest, weights, count, n - s);
}
#endif

#if defined(DRAVIX_FILTER_X86_64)
// GCC 12 reads the deliberately undefined pass-through operand of the AVX-512
// intrinsics as uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#define DRAVIX_AVX2_TARGET __attribute__((target("avx2")))

// 32 samples at a time, taps in pairs as in the SSE2 form with twice the width.
DRAVIX_AVX2_TARGET void SumTaps8Avx2(int32_t* __restrict sums, const uint8_t* const* taps,
                                     const int16_t* weights, int count, uint32_t n) {
  // One entry more than kMaxTaps, for the partner that fills up an odd count.
  const uint8_t* paired[kMaxTaps + 1];
  __m256i pairWeights[kMaxTaps / 2 + 1];
  const int pairs = (count + 1) / 2;
  for (int k = 0; k < pairs; ++k) {
    // A missing tap reads the first one with weight 0.
    const bool second = 2 * k + 1 < count;
    paired[2 * k] = taps[2 * k];
    paired[2 * k + 1] = second ? taps[2 * k + 1] : taps[0];
    const uint32_t w1 = second ? static_cast<uint16_t>(weights[2 * k + 1]) : 0;
    pairWeights[k] = _mm256_set1_epi32(
        static_cast<int32_t>(static_cast<uint16_t>(weights[2 * k]) | (w1 << 16)));
  }
  // The last block is computed in full even if fewer than 32 samples remain, which reads up to 31
  // bytes past n.
  for (uint32_t s = 0; s < n; s += 32) {
    __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0;
    for (int k = 0; k < pairs; ++k) {
      const uint8_t* x = paired[2 * k] + s;
      const uint8_t* y = paired[2 * k + 1] + s;
      const __m256i xl = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x)));
      const __m256i xh = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + 16)));
      const __m256i yl = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y)));
      const __m256i yh = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 16)));
      const __m256i w = pairWeights[k];
      a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(_mm256_unpacklo_epi16(xl, yl), w));
      a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(_mm256_unpackhi_epi16(xl, yl), w));
      a2 = _mm256_add_epi32(a2, _mm256_madd_epi16(_mm256_unpacklo_epi16(xh, yh), w));
      a3 = _mm256_add_epi32(a3, _mm256_madd_epi16(_mm256_unpackhi_epi16(xh, yh), w));
    }
    // The unpacks work within 128-bit lanes: a0 holds samples 0-3 and 8-11, a1 4-7
    // and 12-15, a2 and a3 the same 16 further on.
    alignas(32) int32_t block[32];
    // 0x20 joins the low lanes of both registers, samples 0-7, and 0x31 the high lanes, samples
    // 8-15.
    _mm256_store_si256(reinterpret_cast<__m256i*>(block), _mm256_permute2x128_si256(a0, a1, 0x20));
    _mm256_store_si256(reinterpret_cast<__m256i*>(block + 8), _mm256_permute2x128_si256(a0, a1, 0x31));
    _mm256_store_si256(reinterpret_cast<__m256i*>(block + 16), _mm256_permute2x128_si256(a2, a3, 0x20));
    _mm256_store_si256(reinterpret_cast<__m256i*>(block + 24), _mm256_permute2x128_si256(a2, a3, 0x31));
    // Sums of samples past n are dropped here, since the array ends with the line.
    const uint32_t len = n - s < 32 ? n - s : 32;
    for (uint32_t i = 0; i < len; ++i) sums[s + i] = block[i];
  }
}

#define DRAVIX_AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512vnni")))

// 64 samples at a time, taps in fours: the four taps' bytes of one sample are
// interleaved into one 32-bit word, and one unsigned-by-signed byte dot product
// adds x0 w0 + x1 w1 + x2 w2 + x3 w3 to its sum exactly (no saturation).
DRAVIX_AVX512_TARGET void SumTaps8Avx512(int32_t* __restrict sums, const uint8_t* const* taps,
                                         const int16_t* weights, int count, uint32_t n) {
  const uint8_t* grouped[kMaxTaps + 3];
  __m512i groupWeights[(kMaxTaps + 3) / 4];
  // 81 taps make 21 groups, so grouped needs up to 3 filler entries.
  const int groups = (count + 3) / 4;
  for (int g = 0; g < groups; ++g) {
    uint32_t word = 0;
    for (int k = 0; k < 4; ++k) {
      const int t = 4 * g + k;
      // A missing tap reads the first one with weight 0.
      grouped[t] = t < count ? taps[t] : taps[0];
      // Only the low byte of a weight is used, so weights must lie within -128 to 127. The
      // filter's matrix holds signed bytes and keeps to that.
      const uint8_t w = t < count ? static_cast<uint8_t>(weights[t]) : 0;
      // The first tap takes the lowest byte: weights 1, 2, 3 and -1 give 0xFF030201.
      word |= static_cast<uint32_t>(w) << (8 * k);
    }
    groupWeights[g] = _mm512_set1_epi32(static_cast<int32_t>(word));
  }
  for (uint32_t s = 0; s < n; s += 64) {
    __m512i a0 = _mm512_setzero_si512(), a1 = a0, a2 = a0, a3 = a0;
    for (int g = 0; g < groups; ++g) {
      const __m512i a = _mm512_loadu_si512(grouped[4 * g] + s);
      const __m512i b = _mm512_loadu_si512(grouped[4 * g + 1] + s);
      const __m512i c = _mm512_loadu_si512(grouped[4 * g + 2] + s);
      const __m512i d = _mm512_loadu_si512(grouped[4 * g + 3] + s);
      // Bytes are paired first and the pairs then interleaved as words, so each 32-bit word reads
      // a, b, c, d from the low byte up, the same order as the weights in groupWeights.
      const __m512i abLow = _mm512_unpacklo_epi8(a, b), abHigh = _mm512_unpackhi_epi8(a, b);
      const __m512i cdLow = _mm512_unpacklo_epi8(c, d), cdHigh = _mm512_unpackhi_epi8(c, d);
      const __m512i w = groupWeights[g];
      a0 = _mm512_dpbusd_epi32(a0, _mm512_unpacklo_epi16(abLow, cdLow), w);
      a1 = _mm512_dpbusd_epi32(a1, _mm512_unpackhi_epi16(abLow, cdLow), w);
      a2 = _mm512_dpbusd_epi32(a2, _mm512_unpacklo_epi16(abHigh, cdHigh), w);
      a3 = _mm512_dpbusd_epi32(a3, _mm512_unpackhi_epi16(abHigh, cdHigh), w);
    }
    // The unpacks work within 128-bit lanes: sum register q holds samples
    // 16 L + 4 q .. 16 L + 4 q + 3 in lane L. Transpose the 4 x 4 lanes back.
    const __m512i t0 = _mm512_shuffle_i32x4(a0, a1, _MM_SHUFFLE(1, 0, 1, 0));
    const __m512i t1 = _mm512_shuffle_i32x4(a2, a3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m512i t2 = _mm512_shuffle_i32x4(a0, a1, _MM_SHUFFLE(3, 2, 3, 2));
    const __m512i t3 = _mm512_shuffle_i32x4(a2, a3, _MM_SHUFFLE(3, 2, 3, 2));
    // Each result takes one lane from each of a0 to a3: ordered[0] holds samples 0-15, ordered[1]
    // 16-31, and so on.
    const __m512i ordered[4] = {_mm512_shuffle_i32x4(t0, t1, _MM_SHUFFLE(2, 0, 2, 0)),
                                _mm512_shuffle_i32x4(t0, t1, _MM_SHUFFLE(3, 1, 3, 1)),
                                _mm512_shuffle_i32x4(t2, t3, _MM_SHUFFLE(2, 0, 2, 0)),
                                _mm512_shuffle_i32x4(t2, t3, _MM_SHUFFLE(3, 1, 3, 1))};
    for (uint32_t q = 0; q < 4; ++q) {
      const uint32_t first = s + 16 * q;
      // Needed before the subtraction, which would wrap around once first is past n.
      if (first >= n) break;
      const uint32_t left = n - first;
      // One bit per sample left: 5 left give 0x1F. The full case is split off so that the shift
      // stays below 16.
      const __mmask16 mask = left >= 16 ? 0xFFFF : static_cast<__mmask16>((1u << left) - 1);
      _mm512_mask_storeu_epi32(sums + first, mask, ordered[q]);
    }
  }
}

// 16 quotients at a time: the even and odd words are multiplied into 64 bits.
DRAVIX_AVX512_TARGET void Divide8Avx512(uint8_t* __restrict out, const int32_t* __restrict sums,
                                        uint32_t n, uint64_t multiplier, uint32_t shift) {
  // The multiplication below uses the low 32 bits of each 64-bit lane, so it relies on the
  // multiplier being below 2^32.
  const __m512i m = _mm512_set1_epi64(static_cast<long long>(multiplier));
  const __m128i count = _mm_cvtsi32_si128(static_cast<int>(shift));
  const __m512i lowWords = _mm512_set1_epi64(0xFFFFFFFFll);
  const __m512i top = _mm512_set1_epi32(255);
  const __m512i zero = _mm512_setzero_si512();
  for (uint32_t s = 0; s < n; s += 16) {
    const uint32_t left = n - s;
    const __mmask16 mask = left >= 16 ? 0xFFFF : static_cast<__mmask16>((1u << left) - 1);
    // Lanes past n are not read and load as 0.
    const __m512i v = _mm512_maskz_loadu_epi32(mask, sums + s);
    const __m512i even = _mm512_srl_epi64(_mm512_mul_epu32(v, m), count);
    const __m512i odd = _mm512_srl_epi64(_mm512_mul_epu32(_mm512_srli_epi64(v, 32), m), count);
    // Puts the even quotients back in the low words and the odd ones in the high words. A quotient
    // of a sum from 0 up fits in 32 bits; one from a negative sum may be cut and is replaced
    // below.
    __m512i q = _mm512_or_si512(_mm512_and_si512(even, lowWords), _mm512_slli_epi64(odd, 32));
    q = _mm512_min_epu32(q, top);
    // The test is on the original sums, since the sign can no longer be seen in the quotient.
    q = _mm512_mask_mov_epi32(q, _mm512_cmplt_epi32_mask(v, zero), top);
    _mm512_mask_cvtepi32_storeu_epi8(out + s, mask, q);
  }
}
#pragma GCC diagnostic pop
#endif

}  // namespace

FilterKernels8 PortableKernels8() { return {"portable", SumTaps8Portable, Divide8Portable}; }

// No run-time check is needed: where __SSE2__ is defined, the whole program is already built for
// it. Null functions mean that the form is not available.
FilterKernels8 Sse2Kernels8() {
#if defined(__SSE2__)
  return {"sse2", SumTaps8Sse2, Divide8Portable};
#else
  return {"sse2", nullptr, nullptr};
#endif
}

// All three features are checked because the target attribute lets the compiler use any of them in
// these functions.
FilterKernels8 Avx512Kernels8() {
#if defined(DRAVIX_FILTER_X86_64)
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vnni"))
    return {"avx512", SumTaps8Avx512, Divide8Avx512};
#endif
  return {"avx512", nullptr, nullptr};
}

// Only the summing has an AVX2 form; the division is the portable one.
FilterKernels8 Avx2Kernels8() {
#if defined(DRAVIX_FILTER_X86_64)
  if (__builtin_cpu_supports("avx2")) return {"avx2", SumTaps8Avx2, Divide8Portable};
#endif
  return {"avx2", nullptr, nullptr};
}

// Tries the widest form first and takes the first whose sumTaps is not null. The portable form
// needs no processor feature, so a usable pair is always returned.
FilterKernels8 BestKernels8() {
  const FilterKernels8 avx512 = Avx512Kernels8();
  if (avx512.sumTaps != nullptr) return avx512;
  const FilterKernels8 avx2 = Avx2Kernels8();
  if (avx2.sumTaps != nullptr) return avx2;
  const FilterKernels8 sse2 = Sse2Kernels8();
  return sse2.sumTaps != nullptr ? sse2 : PortableKernels8();
}

}  // namespace dravix::acquisition
