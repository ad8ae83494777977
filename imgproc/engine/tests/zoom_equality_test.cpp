// Zoom output against a plain reference of the scaling rules, over many sizes, all four
// formats, random and full-scale samples, contiguous and strided reads. The reference
// keeps every sum in 64 bits and divides in the stated order, so any shortcut the zoom
// takes (narrower sums, reduced weights, special kernels) must give the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "imgproc/engine/tests/zoom_reference.h"
#include "imgproc/engine/zoom.h"

namespace {

using dravix::img::testing::Reference;

struct Case {
  int sw, sh, dw, dh;
};

enum class Fill { Random, Full };

// Runs one zoom over a generated image; extraBytes > 0 reads pixel by pixel with that
// much padding after each pixel.
void Check(const Case& z, int bpp, Fill fill, int extraBytes, uint32_t seed) {
  const int c = (bpp == 24 || bpp == 48) ? 3 : 1;
  const bool sixteen = bpp == 16 || bpp == 48;
  const uint32_t maxSample = sixteen ? 0xFFFF : 0xFF;
  std::mt19937 rng(seed);
  std::vector<uint32_t> src(static_cast<size_t>(z.sw) * z.sh * c);
  for (auto& s : src) s = fill == Fill::Full ? maxSample : rng() & maxSample;
  const auto ref = Reference(src, z.sw, z.sh, z.dw, z.dh, c, sixteen ? 0x10000 : 0x1000000);

  zoom* h = nullptr;
  ASSERT_EQ(kImg_ZoomOpen(&h, z.dw, z.dh, z.sw, z.sh, bpp), 0);
  const size_t sampleBytes = sixteen ? 2 : 1;
  const size_t pixelBytes = sampleBytes * c + static_cast<size_t>(extraBytes);
  std::vector<uint8_t> line(static_cast<size_t>(z.sw) * c * sampleBytes);
  std::vector<uint8_t> out(static_cast<size_t>(z.dw) * pixelBytes);
  const size_t rowLen = static_cast<size_t>(z.dw) * c;
  int32_t produced = 0;
  for (int y = 0; y < z.sh; ++y) {
    for (size_t i = 0; i < line.size() / sampleBytes; ++i) {
      const uint32_t s = src[static_cast<size_t>(y) * z.sw * c + i];
      if (sixteen) {
        const uint16_t v16 = static_cast<uint16_t>(s);
        std::memcpy(&line[i * 2], &v16, 2);
      } else {
        line[i] = static_cast<uint8_t>(s);
      }
    }
    int32_t ready = 0;
    ASSERT_EQ(kImg_ZoomSend(h, line.data(), &ready), 0);
    while (ready > 0) {
      int32_t left = 0;
      if (extraBytes > 0) ASSERT_EQ(kImg_ZoomRead2(h, out.data(), static_cast<int32_t>(pixelBytes), &left), 0);
      else ASSERT_EQ(kImg_ZoomRead(h, out.data(), &left), 0);
      ASSERT_LT(produced, z.dh);
      for (size_t x = 0; x < rowLen; ++x) {
        const size_t at = (x / c) * pixelBytes + (x % c) * sampleBytes;
        uint32_t got = out[at];
        if (sixteen) {
          uint16_t v16;
          std::memcpy(&v16, &out[at], 2);
          got = v16;
        }
        ASSERT_EQ(got, ref[static_cast<size_t>(produced) * rowLen + x])
            << bpp << " bpp " << z.sw << "x" << z.sh << " -> " << z.dw << "x" << z.dh << " line " << produced
            << " sample " << x;
      }
      ++produced;
      ready = left;
    }
  }
  EXPECT_EQ(produced, z.dh);
  kImg_ZoomClose(&h);
}

// Exact and near-exact factors, the line width of the benchmarks, divisors that combine
// and ones that stay apart, and single-pixel edges.
const Case kCases[] = {
    {5100, 4, 2550, 2},  {5100, 8, 3825, 6},  {5100, 4, 7650, 6}, {5101, 5, 2550, 2}, {640, 64, 320, 32},
    {640, 64, 480, 48},  {640, 64, 960, 96},  {8, 8, 4, 4},       {16, 16, 12, 12},   {12, 12, 18, 18},
    {10, 20, 30, 5},     {30, 5, 10, 20},     {2, 2, 1, 1},       {1, 1, 2, 2},       {1, 5, 9, 1},
    {9, 1, 1, 5},        {300, 3, 7, 300},    {7, 300, 300, 3},   {256, 2, 1, 1},     {4096, 3, 1, 2},
    {65535, 1, 3, 1},    {3, 70, 3, 1},       {6, 6, 6, 6},       {6, 6, 3, 6},       {6, 6, 6, 3},
};

TEST(ZoomEquality, TableOfSizes) {
  uint32_t seed = 1;
  for (const Case& z : kCases)
    for (int bpp : {8, 16, 24, 48})
      for (Fill fill : {Fill::Random, Fill::Full}) {
        SCOPED_TRACE(testing::Message() << z.sw << "x" << z.sh << "->" << z.dw << "x" << z.dh << " bpp " << bpp);
        Check(z, bpp, fill, 0, seed++);
        if (testing::Test::HasFatalFailure()) return;
      }
}

TEST(ZoomEquality, RandomSizes) {
  std::mt19937 rng(2024);
  auto size = [&rng] {
    // Mostly small, sometimes a multiple of a small size so exact factors come up.
    int v = 1 + static_cast<int>(rng() % 97);
    if (rng() % 3 == 0) v *= 1 + static_cast<int>(rng() % 4);
    return v;
  };
  for (int i = 0; i < 400; ++i) {
    const Case z{size(), size(), size(), size()};
    const int bpps[] = {8, 16, 24, 48};
    const int bpp = bpps[rng() % 4];
    SCOPED_TRACE(testing::Message() << z.sw << "x" << z.sh << "->" << z.dw << "x" << z.dh << " bpp " << bpp);
    Check(z, bpp, rng() % 8 == 0 ? Fill::Full : Fill::Random, 0, rng());
    if (testing::Test::HasFatalFailure()) return;
  }
}

TEST(ZoomEquality, StridedReads) {
  const Case cases[] = {{40, 9, 20, 3}, {40, 9, 30, 6}, {40, 9, 60, 13}, {40, 9, 40, 9}};
  for (const Case& z : cases)
    for (int bpp : {8, 16, 24, 48})
      for (int extra : {1, 4}) {
        SCOPED_TRACE(testing::Message() << z.sw << "->" << z.dw << " bpp " << bpp << " extra " << extra);
        Check(z, bpp, Fill::Random, extra, 77);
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
