// The vector form of the one-table byte lookup against the portable form, and the
// tone stage that uses it against its table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "imgproc/engine/lut_stages.h"

using namespace dravix::img;

namespace {

TEST(Lut8Kernels, VectorFormGivesThePortableBytes) {
  const Lut8Kernels avx2 = Avx2Lut8Kernels();
  // A null map is how a missing vector form is reported, so the test is skipped rather than
  // failed.
  if (avx2.map == nullptr) GTEST_SKIP() << "no vector form on this processor";
  std::mt19937 rng(8);
  uint8_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = uint8_t(rng());
  // The lengths lie around the 32 bytes of an AVX2 register: nothing, less than one, exactly one,
  // one plus a remainder, and long runs.
  for (size_t n : {0u, 1u, 31u, 32u, 33u, 256u, 1000u, 15300u}) {
    std::vector<uint8_t> want(n), got;
    // 131 is odd, so i * 131 passes through all 256 byte values in the first 256 samples.
    for (size_t i = 0; i < n; ++i) want[i] = i < 512 ? uint8_t(i * 131) : uint8_t(rng());  // every value early
    got = want;
    PortableLut8Kernels().map(want.data(), n, table);
    avx2.map(got.data(), n, table);
    ASSERT_EQ(got, want) << "n " << n;
  }
}

TEST(Lut8Kernels, OneTableToneStageMapsEverySample) {
  for (int32_t channels : {1, 3}) {
    tone_8* h = nullptr;
    auto* t = static_cast<uint8_t*>(std::malloc(3 * 256));
    // The three tables are equal, which is the one-table case: a sample of 24 gives 243 in any
    // channel.
    for (int i = 0; i < 3 * 256; ++i) t[i] = uint8_t(255 - (i % 256) / 2);
    // 333 and 999 samples both leave a remainder after blocks of 32.
    const int32_t width = 333;
    ASSERT_EQ(tone_8_initialize(&h, t, width, 1, channels, 3), 0);
    const size_t n = size_t(width) * (channels == 3 ? 3 : 1);
    std::vector<uint8_t> line(n);
    for (size_t i = 0; i < n; ++i) line[i] = uint8_t(i * 7);
    ASSERT_EQ(tone_8_set_and_get_line(h, line.data()), 1);
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(line[i], uint8_t(255 - uint8_t(i * 7) / 2)) << i;
    tone_8_terminate(&h);
  }
}

}  // namespace
