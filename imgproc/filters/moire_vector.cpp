/*
 * Computes the weighted means of one output row several samples at a time, with results equal to
 * those of the scalar inner routine. Start turns each kernel point into a fixed offset within a
 * rearranged input row; Row then fetches the rearranged rows it needs, builds them on first use
 * and sums along them. The rows are cached by image row number, so Start must run again for each
 * new image. A null cache means that the form is off.
 */
#include "imgproc/filters/moire_vector.h"

#include <cstdlib>
#include <cstring>

#include "imgproc/filters/alloc_size.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dravix::filters {

namespace {

// Division rounding down, for column offsets on either side of the centre.
int32_t FloorDiv(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

void MoireVectorInner::Release() {
  std::free(cache_);
  cache_ = nullptr;
}

// Releases first, so that a false result leaves the form off.
bool MoireVectorInner::Start(const FilterKernel& k, int channels, int bits, int64_t width, int xFactor) {
  Release();
#if defined(__SSE2__)
  if ((channels != 1 && channels != 3) || (bits != 8 && bits != 16) || xFactor < 1 || width < xFactor) return false;
  channels_ = channels;
  sampleBytes_ = bits / 8;
  xFactor_ = xFactor;
  // Width 1000 with xFactor 4 and 3 channels gives 750 samples a phase; with a margin of 18 a slot
  // takes 36 + 4 * 750 = 3036.
  phaseLength_ = (width / xFactor) * channels;
  // A cell's offset can be as low as -6 pixels (dx = -6, xFactor 1). The margin keeps the pointer
  // formed from it inside the allocation.
  margin_ = int64_t(kMoireReach) * channels;
  slotSamples_ = 2 * margin_ + int64_t(xFactor) * phaseLength_;
  weightSum_ = uint32_t(k.weightSum);
  cellCount_ = 0;
  for (bool& used : rowUsed_) used = false;
  for (int32_t i = 0; i < k.all.count; ++i) {
    const KernelPoint& p = k.all.points[i];
    // For dx = -5 and xFactor 4, q is -2 and phase 3. With 3 channels and phases of 750 samples
    // the offset is 2250 - 6 = 2244.
    int32_t q = FloorDiv(p.dx, xFactor), phase = p.dx - q * xFactor;
    cells_[cellCount_++] = {p.dy + kMoireReach, int32_t(phase * phaseLength_) + channels * q, p.weight};
    rowUsed_[p.dy + kMoireReach] = true;
  }
  if (cellCount_ == 0) return false;
  // Cells go two at a time; an odd one out gets a partner of weight 0.
  if (cellCount_ % 2) {
    cells_[cellCount_] = cells_[cellCount_ - 1];
    cells_[cellCount_++].weight = 0;
  }
  cache_ = AllocArray<int16_t>(uint64_t(kMoireSide) * uint64_t(slotSamples_));
  if (cache_ == nullptr) return false;
  // Row numbers start at 0, so -1 marks an empty slot.
  for (int64_t& r : slotRow_) r = -1;
  return true;
#else
  (void)k, (void)channels, (void)bits, (void)width, (void)xFactor;
  return false;
#endif
}

// Returns the phase rows of one image row, splitting it only if its slot holds another row. The
// key is the row number, not the address, since a row can move from the band to the ring between
// calls.
const int16_t* MoireVectorInner::PhaseRows(int64_t row, const uint8_t* source) {
  // The 13 rows of one window fall into 13 different slots, so filling one does not disturb the
  // others.
  const int slot = int(row % kMoireSide);
  int16_t* dst = cache_ + slot * slotSamples_ + margin_;
  if (slotRow_[slot] == row) return dst;
  const int64_t pixels = phaseLength_ / channels_;
  const int C = channels_;
  for (int64_t X = 0; X < pixels; ++X)
    for (int p = 0; p < xFactor_; ++p) {
      const int64_t from = (X * xFactor_ + p) * C;
      int16_t* to = dst + p * phaseLength_ + X * C;
      for (int ch = 0; ch < C; ++ch) {
        if (sampleBytes_ == 1) {
          to[ch] = int16_t(source[from + ch]);
        } else {
          uint16_t v;
          std::memcpy(&v, source + 2 * (from + ch), 2);
          // Flipping the top bit subtracts 32768: 0 becomes -32768 and 65535 becomes 32767.
          to[ch] = int16_t(uint16_t(v ^ 0x8000u));
        }
      }
    }
  slotRow_[slot] = row;
  return dst;
}

bool MoireVectorInner::Row(int64_t y, const MoireRowView& v, int32_t x0, int32_t x1, uint8_t* out) {
#if defined(__SSE2__)
  if (cache_ == nullptr) return false;
  const int16_t* base[kMoireSide] = {};
  for (int i = 0; i < kMoireSide; ++i) {
    if (!rowUsed_[i]) continue;
    // Leaves before anything is written, so the scalar routine can produce the whole span.
    if (v.row[i] == nullptr) return false;
    base[i] = PhaseRows(y + i - kMoireReach, v.row[i]);
  }
  const int32_t j0 = x0 / xFactor_ * channels_, j1 = x1 / xFactor_ * channels_;
  // With weight sum 4 and all samples 1000, the lanes hold -31768 and sum to -127072; adding
  // 131072 gives 4000, and the mean is 1000. The unsigned addition wraps back to the true sum, at
  // most 65535 * 43095, which fits 32 bits.
  const uint32_t bias = sampleBytes_ == 2 ? 32768u * weightSum_ : 0u;
  auto put = [&](int32_t j, int32_t sum) {
    uint32_t value = (uint32_t(sum) + bias) / weightSum_;
    if (sampleBytes_ == 1) {
      out[j] = uint8_t(value);
    } else {
      uint16_t s = uint16_t(value);
      std::memcpy(out + 2 * j, &s, 2);
    }
  };
  // A shorter span cannot fill a block, and moving the block back would write before j0.
  if (j1 - j0 < 16) {
    for (int32_t j = j0; j < j1; ++j) {
      int32_t sum = 0;
      for (int c = 0; c < cellCount_; ++c) sum += cells_[c].weight * base[cells_[c].dyIndex][cells_[c].offset + j];
      put(j, sum);
    }
    return true;
  }
  const int16_t* at[kMoireSide * kMoireSide + 1];
  for (int c = 0; c < cellCount_; ++c) at[c] = base[cells_[c].dyIndex] + cells_[c].offset;
  alignas(16) int32_t sums[16];
  // Blocks of sixteen samples; the last one moves back to end at j1 and writes
  // some samples a second time with the same values.
  for (int32_t j = j0;; j += 16) {
    if (j + 16 > j1) j = j1 - 16;
    __m128i acc0 = _mm_setzero_si128(), acc1 = acc0, acc2 = acc0, acc3 = acc0;
    for (int c = 0; c < cellCount_; c += 2) {
      // The weights of two cells share a 32-bit lane, the first in the low half, matching the
      // interleaved samples a, b: each multiply-add yields a * w0 + b * w1.
      const uint32_t pair = uint32_t(uint16_t(cells_[c].weight)) | (uint32_t(uint16_t(cells_[c + 1].weight)) << 16);
      const __m128i w = _mm_set1_epi32(int32_t(pair));
      const __m128i* a = reinterpret_cast<const __m128i*>(at[c] + j);
      const __m128i* b = reinterpret_cast<const __m128i*>(at[c + 1] + j);
      __m128i a0 = _mm_loadu_si128(a), b0 = _mm_loadu_si128(b);
      __m128i a1 = _mm_loadu_si128(a + 1), b1 = _mm_loadu_si128(b + 1);
      acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(_mm_unpacklo_epi16(a0, b0), w));
      acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(_mm_unpackhi_epi16(a0, b0), w));
      acc2 = _mm_add_epi32(acc2, _mm_madd_epi16(_mm_unpacklo_epi16(a1, b1), w));
      acc3 = _mm_add_epi32(acc3, _mm_madd_epi16(_mm_unpackhi_epi16(a1, b1), w));
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(sums), acc0);
    _mm_store_si128(reinterpret_cast<__m128i*>(sums + 4), acc1);
    _mm_store_si128(reinterpret_cast<__m128i*>(sums + 8), acc2);
    _mm_store_si128(reinterpret_cast<__m128i*>(sums + 12), acc3);
    for (int i = 0; i < 16; ++i) put(j + i, sums[i]);
    if (j + 16 >= j1) break;
  }
  return true;
#else
  (void)y, (void)v, (void)x0, (void)x1, (void)out;
  return false;
#endif
}

}  // namespace dravix::filters
