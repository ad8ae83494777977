// Division by a divisor fixed ahead of the pixels, as a multiply and a shift.
//
// With 2^s >= 2^28 x d and M = ceil(2^s / d) = (2^s + e) / d, 0 <= e < d:
// n x M / 2^s = n / d + n x e / (d x 2^s), and for n < 2^28 the excess is below
// 1 / d, which cannot carry past the next integer since frac(n / d) <= (d - 1) / d.
// So floor(n x M / 2^s) == floor(n / d) for every n below 2^28 (16-bit samples
// times at most 2140 in total weight stay below it).
#pragma once
#include <bit>
#include <cstdint>

namespace dravix::filters {

inline constexpr int kDividendBits = 28;

struct ExactDivisor {
  uint64_t multiplier = 0;
  uint32_t shift = 0;

  // The least shift that is exact for every divisor up to `largest`.
  static constexpr uint32_t ShiftFor(uint32_t largest) { return uint32_t(kDividendBits + std::bit_width(largest)); }
  // `shift` at least ShiftFor(d), and 2^shift / d below 2^35 so that products
  // of a numerator and the multiplier fit 64 bits.
  static constexpr ExactDivisor For(uint32_t d, uint32_t shift) {
    return ExactDivisor{((uint64_t(1) << shift) + d - 1) / d, shift};
  }
  static constexpr ExactDivisor For(uint32_t d) { return For(d, ShiftFor(d)); }

  // n below 2^28.
  uint32_t Divide(uint32_t n) const { return uint32_t((uint64_t(n) * multiplier) >> shift); }
};

}  // namespace dravix::filters
