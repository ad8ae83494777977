// Every vector form of the smoothing's colour conversions against the portable form,
// on the same rows: random samples, the range's corners, widths that end inside a vector.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "imgproc/filters/ycc_kernels.h"

using namespace dravix::filters;

namespace {

std::vector<YccKernels> VectorForms() {
  std::vector<YccKernels> v;
  for (const YccKernels& k : {Sse2YccKernels(), Avx2YccKernels()})
    if (k.toYcc16 != nullptr) v.push_back(k);
  return v;
}

// Samples of `bytes` per sample: the corners of the cube first, then random ones.
std::vector<uint8_t> Row(uint32_t width, int bytes, uint32_t seed) {
  const uint32_t max = bytes == 1 ? 255 : 65535;
  std::vector<uint8_t> row(size_t(width) * 3 * bytes);
  std::mt19937 rng(seed);
  for (uint32_t i = 0; i < width * 3; ++i) {
    const uint32_t corner = (i / 3) < 8 ? (((i / 3) >> (i % 3)) & 1) * max : rng() % (max + 1);
    const uint32_t v = (rng() % 7 == 0) ? max - rng() % 3 : corner;
    row[i * bytes] = uint8_t(v);
    if (bytes == 2) row[i * bytes + 1] = uint8_t(v >> 8);
  }
  return row;
}

TEST(YccKernels, EveryFormGivesThePortableSamples) {
  const YccKernels portable = PortableYccKernels();
  for (const YccKernels& form : VectorForms()) {
    SCOPED_TRACE(form.name);
    for (uint32_t width : {1u, 2u, 3u, 7u, 8u, 9u, 15u, 16u, 17u, 1001u, 4960u}) {
      for (int bytes : {1, 2}) {
        const YccRowFn pairs[2][2] = {{portable.toYcc8, form.toYcc8}, {portable.toRgb8, form.toRgb8}};
        const YccRowFn pairs16[2][2] = {{portable.toYcc16, form.toYcc16}, {portable.toRgb16, form.toRgb16}};
        for (int dir = 0; dir < 2; ++dir) {
          const auto& p = bytes == 1 ? pairs[dir] : pairs16[dir];
          std::vector<uint8_t> want = Row(width, bytes, width * 4 + bytes * 2 + dir), got = want;
          p[0](want.data(), width);
          p[1](got.data(), width);
          ASSERT_EQ(got, want) << "width " << width << " bytes " << bytes << " direction " << dir;
        }
      }
    }
  }
}

TEST(YccKernels, TheFastestFormIsAVectorFormWhereThereIsOne) {
  if (Sse2YccKernels().toYcc16 != nullptr) {
    EXPECT_STRNE(BestYccKernels().name, "portable");
  }
}

}  // namespace
