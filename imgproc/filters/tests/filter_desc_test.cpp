/*
 * Checks the building blocks shared by the filters: descriptor validation, the split of an image
 * into border strips and an inner part, and the point lists of ring and disc kernels. The cases
 * concentrate on images smaller than the kernel's reach and on sizes that overflow 32 bits.
 */
#include <gtest/gtest.h>

#include "imgproc/filters/filter_modules.h"
#include "imgproc/filters/band_engine.h"
#include "imgproc/filters/filter_kernel.h"

namespace {

FilterImageDesc Desc(uint32_t w, uint32_t stride, uint32_t xr, uint32_t yr, uint8_t ch, uint8_t bits) {
  return FilterImageDesc{w, stride, 10, xr, yr, ch, bits, 0, 0};
}

struct DescCase {
  const char* name;
  FilterImageDesc desc;
  int32_t want;
};

TEST(FilterImageDesc, CheckReportsTheFirstFailingField) {
  // Width is checked first and stride last, since the least stride depends on width, channels and
  // bits. In the huge-width row 0x80000000 x 6 bytes is a multiple of 2^32, so a 32-bit product
  // would be 0 and accept the stride.
  const DescCase cases[] = {
      {"valid rgb16", Desc(10, 60, 300, 300, 3, 16), 0},
      {"valid gray8 padded", Desc(10, 12, 300, 300, 1, 8), 0},
      {"width 0", Desc(0, 0, 0, 0, 2, 7), 32},
      {"x resolution 0", Desc(10, 30, 0, 300, 3, 8), 35},
      {"y resolution 0", Desc(10, 30, 300, 0, 3, 8), 36},
      {"unequal resolutions", Desc(10, 30, 300, 600, 3, 8), 37},
      {"two channels", Desc(10, 30, 300, 300, 2, 8), 38},
      {"twelve bits", Desc(10, 30, 300, 300, 3, 12), 39},
      {"stride one byte short", Desc(10, 29, 300, 300, 3, 8), 33},
      {"stride of a huge width", Desc(0x80000000u, 0xFFFFFFFFu, 300, 300, 3, 16), 33},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckFilterImageDesc(&c.desc), c.want) << c.name;
}

using dravix::filters::SplitBorderRects;

TEST(BorderRects, ShortImageHasEmptyMiddleStrips) {
  FilterImageDesc image = Desc(20, 20, 300, 300, 1, 8);
  image.height = 3;
  const int32_t reach[4] = {2, 2, 1, 1};
  FilterImageDesc r[5];
  SplitBorderRects(&image, reach, r);
  // The bottom strip takes its full 2 rows first, and the top gets the 1 row left of 3.
  EXPECT_EQ(r[dravix::filters::kBottom].height, 2u);
  EXPECT_EQ(r[dravix::filters::kBottom].yOrigin, 1);
  EXPECT_EQ(r[dravix::filters::kTop].height, 1u);
  EXPECT_EQ(r[dravix::filters::kInner].height, 0u);
}

TEST(BorderRects, NarrowImageNeverWritesAColumnTwice) {
  FilterImageDesc image = Desc(5, 5, 300, 300, 1, 8);
  const int32_t reach[4] = {1, 1, 3, 4};
  FilterImageDesc r[5];
  SplitBorderRects(&image, reach, r);
  const auto& l = r[dravix::filters::kLeft];
  const auto& in = r[dravix::filters::kInner];
  const auto& rt = r[dravix::filters::kRight];
  // Left takes its 3 columns first; right wants 4 but gets the remaining 2.
  EXPECT_EQ(l.width, 3u);
  EXPECT_EQ(rt.width, 2u);
  EXPECT_EQ(rt.xOrigin, 3);
  EXPECT_EQ(in.width, 0u);
  EXPECT_EQ(l.width + in.width + rt.width, image.width);
}

TEST(Kernel, RingDistancesFollowTheRadius) {
  dravix::filters::FilterKernel k;
  dravix::filters::BuildRingKernel(&k, 1.5);
  EXPECT_EQ(k.all.count, 8);
  EXPECT_EQ(k.reachUp, 1);
  EXPECT_EQ(k.reachLeft, 1);
  dravix::filters::BuildRingKernel(&k, 16.0);
  EXPECT_EQ(k.reachUp + k.reachDown, 32);
  EXPECT_EQ(dravix::filters::RingDiagonalDistance(16.0), 11);
}

TEST(Kernel, RunListsSplitEveryRow) {
  dravix::filters::FilterKernel k;
  dravix::filters::BuildDiscKernel(&k, 2.0);
  EXPECT_EQ(k.all.count, 13);  // 1 + 3 + 5 + 3 + 1
  EXPECT_EQ(k.rightEdge.count, 5);
  EXPECT_EQ(k.leftEdge.count, 5);
  // Five rows of points with one right end each leave 13 - 5 = 8. The list also needs room for a
  // closing point of weight 0 after the last one.
  EXPECT_EQ(k.notRightEdge.count, 8);
  EXPECT_EQ(k.all.points[k.all.count].weight, 0);
}

}  // namespace
