// Row-wide vector helpers of the unsharp mask (SSE2), over interleaved samples.
// Each fills samples s0 .. while a whole vector fits before s1 and returns the
// first sample it did not fill; the caller finishes the row.
#pragma once
#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstdint>

namespace dravix::filters::ausm_simd {

// A run of kernel cells seen from one row: the row and the sample shift of the cell.
struct CellRow {
  const uint8_t* row;
  int32_t shift;  // in samples
};

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

inline void StoreInt32(int32_t* at, __m128i lo16, __m128i hi16) {
  // Sign-extends eight 16-bit lanes twice over into sixteen 32-bit values.
  __m128i sl = _mm_srai_epi16(lo16, 15), sh = _mm_srai_epi16(hi16, 15);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_unpacklo_epi16(lo16, sl));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 4), _mm_unpackhi_epi16(lo16, sl));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 8), _mm_unpacklo_epi16(hi16, sh));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 12), _mm_unpackhi_epi16(hi16, sh));
}

// step[i] = sum of the entering cells minus sum of the leaving cells at sample i,
// 8-bit samples (at most 33 cells each way, so 16-bit lanes hold the difference).
inline int32_t StepSums8(const CellRow* enter, int nEnter, const CellRow* leave, int nLeave, int32_t s0,
                         int32_t s1, int32_t* step) {
  const __m128i zero = _mm_setzero_si128();
  int32_t s = s0;
  for (; s + 16 <= s1; s += 16) {
    __m128i lo = zero, hi = zero;
    for (int j = 0; j < nEnter; ++j) {
      __m128i v = Load(enter[j].row + s + enter[j].shift);
      lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(v, zero));
      hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(v, zero));
    }
    for (int j = 0; j < nLeave; ++j) {
      __m128i v = Load(leave[j].row + s + leave[j].shift);
      lo = _mm_sub_epi16(lo, _mm_unpacklo_epi8(v, zero));
      hi = _mm_sub_epi16(hi, _mm_unpackhi_epi8(v, zero));
    }
    StoreInt32(step + s, lo, hi);
  }
  return s;
}

// The same for 16-bit samples, in 32-bit lanes.
inline int32_t StepSums16(const CellRow* enter, int nEnter, const CellRow* leave, int nLeave, int32_t s0,
                          int32_t s1, int32_t* step) {
  const __m128i zero = _mm_setzero_si128();
  int32_t s = s0;
  for (; s + 8 <= s1; s += 8) {
    __m128i lo = zero, hi = zero;
    for (int j = 0; j < nEnter; ++j) {
      __m128i v = Load(enter[j].row + 2 * (s + enter[j].shift));
      lo = _mm_add_epi32(lo, _mm_unpacklo_epi16(v, zero));
      hi = _mm_add_epi32(hi, _mm_unpackhi_epi16(v, zero));
    }
    for (int j = 0; j < nLeave; ++j) {
      __m128i v = Load(leave[j].row + 2 * (s + leave[j].shift));
      lo = _mm_sub_epi32(lo, _mm_unpacklo_epi16(v, zero));
      hi = _mm_sub_epi32(hi, _mm_unpackhi_epi16(v, zero));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(step + s), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(step + s + 4), hi);
  }
  return s;
}

inline __m128i AbsDiff8(__m128i a, __m128i b) { return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a)); }
inline __m128i AbsDiff16(__m128i a, __m128i b) { return _mm_or_si128(_mm_subs_epu16(a, b), _mm_subs_epu16(b, a)); }

// diffs[i] = sum over the cells of |centre - cell| at sample i, 8-bit samples.
inline int32_t DiffSums8(const uint8_t* centre, const CellRow* cells, int n, int32_t s0, int32_t s1,
                         uint16_t* diffs) {
  const __m128i zero = _mm_setzero_si128();
  int32_t s = s0;
  for (; s + 16 <= s1; s += 16) {
    const __m128i c = Load(centre + s);
    __m128i lo = zero, hi = zero;
    for (int j = 0; j < n; ++j) {
      __m128i d = AbsDiff8(c, Load(cells[j].row + s + cells[j].shift));
      lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(d, zero));
      hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(d, zero));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(diffs + s), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(diffs + s + 8), hi);
  }
  return s;
}

// The same for 16-bit samples, on their high bytes.
inline int32_t DiffSums16(const uint8_t* centre, const CellRow* cells, int n, int32_t s0, int32_t s1,
                          uint16_t* diffs) {
  int32_t s = s0;
  for (; s + 8 <= s1; s += 8) {
    const __m128i c = _mm_srli_epi16(Load(centre + 2 * s), 8);
    __m128i sum = _mm_setzero_si128();
    for (int j = 0; j < n; ++j)
      sum = _mm_add_epi16(sum, AbsDiff16(c, _mm_srli_epi16(Load(cells[j].row + 2 * (s + cells[j].shift)), 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(diffs + s), sum);
  }
  return s;
}

// Sixteen high bytes of samples s .. s + 15 (the samples themselves when 8-bit).
template <bool k8>
inline __m128i HighBytes16(const uint8_t* row, int32_t s) {
  if constexpr (k8) {
    return Load(row + s);
  } else {
    __m128i lo = _mm_srli_epi16(Load(row + 2 * s), 8), hi = _mm_srli_epi16(Load(row + 2 * s + 16), 8);
    return _mm_packus_epi16(lo, hi);
  }
}

// For each cell j and pixel x of x0 .. x1 - 1 (x1 - x0 at most `room`), the sum
// over the channels of |high byte of centre - high byte of cell| goes to
// out[j * outStride + C x (x - x0)]. The vector steps read samples up to one
// pixel past their last written pixel, so they stop while that pixel is below
// `readEnd`; returns the first pixel left to the caller.
template <int C, bool k8>
inline int32_t PixelDiffSums(const uint8_t* centre, const CellRow* cells, int n, int32_t x0, int32_t x1,
                             int32_t readEnd, uint16_t* out, size_t outStride) {
  static_assert(C == 1 || C == 3);
  constexpr int32_t kStep = C == 3 ? 5 : 16;   // whole pixels per vector
  constexpr int32_t kNeed = C == 3 ? 6 : 16;   // pixels a vector reads
  const __m128i zero = _mm_setzero_si128();
  int32_t x = x0;
  for (; x < x1 && x + kNeed <= readEnd; x += kStep) {
    const int32_t s = C * x;
    const __m128i c = HighBytes16<k8>(centre, s);
    uint16_t* o = out + C * (x - x0);
    for (int j = 0; j < n; ++j) {
      __m128i d = AbsDiff8(c, HighBytes16<k8>(cells[j].row, s + cells[j].shift));
      __m128i lo = _mm_unpacklo_epi8(d, zero), hi = _mm_unpackhi_epi8(d, zero);
      if constexpr (C == 3) {
        // Lane 3p then holds pixel p's three channels.
        __m128i d1 = _mm_srli_si128(d, 1), d2 = _mm_srli_si128(d, 2);
        lo = _mm_add_epi16(lo, _mm_add_epi16(_mm_unpacklo_epi8(d1, zero), _mm_unpacklo_epi8(d2, zero)));
        hi = _mm_add_epi16(hi, _mm_add_epi16(_mm_unpackhi_epi8(d1, zero), _mm_unpackhi_epi8(d2, zero)));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + j * outStride), lo);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + j * outStride + 8), hi);
    }
  }
  return x;
}

}  // namespace dravix::filters::ausm_simd
#endif
