// Curve records whose point count is outside 2..15 are refused: no spline is built
// from them and nothing past their fifteen points is read.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imgproc/engine/tone_curve.h"

namespace img = dravix::img;

namespace {

// A record whose points would bend the curve below x = 100 if it were taken.
img::KunekuneData Bent(uint32_t count) {
  img::KunekuneData k{};
  k.count = count;
  for (uint32_t i = 0; i < 15; ++i) k.x[i] = k.y[i] = 100 + i;
  k.x[0] = k.y[0] = 0;
  return k;
}

TEST(ToneCurve, PointCountsOutsideTwoToFifteenAreRefused) {
  const uint32_t n = 256;
  const double gamma = 2.0;
  std::vector<double> power(n);
  for (uint32_t i = 0; i < n; ++i) power[i] = 255.0 * std::pow(i / 255.0, 1.0 / gamma);
  // The low byte is the count: 0x110 counts 16 points, 0x102 two.
  for (uint32_t count : {0u, 1u, 16u, 255u, 0x110u}) {
    img::KunekuneData k = Bent(count);
    std::vector<double> v(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = i;
    img::MakeGammaCurve(v.data(), float(gamma), n, k);
    EXPECT_EQ(v, power) << "count " << count;  // the power curve alone

    std::vector<uint32_t> points(32, 1);
    std::vector<int32_t> table(n, -7);
    EXPECT_EQ(img::Calc_Tone_Table_Gamma(n, count & 0xFF, points.data(), n, table.data()), 48) << count;
    EXPECT_EQ(table[0], -7);
  }
  // A count of two or more does build a table from the record.
  img::KunekuneData k = Bent(0x103);
  std::vector<double> v(n);
  for (uint32_t i = 0; i < n; ++i) v[i] = i;
  img::MakeGammaCurve(v.data(), float(gamma), n, k);
  EXPECT_NE(v, power);
}

}  // namespace
