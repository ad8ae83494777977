// Vector forms of the smoothing routines for RGB rows (SSE2). The chroma rules
// work sample by sample, so one vector of interleaved samples is handled at once:
// each vector starts at a pixel, its luma lanes keep the centre's value, and the
// lanes past the last whole pixel are rewritten by the next step.
#pragma once
#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstdint>

namespace dravix::filters::smac_simd {

inline __m128i Select(__m128i mask, __m128i ifSet, __m128i ifClear) {
  return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

// 8-bit samples: 16 lanes, steps of five pixels.
struct Lanes8 {
  static constexpr int kSampleBytes = 1;
  static constexpr int kPixelsPerStep = 5;
  static constexpr int kStepPixelsNeeded = 6;  // 16 stored lanes fit in six pixels
  static __m128i Load(const uint8_t* row, int32_t sample) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + sample));
  }
  static void Store(uint8_t* row, int32_t sample, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + sample), v);
  }
  static __m128i Min(__m128i a, __m128i b) { return _mm_min_epu8(a, b); }
  static __m128i Max(__m128i a, __m128i b) { return _mm_max_epu8(a, b); }
  static __m128i Greater(__m128i a, __m128i b) {
    const __m128i bias = _mm_set1_epi8(char(0x80));
    return _mm_cmpgt_epi8(_mm_xor_si128(a, bias), _mm_xor_si128(b, bias));
  }
  // floor((a + b) / 2)
  static __m128i FloorAverage(__m128i a, __m128i b) {
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
  }
  static __m128i Neutral() { return _mm_set1_epi8(char(0x80)); }
  static __m128i LumaLanes() {
    return _mm_setr_epi8(-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1);
  }
  // The median ranks samples by themselves.
  static __m128i Rank(__m128i v) { return v; }
  static __m128i FromRank(__m128i r) { return r; }
  static __m128i RankMin(__m128i a, __m128i b) { return _mm_min_epu8(a, b); }
  static __m128i RankMax(__m128i a, __m128i b) { return _mm_max_epu8(a, b); }
};

// 16-bit samples: 8 lanes, steps of two pixels.
struct Lanes16 {
  static constexpr int kSampleBytes = 2;
  static constexpr int kPixelsPerStep = 2;
  static constexpr int kStepPixelsNeeded = 3;  // 8 stored lanes fit in three pixels
  static __m128i Load(const uint8_t* row, int32_t sample) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * sample));
  }
  static void Store(uint8_t* row, int32_t sample, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 2 * sample), v);
  }
  static __m128i Bias() { return _mm_set1_epi16(short(0x8000)); }
  static __m128i Min(__m128i a, __m128i b) {
    return _mm_xor_si128(_mm_min_epi16(_mm_xor_si128(a, Bias()), _mm_xor_si128(b, Bias())), Bias());
  }
  static __m128i Max(__m128i a, __m128i b) {
    return _mm_xor_si128(_mm_max_epi16(_mm_xor_si128(a, Bias()), _mm_xor_si128(b, Bias())), Bias());
  }
  static __m128i Greater(__m128i a, __m128i b) {
    return _mm_cmpgt_epi16(_mm_xor_si128(a, Bias()), _mm_xor_si128(b, Bias()));
  }
  static __m128i FloorAverage(__m128i a, __m128i b) {
    return _mm_sub_epi16(_mm_avg_epu16(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi16(1)));
  }
  static __m128i Neutral() { return Bias(); }
  static __m128i LumaLanes() { return _mm_setr_epi16(-1, 0, 0, -1, 0, 0, -1, 0); }
  // The median ranks samples by their high bytes and answers rank x 257.
  static __m128i Rank(__m128i v) { return _mm_srli_epi16(v, 8); }
  static __m128i FromRank(__m128i r) { return _mm_or_si128(_mm_slli_epi16(r, 8), r); }
  static __m128i RankMin(__m128i a, __m128i b) { return _mm_min_epi16(a, b); }
  static __m128i RankMax(__m128i a, __m128i b) { return _mm_max_epi16(a, b); }
};

