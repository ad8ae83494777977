// The zoom weight lists against their closed forms, evaluated with one division per
// value, over small sizes exhaustively and large ones at random.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "imgproc/engine/zoom.h"

namespace {

using dravix::img::CalcExpandParam;
using dravix::img::CalcReduceParam;
using dravix::img::ExpandParam;
using dravix::img::ReduceParam;

// Output cells span m units and input cells n units, so firstWeight, n times middle and lastWeight
// add up to m. With n = 2 and m = 5, cell 1 spans 5 to 10: first 2, firstWeight 1, middle 2,
// lastWeight 0.
void CheckReduce(int32_t n, int32_t m) {
  std::vector<ReduceParam> list;
  CalcReduceParam(list, n, m);
  ASSERT_EQ(list.size(), static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const int64_t b = int64_t{i} * m, e = b + m;
    const ReduceParam& p = list[static_cast<size_t>(i)];
    ASSERT_EQ(p.first, b / n) << n << " " << m << " " << i;
    ASSERT_EQ(p.firstWeight, static_cast<uint32_t>(n - b % n)) << n << " " << m << " " << i;
    ASSERT_EQ(p.middle, (m + b % n - n - e % n) / n) << n << " " << m << " " << i;
    ASSERT_EQ(p.lastWeight, static_cast<uint32_t>(e % n)) << n << " " << m << " " << i;
  }
}

// Needs n above 1, since positions are divided by n - 1. With n = 5 and m = 3, output 1 sits at 2
// / 4, giving before 0 and both weights 0x8000; output 2 lands on input 1, giving before 0, w0 0
// and w1 kOne.
void CheckExpand(int32_t n, int32_t m) {
  constexpr uint32_t kOne = 0x10000;
  std::vector<ExpandParam> list;
  std::vector<int32_t> groups;
  CalcExpandParam(list, groups, n, m, kOne);
  ASSERT_EQ(list.size(), static_cast<size_t>(n));
  std::vector<int32_t> expectGroups(static_cast<size_t>(m), 0);
  for (int32_t j = 0; j < n; ++j) {
    const int64_t q = int64_t{j} * (m - 1);
    const int64_t at = q / (n - 1), rest = q % (n - 1);
    ExpandParam want{};
    // Output 0 has no remainder either, but carries its full weight in w0; the exact-hit form
    // below would make before -1.
    if (j == 0) want = {0, kOne, 0};
    else if (rest == 0) want = {static_cast<int32_t>(at) - 1, 0, kOne};
    else {
      const auto f = static_cast<uint32_t>(rest * kOne / (n - 1));
      want = {static_cast<int32_t>(at), kOne - f, f};
    }
    const ExpandParam& p = list[static_cast<size_t>(j)];
    ASSERT_EQ(p.before, want.before) << n << " " << m << " " << j;
    ASSERT_EQ(p.w0, want.w0) << n << " " << m << " " << j;
    ASSERT_EQ(p.w1, want.w1) << n << " " << m << " " << j;
    // Outputs are counted by before + 1, so n = 5 and m = 3 give the groups 0, 3, 2.
    expectGroups[static_cast<size_t>(want.before + 1)] += 1;
  }
  EXPECT_EQ(groups, expectGroups) << n << " " << m;
}

TEST(ZoomWeights, SmallSizesExhaustive) {
  for (int32_t m = 1; m <= 60; ++m)
    for (int32_t n = 1; n <= 60; ++n) {
      if (n < m) CheckReduce(n, m);
      if (n > m && m >= 2) CheckExpand(n, m);
      // A failed ASSERT returns from the helper alone, so the loop has to stop itself.
      if (testing::Test::HasFatalFailure()) return;
    }
}

TEST(ZoomWeights, LargeSizes) {
  std::mt19937 rng(11);
  // The benchmark widths and heights, then random pairs up to a page and beyond.
  const std::pair<int32_t, int32_t> fixed[] = {{2550, 5100}, {3825, 5100}, {7650, 5100}, {32, 64},
                                                {48, 64},     {96, 64},     {1, 65535},   {65535, 2}};
  for (auto [n, m] : fixed) {
    if (n < m) CheckReduce(n, m);
    else CheckExpand(n, m);
  }
  for (int k = 0; k < 200; ++k) {
    // Sizes start at 2, which keeps m = 1 away from CheckExpand; equal pairs are skipped.
    const auto a = static_cast<int32_t>(2 + rng() % 20000), b = static_cast<int32_t>(2 + rng() % 20000);
    if (a < b) CheckReduce(a, b);
    if (a > b) CheckExpand(a, b);
    if (testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace

#include "imgproc/engine/profile.h"
namespace dravix::img {
const EngineProfile& ActiveProfile() {
  static constexpr EngineProfile p{kModelFileTable, kModelFileTableRows, true, true};
  return p;
}
}  // namespace dravix::img
