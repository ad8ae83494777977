// Every vector form of the filter's inner loops against the portable form.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "driver/acquisition/line_filter_kernels.h"

namespace dravix::acquisition {
namespace {

// A form without a sumTaps pointer is left out. If none is available the list is empty and the
// comparisons below pass without testing anything.
std::vector<FilterKernels8> VectorForms() {
  std::vector<FilterKernels8> forms;
  for (const FilterKernels8& k : {Sse2Kernels8(), Avx2Kernels8(), Avx512Kernels8()})
    if (k.sumTaps != nullptr) forms.push_back(k);
  return forms;
}

TEST(LineFilterKernels, BestFormIsOneThatRuns) {
  const FilterKernels8 best = BestKernels8();
  EXPECT_NE(best.sumTaps, nullptr);
  EXPECT_NE(best.divide, nullptr);
}

TEST(LineFilterKernels, WindowSumsMatchThePortableForm) {
  const FilterKernels8 portable = PortableKernels8();
  std::mt19937 rng(5);
  // The lengths sit just below, on and just above 16 and 64, where a vector loop hands over to its
  // remainder.
  const uint32_t lengths[] = {0, 1, 15, 16, 17, 63, 64, 65, 127, 200, 15300};
  for (const FilterKernels8& form : VectorForms()) {
    // 81 taps are the full 9 x 9 window; odd and even counts are both covered.
    for (int count : {0, 1, 2, 3, 4, 5, 25, 80, 81}) {
      for (uint32_t n : lengths) {
        SCOPED_TRACE(testing::Message() << form.name << " taps " << count << " n " << n);
        // Rows readable past n as the forms require; extremes are common.
        std::vector<std::vector<uint8_t>> rows(count, std::vector<uint8_t>(n + 64));
        std::vector<const uint8_t*> taps(count);
        std::vector<int16_t> weights(count);
        for (int t = 0; t < count; ++t) {
          for (uint8_t& v : rows[t]) v = rng() % 4 == 0 ? 255 : static_cast<uint8_t>(rng());
          taps[t] = rows[t].data();
          // Half of the weights are the extremes -128 and 127, which together with many samples of
          // 255 drive the sums to large values of either sign.
          const uint32_t pick = rng() % 4;
          weights[t] = pick == 0 ? -128 : pick == 1 ? 127 : static_cast<int16_t>(static_cast<int8_t>(rng()));
        }
        // One extra word with a known pattern exposes a form that writes past n.
        std::vector<int32_t> want(n + 1, 0x5A5A5A5A), got(n + 1, 0x5A5A5A5A);
        portable.sumTaps(want.data(), taps.data(), weights.data(), count, n);
        form.sumTaps(got.data(), taps.data(), weights.data(), count, n);
        ASSERT_EQ(got, want);  // the word past n stays untouched
      }
    }
  }
}

TEST(LineFilterKernels, QuotientsMatchThePortableForm) {
  const FilterKernels8 portable = PortableKernels8();
  std::mt19937 rng(9);
  for (const FilterKernels8& form : VectorForms()) {
    // 10287 is 81 x 127, the largest divisor that a 9 x 9 window of signed byte weights can give.
    for (uint32_t d : {1u, 2u, 3u, 7u, 64u, 81u, 100u, 255u, 1000u, 8191u, 10287u}) {
      // The exact reciprocal the filter uses: L = ceil(log2 d), m = ceil(2^(31 + L) / d).
      uint32_t l = 0;
      while ((uint64_t{1} << l) < d) ++l;
      const uint32_t shift = 31 + l;
      // For d = 3, l is 2, the shift 33 and the multiplier 2863311531, that is 2^33 / 3 rounded
      // up. The product needs 64 bits.
      const uint64_t multiplier = ((uint64_t{1} << shift) + d - 1) / d;
      for (uint32_t n : {0u, 1u, 15u, 16u, 17u, 100u, 15300u}) {
        SCOPED_TRACE(testing::Message() << form.name << " d " << d << " n " << n);
        std::vector<int32_t> sums(n);
        for (int32_t& s : sums) {
          switch (rng() % 4) {
            case 0: s = static_cast<int32_t>(rng() % (256 * d)); break;  // inside the range
            case 1: s = static_cast<int32_t>(rng() & 0x7FFFFFFF); break;
            // Negative sums count as huge unsigned numbers, so they have to end at 255 and not at
            // 0.
            case 2: s = -static_cast<int32_t>(rng() % 0x40000000); break;
            // Quotients here are 255 or 256, the last value kept and the first one clamped.
            default: s = static_cast<int32_t>(255 * d + rng() % (2 * d)); break;  // near the clamp
          }
        }
        std::vector<uint8_t> want(n + 1, 0xA5), got(n + 1, 0xA5);
        portable.divide(want.data(), sums.data(), n, multiplier, shift);
        form.divide(got.data(), sums.data(), n, multiplier, shift);
        ASSERT_EQ(got, want);
        // Plain division checks the portable form as well; otherwise an error shared by both forms
        // would go unnoticed.
        for (uint32_t s = 0; s < n; ++s) {
          const uint32_t exact = sums[s] < 0 ? 255 : static_cast<uint32_t>(sums[s]) / d;
          ASSERT_EQ(want[s], exact > 255 ? 255 : exact) << sums[s];
        }
      }
    }
  }
}

}  // namespace
}  // namespace dravix::acquisition
