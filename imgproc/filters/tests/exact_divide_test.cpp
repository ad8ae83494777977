#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "imgproc/filters/ausm_routines.h"
#include "imgproc/filters/exact_divide.h"

using dravix::filters::ExactDivisor;

namespace {

constexpr uint32_t kLimit = 1u << dravix::filters::kDividendBits;

// floor(n x M / 2^s) overshoots floor(n / d) first where the excess n x e / (d 2^s)
// is largest and frac(n / d) is (d - 1) / d: the largest n below the limit with
// n mod d = d - 1. Checking that n (and its neighbours) for a divisor checks every
// numerator below the limit.
void ExpectExact(const ExactDivisor& div, uint32_t d) {
  const uint32_t worst = (kLimit / d) * d - 1 < kLimit ? (kLimit / d) * d - 1 : kLimit - 1;
  for (uint32_t n : {0u, 1u, d - 1, d, d + 1, worst - 1, worst, worst + 1 < kLimit ? worst + 1 : worst, kLimit - 1})
    ASSERT_EQ(div.Divide(n), n / d) << n << " / " << d;
  // The product of the largest numerator and the multiplier fits 64 bits.
  ASSERT_LE(uint64_t(kLimit - 1), UINT64_MAX / div.multiplier) << d;
}

TEST(ExactDivisor, EveryDivisorOfTheFiltersIsExactOverTheWholeNumeratorRange) {
  // Disc point counts (1 to 33 x 33) with their own shift.
  for (uint32_t d = 1; d <= 33 * 33; ++d) ExpectExact(ExactDivisor::For(d), d);
  // Smoothing denominators with one shared shift.
  using namespace dravix::filters;
  const uint64_t* table = SmoothDivisors();
  for (uint32_t i = 0; i < kSmoothDenominators; ++i) {
    uint32_t d = kSmoothDenominatorBase + i;
    ExactDivisor div{table[i], kSmoothShift};
    ExpectExact(div, d);
  }
}

TEST(ExactDivisor, RandomNumeratorsAgreeWithDivision) {
  std::mt19937 rng(17);
  for (int i = 0; i < 200000; ++i) {
    uint32_t d = 1 + rng() % 2140, n = rng() % kLimit;
    ASSERT_EQ(ExactDivisor::For(d).Divide(n), n / d) << n << " / " << d;
  }
}

}  // namespace
