/*
 * Converts rows between RGB and YCC in place, in a portable, an SSE2 and an AVX2 form, and picks
 * the widest one the machine can run. A form is a name with four row functions, for two depths and
 * two directions; one that cannot run here carries null pointers instead. The vector loops handle
 * whole groups of pixels and pass the rest of the row to the portable templates. They keep the
 * portable order of double operations, because results are truncated and a difference in the last
 * bit could move a sample by one.
 */
#include "imgproc/filters/ycc_kernels.h"

#include <cstring>

#include "imgproc/filters/rgb16_shuffles.h"
#include "imgproc/filters/sample_format.h"
#include "imgproc/filters/ycc_convert.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// The AVX2 code needs the target attributes and the CPU check of GCC and Clang, so it is built
// only with them on x86-64.
#define DRAVIX_YCC_X86_64 1
#endif

namespace dravix::filters {
namespace {

// Lanes of one vector width: Load reads channel c of `Lanes` pixels as doubles, Store
// writes truncated, clamped results back. Pixels past the row's end are not touched:
// the callers run whole vectors only and leave the rest to the portable form.
template <class F, class V>
void RgbToYccVector(uint8_t* row, uint32_t width) {
  constexpr uint32_t n = V::kLanes;
  const auto y0 = V::Set(0.299), y1 = V::Set(0.587), y2 = V::Set(0.114);
  // b0 carries its minus sign while b1 is positive and subtracted below, which gives the same
  // steps as the portable -0.1687 * r - 0.3313 * g.
  const auto b0 = V::Set(-0.1687), b1 = V::Set(0.3313), b2 = V::Set(0.5);
  const auto r0 = V::Set(0.5), r1 = V::Set(0.4187), r2 = V::Set(0.0813);
  const auto mid = V::Set(double(F::kNeutral));
  uint32_t x = 0;
  // Runs only while a whole group is left: width 9 with eight lanes takes one round and leaves one
  // pixel.
  for (; x + n <= width; x += n) {
    const auto r = V::template Load<F>(row, x, 0), g = V::template Load<F>(row, x, 1),
               b = V::template Load<F>(row, x, 2);
    const auto y = V::Add(V::Add(V::Mul(y0, r), V::Mul(y1, g)), V::Mul(y2, b));
    const auto cb = V::Add(V::Add(V::Sub(V::Mul(b0, r), V::Mul(b1, g)), V::Mul(b2, b)), mid);
    const auto cr = V::Add(V::Sub(V::Sub(V::Mul(r0, r), V::Mul(r1, g)), V::Mul(r2, b)), mid);
    V::template Store<F>(row, x, y, cb, cr);
  }
  // Continues at the first unconverted pixel. The size_t cast keeps the byte offset from wrapping
  // at 32 bits.
  if (x < width) RgbRowToYcc<F>(row + size_t(x) * F::kBytesPerPixel, width - x);
}

template <class F, class V>
void YccToRgbVector(uint8_t* row, uint32_t width) {
  constexpr uint32_t n = V::kLanes;
  const auto k0 = V::Set(1.402), k1 = V::Set(0.34414), k2 = V::Set(0.71414), k3 = V::Set(1.772);
  const auto mid = V::Set(double(F::kNeutral));
  uint32_t x = 0;
  for (; x + n <= width; x += n) {
    const auto y = V::template Load<F>(row, x, 0);
    // The portable form subtracts neutral in integers; whole numbers of this size are exact in
    // double, so both give the same difference.
    const auto cb = V::Sub(V::template Load<F>(row, x, 1), mid), cr = V::Sub(V::template Load<F>(row, x, 2), mid);
    const auto r = V::Add(y, V::Mul(k0, cr));
    const auto g = V::Sub(V::Sub(y, V::Mul(k1, cb)), V::Mul(k2, cr));
    const auto b = V::Add(y, V::Mul(k3, cb));
    V::template Store<F>(row, x, r, g, b);
  }
  if (x < width) YccRowToRgb<F>(row + size_t(x) * F::kBytesPerPixel, width - x);
}

#if defined(__SSE2__)
// The two-pixel lane type for the row templates above, which need kLanes, the arithmetic, Load and
// Store from it.
struct Sse2Lanes {
  static constexpr uint32_t kLanes = 2;
  using D = __m128d;
  static D Set(double v) { return _mm_set1_pd(v); }
  static D Add(D a, D b) { return _mm_add_pd(a, b); }
  static D Sub(D a, D b) { return _mm_sub_pd(a, b); }
  static D Mul(D a, D b) { return _mm_mul_pd(a, b); }
  template <class F>
  static D Load(const uint8_t* row, uint32_t x, int c) {
    // setr puts its first argument in the low lane, so pixel x is lane 0 and Store finds it again
    // at index 0.
    return _mm_setr_pd(double(F::Load(row, int32_t(x), c)), double(F::Load(row, int32_t(x + 1), c)));
  }
  template <class F>
  static void Store(uint8_t* row, uint32_t x, D a, D b, D c) {
    // Each conversion fills only the low two integers and zeroes the upper two, but the aligned
    // store writes all four, hence rows of four.
    alignas(16) int32_t v[3][4];
    _mm_store_si128(reinterpret_cast<__m128i*>(v[0]), _mm_cvttpd_epi32(a));
    _mm_store_si128(reinterpret_cast<__m128i*>(v[1]), _mm_cvttpd_epi32(b));
    _mm_store_si128(reinterpret_cast<__m128i*>(v[2]), _mm_cvttpd_epi32(c));
    for (uint32_t i = 0; i < kLanes; ++i)
      for (int ch = 0; ch < 3; ++ch) F::Store(row, int32_t(x + i), ch, uint32_t(F::Clamp(v[ch][i])));
  }
};
#endif

#if defined(DRAVIX_YCC_X86_64)
// Enables AVX2 for single functions instead of the whole file, so the code around them still runs
// on CPUs without it. Functions marked this way may be called only after the CPU check.
#define DRAVIX_YCC_AVX2 __attribute__((target("avx2")))
// The row loops are generic templates: flatten pulls them and the lane helpers into
// the AVX2 function so they are compiled for it.
#define DRAVIX_YCC_AVX2_ROW __attribute__((target("avx2"), flatten))
// The eight-pixel counterpart of Sse2Lanes: every operation is done on both halves, with pixels
// 0-3 in lo and 4-7 in hi.
struct Avx2Lanes {
  static constexpr uint32_t kLanes = 8;  // two vectors of four doubles
  struct D {
    __m256d lo, hi;
  };
  DRAVIX_YCC_AVX2 static D Set(double v) { return {_mm256_set1_pd(v), _mm256_set1_pd(v)}; }
  DRAVIX_YCC_AVX2 static D Add(D a, D b) { return {_mm256_add_pd(a.lo, b.lo), _mm256_add_pd(a.hi, b.hi)}; }
  DRAVIX_YCC_AVX2 static D Sub(D a, D b) { return {_mm256_sub_pd(a.lo, b.lo), _mm256_sub_pd(a.hi, b.hi)}; }
  DRAVIX_YCC_AVX2 static D Mul(D a, D b) { return {_mm256_mul_pd(a.lo, b.lo), _mm256_mul_pd(a.hi, b.hi)}; }
  // Channel c of eight pixels, widened to doubles.
  template <class F>
  DRAVIX_YCC_AVX2 static D Load(const uint8_t* row, uint32_t x, int c) {
    // The aligned load below requires a 32-byte boundary and would fault without it.
    alignas(32) int32_t v[8];
    for (int i = 0; i < 8; ++i) v[i] = int32_t(F::Load(row, int32_t(x) + i, c));
    const __m256i w = _mm256_load_si256(reinterpret_cast<const __m256i*>(v));
    return {_mm256_cvtepi32_pd(_mm256_castsi256_si128(w)), _mm256_cvtepi32_pd(_mm256_extracti128_si256(w, 1))};
  }
  template <class F>
  DRAVIX_YCC_AVX2 static __m256i Clamped(D a) {
    // set_m128i takes the high half first; swapping the arguments would exchange pixels 0-3 with
    // 4-7.
    const __m256i v = _mm256_set_m128i(_mm256_cvttpd_epi32(a.hi), _mm256_cvttpd_epi32(a.lo));
    // Clamps after truncation, in the same order as ClampTrunc.
    return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), _mm256_set1_epi32(F::kMax));
  }
  template <class F>
  DRAVIX_YCC_AVX2 static void Store(uint8_t* row, uint32_t x, D a, D b, D c) {
    alignas(32) int32_t v[3][8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(v[0]), Clamped<F>(a));
    _mm256_store_si256(reinterpret_cast<__m256i*>(v[1]), Clamped<F>(b));
    _mm256_store_si256(reinterpret_cast<__m256i*>(v[2]), Clamped<F>(c));
    for (uint32_t i = 0; i < kLanes; ++i)
      for (int ch = 0; ch < 3; ++ch) F::Store(row, int32_t(x + i), ch, uint32_t(v[ch][i]));
  }
};

