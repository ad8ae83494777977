/*
 * Computes at compile time the multipliers that replace division by the smoothing denominators.
 * Entry i serves kSmoothDenominatorBase + i, and one shift, kSmoothShift, is shared by the whole
 * table, so SmoothDivisors() hands out bare multipliers.
 */
#include <array>

#include "imgproc/filters/ausm_routines.h"

namespace dravix::filters {
namespace {

constexpr std::array<uint64_t, kSmoothDenominators> BuildSmoothDivisors() {
  std::array<uint64_t, kSmoothDenominators> t{};
  for (uint32_t i = 0; i < kSmoothDenominators; ++i)
    t[i] = ExactDivisor::For(kSmoothDenominatorBase + i, kSmoothShift).multiplier;
  return t;
}

constexpr std::array<uint64_t, kSmoothDenominators> kSmoothDivisors = BuildSmoothDivisors();

}  // namespace

const uint64_t* SmoothDivisors() { return kSmoothDivisors.data(); }

}  // namespace dravix::filters
