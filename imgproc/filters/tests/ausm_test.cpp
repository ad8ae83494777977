/*
 * Runs the smoothing and unsharp-mask module on generated images and compares its bytes with a
 * plain whole-image reference. FileFor turns a PassSetup into a parameter file; AusmParamAccess
 * loads it for Reference, while RunModule hands it to AusmInit, feeds the image through AusmExec
 * in bands and closes with AusmEnd. The module holds one session at a time, so a second AusmInit
 * before AusmEnd fails with 240. Further tests cover the error codes and the line stage, whose
 * output must equal the module's.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

#include "imgproc/filters/filter_modules.h"
#include "image_fixture.h"
#include "param_fixture.h"

using namespace filters_test;

namespace {

const char* kProduct = "KT683           ";

// ---- Reference, written from the module's rules over a whole image ----

uint32_t High(const Image& im, uint32_t v) { return im.bits == 8 ? v : v >> 8; }
// Compares high bytes for 16-bit samples, so a sum over three channels stays within 3 x 255 = 765
// and the same tables serve both depths.
uint32_t Diff(const Image& im, uint32_t a, uint32_t b) {
  uint32_t x = High(im, a), y = High(im, b);
  return x > y ? x - y : y - x;
}

struct Pt {
  int dx, dy;
};
// Four axis points, then four diagonal ones at about the same distance, both cut to whole pixels.
// Radius 2.5 gives an axis distance of 2 and a diagonal one of int(1.77) = 1; radius 16 gives 16
// and 11.
std::vector<Pt> RingPoints(double radius) {
  int r = int(radius), c = int(std::sqrt(radius * radius * 0.5));
  return {{0, -r}, {0, r}, {-r, 0}, {r, 0}, {-c, -c}, {c, c}, {-c, c}, {c, -c}};
}
bool Inside(const Image& im, int x, int y) { return x >= 0 && y >= 0 && x < im.w && y < im.h; }

// Smoothing: outside points are left out.
Image RefSmooth(const Image& in, double radius, const uint8_t* gain) {
  // Results go to a copy, so smoothed pixels do not feed their neighbours. The centre weighs 100
  // and each ring point its gain; when all points fall outside, as in a 1 x 1 image, the result is
  // 100 c / 100 = c.
  Image out = in;
  auto pts = RingPoints(radius);
  for (int y = 0; y < in.h; ++y)
    for (int x = 0; x < in.w; ++x) {
      uint64_t num[3] = {}, den = 0;
      for (Pt p : pts) {
        int xx = x + p.dx, yy = y + p.dy;
        // Skipping the point keeps its weight out of den as well, so border pixels are not
        // darkened.
        if (!Inside(in, xx, yy)) continue;
        uint32_t d = 0;
        for (int c = 0; c < in.ch; ++c) d += Diff(in, in.at(x, y, c), in.at(xx, yy, c));
        // One gray difference counts three times, as if three equal channels had been summed,
        // which keeps the index on the table's 0..765 scale.
        uint32_t g = gain[in.ch == 1 ? 3 * d : d];
        den += g;
        for (int c = 0; c < in.ch; ++c) num[c] += uint64_t(g) * in.at(xx, yy, c);
      }
      for (int c = 0; c < in.ch; ++c) out.at(x, y, c) = uint32_t((100 * in.at(x, y, c) + num[c]) / (100 + den));
    }
  return out;
}

uint32_t Apply(const Image& im, uint32_t c, uint32_t mean, int32_t amount) {
  // Amounts are percentages of the distance from the mean. With c = 100 and mean = 90, amount 200
  // gives 120 and amount -50 gives 95, halfway towards the mean. The division truncates towards
  // zero, and the signed 64-bit type lets the result fall below 0 before it is clamped.
  int64_t v = int64_t(c) + (int64_t(c) - int64_t(mean)) * amount / 100;
  return uint32_t(std::clamp<int64_t>(v, 0, im.maxValue()));
}

// Disc kind: every point with its coordinates clamped into the image.
Image RefSharpenDisc(const Image& in, double radius, const AusmSharpenPart& sp) {
  Image out = in;
  std::vector<Pt> disc;
  // The range of 16 covers the largest radius a file may hold. The centre belongs to the disc:
  // radius 1.5 keeps squared distances up to 2.25 and so the full 3 x 3 block, 9 points.
  for (int dy = -16; dy <= 16; ++dy)
    for (int dx = -16; dx <= 16; ++dx)
      if (dx * dx + dy * dy <= radius * radius) disc.push_back({dx, dy});
  auto ring = RingPoints(radius);
  auto cl = [&](int x, int y, int c) { return in.at(std::clamp(x, 0, in.w - 1), std::clamp(y, 0, in.h - 1), c); };
  for (int y = 0; y < in.h; ++y)
    for (int x = 0; x < in.w; ++x) {
      // A single sum over ring points and channels picks the table index for the whole pixel; the
      // channels then differ in their amounts and disc means.
      uint32_t s = 0;
      for (Pt p : ring)
        for (int c = 0; c < in.ch; ++c) s += Diff(in, in.at(x, y, c), cl(x + p.dx, y + p.dy, c));
      if (in.ch == 1) s *= 3;
      for (int c = 0; c < in.ch; ++c) {
        uint64_t sum = 0;
        for (Pt p : disc) sum += cl(x + p.dx, y + p.dy, c);
        // Gray images use the amounts of channel 1, not those of channel 0.
        const int32_t* amount = sp.channel[in.ch == 1 ? 1 : c].amount;
        out.at(x, y, c) = Apply(in, in.at(x, y, c), uint32_t(sum / disc.size()), amount[s]);
      }
    }
  return out;
}

// Axis and diagonal kind: inside points only, each group rescaled to four.
Image RefSharpenAxis(const Image& in, double radius, const AusmSharpenPart& sp) {
  Image out = in;
  int r = int(radius), d = int(std::sqrt(radius * radius * 0.5));
  const std::vector<Pt> groups[2] = {{{0, -r}, {0, r}, {-r, 0}, {r, 0}}, {{-d, -d}, {d, d}, {-d, d}, {d, -d}}};
  for (int y = 0; y < in.h; ++y)
    for (int x = 0; x < in.w; ++x) {
      uint32_t s = 0, mean[3];
      for (int c = 0; c < in.ch; ++c) {
        uint32_t cc = in.at(x, y, c), sum[2] = {}, hi[2] = {}, n[2] = {};
        for (int g = 0; g < 2; ++g)
          for (Pt p : groups[g])
            if (Inside(in, x + p.dx, y + p.dy)) {
              uint32_t v = in.at(x + p.dx, y + p.dy, c);
              sum[g] += v, hi[g] += High(in, v), ++n[g];
            }
        // A group that is partly outside is scaled to the weight of four points: two inside values
        // 10 and 20 give 30 x 4 / 2 = 60. A group wholly outside stands for four copies of the
        // centre, which also avoids a division by zero.
        uint32_t ra = n[0] ? sum[0] * 4 / n[0] : 4 * cc, rg = n[1] ? sum[1] * 4 / n[1] : 4 * cc;
        uint32_t ha = n[0] ? hi[0] * 4 / n[0] : 4 * High(in, cc), hg = n[1] ? hi[1] * 4 / n[1] : 4 * High(in, cc);
        // The two depths average differently at borders. With axis values 10 and 20 and one
        // diagonal value 40 inside, 8-bit input gives (60 + 160) >> 3 = 27, each group weighing
        // the same, while 16-bit input gives 70 / 3 = 23, each point weighing the same. Away from
        // the borders both are the mean of eight points.
        if (in.bits == 8)
          mean[c] = (ra + rg) >> 3;
        else
          mean[c] = (n[0] + n[1]) ? (sum[0] + sum[1]) / (n[0] + n[1]) : cc;
        // The index measures axis against diagonal, not neighbour against centre: flat areas give
        // 0, and a channel adds at most 4 x 255 = 1020.
        s += ha > hg ? ha - hg : hg - ha;
      }
      if (in.ch == 1) s *= 3;
      for (int c = 0; c < in.ch; ++c)
        out.at(x, y, c) = Apply(in, in.at(x, y, c), mean[c], sp.channel[in.ch == 1 ? 1 : c].amount[s]);
    }
  return out;
}

Image Reference(const Image& in, const AusmParam& p) {
  Image im = in;
  if (p.smooth.smoothOn) im = RefSmooth(im, p.smooth.smoothRadius, p.smooth.gain);
  // Sharpening starts from the smoothed image, so the order of the two passes matters. Kind 0
  // takes the disc form and other kinds the axis form.
  if (p.sharpen.sharpenOn)
    im = p.sharpen.kernelKind == 0 ? RefSharpenDisc(im, p.sharpen.sharpenRadius, p.sharpen)
                                   : RefSharpenAxis(im, p.sharpen.sharpenRadius, p.sharpen);
  return im;
}

// ---- Module drive ----

struct PassSetup {
  const char* name;
  uint8_t smoothOn;
  uint16_t smoothR10;
  uint8_t sharpenOn;
  uint16_t sharpenR10;
  uint8_t kind;
};

Bytes FileFor(const PassSetup& s) {
  AuEntry e;
  e.smoothOn = s.smoothOn, e.smoothR10 = s.smoothR10, e.sharpenOn = s.sharpenOn, e.sharpenR10 = s.sharpenR10;
  e.kind = s.kind;
  // The three channels get different amounts and thresholds, so a table applied to the wrong
  // channel can show in the output. Channel 2 uses the highest permitted amount, 400, which drives
  // many samples into the clamp.
  e.ch[0] = {40, 0, 150, 10, 40, 120};
  e.ch[1] = {80, 0, 300, 5, 20, 60};
  e.ch[2] = {0, 0, 400, 0, 0, 30};
  AuCurve curve;
  const uint16_t y[5] = {1000, 700, 300, 100, 0};
  const uint16_t x[5] = {0, 50, 150, 400, 1000};
  std::copy(y, y + 5, curve.y);
  std::copy(x, x + 5, curve.x);
  return BuildParamFile(0x10100, "KT683", BuildAuppsb({e}, {curve}));
}

// The padding makes the stride longer than a row by 3 bytes, which is an odd stride for 16-bit
// samples. Expected images are built with rowBytes() and no padding, so FeedBands has to return
// packed rows.
FilterImageDesc DescOf(const Image& im, uint32_t pad = 3) {
  return FilterImageDesc{uint32_t(im.w), uint32_t(im.rowBytes() + pad), uint32_t(im.h), 300, 300,
                         uint8_t(im.ch), uint8_t(im.bits), 0, 0};
}

// The default of 64 destination rows exceeds the height of the test images, so output room limits
// a call just where a test passes a smaller number. AusmEnd must run before the next AusmInit,
// hence EXPECT rather than ASSERT, which would return early.
std::vector<uint8_t> RunModule(const Bytes& file, const Image& in, int plan, uint32_t destRows = 64) {
  FilterImageDesc d = DescOf(in);
  AusmMode mode{0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(AusmInit(file.data(), uint32_t(file.size()), kProduct, &mode, &d, &d), 0);
  int32_t err = 0;
  auto out = FeedBands(AusmExec, in, d, plan, destRows, &err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(AusmEnd(), 0);
  return out;
}

// Later tests pick entries 1 and 5 by index, so new rows belong at the end.
const PassSetup kSetups[] = {
    {"smoothing only", 1, 25, 0, 20, 0},
    {"disc sharpening", 0, 20, 1, 30, 0},
    {"disc radius 1.5", 0, 20, 1, 15, 0},
    {"axis sharpening", 0, 20, 1, 25, 1},
    {"axis sharpening, kind 2", 0, 20, 1, 40, 2},
    {"smoothing then disc", 1, 20, 1, 20, 0},
    {"smoothing then axis", 1, 30, 1, 30, 1},
    {"both off", 0, 20, 0, 20, 0},
};
// Channel count, then bits per sample.
const int kFormats[][2] = {{1, 8}, {1, 16}, {3, 8}, {3, 16}};

TEST(UnsharpMask, AgreesWithTheReferenceAndIsBandInvariant) {
  uint32_t seed = 1;
  for (const PassSetup& s : kSetups)
    for (auto [ch, bits] : kFormats) {
      Bytes file = FileFor(s);
      Image in = RandomImage(23, 17, ch, bits, seed++);
      auto p = std::make_unique<AusmParam>();
      FilterImageDesc d = DescOf(in);
      AusmMode mode{0, 0, 0, 0, 0, 0, 1};
      ASSERT_EQ(AusmParamAccess(p.get(), &d, &mode, kProduct, file.data(), uint32_t(file.size()), 1), 0);
      std::vector<uint8_t> want = Reference(in, *p).bytes(in.rowBytes());
      // The plan changes how rows are cut into bands; the bytes must not depend on it, because
      // neighbours in an earlier or later band count just like those in the same one.
      for (int plan : {0, -1, 7, 99}) {
        auto got = RunModule(file, in, plan);
        ASSERT_EQ(got, want) << s.name << " ch " << ch << " bits " << bits << " plan " << plan;
      }
      // Output room of one row per call: the held rows come out through flushes.
      ASSERT_EQ(RunModule(file, in, -1, 1), want) << s.name << " one-row destination";
    }
}

// Rows several working blocks wide, large kernels, and samples from the ends of
// the range, so the whole-row forms of the routines run in every format.
Image WideImage(int w, int h, int ch, int bits, uint32_t seed) {
  Image im = RandomImage(w, h, ch, bits, seed);
  std::mt19937 rng(seed);
  const uint32_t top = im.maxValue();
  // About one sample in five becomes 0 or the largest value, with equal chance. Such jumps give
  // large differences and push sharpened samples past both ends of the range.
  for (auto& v : im.s)
    if (rng() % 5 == 0) v = (rng() % 2) ? top : 0;
  return im;
}

TEST(UnsharpMask, WideImagesWithLargeKernelsAgreeWithTheReference) {
  // Unequal radii in the two passes make each need its own number of held rows. Radius 16 spans 33
  // rows of the 40-row image, so most rows have part of the disc beyond the top or bottom.
  const PassSetup setups[] = {
      {"smoothing 2 then disc 8", 1, 20, 1, 80, 0},
      {"smoothing 8 then disc 2", 1, 80, 1, 20, 0},
      {"disc 16", 0, 20, 1, 160, 0},
      {"smoothing 16", 1, 160, 0, 20, 0},
  };
  uint32_t seed = 500;
  for (const PassSetup& s : setups)
    for (auto [ch, bits] : kFormats) {
      Bytes file = FileFor(s);
      Image in = WideImage(150, 40, ch, bits, seed++);
      auto p = std::make_unique<AusmParam>();
      FilterImageDesc d = DescOf(in);
      AusmMode mode{0, 0, 0, 0, 0, 0, 1};
      ASSERT_EQ(AusmParamAccess(p.get(), &d, &mode, kProduct, file.data(), uint32_t(file.size()), 1), 0);
      std::vector<uint8_t> want = Reference(in, *p).bytes(in.rowBytes());
      for (int plan : {0, 7}) ASSERT_EQ(RunModule(file, in, plan), want) << s.name << " ch " << ch << " bits " << bits;
    }
}

TEST(UnsharpMask, TinyImagesSmallerThanTheKernel) {
  PassSetup s{"big disc", 1, 160, 1, 160, 0};
  Bytes file = FileFor(s);
  // At 1 x 1 both passes return the input: smoothing finds no ring point inside, and clamping
  // folds the whole disc onto the one pixel. The other two sizes are smaller than the radius in
  // one direction only.
  for (auto [w, h] : {std::pair{1, 1}, {3, 40}, {40, 2}}) {
    Image in = RandomImage(w, h, 3, 8, uint32_t(w * 100 + h));
    auto p = std::make_unique<AusmParam>();
    FilterImageDesc d = DescOf(in);
    AusmMode mode{0, 0, 0, 0, 0, 0, 1};
    ASSERT_EQ(AusmParamAccess(p.get(), &d, &mode, kProduct, file.data(), uint32_t(file.size()), 1), 0);
    EXPECT_EQ(RunModule(file, in, -1), Reference(in, *p).bytes(in.rowBytes())) << w << "x" << h;
  }
}

TEST(UnsharpMask, FlatCurveAverageByHand) {
  // Gray 8-bit, smoothing only, gain 100 everywhere: (100 c + 100 sum) / 900.
  AuEntry e;
  e.smoothOn = 1, e.smoothR10 = 15;
  Bytes file = BuildParamFile(0x10100, "KT683", BuildAuppsb({e}, {AuCurve{}}));
  Image in(3, 3, 1, 8);
  for (int i = 0; i < 9; ++i) in.s[i] = uint32_t(i * 10);
  auto out = RunModule(file, in, 0);
  // Radius 1.5 puts both distances at 1, so the ring is the eight neighbours of the centre: (4000
  // + 32000) / 900 = 40. Index 4 is the centre because the returned rows are packed.
  EXPECT_EQ(out[4], (40 * 100 + 100 * (0 + 10 + 20 + 30 + 50 + 60 + 70 + 80)) / 900);
}

TEST(UnsharpMask, ExecutionErrorsAreTables) {
  Bytes file = FileFor(kSetups[5]);
  Image in = RandomImage(8, 6, 3, 8, 5);
  FilterImageDesc d = DescOf(in);
  AusmMode mode{0, 0, 0, 0, 0, 0, 1};
  std::vector<uint8_t> src(d.stride * 6), dst(d.stride * 6);
  FilterImageDesc w{};
  // No session is open yet, so execution is refused with 240, as is a second AusmInit further
  // down.
  EXPECT_EQ(AusmExec(src.data(), uint32_t(src.size()), &d, dst.data(), uint32_t(dst.size()), &w), 240);
  ASSERT_EQ(AusmInit(file.data(), uint32_t(file.size()), kProduct, &mode, &d, &d), 0);
  EXPECT_EQ(AusmInit(file.data(), uint32_t(file.size()), kProduct, &mode, &d, &d), 240);
  struct Case {
    const char* name;
    void (*edit)(FilterImageDesc&);
    uint32_t srcSize, dstSize;
    int32_t want;
  };
  const uint32_t full = d.stride * 6;
  // Field errors are 32 plus the position of the field in the descriptor. Rows that enlarge the
  // band also get larger buffers, and the 16-bit row doubles its stride, so that an earlier size
  // or stride error cannot hide the code under test.
  const Case cases[] = {
      {"taller than the image", [](FilterImageDesc& b) { b.height = 7; }, full * 2, full * 2, 34},
      {"other width", [](FilterImageDesc& b) { b.width = 7; }, full, full, 32},
      {"other stride", [](FilterImageDesc& b) { b.stride += 3; }, full * 2, full * 2, 33},
      {"gray band", [](FilterImageDesc& b) { b.channels = 1; }, full, full, 32 + 6},
      {"16-bit band", [](FilterImageDesc& b) { b.bits = 16; b.stride *= 2; }, full * 2, full * 2, 39},
      {"source too small", [](FilterImageDesc&) {}, full - 1, full, 16},
      {"destination too small", [](FilterImageDesc&) {}, full, full - 1, 16},
      {"unequal resolutions", [](FilterImageDesc& b) { b.yResolution = 600; }, full, full, 37},
  };
  for (const auto& c : cases) {
    FilterImageDesc band = d;
    c.edit(band);
    std::vector<uint8_t> s(c.srcSize), t(c.dstSize);
    EXPECT_EQ(AusmExec(s.data(), c.srcSize, &band, t.data(), c.dstSize, &w), c.want) << c.name;
  }
  EXPECT_EQ(AusmExec(nullptr, full, &d, dst.data(), full, &w), 240);
  // Rows beyond the image are refused even in small bands.
  FilterImageDesc four = d;
  four.height = 4;
  // This band starts at row 0 because the refused calls above did not advance the position. The
  // next four rows would end at 8 in an image of 6 and give 34.
  EXPECT_EQ(AusmExec(src.data(), full, &four, dst.data(), full, &w), 0);
  EXPECT_EQ(AusmExec(src.data(), full, &four, dst.data(), full, &w), 34);
  EXPECT_EQ(AusmEnd(), 0);
  EXPECT_EQ(AusmEnd(), 240);
}

TEST(UnsharpMask, InitialisationErrors) {
  Bytes file = FileFor(kSetups[1]);
  FilterImageDesc d{8, 24, 6, 300, 300, 3, 8, 0, 0};
  struct Case {
    const char* name;
    AusmMode mode;
    FilterImageDesc in, out;
    int32_t want;
  };
  FilterImageDesc h0 = d, w9 = d, r6 = d;
  h0.height = 0, w9.width = 7, r6.xResolution = r6.yResolution = 600;
  const Case cases[] = {
      {"selector A", {2, 0, 0, 0, 0, 0, 1}, d, d, 48},
      {"selector B", {0, 3, 0, 0, 0, 0, 1}, d, d, 49},
      {"selector C", {0, 0, 2, 0, 0, 0, 1}, d, d, 50},
      {"selector D", {0, 0, 0, 0, 0, 2, 1}, d, d, 51},
      {"source class", {0, 0, 0, 0, 0x4000, 0, 1}, d, d, 52},
      {"height 0", {0, 0, 0, 0, 0, 0, 1}, h0, h0, 34},
      {"widths differ", {0, 0, 0, 0, 0, 0, 1}, d, w9, 32},
      {"resolutions differ", {0, 0, 0, 0, 0, 0, 1}, d, r6, 35},
      {"no entry for 600 dpi", {0, 0, 0, 0, 0, 0, 1}, r6, r6, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AusmInit(file.data(), uint32_t(file.size()), kProduct, &c.mode, &c.in, &c.out), c.want) << c.name;
    // Needed after rows that succeed, since an open session would turn the next result into 240.
    // After a failed AusmInit there is nothing to end, so the return value is ignored.
    AusmEnd();
  }
  AusmMode m{0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(AusmInit(nullptr, 0, kProduct, &m, &d, &d), 208);
  EXPECT_EQ(AusmInit(file.data(), uint32_t(file.size()), nullptr, &m, &d, &d), 214);
  // Neither failed call above may leave a session open.
  EXPECT_EQ(AusmEnd(), 240);
}

// ---- Line stage ----

struct Plugin {
  void* table[4] = {};
  // The info points to this word, and the word to the table, so the stage reaches its functions
  // through two steps. Both pointers aim into the object itself, so a copied Plugin would still
  // refer to the first one.
  void** holderWord = table;
  ParamInfo_struct info{nullptr, &holderWord};
  Plugin() { FillAusmFunctionTable(table); }
};

TEST(UnsharpMaskStage, HoldsRowsBackFlushesThemAndReportsTheEnd) {
  Bytes file = FileFor(PassSetup{"disc 2.0", 0, 20, 1, 20, 0});  // ring of 4 rows
  Image in = RandomImage(9, 10, 3, 8, 42);
  Plugin plugin;
  StageImageInfo info{};
  info.width = in.w, info.height = in.h, info.channels = 3, info.bits = 8;
  info.xResolution = info.yResolution = 300;
  info.bytesPerLine = int64_t(in.rowBytes());
  info.paramData = file.data(), info.paramSize = uint32_t(file.size()), info.product = kProduct;
  info.scanClass = 2;
  // Starts as a non-null value to show that ausm_initialize sets the handle without reading
  // meaning into the old one.
  void* h = reinterpret_cast<void*>(1);
  ASSERT_EQ(ausm_initialize(&h, &plugin.info, &info), 0);
  std::vector<uint8_t> all = in.bytes(in.rowBytes()), out;
  int firstOut = -1;
  for (int y = 0; y < in.h; ++y) {
    // One-line caller buffers: the stage never writes past them.
    auto line = std::make_unique<uint8_t[]>(in.rowBytes());
    std::memcpy(line.get(), &all[y * in.rowBytes()], in.rowBytes());
    ausm_set_line(h, line.get());
    int32_t r;
    // 1 means a line was delivered, 0 that another input line is needed, and 0x05030000 that the
    // image is complete. One input line can release several: the last one brings out rows 7, 8 and
    // 9.
    while ((r = ausm_get_line(h, line.get())) == 1) {
      if (firstOut < 0) firstOut = y;
      out.insert(out.end(), line.get(), line.get() + in.rowBytes());
    }
    ASSERT_EQ(r, y + 1 < in.h ? 0 : 0x05030000) << y;
  }
  EXPECT_EQ(firstOut, 2);  // rows wait for two rows below them
  auto line = std::make_unique<uint8_t[]>(in.rowBytes());
  EXPECT_EQ(ausm_get_line(h, line.get()), 0x05030000);
  ausm_terminate(&h);
  EXPECT_EQ(h, nullptr);
  ausm_terminate(&h);
  // RunModule opens its own session, so the stage has to be terminated before this comparison.
  EXPECT_EQ(out, RunModule(file, in, 0));
}

TEST(UnsharpMaskStage, InitialisationFailureFreesEverything) {
  Bytes file = FileFor(kSetups[1]);
  Plugin plugin;
  StageImageInfo info{};
  info.width = 4, info.height = 4, info.channels = 3, info.bits = 8;
  info.xResolution = info.yResolution = 2400;  // no entry serves 2400 dpi
  info.bytesPerLine = 12;
  info.paramData = file.data(), info.paramSize = uint32_t(file.size()), info.product = kProduct;
  void* h = nullptr;
  // The low part of a stage error is the module's own code, here 216 because no entry fits; the
  // line size of 0 below gives 33 in the same way.
  EXPECT_EQ(ausm_initialize(&h, &plugin.info, &info), 0x05000000 | 216);
  EXPECT_EQ(h, nullptr);
  info.xResolution = info.yResolution = 300;
  info.bytesPerLine = 0;
  EXPECT_EQ(ausm_initialize(&h, &plugin.info, &info), 0x05000000 | 33);
  // Shows that both failed starts closed the module's session and not just the stage handle.
  EXPECT_EQ(AusmEnd(), 240);
}

}  // namespace