// 16-bit rows: eight pixels are three 16-byte vectors; byte shuffles gather one
// channel's words (and scatter them back), and the saturating pack to 16 bits is
// the clamp to the sample range.
const Rgb16Shuffles kShuffles16;

struct Avx2Rgb16 {
  struct Pixels {
    __m256d lo[3], hi[3];  // channel c of pixels 0-3 and 4-7
  };
  // Reads 48 bytes, eight pixels of six bytes, so the caller must have eight whole pixels left.
  DRAVIX_YCC_AVX2 static Pixels Load(const uint8_t* p) {
    __m128i v[3];
    for (int i = 0; i < 3; ++i) v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    Pixels out;
    for (int c = 0; c < 3; ++c) {
      // A channel's words are spread over the three vectors; pixel 2, for example, covers bytes 12
      // to 17 and crosses from the first into the second. Each shuffle must leave zero wherever
      // another vector supplies the word, so that OR can join the parts.
      __m128i w = _mm_setzero_si128();
      for (int i = 0; i < 3; ++i)
        w = _mm_or_si128(w, _mm_shuffle_epi8(v[i], _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                       kShuffles16.gather[i][c]))));
      // Widens without sign, since samples above 32767 would otherwise turn negative.
      const __m256i d = _mm256_cvtepu16_epi32(w);
      out.lo[c] = _mm256_cvtepi32_pd(_mm256_castsi256_si128(d));
      out.hi[c] = _mm256_cvtepi32_pd(_mm256_extracti128_si256(d, 1));
    }
    return out;
  }
  DRAVIX_YCC_AVX2 static void Store(uint8_t* p, const __m256d lo[3], const __m256d hi[3]) {
    __m128i w[3];
    // The pack takes signed 32-bit values to unsigned 16-bit ones with saturation: -5 becomes 0
    // and 70000 becomes 65535.
    for (int c = 0; c < 3; ++c) w[c] = _mm_packus_epi32(_mm256_cvttpd_epi32(lo[c]), _mm256_cvttpd_epi32(hi[c]));
    for (int i = 0; i < 3; ++i) {
      __m128i o = _mm_setzero_si128();
      // Each output vector mixes words of all three channels, joined by OR as in Load.
      for (int c = 0; c < 3; ++c)
        o = _mm_or_si128(o, _mm_shuffle_epi8(w[c], _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                       kShuffles16.scatter[i][c]))));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * i), o);
    }
  }
};