// m clamped into the closed range between v and the neutral value.
template <class L>
inline __m128i TowardNeutral(__m128i v, __m128i m) {
  __m128i lo = L::Min(v, L::Neutral()), hi = L::Max(v, L::Neutral());
  return L::Min(L::Max(m, lo), hi);
}

template <class L>
inline void Order(__m128i& a, __m128i& b) {
  __m128i lo = L::RankMin(a, b);
  b = L::RankMax(a, b);
  a = lo;
}

// Strength 1 over pixels x0 .. while a whole step fits before x1; returns the
// first pixel not written. Rows reach one pixel left and right of the range.
template <class L>
int32_t Strength1Pixels(const uint8_t* above, const uint8_t* centre, const uint8_t* below, int32_t x0,
                        int32_t x1, uint8_t* out) {
  const __m128i luma = L::LumaLanes();
  int32_t x = x0;
  for (; x + L::kStepPixelsNeeded <= x1; x += L::kPixelsPerStep) {
    const int32_t s = 3 * x;
    __m128i a = L::Rank(L::Load(above, s - 3)), b = L::Rank(L::Load(above, s)), c = L::Rank(L::Load(above, s + 3));
    __m128i d = L::Rank(L::Load(centre, s - 3)), e = L::Rank(L::Load(centre, s + 3));
    __m128i f = L::Rank(L::Load(below, s - 3)), g = L::Rank(L::Load(below, s)), h = L::Rank(L::Load(below, s + 3));
    // The sorting network of eight; only the third and sixth results are used.
    Order<L>(a, c), Order<L>(b, d), Order<L>(e, g), Order<L>(f, h);
    Order<L>(a, e), Order<L>(b, f), Order<L>(c, g), Order<L>(d, h);
    Order<L>(a, b), Order<L>(c, d), Order<L>(e, f), Order<L>(g, h);
    Order<L>(c, e), Order<L>(d, f);
    Order<L>(b, e), Order<L>(d, g);
    Order<L>(b, c), Order<L>(d, e), Order<L>(f, g);
    const __m128i v = L::Load(centre, s);
    __m128i median = L::FromRank(L::RankMin(L::RankMax(L::Rank(v), c), f));
    L::Store(out, s, Select(luma, v, TowardNeutral<L>(v, median)));
  }
  return x;
}

// Strength 2, as above.
template <class L>
int32_t Strength2Pixels(const uint8_t* above, const uint8_t* centre, const uint8_t* below, int32_t x0,
                        int32_t x1, uint8_t* out) {
  const __m128i luma = L::LumaLanes();
  int32_t x = x0;
  for (; x + L::kStepPixelsNeeded <= x1; x += L::kPixelsPerStep) {
    const int32_t s = 3 * x;
    const __m128i a = L::Load(above, s), v = L::Load(centre, s), b = L::Load(below, s);
    const __m128i hi = L::Max(a, b), lo = L::Min(a, b);
    const __m128i peak = L::Greater(v, hi);
    const __m128i extreme = _mm_or_si128(peak, L::Greater(lo, v));
    const __m128i nearer = Select(peak, hi, lo);
    // (v + 3 x nearer) >> 2 as two floor averages.
    const __m128i soft = L::FloorAverage(L::FloorAverage(v, nearer), nearer);
    // A luma peak or valley makes its pixel's chroma gentle.
    const __m128i lumaExtreme = _mm_and_si128(extreme, luma);
    const __m128i gentle = _mm_or_si128(lumaExtreme, _mm_or_si128(_mm_slli_si128(lumaExtreme, L::kSampleBytes),
                                                                 _mm_slli_si128(lumaExtreme, 2 * L::kSampleBytes)));
    const __m128i proposed = Select(extreme, Select(gentle, soft, nearer), v);
    L::Store(out, s, Select(luma, v, TowardNeutral<L>(v, proposed)));
  }
  return x;
}

}  // namespace dravix::filters::smac_simd
#endif
