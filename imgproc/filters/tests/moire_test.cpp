/*
 * Checks the moire filter byte for byte against a slow, direct calculation. The tests draw a
 * seeded image, pack a kernel into a parameter file with FileFor, and run the filter either
 * through RunMoire, which cuts the image into bands for MoireExecute, or through the line-by-line
 * stage calls. Reference computes the expected samples from the same image and kernel.
 * MoireExecute takes no handle, so the module itself keeps an unfinished image between calls, and
 * bands must arrive in order with the right first and last flags. Further tests pin the error
 * codes for bad arguments and bad parameter files.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "imgproc/filters/filter_modules.h"
#include "image_fixture.h"
#include "param_fixture.h"

using namespace filters_test;

namespace {

// The caller's name carries trailing spaces while FileFor writes it bare, so the runs that expect
// code 0 also show that the padding is accepted.
const char* kProduct = "KT683           ";

// ---- Reference: normalised correlation over the points inside the usable image,
// then one pixel per xF x yF block (its top-left input pixel). ----
Image Reference(const Image& in, const MoKernel& k, int xf, int yf) {
  // The crop comes before the filtering, so dropped columns and rows do not even serve as
  // neighbours. With width 37 and factor 5 the usable width is 35, and columns 35 and 36 add
  // nothing to any sum.
  int w = in.w - in.w % xf, h = in.h - in.h % yf;
  Image out(w / xf, h / yf, in.ch, in.bits);
  for (int oy = 0; oy < out.h; ++oy)
    for (int ox = 0; ox < out.w; ++ox) {
      int x = ox * xf, y = oy * yf;
      for (int c = 0; c < in.ch; ++c) {
        uint64_t num = 0, den = 0;
        for (int dy = -6; dy <= 6; ++dy)
          for (int dx = -6; dx <= 6; ++dx) {
            // The kernel is 13 x 13, stored row by row with the centre at index 6 * 13 + 6 = 84.
            uint32_t wgt = k[(dy + 6) * 13 + dx + 6];
            int xx = x + dx, yy = y + dy;
            // A point outside the usable image leaves both sums alone. The divisor is thus the
            // weight actually used, which keeps borders from darkening.
            if (!wgt || xx < 0 || yy < 0 || xx >= w || yy >= h) continue;
            num += uint64_t(wgt) * in.at(xx, yy, c);
            den += wgt;
          }
        // The division truncates: samples 10 and 11 with weight 1 each give 21 / 2 = 10. The
        // module has to round the same way, since the tests compare for equality.
        out.at(ox, oy, c) = den ? uint32_t(num / den) : in.at(x, y, c);
      }
    }
  return out;
}

// Sets a centred square of (2 * reach + 1) squared ones, so reach 2 gives 25 points and reach 6
// fills all 169. A reach above 6 would index outside the kernel.
MoKernel Ones(int reach) {
  MoKernel k(169, 0);
  for (int dy = -reach; dy <= reach; ++dy)
    for (int dx = -reach; dx <= reach; ++dx) k[(dy + 6) * 13 + dx + 6] = 1;
  return k;
}
MoKernel RandomKernel(uint32_t seed) {
  std::mt19937 rng(seed);
  MoKernel k(169);
  // About a quarter of the weights are forced to zero, so skipped points are exercised along with
  // weighted ones.
  for (auto& w : k) w = uint8_t(rng() % 4 == 0 ? 0 : rng() % 256);
  // The centre point lies inside the image for every output pixel, so a nonzero weight here keeps
  // the divisor above zero.
  k[84] = 200;
  return k;
}

// Lists 600 and 300 as resolutions but gives a record only for 600 x 600. ExecutionErrors relies
// on that gap to tell an unlisted resolution (21, 22) from a listed one without a kernel (23).
Bytes FileFor(const MoKernel& k, int xf, int yf) {
  return BuildParamFile(0x10200, "KT683", BuildMoppsb({600, 300}, {{600, 600, uint8_t(xf), uint8_t(yf), 0}}, {k}));
}

// Rows are packed without padding, so the stride is exactly the row's byte count and taking one
// byte off already makes it too short. The height is that of the band, not of the image.
MoireImage SourceOf(const Image& im, uint32_t rows) {
  return MoireImage{uint16_t(im.ch), uint16_t(im.bits), uint32_t(im.w), uint32_t(im.rowBytes()), rows, 600, 600, 1};
}

// Runs the module over `in` in bands; returns the output rows.
std::vector<uint8_t> RunMoire(const Bytes& file, const Image& in, int xf, int yf, int plan, int32_t* err) {
  std::vector<uint8_t> all = in.bytes(in.rowBytes()), out;
  MoireImage calcDest{0, 0, 0, 0, 0, 0, 0, 1};
  MoireImage src = SourceOf(in, uint32_t(in.h));
  uint32_t total = MoireCalcDestImage(&calcDest, &src, uint16_t(xf), uint16_t(yf), file.data(), uint32_t(file.size()), kProduct);
  // The extra 40 rows leave room beyond the calculated size, and the extra byte keeps the buffer
  // from being empty when both total and stride are 0.
  std::vector<uint8_t> dest(total + 40 * calcDest.stride + 1);
  // The rows of an incomplete last block travel with the last band: a module call
  // cannot know that a band is followed only by rows that will be dropped.
  std::vector<uint32_t> bands;
  // Rows past this count do not fill a block of yf rows. With 31 rows at factor 2 and plan 0, the
  // planned band of 31 is cut to 30 and the odd row follows as a band of 1.
  const uint32_t complete = uint32_t(in.h - in.h % yf);
  uint32_t sum = 0;
  for (uint32_t b : BandPlan(in.h, plan)) {
    // BandPlan can yield zero heights, which MoireExecute refuses with code 20, so they are
    // skipped here.
    if (!b) continue;
    if (sum + b > complete) b = complete > sum ? complete - sum : 0;
    if (b) bands.push_back(b), sum += b;
  }
  // Whatever the cap held back goes in as the final band, so the heights still add up to the full
  // image and the last flag falls on its true end.
  if (sum < uint32_t(in.h)) bands.push_back(uint32_t(in.h) - sum);
  uint32_t y = 0;
  *err = 0;
  for (size_t i = 0; i < bands.size(); ++i) {
    MoireImage s = SourceOf(in, bands[i]);
    // The call reports the rows it produced in d.height, so each band starts from a fresh copy of
    // the calculated descriptor.
    MoireImage d = calcDest;
    int32_t rc = MoireExecute(&d, dest.data(), &s, all.data() + size_t(y) * in.rowBytes(), uint16_t(xf), uint16_t(yf),
                              i == 0, i + 1 == bands.size(), file.data(), uint32_t(file.size()), kProduct);
    if (rc) {
      *err = rc;
      return out;
    }
    // Each call writes from the start of dest, so its rows must be copied out before the next band
    // overwrites them. A band may yield fewer rows than it brought, or none.
    out.insert(out.end(), dest.begin(), dest.begin() + size_t(d.height) * d.stride);
    y += bands[i];
  }
  return out;
}

TEST(Moire, AgreesWithTheReferenceForEveryFactorAndBandPlan) {
  uint32_t seed = 1;
  for (int f = 1; f <= 8; ++f)
    for (const MoKernel& k : {Ones(6), Ones(2), RandomKernel(f)})
      for (auto [ch, bits] : {std::pair{3, 16}, {1, 8}, {3, 8}, {1, 16}}) {
        // Width 37 and height 29 + f leave a remainder for every factor from 2 to 8, so each of
        // them has columns and rows to drop. Factor 5, for example, gets 37 x 34 and yields 7 x 6.
        Image in = RandomImage(37, 29 + f, ch, bits, seed++);
        Bytes file = FileFor(k, f, f);
        auto want = Reference(in, k, f, f).bytes(size_t(in.w / f) * ch * bits / 8);
        // The same image goes through as one band, as single rows and as random heights of up to 6
        // rows, and the result must not depend on the split.
        for (int plan : {0, -1, 13}) {
          int32_t err;
          ASSERT_EQ(RunMoire(file, in, f, f, plan, &err), want) << "factor " << f << " plan " << plan << " ch " << ch;
          ASSERT_EQ(err, 0);
        }
      }
}

// Wide rows, unequal factors, and the largest sums: every weight 255 over samples
// at the top of the range, beside random kernels over samples from both ends.
TEST(Moire, WideRowsUnequalFactorsAndFullScaleSumsAgreeWithTheReference) {
  // With 16-bit samples at their maximum the sum reaches 169 * 255 * 65535 = 2824230825, which
  // exceeds a signed 32-bit integer but still fits an unsigned one.
  MoKernel full(169, 255);
  uint32_t seed = 900;
  for (auto [xf, yf] : {std::pair{1, 1}, {2, 2}, {2, 3}, {3, 1}, {1, 2}, {5, 2}, {8, 8}})
    for (auto [ch, bits] : {std::pair{3, 16}, {1, 8}, {3, 8}, {1, 16}})
      for (int kind = 0; kind < 2; ++kind) {
        Image in = RandomImage(203, 30, ch, bits, seed);
        std::mt19937 rng(seed++);
        for (auto& v : in.s)
          if (kind == 0 || rng() % 3 == 0) v = (kind == 0 || rng() % 2) ? in.maxValue() : 0;
        // The conditional yields a temporary in both cases, copying full in the first, and binding
        // it to a const reference keeps it alive to the end of the loop body.
        const MoKernel& k = kind == 0 ? full : RandomKernel(seed);
        Bytes file = FileFor(k, xf, yf);
        auto want = Reference(in, k, xf, yf).bytes(size_t(in.w / xf) * ch * bits / 8);
        for (int plan : {0, 13}) {
          int32_t err;
          ASSERT_EQ(RunMoire(file, in, xf, yf, plan, &err), want) << xf << "x" << yf << " ch " << ch << " bits " << bits;
          ASSERT_EQ(err, 0);
        }
      }
}

TEST(Moire, CentreOnlyKernelAtFactorOneIsTheIdentity) {
  MoKernel k(169, 0);
  // Any nonzero weight would do, since it cancels: 9 * v / 9 = v.
  k[84] = 9;
  Image in = RandomImage(11, 7, 3, 16, 4);
  int32_t err;
  EXPECT_EQ(RunMoire(FileFor(k, 1, 1), in, 1, 1, -1, &err), in.bytes(in.rowBytes()));
}

// Only the upper-left corner point weighs: near the top and left edges no point of the
// kernel lies inside, so the edge sum has no weight and the pixel keeps its value.
TEST(Moire, KernelWithNoPointInsideKeepsThePixel) {
  MoKernel k(169, 0);
  k[0] = 7;  // offset (-6, -6)
  uint32_t seed = 70;
  for (int f : {1, 2, 3})
    for (auto [ch, bits] : {std::pair{3, 16}, {1, 8}, {3, 8}, {1, 16}}) {
      Image in = RandomImage(23, 19, ch, bits, seed++);
      auto want = Reference(in, k, f, f).bytes(size_t(in.w / f) * ch * bits / 8);
      for (int plan : {0, -1}) {
        int32_t err;
        ASSERT_EQ(RunMoire(FileFor(k, f, f), in, f, f, plan, &err), want) << "factor " << f << " ch " << ch << " bits " << bits;
        ASSERT_EQ(err, 0);
      }
    }
  // At factor 1 the first six rows and columns are the input itself, the rest the
  // pixel six up and six to the left.
  Image in = RandomImage(9, 8, 1, 8, 5);
  int32_t err;
  // The temporary vector from RunMoire lives until the end of this statement, long enough for
  // fromBytes to copy the samples.
  Image out = Image::fromBytes(RunMoire(FileFor(k, 1, 1), in, 1, 1, 0, &err).data(), 9, 9, 8, 1, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 9; ++x)
      EXPECT_EQ(out.at(x, y, 0), (x < 6 || y < 6) ? in.at(x, y, 0) : in.at(x - 6, y - 6, 0)) << x << "," << y;
}

// With every sample equal, the weighted mean is 40000 whatever part of the kernel lies inside.
// Dividing by the full kernel weight would darken the borders, as only 7 x 7 of the 13 x 13 points
// are inside at the top left corner.
TEST(Moire, FlatImageStaysFlatAtItsBorders) {
  Image in(20, 20, 3, 16);
  for (auto& v : in.s) v = 40000;
  int32_t err;
  auto out = RunMoire(FileFor(RandomKernel(3), 2, 2), in, 2, 2, -1, &err);
  Image o = Image::fromBytes(out.data(), 10 * 6, 10, 10, 3, 16);
  for (uint32_t v : o.s) ASSERT_EQ(v, 40000u);
}

// Builds the pointer chain the stage expects: info points to holderWord, which points to the
// function table. The pointers refer to the object's own members, so a copy would still point into
// the original; keep it in place while a handle uses it.
struct StagePlugin {
  void* table[4] = {};
  void** holderWord = table;
  ParamInfo_struct info{nullptr, &holderWord};
  StagePlugin() { FillMoireFunctionTable(table); }
};

// Stores a pointer to the file's bytes, not a copy, so the caller must keep file alive as long as
// info is in use. The resolution of 600 matches the record that FileFor writes.
StageImageInfo InfoFor(const Image& in, const Bytes& file, int factor) {
  StageImageInfo info{};
  info.width = in.w, info.height = in.h, info.channels = in.ch, info.bits = in.bits;
  info.xResolution = info.yResolution = 600;
  info.bytesPerLine = int64_t(in.rowBytes());
  info.paramData = file.data(), info.paramSize = uint32_t(file.size()), info.product = kProduct;
  info.reductionFactor = factor;
  return info;
}

TEST(MoireStage, LinesOfAnIncompleteLastBlockAreDropped) {
  for (int f : {2, 3, 5, 8}) {
    // Gives eight full blocks plus f - 1 spare rows, the largest incomplete block possible. Factor
    // 5 makes 44 rows, of which 40 count and 8 lines come out.
    Image in = RandomImage(40, 8 * f + f - 1, 3, 16, uint32_t(f));
    MoKernel k = Ones(1);
    Bytes file = FileFor(k, f, f);
    StagePlugin p;
    StageImageInfo info = InfoFor(in, file, f);
    void* h = nullptr;
    ASSERT_EQ(moire_initialize(&h, &p.info, &info), 0);
    std::vector<uint8_t> all = in.bytes(in.rowBytes()), out;
    const size_t outLine = size_t(40 / f) * 6;
    for (int y = 0; y < in.h; ++y) {
      // One input line can release several output lines or none, so the output is drained after
      // every line. Nothing is fetched after the loop, so the last input line must release all
      // that remains.
      ASSERT_GE(moire_set_line(h, &all[y * in.rowBytes()]), 0);
      std::vector<uint8_t> line(outLine);
      while (moire_get_line(h, line.data()) == 1) out.insert(out.end(), line.begin(), line.end());
    }
    moire_terminate(&h);
    EXPECT_EQ(out, Reference(in, k, f, f).bytes(outLine)) << f;
  }
}

TEST(MoireStage, HundredAndOneRowsAtFactorTwoGiveFifty) {
  Image in = RandomImage(100, 101, 3, 16, 8);
  // The full reach matters at the bottom: the last block starts at row 98 and its kernel extends
  // to row 104, while the usable rows end at 99.
  MoKernel k = Ones(6);
  Bytes file = FileFor(k, 2, 2);
  StagePlugin p;
  StageImageInfo info = InfoFor(in, file, 2);
  void* h = nullptr;
  ASSERT_EQ(moire_initialize(&h, &p.info, &info), 0);
  std::vector<uint8_t> all = in.bytes(in.rowBytes()), out;
  const size_t outLine = 50 * 6;
  for (int y = 0; y < in.h; ++y) {
    ASSERT_GE(moire_set_line(h, &all[y * in.rowBytes()]), 0);
    std::vector<uint8_t> line(outLine);
    while (moire_get_line(h, line.data()) == 1) out.insert(out.end(), line.begin(), line.end());
  }
  moire_terminate(&h);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(out.size(), 50 * outLine);
  EXPECT_EQ(out, Reference(in, k, 2, 2).bytes(outLine));
}

TEST(MoireStage, FactorThreeOnWidthHundred) {
  Image in = RandomImage(100, 9, 1, 16, 2);
  Bytes file = FileFor(Ones(1), 3, 3);
  MoireImage dest{0, 0, 0, 0, 0, 0, 0, 1};
  MoireImage src = SourceOf(in, 9);
  // The size is 33 pixels * 2 bytes * 3 rows = 198, with the hundredth column dropped. The
  // resolution shrinks with the factor, 600 / 3 = 200.
  EXPECT_EQ(MoireCalcDestImage(&dest, &src, 3, 3, file.data(), uint32_t(file.size()), kProduct), 33u * 2 * 3);
  EXPECT_EQ(dest.width, 33u);
  EXPECT_EQ(dest.xResolution, 200u);
}

TEST(MoireStage, TerminateBeforeTheLastLineCancels) {
  Image in = RandomImage(16, 12, 3, 16, 3);
  Bytes file = FileFor(Ones(3), 2, 2);
  StagePlugin p;
  StageImageInfo info = InfoFor(in, file, 2);
  void* h = nullptr;
  ASSERT_EQ(moire_initialize(&h, &p.info, &info), 0);
  std::vector<uint8_t> all = in.bytes(in.rowBytes());
  // Stops after 5 of the 12 announced rows and fetches no output, so the image is still in
  // progress when terminate is called.
  for (int y = 0; y < 5; ++y) moire_set_line(h, &all[y * in.rowBytes()]);
  moire_terminate(&h);  // the ring is freed (LeakSanitizer checks it)
  // A later band without a started image is refused.
  MoireImage d{0, 0, 0, 0, 0, 0, 0, 1};
  MoireImage s = SourceOf(in, 1);
  std::vector<uint8_t> out(1000);
  // Both flags are 0, which marks a middle band; 240 shows that terminate left no open image for
  // it to continue.
  EXPECT_EQ(MoireExecute(&d, out.data(), &s, all.data(), 2, 2, 0, 0, file.data(), uint32_t(file.size()), kProduct), 240);
}

// Each case changes one part of an otherwise valid call. The vertical factor is not passed to edit
// and stays 2.
struct ExecCase {
  const char* name;
  void (*edit)(MoireImage& s, uint16_t& xf, uint16_t& first, uint16_t& last);
  int32_t want;
};

TEST(Moire, ExecutionErrors) {
  Image in = RandomImage(16, 4, 3, 16, 3);
  std::vector<uint8_t> all = in.bytes(in.rowBytes()), out(4096);
  Bytes file = FileFor(Ones(2), 2, 2);
  const ExecCase cases[] = {
      {"valid", [](MoireImage&, uint16_t&, uint16_t&, uint16_t&) {}, 0},
      {"two channels", [](MoireImage& s, uint16_t&, uint16_t&, uint16_t&) { s.channels = 2; }, 16},
      {"bits 12", [](MoireImage& s, uint16_t&, uint16_t&, uint16_t&) { s.bits = 12; }, 17},
      {"width 0", [](MoireImage& s, uint16_t&, uint16_t&, uint16_t&) { s.width = 0; }, 18},
      {"stride short", [](MoireImage& s, uint16_t&, uint16_t&, uint16_t&) { s.stride -= 1; }, 19},
      {"height 0", [](MoireImage& s, uint16_t&, uint16_t&, uint16_t&) { s.height = 0; }, 20},
      {"x resolution not listed", [](MoireImage& s, uint16_t&, uint16_t&, uint16_t&) { s.xResolution = 1200; }, 21},
      {"y resolution not listed", [](MoireImage& s, uint16_t&, uint16_t&, uint16_t&) { s.yResolution = 1200; }, 22},
      {"no kernel for 300 dpi", [](MoireImage& s, uint16_t&, uint16_t&, uint16_t&) { s.xResolution = s.yResolution = 300; }, 23},
      {"alignment 0", [](MoireImage& s, uint16_t&, uint16_t&, uint16_t&) { s.alignment = 0; }, 240},
      {"factor 9", [](MoireImage&, uint16_t& xf, uint16_t&, uint16_t&) { xf = 9; }, 32},
      {"first 2", [](MoireImage&, uint16_t&, uint16_t& f, uint16_t&) { f = 2; }, 48},
      {"last 2", [](MoireImage&, uint16_t&, uint16_t&, uint16_t& l) { l = 2; }, 49},
      {"narrower than the factor", [](MoireImage& s, uint16_t& xf, uint16_t&, uint16_t&) { s.width = 1; xf = 2; }, 33},
  };
  for (const auto& c : cases) {
    MoireImage s = SourceOf(in, 4), d{0, 0, 0, 0, 0, 0, 0, 1};
    // Both flags are 1, so every case is a complete image in one call and does not build on the
    // case before it.
    uint16_t xf = 2, first = 1, last = 1;
    c.edit(s, xf, first, last);
    EXPECT_EQ(MoireExecute(&d, out.data(), &s, all.data(), xf, 2, first, last, file.data(), uint32_t(file.size()), kProduct),
              c.want)
        << c.name;
  }
  // A kernel without any weight is refused as a file error, with the same code 216 as the altered
  // last byte and the oversized value below.
  MoKernel zero(169, 0);
  Bytes zfile = FileFor(zero, 2, 2);
  MoireImage s = SourceOf(in, 4), d{0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(MoireExecute(&d, out.data(), &s, all.data(), 2, 2, 1, 1, zfile.data(), uint32_t(zfile.size()), kProduct), 216);
  // The record's last value is 5 where FileFor writes 0, although the file holds a single kernel.
  Bytes badRecord = BuildParamFile(0x10200, "KT683", BuildMoppsb({600}, {{600, 600, 2, 2, 5}}, {Ones(1)}));
  EXPECT_EQ(MoireExecute(&d, out.data(), &s, all.data(), 2, 2, 1, 1, badRecord.data(), uint32_t(badRecord.size()), kProduct), 240);
  Bytes trailer = FileFor(Ones(1), 2, 2);
  trailer[trailer.size() - 1] = 'X';
  EXPECT_EQ(MoireExecute(&d, out.data(), &s, all.data(), 2, 2, 1, 1, trailer.data(), uint32_t(trailer.size()), kProduct), 216);
  Bytes counts = FileFor(Ones(1), 2, 2);
  Put32(counts, kSubAt + 32, 0x10000000);
  EXPECT_EQ(MoireExecute(&d, out.data(), &s, all.data(), 2, 2, 1, 1, counts.data(), uint32_t(counts.size()), kProduct), 216);
  EXPECT_EQ(MoireCancel(), 0);
}

TEST(Moire, ChangedGeometryInTheMiddleOfAnImageIsRefused) {
  Image in = RandomImage(16, 8, 3, 16, 3);
  std::vector<uint8_t> all = in.bytes(in.rowBytes()), out(8192);
  Bytes file = FileFor(Ones(2), 2, 2);
  MoireImage s = SourceOf(in, 4), d{0, 0, 0, 0, 0, 0, 0, 1};
  ASSERT_EQ(MoireExecute(&d, out.data(), &s, all.data(), 2, 2, 1, 0, file.data(), uint32_t(file.size()), kProduct), 0);
  // Width and stride agree with each other and 14 divides by the factor, so the band is valid in
  // itself. It is refused because it differs from the 16-pixel band that opened the image.
  s.width = 14;
  s.stride = 14 * 6;
  d = MoireImage{0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(MoireExecute(&d, out.data(), &s, all.data(), 2, 2, 0, 1, file.data(), uint32_t(file.size()), kProduct), 240);
  EXPECT_EQ(MoireCancel(), 0);
}

}  // namespace