// Eight pixels a round through `convert` (three channels of four doubles in, three
// out, for each half), the rest through the portable form.
template <class Convert>
DRAVIX_YCC_AVX2 inline void Rows16Avx2(uint8_t* row, uint32_t width, const Convert& convert,
                                       void (*rest)(uint8_t*, uint32_t)) {
  uint32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    uint8_t* p = row + size_t(x) * 6;
    // All eight pixels are in registers before Store writes to the same bytes, which makes the
    // in-place conversion work.
    const Avx2Rgb16::Pixels in = Avx2Rgb16::Load(p);
    __m256d lo[3], hi[3];
    convert(in.lo, lo);
    convert(in.hi, hi);
    Avx2Rgb16::Store(p, lo, hi);
  }
  // At most seven pixels remain, and `rest` must be the portable function for the same direction.
  if (x < width) rest(row + size_t(x) * 6, width - x);
}

DRAVIX_YCC_AVX2 void ToYcc16Avx2(uint8_t* row, uint32_t width) {
  const __m256d y0 = _mm256_set1_pd(0.299), y1 = _mm256_set1_pd(0.587), y2 = _mm256_set1_pd(0.114);
  const __m256d b0 = _mm256_set1_pd(-0.1687), b1 = _mm256_set1_pd(0.3313), b2 = _mm256_set1_pd(0.5);
  const __m256d r0 = _mm256_set1_pd(0.5), r1 = _mm256_set1_pd(0.4187), r2 = _mm256_set1_pd(0.0813);
  const __m256d mid = _mm256_set1_pd(double(Rgb16::kNeutral));
  // A lambda is a function of its own, so it needs the target attribute as well to use AVX2
  // intrinsics.
  auto convert = [&](const __m256d* in, __m256d* out) DRAVIX_YCC_AVX2 {
    const __m256d r = in[0], g = in[1], b = in[2];
    out[0] = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(y0, r), _mm256_mul_pd(y1, g)), _mm256_mul_pd(y2, b));
    out[1] = _mm256_add_pd(
        _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(b0, r), _mm256_mul_pd(b1, g)), _mm256_mul_pd(b2, b)), mid);
    out[2] = _mm256_add_pd(
        _mm256_sub_pd(_mm256_sub_pd(_mm256_mul_pd(r0, r), _mm256_mul_pd(r1, g)), _mm256_mul_pd(r2, b)), mid);
  };
  Rows16Avx2(row, width, convert, RgbRowToYcc<Rgb16>);
}

