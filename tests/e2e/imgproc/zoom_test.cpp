// Zoom and resize against a reference written from the scaling rules: area weights
// as overlap lengths of the output and input cells (shrinking), 16-bit fixed-point
// linear weights (growing), divisions in the stated order.
#include <cstring>
#include <random>
#include <vector>

#include "imgproc/engine/tests/zoom_reference.h"
#include "tests/e2e/imgproc/imgproc_lib.h"

namespace {

using dravix::img::testing::Reference;

// Source width and height, then destination width and height, the order in which a failing case is
// printed.
struct Size {
  int sw, sh, dw, dh;
};

// Beyond plain shrinking and growing, the list mixes directions: 40x9 to 29x31 shrinks across
// while growing down, and 29x31 to 40x9 does the reverse. 5x5 to itself covers the unchanged size,
// 17x13 to 6x4 a ratio that is no whole number, and 1x1 to 7x5 growth with no neighbour to blend.
const Size kSizes[] = {
    {3, 1, 1, 1},  {7, 2, 2, 2},   {2, 3, 3, 3},   {5, 5, 5, 5},    {17, 13, 6, 4},  {6, 4, 17, 13},
    {40, 9, 29, 31}, {29, 31, 40, 9}, {1, 1, 7, 5}, {100, 3, 1, 8}, {64, 64, 32, 48}, {33, 20, 50, 10},
};

TEST(Zoom, ScaleFromMemoryMatchesReference) {
  ImgLib lib("draviximg601");
  auto scale = IMG_FN(lib, VrexImgScaleFromMemory);
  std::mt19937 rng(7);
  for (int bpp : {8, 24}) {
    const int c = bpp / 8;
    for (const Size& z : kSizes) {
      std::vector<uint8_t> src(static_cast<size_t>(z.sw) * z.sh * c);
      for (auto& v : src) v = static_cast<uint8_t>(rng());
      // The fill makes a byte that the scaler leaves unwritten likely to differ from the
      // reference.
      std::vector<uint8_t> dst(static_cast<size_t>(z.dw) * z.dh * c, 0xEE);
      int32_t ss[2] = {z.sw, z.sh}, ds[2] = {z.dw, z.dh};
      ASSERT_EQ(scale(src.data(), dst.data(), bpp, ss, ds), 0);
      auto ref = Reference(std::vector<uint32_t>(src.begin(), src.end()), z.sw, z.sh, z.dw, z.dh, c, 0x1000000);
      for (size_t i = 0; i < dst.size(); ++i)
        ASSERT_EQ(dst[i], ref[i]) << bpp << " bpp " << z.sw << "x" << z.sh << "->" << z.dw << "x" << z.dh << " at " << i;
    }
  }
  int32_t ss[2] = {4, 4}, ds[2] = {2, 2};
  uint8_t buf[64] = {};
  EXPECT_NE(scale(buf, buf, 16, ss, ds), 0);  // unsupported depth: an error, not 0
  EXPECT_EQ(scale(nullptr, buf, 8, ss, ds), -128);
  int32_t bad[2] = {-4, 4};
  EXPECT_NE(scale(buf, buf, 8, bad, ds), 0);
}

TEST(Zoom, ResizeStageSixteenBit) {
  ImgLib lib("draviximg601");
  auto open = IMG_FN(lib, VrexOpenPluginInfo);
  auto close = IMG_FN(lib, VrexClosePluginInfo);
  auto init = IMG_FN(lib, resize_initialze);
  auto set = IMG_FN(lib, resize_set_line);
  auto get = IMG_FN(lib, resize_get_line);
  auto term = IMG_FN(lib, resize_teminate);
  ParamInfo_struct info{};
  ASSERT_EQ(open(&info, 0, nullptr), 0);
  std::mt19937 rng(11);
  for (int c : {1, 3}) {
    for (const Size& z : kSizes) {
      resize* r = nullptr;
      // Here the destination size precedes the source size, the reverse of the order in Size.
      ASSERT_EQ(init(&r, &info, z.dw, z.dh, z.sw, z.sh, c, 16), 0);
      std::vector<uint32_t> src(static_cast<size_t>(z.sw) * z.sh * c);
      for (auto& v : src) v = rng() & 0xFFFF;
      // One buffer carries source lines in and scaled lines out, so it needs the wider of the two
      // widths. Since get overwrites it, each source line is copied in afresh before set.
      std::vector<uint16_t> line(static_cast<size_t>(std::max(z.sw, z.dw)) * c);
      std::vector<uint32_t> got;
      for (int y = 0; y < z.sh; ++y) {
        for (size_t i = 0; i < static_cast<size_t>(z.sw) * c; ++i) line[i] = static_cast<uint16_t>(src[y * z.sw * c + i]);
        set(r, line.data());
        // Get answers 1 for each line delivered and 0 once it needs more input. Growing can yield
        // several lines from one source line: 1x1 to 7x5 must give all five after the single set.
        // Leaving the loop at the first value other than 1 lets rc tell an error from a plain end.
        int32_t rc;
        while ((rc = get(r, line.data())) == 1) got.insert(got.end(), line.begin(), line.begin() + z.dw * c);
        ASSERT_EQ(rc, 0);
      }
      // One more line than the source height: an error, not an assertion.
      set(r, line.data());
      EXPECT_EQ(static_cast<uint32_t>(get(r, line.data())) >> 24, 0x0Fu);
      auto ref = Reference(src, z.sw, z.sh, z.dw, z.dh, c, 0x10000);
      ASSERT_EQ(got.size(), ref.size());
      for (size_t i = 0; i < ref.size(); ++i)
        ASSERT_EQ(got[i], ref[i]) << c << " ch " << z.sw << "x" << z.sh << "->" << z.dw << "x" << z.dh << " at " << i;
      term(&r);
      EXPECT_EQ(r, nullptr);
    }
  }
  // A horizontal divisor above the 16-bit limit cannot be opened; bad sizes neither.
  resize* r = nullptr;
  EXPECT_EQ(init(&r, &info, 1, 1, 70000, 1, 1, 16), 0x0F000000 + 1777);
  EXPECT_EQ(init(&r, &info, 0, 1, 4, 1, 1, 16), 0x0F000000 + 1776);
  EXPECT_EQ(init(&r, &info, 4, 1, -4, 1, 1, 16), 0x0F000000 + 1776);
  EXPECT_EQ(r, nullptr);
  close(&info);
}

// Every sample is 65535, so the average must be 65535 too. A 32-bit sum of 65535 x 70000 would
// wrap from 4587450000 to 292482704, and dividing that by the 70000 rows would give 4178.
TEST(Zoom, LargeVerticalShrinkDoesNotOverflow) {
  ImgLib lib("draviximg601");
  auto open = IMG_FN(lib, VrexOpenPluginInfo);
  auto close = IMG_FN(lib, VrexClosePluginInfo);
  auto init = IMG_FN(lib, resize_initialze);
  auto set = IMG_FN(lib, resize_set_line);
  auto get = IMG_FN(lib, resize_get_line);
  auto term = IMG_FN(lib, resize_teminate);
  ParamInfo_struct info{};
  ASSERT_EQ(open(&info, 0, nullptr), 0);
  resize* r = nullptr;
  const int rows = 70000;  // 65535 x 70000 does not fit 32 bits
  ASSERT_EQ(init(&r, &info, 2, 1, 2, rows, 1, 16), 0);
  uint16_t line[2] = {65535, 65535};
  int got = 0;
  for (int y = 0; y < rows; ++y) {
    set(r, line);
    while (get(r, line) == 1) {
      ++got;
      EXPECT_EQ(line[0], 65535);
    }
    // Get may have written to the line, so it is made full white again for the next row.
    line[0] = line[1] = 65535;
  }
  EXPECT_EQ(got, 1);
  term(&r);
  close(&info);
}

}  // namespace
