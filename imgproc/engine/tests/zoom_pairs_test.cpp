// The 2:1 pair kernels, the portable one and the one chosen for this processor, against
// sample-by-sample arithmetic, for every width up to a few vector steps and a page line,
// with and without the row of the line before.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "imgproc/engine/zoom_pairs.h"

namespace {

using dravix::img::PairsRgb16Fn;

void CheckKernel(PairsRgb16Fn kernel, int32_t n, bool withPrev, bool full, std::mt19937& rng) {
  const size_t samples = static_cast<size_t>(n) * 3;
  std::vector<uint16_t> src(2 * samples), prev(samples + 3), out(samples + 3, 0xABCD);
  for (auto& s : src) s = full ? 0xFFFF : static_cast<uint16_t>(rng());
  for (auto& s : prev) s = full ? 0xFFFF : static_cast<uint16_t>(rng());
  kernel(out.data(), src.data(), withPrev ? prev.data() : nullptr, n);
  for (size_t s = 0; s < samples; ++s) {
    const size_t at = s / 3 * 6 + s % 3;
    uint32_t want = (uint32_t{src[at]} + src[at + 3]) / 2;
    if (withPrev) want = (want + prev[s]) / 2;
    ASSERT_EQ(out[s], want) << "width " << n << " sample " << s << (withPrev ? " with row" : "");
  }
}

TEST(ZoomPairs, BothKernelsEveryWidth) {
  std::mt19937 rng(3);
  const PairsRgb16Fn kernels[] = {dravix::img::PairsRgb16Portable, dravix::img::SelectPairsRgb16()};
  for (PairsRgb16Fn kernel : kernels)
    for (bool withPrev : {false, true})
      for (bool full : {false, true}) {
        for (int32_t n = 1; n <= 70; ++n) CheckKernel(kernel, n, withPrev, full, rng);
        CheckKernel(kernel, 2550, withPrev, full, rng);
        if (testing::Test::HasFatalFailure()) return;
      }
}

}  // namespace
