/*
 * Converts 16-bit RGB pixels through a 16-bit table with AVX2, eight at a time, and tells callers
 * whether the processor can do so. Each round splits 48 bytes into channels, looks up cells and
 * fractions, sorts the fractions, sums four weighted corners and interleaves the result again. The
 * kernel returns how many pixels it did, and the caller must convert the remainder. The selectors
 * check the processor before handing out the function, because running it without AVX2 would stop
 * on an illegal instruction.
 */
#include "imgproc/filters/fsh_kernels.h"

#include "imgproc/filters/rgb16_shuffles.h"

#include <cstddef>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define DRAVIX_FSH_X86_64 1
#endif

namespace dravix::filters {
namespace {

#if defined(DRAVIX_FSH_X86_64)
// Turns AVX2 on for single functions, so the rest of the file still runs on any x86-64 processor.
// Helpers carry it too, so that they can be inlined into the kernel.
#define DRAVIX_FSH_AVX2 __attribute__((target("avx2")))

const Rgb16Shuffles kShuffles;

// This is an aligned load, so every mask must start on a 16-byte boundary.
DRAVIX_FSH_AVX2 inline __m128i Mask(const uint8_t* m) { return _mm_load_si128(reinterpret_cast<const __m128i*>(m)); }

// The larger fraction (and its axis's offset) first.
DRAVIX_FSH_AVX2 inline void Order(__m256i& hiF, __m256i& hiO, __m256i& loF, __m256i& loO) {
  // The compare is signed, which is fine for fractions of at most 1024. Equal fractions stay in
  // place, as in the scalar loop.
  const __m256i swap = _mm256_cmpgt_epi32(loF, hiF);
  const __m256i f = _mm256_blendv_epi8(hiF, loF, swap), g = _mm256_blendv_epi8(loF, hiF, swap);
  const __m256i o = _mm256_blendv_epi8(hiO, loO, swap), q = _mm256_blendv_epi8(loO, hiO, swap);
  hiF = f, loF = g, hiO = o, loO = q;
}

// Eight pixels a round: the per-value index and fraction tables and the table's
// corners are gathered as 32-bit words (the tables keep a spare entry, and a corner's
// last sample is read as the upper half of the word before it).
DRAVIX_FSH_AVX2 int32_t Rgb16Avx2(const FshHandle& f, const uint8_t* src, uint8_t* dst, const uint8_t* table,
                                  int32_t count) {
  const int* i1 = reinterpret_cast<const int*>(f.index[0]);
  const int* i2 = reinterpret_cast<const int*>(f.index[1]);
  const int* i3 = reinterpret_cast<const int*>(f.index[2]);
  const int* f1 = reinterpret_cast<const int*>(f.fraction[0]);
  const int* f2 = reinterpret_cast<const int*>(f.fraction[1]);
  const int* f3 = reinterpret_cast<const int*>(f.fraction[2]);
  const int* tw = reinterpret_cast<const int*>(table);
  const __m256i low = _mm256_set1_epi32(0xFFFF), one = _mm256_set1_epi32(1024);
  // Offsets count samples, three per grid point, and become bytes only when the corners are read.
  const __m256i plane = _mm256_set1_epi32(int(f.planeStep * 3)), row = _mm256_set1_epi32(int(f.rowStep * 3));
  const __m256i three = _mm256_set1_epi32(3);
  const __m256i all = _mm256_add_epi32(_mm256_add_epi32(plane, row), three);
  int32_t x = 0;
  for (; x + 8 <= count; x += 8) {
    const uint8_t* s = src + size_t(x) * 6;
    __m128i v[3], ch[3];
    // All 48 bytes are loaded before any are stored, which is what allows source and destination
    // to be the same line.
    for (int i = 0; i < 3; ++i) v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * i));
    for (int c = 0; c < 3; ++c) {
      // Each channel's eight samples are spread over the three loads. The OR joins them correctly
      // only if a mask gives zero wherever another load supplies the sample.
      ch[c] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v[0], Mask(kShuffles.gather[0][c])),
                                        _mm_shuffle_epi8(v[1], Mask(kShuffles.gather[1][c]))),
                           _mm_shuffle_epi8(v[2], Mask(kShuffles.gather[2][c])));
    }
    const __m256i X = _mm256_cvtepu16_epi32(ch[0]), Y = _mm256_cvtepu16_epi32(ch[1]), Z = _mm256_cvtepu16_epi32(ch[2]);
    // Scale 2 turns a sample value into the byte offset of its 16-bit entry. The 32-bit read also
    // brings in the next entry, which the mask removes.
    const __m256i ix = _mm256_and_si256(_mm256_i32gather_epi32(i1, X, 2), low);
    const __m256i iy = _mm256_and_si256(_mm256_i32gather_epi32(i2, Y, 2), low);
    const __m256i iz = _mm256_and_si256(_mm256_i32gather_epi32(i3, Z, 2), low);
    __m256i fa = _mm256_and_si256(_mm256_i32gather_epi32(f1, X, 2), low);
    __m256i fb = _mm256_and_si256(_mm256_i32gather_epi32(f2, Y, 2), low);
    __m256i fc = _mm256_and_si256(_mm256_i32gather_epi32(f3, Z, 2), low);
    // Element index of the cell's low corner.
    const __m256i base = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(ix, plane), _mm256_mullo_epi32(iy, row)),
                                          _mm256_mullo_epi32(iz, three));
    __m256i oa = plane, ob = row, oc = three;
    Order(fa, oa, fb, ob);
    Order(fb, ob, fc, oc);
    Order(fa, oa, fb, ob);
    const __m256i w[4] = {_mm256_sub_epi32(one, fa), _mm256_sub_epi32(fa, fb), _mm256_sub_epi32(fb, fc), fc};
    const __m256i corner[4] = {base, _mm256_add_epi32(base, oa), _mm256_add_epi32(base, _mm256_add_epi32(oa, ob)),
                               _mm256_add_epi32(base, all)};
    __m256i acc[3] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    for (int k = 0; k < 4; ++k) {
      // Doubling turns a sample index into a byte offset, as samples are two bytes wide.
      const __m256i bytes = _mm256_add_epi32(corner[k], corner[k]);
      const __m256i g01 = _mm256_i32gather_epi32(tw, bytes, 1);
      // Starts one sample later, so corner 10 yields samples 11 and 12 here. Reading from sample
      // 12 itself would run two bytes past the table at its last point.
      const __m256i g12 = _mm256_i32gather_epi32(tw, _mm256_add_epi32(bytes, _mm256_set1_epi32(2)), 1);
      acc[0] = _mm256_add_epi32(acc[0], _mm256_mullo_epi32(w[k], _mm256_and_si256(g01, low)));
      acc[1] = _mm256_add_epi32(acc[1], _mm256_mullo_epi32(w[k], _mm256_srli_epi32(g01, 16)));
      acc[2] = _mm256_add_epi32(acc[2], _mm256_mullo_epi32(w[k], _mm256_srli_epi32(g12, 16)));
    }
    __m128i out[3];
    for (int c = 0; c < 3; ++c) {
      // The weights add up to 1024, so the shifted sum is at most 65535 and the pack below never
      // saturates.
      const __m256i r = _mm256_srli_epi32(acc[c], 10);
      // Packing the two 128-bit halves keeps the pixels in order; a 256-bit pack would work within
      // each half and mix them.
      out[c] = _mm_packus_epi32(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1));
    }
    uint8_t* d = dst + size_t(x) * 6;
    for (int i = 0; i < 3; ++i) {
      const __m128i o = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(out[0], Mask(kShuffles.scatter[i][0])),
                                                  _mm_shuffle_epi8(out[1], Mask(kShuffles.scatter[i][1]))),
                                     _mm_shuffle_epi8(out[2], Mask(kShuffles.scatter[i][2])));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * i), o);
    }
  }
  // A multiple of eight, and 0 when count is below eight.
  return x;
}
#endif

}  // namespace

FshKernels PortableFshKernels() { return {"portable", nullptr}; }

// The name is "avx2" even when there is no function, so test the pointer and not the name.
FshKernels Avx2FshKernels() {
#if defined(DRAVIX_FSH_X86_64)
  if (__builtin_cpu_supports("avx2")) return {"avx2", Rgb16Avx2};
#endif
  return {"avx2", nullptr};
}

FshKernels BestFshKernels() { return Avx2FshKernels(); }

}  // namespace dravix::filters
