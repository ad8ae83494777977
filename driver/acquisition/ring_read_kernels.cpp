/*
 * Supplies the two inner loops of line reading, each as plain C++ and as x86 vectors: merging
 * three colour rows into one line, and dealing out byte streams in turn. The vector blends keep
 * each row's own bytes with masks and OR the results; the vector interleaves unpack ever wider
 * units. These vector loops have no tail, so they depend on lengths that fill whole rounds. The
 * functions at the end pair one blend with one interleave, and BestRingReadKernels takes the first
 * usable pair.
 */
#include "driver/acquisition/ring_read_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define DRAVIX_RING_X86_64 1
#endif

namespace dravix::acquisition {
namespace {

void BlendRowsPortable(uint8_t* out, const uint8_t* const rows[3], size_t bytes, uint32_t sampleBytes) {
  // With 2-byte samples pixel is 6, so byte 9 has remainder 3 and comes from rows[1][9]; source
  // and output offsets are the same.
  const size_t pixel = 3 * size_t{sampleBytes};
  for (size_t t = 0; t < bytes; ++t) out[t] = rows[(t % pixel) / sampleBytes][t];
}

void InterleaveBytesPortable(uint8_t* out, const uint8_t* const* src, uint32_t n, uint32_t cycles) {
  for (uint32_t c = 0; c < cycles; ++c)
    for (uint32_t k = 0; k < n; ++k) *out++ = src[k][c];
}

// Byte masks of the three colours over `period` bytes of output, repeating every
// three pixels: mask[c][t] is 0xFF where byte t belongs to colour c.
template <size_t period>
struct ColourMasks {
  // The aligned loads rely on this: periods of 48 and 96 keep each colour's masks on a 16- or
  // 32-byte boundary. Both are also multiples of 3 and 6, so each round starts on a whole pixel.
  alignas(64) uint8_t mask[3][period];
  explicit ColourMasks(uint32_t sampleBytes) {
    for (size_t t = 0; t < period; ++t)
      for (uint32_t c = 0; c < 3; ++c) mask[c][t] = ((t % (3 * sampleBytes)) / sampleBytes) == c ? 0xFF : 0;
  }
};

#if defined(__SSE2__)
// 48 bytes (16 or 8 pixels) per round: each of the three vectors takes its bytes from
// the three rows through fixed masks.
void BlendRowsSse2(uint8_t* out, const uint8_t* const rows[3], size_t bytes, uint32_t sampleBytes) {
  static const ColourMasks<48> m1(1), m2(2);
  const ColourMasks<48>& m = sampleBytes == 1 ? m1 : m2;
  __m128i mk[3][3];
  // Each vector needs masks of its own because 16 bytes do not end on a pixel: with 1-byte samples
  // the second begins at byte 16, remainder 1, which belongs to rows[1].
  for (int v = 0; v < 3; ++v)
    for (int c = 0; c < 3; ++c) mk[v][c] = _mm_load_si128(reinterpret_cast<const __m128i*>(m.mask[c] + 16 * v));
  const uint8_t *r = rows[0], *g = rows[1], *b = rows[2];
  for (size_t t = 0; t < bytes; t += 48) {
    for (int v = 0; v < 3; ++v) {
      const size_t o = t + 16 * size_t(v);
      const __m128i x = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + o)), mk[v][0]);
      const __m128i y = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(g + o)), mk[v][1]);
      const __m128i z = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + o)), mk[v][2]);
      // Each output byte survives in exactly one of x, y and z, so OR joins them without mixing.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), _mm_or_si128(_mm_or_si128(x, y), z));
    }
  }
}