// The reverse direction takes neutral off both chroma channels first, then follows the portable
// order of operations.
DRAVIX_YCC_AVX2 void ToRgb16Avx2(uint8_t* row, uint32_t width) {
  const __m256d k0 = _mm256_set1_pd(1.402), k1 = _mm256_set1_pd(0.34414), k2 = _mm256_set1_pd(0.71414),
                k3 = _mm256_set1_pd(1.772);
  const __m256d mid = _mm256_set1_pd(double(Rgb16::kNeutral));
  auto convert = [&](const __m256d* in, __m256d* out) DRAVIX_YCC_AVX2 {
    const __m256d y = in[0], cb = _mm256_sub_pd(in[1], mid), cr = _mm256_sub_pd(in[2], mid);
    out[0] = _mm256_add_pd(y, _mm256_mul_pd(k0, cr));
    out[1] = _mm256_sub_pd(_mm256_sub_pd(y, _mm256_mul_pd(k1, cb)), _mm256_mul_pd(k2, cr));
    out[2] = _mm256_add_pd(y, _mm256_mul_pd(k3, cb));
  };
  Rows16Avx2(row, width, convert, YccRowToRgb<Rgb16>);
}

// 8-bit rows use the generic templates with eight lanes; only 16-bit rows have the shuffle-based
// path.
DRAVIX_YCC_AVX2_ROW void ToYcc8Avx2(uint8_t* row, uint32_t w) { RgbToYccVector<Rgb8, Avx2Lanes>(row, w); }
DRAVIX_YCC_AVX2_ROW void ToRgb8Avx2(uint8_t* row, uint32_t w) { YccToRgbVector<Rgb8, Avx2Lanes>(row, w); }
#endif

}  // namespace

// The pointers are given by position: 8-bit to YCC, 8-bit to RGB, then the same two for 16 bits.
// The other forms must keep this order.
YccKernels PortableYccKernels() {
  return {"portable", RgbRowToYcc<Rgb8>, YccRowToRgb<Rgb8>, RgbRowToYcc<Rgb16>, YccRowToRgb<Rgb16>};
}

YccKernels Sse2YccKernels() {
#if defined(__SSE2__)
  return {"sse2", RgbToYccVector<Rgb8, Sse2Lanes>, YccToRgbVector<Rgb8, Sse2Lanes>, RgbToYccVector<Rgb16, Sse2Lanes>,
          YccToRgbVector<Rgb16, Sse2Lanes>};
#else
  return {"sse2", nullptr, nullptr, nullptr, nullptr};
#endif
}

YccKernels Avx2YccKernels() {
#if defined(DRAVIX_YCC_X86_64)
  // Having the code in the build is not enough; the CPU it runs on must support AVX2 too.
  if (__builtin_cpu_supports("avx2")) return {"avx2", ToYcc8Avx2, ToRgb8Avx2, ToYcc16Avx2, ToRgb16Avx2};
#endif
  // The name is filled in even here, so callers must test a pointer, not the name, to see whether
  // the form can be used.
  return {"avx2", nullptr, nullptr, nullptr, nullptr};
}

YccKernels BestYccKernels() {
  const YccKernels avx2 = Avx2YccKernels();
  // One pointer is enough to test, as a form sets either all four or none.
  if (avx2.toYcc16 != nullptr) return avx2;
  const YccKernels sse2 = Sse2YccKernels();
  return sse2.toYcc16 != nullptr ? sse2 : PortableYccKernels();
}

}  // namespace dravix::filters