// 16 cycles per round: unpacking pairs of streams doubles the run of each stream's
// neighbours until every byte sits in its place.
void InterleaveBytesSse2(uint8_t* out, const uint8_t* const* src, uint32_t n, uint32_t cycles) {
  auto load = [&](uint32_t k, uint32_t c) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(src[k] + c)); };
  auto store = [&](uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); };
  for (uint32_t c = 0; c < cycles; c += 16) {
    if (n == 2) {
      const __m128i a = load(0, c), b = load(1, c);
      store(out, _mm_unpacklo_epi8(a, b));
      store(out + 16, _mm_unpackhi_epi8(a, b));
      out += 32;
    } else if (n == 4) {
      const __m128i a = load(0, c), b = load(1, c), x = load(2, c), d = load(3, c);
      const __m128i ab0 = _mm_unpacklo_epi8(a, b), ab1 = _mm_unpackhi_epi8(a, b);
      const __m128i cd0 = _mm_unpacklo_epi8(x, d), cd1 = _mm_unpackhi_epi8(x, d);
      // ab0 starts a0 b0 a1 b1 and cd0 starts x0 d0 x1 d1; joining 16-bit units gives a0 b0 x0 d0
      // a1 b1 x1 d1. The four stores cover cycles 0-3, 4-7, 8-11 and 12-15.
      store(out, _mm_unpacklo_epi16(ab0, cd0));
      store(out + 16, _mm_unpackhi_epi16(ab0, cd0));
      store(out + 32, _mm_unpacklo_epi16(ab1, cd1));
      store(out + 48, _mm_unpackhi_epi16(ab1, cd1));
      out += 64;
    } else {
      // Any n other than 2 or 4 lands here and reads eight streams.
      __m128i p[4][2];
      for (uint32_t k = 0; k < 4; ++k) {
        const __m128i a = load(2 * k, c), b = load(2 * k + 1, c);
        p[k][0] = _mm_unpacklo_epi8(a, b);
        p[k][1] = _mm_unpackhi_epi8(a, b);
      }
      // Half 0 holds cycles 0 to 7 and half 1 cycles 8 to 15, so this order keeps the output in
      // sequence; each store writes two cycles of 8 bytes.
      for (int h = 0; h < 2; ++h) {
        const __m128i q0 = _mm_unpacklo_epi16(p[0][h], p[1][h]), q1 = _mm_unpackhi_epi16(p[0][h], p[1][h]);
        const __m128i q2 = _mm_unpacklo_epi16(p[2][h], p[3][h]), q3 = _mm_unpackhi_epi16(p[2][h], p[3][h]);
        store(out, _mm_unpacklo_epi32(q0, q2));
        store(out + 16, _mm_unpackhi_epi32(q0, q2));
        store(out + 32, _mm_unpacklo_epi32(q1, q3));
        store(out + 48, _mm_unpackhi_epi32(q1, q3));
        out += 64;
      }
    }
  }
}
#endif

#if defined(DRAVIX_RING_X86_64)
// The attribute builds just the marked function for AVX2, so it may be called only after the
// processor check in Avx2RingReadKernels.
#define DRAVIX_RING_AVX2 __attribute__((target("avx2")))
// 96 bytes per round, as the SSE2 form with 32-byte vectors.
DRAVIX_RING_AVX2 void BlendRowsAvx2(uint8_t* out, const uint8_t* const rows[3], size_t bytes,
                                    uint32_t sampleBytes) {
  static const ColourMasks<96> m1(1), m2(2);
  const ColourMasks<96>& m = sampleBytes == 1 ? m1 : m2;
  __m256i mk[3][3];
  for (int v = 0; v < 3; ++v)
    for (int c = 0; c < 3; ++c)
      mk[v][c] = _mm256_load_si256(reinterpret_cast<const __m256i*>(m.mask[c] + 32 * v));
  const uint8_t *r = rows[0], *g = rows[1], *b = rows[2];
  for (size_t t = 0; t < bytes; t += 96) {
    for (int v = 0; v < 3; ++v) {
      const size_t o = t + 32 * size_t(v);
      const __m256i x = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + o)), mk[v][0]);
      const __m256i y = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(g + o)), mk[v][1]);
      const __m256i z = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + o)), mk[v][2]);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o), _mm256_or_si256(_mm256_or_si256(x, y), z));
    }
  }
}
#endif

}  // namespace

RingReadKernels PortableRingReadKernels() { return {"portable", BlendRowsPortable, InterleaveBytesPortable}; }

RingReadKernels Sse2RingReadKernels() {
#if defined(__SSE2__)
  return {"sse2", BlendRowsSse2, InterleaveBytesSse2};
#else
  return {"sse2", nullptr, nullptr};
#endif
}

RingReadKernels Avx2RingReadKernels() {
#if defined(DRAVIX_RING_X86_64)
  // Interleaving stays with the SSE2 form, which needs no check of its own because x86-64 includes
  // SSE2.
  if (__builtin_cpu_supports("avx2")) return {"avx2", BlendRowsAvx2, InterleaveBytesSse2};
#endif
  return {"avx2", nullptr, nullptr};
}

RingReadKernels BestRingReadKernels() {
  const RingReadKernels avx2 = Avx2RingReadKernels();
  // Both pointers are set or null together, so testing one is enough.
  if (avx2.blendRows != nullptr) return avx2;
  const RingReadKernels sse2 = Sse2RingReadKernels();
  return sse2.blendRows != nullptr ? sse2 : PortableRingReadKernels();
}

}  // namespace dravix::acquisition
