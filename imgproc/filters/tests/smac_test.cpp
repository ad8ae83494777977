/*
 * Checks the smoothing module against a plain pixel-by-pixel reference and against tables of
 * expected return codes. The image tests build a parameter file around a smoothing sub-block, send
 * an image through RunModule and compare the bytes with what the reference or a hand-worked case
 * gives. The module holds one run at a time between SmacInit and SmacEnd, so a test that opens a
 * run must close it before the next one starts. The last test drives the same smoothing line by
 * line through the stage functions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

#include "imgproc/filters/filter_modules.h"
#include "image_fixture.h"
#include "param_fixture.h"

using namespace filters_test;

namespace {

// Already padded to 16 characters, the form in which BuildParamFile stores the product name.
const char* kProduct = "KT683           ";

// ---- Reference, from the module's rules ----

int32_t Clamp(int32_t v, int32_t hi) { return std::clamp(v, 0, hi); }

// Needs three channels. The sums are formed in double and cut toward zero, which the module must
// match exactly: 8-bit red (255, 0, 0) gives 76.245, 84.98 and 255.5, stored as (76, 84, 255).
Image ToYcc(const Image& in) {
  Image o = in;
  const double mid = in.bits == 8 ? 128.0 : 32768.0;
  const int32_t hi = int32_t(in.maxValue());
  for (int y = 0; y < in.h; ++y)
    for (int x = 0; x < in.w; ++x) {
      double r = in.at(x, y, 0), g = in.at(x, y, 1), b = in.at(x, y, 2);
      o.at(x, y, 0) = uint32_t(Clamp(int32_t(0.299 * r + 0.587 * g + 0.114 * b), hi));
      o.at(x, y, 1) = uint32_t(Clamp(int32_t(-0.1687 * r - 0.3313 * g + 0.5 * b + mid), hi));
      o.at(x, y, 2) = uint32_t(Clamp(int32_t(0.5 * r - 0.4187 * g - 0.0813 * b + mid), hi));
    }
  return o;
}

// Not an exact inverse of ToYcc, since both directions truncate: (76, 84, 255) comes back as
// 254.05, 0.45 and -1.97, stored as (254, 0, 0). Pixels that smoothing leaves alone can therefore
// still change.
Image ToRgb(const Image& in) {
  Image o = in;
  const int32_t mid = in.bits == 8 ? 128 : 32768, hi = int32_t(in.maxValue());
  for (int y = 0; y < in.h; ++y)
    for (int x = 0; x < in.w; ++x) {
      double Y = in.at(x, y, 0);
      int32_t cb = int32_t(in.at(x, y, 1)) - mid, cr = int32_t(in.at(x, y, 2)) - mid;
      o.at(x, y, 0) = uint32_t(Clamp(int32_t(Y + 1.402 * cr), hi));
      o.at(x, y, 1) = uint32_t(Clamp(int32_t(Y - 0.34414 * cb - 0.71414 * cr), hi));
      o.at(x, y, 2) = uint32_t(Clamp(int32_t(Y + 1.772 * cb), hi));
    }
  return o;
}

// Holds the smoothed value m between the old value v and neutral n, so chroma moves only toward
// neutral and never past it: v = 100, m = 140, n = 128 gives 128, and v = 60, m = 30 stays 60.
uint32_t Limit(uint32_t v, uint32_t m, uint32_t n) { return std::clamp(m, std::min(v, n), std::max(v, n)); }

// Smooths the two chroma channels and leaves luma as converted. Neighbours are read from `in` and
// results go to `out`, so no pixel sees an already smoothed neighbour. The first and last rows are
// not smoothed but still pass through both conversions.
Image Reference(const Image& rgb, int strength) {
  // Strength 0 has to skip the conversions too, because their truncation alone would change
  // pixels.
  if (strength == 0) return rgb;
  Image in = ToYcc(rgb), out = in;
  const uint32_t n = rgb.bits == 8 ? 128 : 32768;
  for (int y = 1; y + 1 < in.h; ++y)
    for (int x = (strength == 1 ? 1 : 0); x < (strength == 1 ? in.w - 1 : in.w); ++x) {
      for (int c = 1; c < 3; ++c) {
        uint32_t v = in.at(x, y, c), m = v;
        if (strength == 2) {
          uint32_t a = in.at(x, y - 1, c), b = in.at(x, y + 1, c);
          uint32_t ya = in.at(x, y - 1, 0), yx = in.at(x, y, 0), yb = in.at(x, y + 1, 0);
          // Luma with a strict peak or valley in the same place suggests real detail, so the
          // chroma is then corrected less firmly.
          bool gentle = (yx > ya && yx > yb) || (yx < ya && yx < yb);
          bool peak = v > a && v > b, valley = v < a && v < b;
          // Both comparisons are strict: with an equal neighbour there is neither peak nor valley,
          // and m keeps the old value.
          if (peak || valley) {
            uint32_t nearer = peak ? std::max(a, b) : std::min(a, b);
            // The gentle form keeps a quarter of the old value: 200 with nearer neighbour 130
            // gives (200 + 390) >> 2 = 147 instead of 130.
            m = gentle ? (v + 3 * nearer) >> 2 : nearer;
          }
        } else {
          // A median over the 3 x 3 window in which the centre counts three times. The centre
          // therefore survives unless at least six of its eight neighbours lie on the same side of
          // it. 16-bit samples are compared by their high bytes only.
          std::vector<uint32_t> s;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) s.push_back(in.at(x + dx, y + dy, c) >> (in.bits == 8 ? 0 : 8));
          // s[4] is the centre only while the samples are in window order, so the copies must be
          // added before the sort. They make 11 samples, with the median at index 5.
          s.push_back(s[4]);
          s.push_back(s[4]);
          std::sort(s.begin(), s.end());
          // Multiplying by 257 repeats the byte in both halves of the 16-bit sample, 0x90 becoming
          // 0x9090. Limit then keeps this coarser value from moving the sample away from neutral.
          m = s[5] * (in.bits == 8 ? 1 : 257);
        }
        out.at(x, y, c) = Limit(v, m, n);
      }
    }
  return ToRgb(out);
}

// The stride is one byte more than the row's samples, so code that derived it from the width would
// read shifted rows. With 16-bit samples it also puts every second row at an odd offset.
FilterImageDesc DescOf(const Image& im, uint32_t xres = 300) {
  return FilterImageDesc{uint32_t(im.w), uint32_t(im.rowBytes() + 1), uint32_t(im.h), xres, xres,
                         uint8_t(im.ch), uint8_t(im.bits), 0, 0};
}

// Runs one whole init, execute and end cycle and returns the rows gathered by FeedBands. The
// checks are EXPECT because ASSERT needs a function returning void; it also means SmacEnd still
// runs after a failure and the next run finds the module closed.
std::vector<uint8_t> RunModule(const Bytes& file, const Image& in, int plan, uint32_t destRows = 64) {
  FilterImageDesc d = DescOf(in);
  SmacMode mode{1, 0, 0};
  EXPECT_EQ(SmacInit(file.data(), uint32_t(file.size()), kProduct, &mode, &d, &d), 0);
  int32_t err = 0;
  auto out = FeedBands(SmacExec, in, d, plan, destRows, &err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(SmacEnd(), 0);
  return out;
}

TEST(Smoothing, AgreesWithTheReferenceAndIsBandInvariant) {
  uint32_t seed = 3;
  for (int strength : {0, 1, 2})
    for (int bits : {8, 16}) {
      Bytes file = BuildParamFile(0x10F00, "KT683", SimpleSmppsb(uint8_t(strength)));
      // The seed moves on with every image, so each pair of strength and depth gets its own
      // samples.
      Image in = RandomImage(19, 15, 3, bits, seed++);
      auto want = Reference(in, strength).bytes(in.rowBytes());
      // One expected result serves every plan: smoothing needs the rows above and below, yet the
      // way the image is cut into bands must not show in the output.
      for (int plan : {0, -1, 5, 77}) ASSERT_EQ(RunModule(file, in, plan), want) << strength << " " << bits << " " << plan;
      ASSERT_EQ(RunModule(file, in, -1, 1), want);
    }
}

// Rows wide enough for many vector steps, with samples from the ends and the
// middle of the range (gray patches give chroma at neutral and next to it).
Image ExtremeImage(int w, int h, int bits, uint32_t seed) {
  Image im(w, h, 3, bits);
  std::mt19937 rng(seed);
  // The middle is the neutral chroma value: (255 + 1) / 2 = 128, or 32768 for 16 bits.
  const uint32_t top = im.maxValue(), mid = (top + 1) / 2;
  const uint32_t picks[] = {0, 1, mid - 1, mid, mid + 1, top - 1, top};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t gray = picks[rng() % 7];
      for (int c = 0; c < 3; ++c) {
        uint32_t r = rng() % 4;
        // A quarter of the samples take the pixel's shared gray, a quarter a separate pick from
        // the list and half any value. The gray is drawn once per pixel, so channels that take it
        // are equal.
        im.at(x, y, c) = r == 0 ? gray : r == 1 ? picks[rng() % 7] : rng() % (top + 1);
      }
    }
  return im;
}

TEST(Smoothing, WideRowsWithExtremeSamplesAgreeWithTheReference) {
  uint32_t seed = 40;
  for (int strength : {1, 2})
    for (int bits : {8, 16})
      for (int w : {8, 37, 64, 101}) {
        Bytes file = BuildParamFile(0x10F00, "KT683", SimpleSmppsb(uint8_t(strength)));
        Image in = ExtremeImage(w, 9, bits, seed++);
        auto want = Reference(in, strength).bytes(in.rowBytes());
        for (int plan : {0, 5}) ASSERT_EQ(RunModule(file, in, plan), want) << strength << " " << bits << " " << w;
      }
}

// An RGB pixel whose forward conversion lands exactly on (Y, Cb, Cr): searched near the
// back conversion of the target, where the truncations leave every preimage.
bool RgbFor(uint32_t y, uint32_t cb, uint32_t cr, int bits, uint32_t rgb[3]) {
  Image want(1, 1, 3, bits);
  want.at(0, 0, 0) = y, want.at(0, 0, 1) = cb, want.at(0, 0, 2) = cr;
  const Image guess = ToRgb(want);
  const int32_t hi = int32_t(want.maxValue());
  Image probe(1, 1, 3, bits);
  // Tries up to 9 * 9 * 9 = 729 candidates around the guess and takes the first that converts
  // exactly. Clamping can repeat a candidate at the range's ends, which costs only time.
  for (int dr = -4; dr <= 4; ++dr)
    for (int dg = -4; dg <= 4; ++dg)
      for (int db = -4; db <= 4; ++db) {
        probe.at(0, 0, 0) = uint32_t(Clamp(int32_t(guess.at(0, 0, 0)) + dr, hi));
        probe.at(0, 0, 1) = uint32_t(Clamp(int32_t(guess.at(0, 0, 1)) + dg, hi));
        probe.at(0, 0, 2) = uint32_t(Clamp(int32_t(guess.at(0, 0, 2)) + db, hi));
        if (ToYcc(probe).s == want.s) {
          for (int c = 0; c < 3; ++c) rgb[c] = probe.at(0, 0, c);
          return true;
        }
      }
  // No candidate fits, for example when the target lies outside the RGB cube; rgb is then left
  // unset and must not be used.
  return false;
}

// Chroma cases worked out by hand on a column of three pixels: the chroma of one
// channel above, at and below the centre (the other chroma stays flat), the luma per
// row, and the centre's value after smoothing.
struct ChromaCase {
  const char* name;
  int bits, channel;  // channel 1 Cb, 2 Cr
  uint32_t above, centre, below;
  uint32_t yAbove, yCentre, yBelow;
  uint32_t want;
};

TEST(Smoothing, StrengthTwoChromaCases) {
  // The shifted sums come to 147, 77 and, for 16 bits, 37760. In the firm valley the nearer
  // neighbour is 140, but the step from 100 stops at 128; in the held case the nearer neighbour 30
  // lies farther from neutral than 60.
  const ChromaCase cases[] = {
      {"peak, flat luma: firm, to the nearer neighbour", 8, 2, 120, 200, 130, 100, 100, 100, 130},
      {"peak where luma peaks: gentle", 8, 2, 120, 200, 130, 110, 120, 110, (200 + 3 * 130) >> 2},
      {"peak where luma has a valley: gentle", 8, 1, 120, 200, 130, 120, 110, 120, (200 + 3 * 130) >> 2},
      {"valley, firm: stops at neutral", 8, 2, 140, 100, 150, 100, 100, 100, 128},
      {"valley below neutral, gentle: moves up", 8, 1, 80, 70, 90, 140, 150, 140, (70 + 3 * 80) >> 2},
      {"rising, no peak: unchanged", 8, 2, 100, 150, 200, 100, 100, 100, 150},
      {"peak below neutral would move away from it: held", 8, 1, 30, 60, 25, 200, 200, 200, 60},
      {"plateau (equal neighbour) is no peak", 8, 2, 150, 170, 170, 100, 100, 100, 170},
      {"16-bit peak, gentle", 16, 2, 30720, 51200, 33280, 23040, 25600, 23040, (51200 + 3 * 33280) >> 2},
      {"16-bit valley, firm: stops at neutral", 16, 1, 36000, 20000, 40000, 25600, 25600, 25600, 32768},
  };
  for (const auto& c : cases) {
    const uint32_t neutral = c.bits == 8 ? 128 : 32768;
    // One column of three rows: only the middle row has a neighbour both above and below, so it
    // alone can be smoothed.
    Image ycc(1, 3, 3, c.bits), rgb(1, 3, 3, c.bits);
    const uint32_t chroma[3] = {c.above, c.centre, c.below}, luma[3] = {c.yAbove, c.yCentre, c.yBelow};
    for (int y = 0; y < 3; ++y) {
      ycc.at(0, y, 0) = luma[y];
      ycc.at(0, y, c.channel) = chroma[y];
      // 3 - channel is the other chroma, 2 for 1 and 1 for 2.
      ycc.at(0, y, 3 - c.channel) = neutral;
      uint32_t px[3];
      ASSERT_TRUE(RgbFor(ycc.at(0, y, 0), ycc.at(0, y, 1), ycc.at(0, y, 2), c.bits, px)) << c.name << " row " << y;
      for (int ch = 0; ch < 3; ++ch) rgb.at(0, y, ch) = px[ch];
    }
    // Confirms that the module will see exactly the YCC values of the table after its own forward
    // conversion; otherwise the worked numbers would not apply.
    ASSERT_EQ(ToYcc(rgb).s, ycc.s) << c.name;
    // Only the centre's chroma moves; all three rows leave through the back conversion.
    Image smoothed = ycc;
    smoothed.at(0, 1, c.channel) = c.want;
    Bytes file = BuildParamFile(0x10F00, "KT683", SimpleSmppsb(2));
    EXPECT_EQ(RunModule(file, rgb, 0), ToRgb(smoothed).bytes(rgb.rowBytes())) << c.name;
  }
}

// A one-channel image has no chroma to smooth, so it must come back unchanged even at strength 1.
TEST(Smoothing, GrayImagesPassUnchanged) {
  Bytes file = BuildParamFile(0x10F00, "KT683", SimpleSmppsb(1));
  Image in = RandomImage(10, 6, 1, 8, 9);
  EXPECT_EQ(RunModule(file, in, -1), in.bytes(in.rowBytes()));
}

struct SubCase {
  const char* name;
  Bytes sub;
  uint32_t xres;
  uint16_t sourceClass;
  int32_t want;
};

TEST(Smoothing, ParameterErrors) {
  Bytes good = SimpleSmppsb(1);
  // Copies the valid sub-block and changes one byte, so that each case has a single cause of
  // failure.
  auto edited = [&](size_t at, uint8_t v) {
    Bytes b = good;
    b[at] = v;
    return b;
  };
  Bytes sizeField = good;
  // Offset 28 holds the sub-block's own size, which no longer agrees with the real one.
  Put32(sizeField, 28, 1);
  Bytes hugeRange = good;
  // 48 + 6 is the range count in the second section, set one above the limit of 16.
  Put16(hugeRange, 48 + 6, 17);
  // 40 bytes end inside the first section, which is 48 bytes long.
  Bytes truncated(good.begin(), good.begin() + 40);
  const SubCase cases[] = {
      {"valid", good, 300, 0, 0},
      {"outside every range", good, 2400, 0, 216},
      {"source class not listed", good, 300, 0x1000, 52},
      {"header tag", edited(0, 0xFE), 300, 0, 216},
      {"magic", edited(16, 'X'), 300, 0, 216},
      {"size field", sizeField, 300, 0, 215},
      {"more than 16 ranges", hugeRange, 300, 0, 216},
      {"trailer end mark", edited(good.size() - 1, 'X'), 300, 0, 216},
      {"sub-block shorter than its records", truncated, 300, 0, 216},
  };
  for (const auto& c : cases) {
    Bytes file = BuildParamFile(0x10F00, "KT683", c.sub);
    SmacParam p{};
    SmacMode m{1, 0, c.sourceClass};
    FilterImageDesc d{8, 24, 4, c.xres, c.xres, 3, 8, 0, 0};
    EXPECT_EQ(SmacModuleControl(0x100, &p, file.data(), uint32_t(file.size()), kProduct, &m, &d), c.want) << c.name;
  }
  Bytes file = BuildParamFile(0x10F00, "KT683", good);
  SmacParam p{};
  SmacMode m{1, 0, 0};
  FilterImageDesc d{8, 24, 4, 300, 300, 3, 8, 0, 0};
  // 0x100 reads the parameters into p and 0x101 writes them back; 0x102 is neither and is refused.
  // A missing file has its own code, 208.
  EXPECT_EQ(SmacModuleControl(0x102, &p, file.data(), uint32_t(file.size()), kProduct, &m, &d), 240);
  EXPECT_EQ(SmacModuleControl(0x100, &p, nullptr, 0, kProduct, &m, &d), 208);
  ASSERT_EQ(SmacModuleControl(0x100, &p, file.data(), uint32_t(file.size()), kProduct, &m, &d), 0);
  EXPECT_EQ(p.strength, 1);
  EXPECT_EQ(p.entryWord, 0x11223344u);
  // The write goes into the file buffer in memory, so reading it again into a fresh q must show
  // both changed fields.
  p.strength = 2;
  p.entryWord = 7;
  ASSERT_EQ(SmacModuleControl(0x101, &p, file.data(), uint32_t(file.size()), kProduct, &m, &d), 0);
  SmacParam q{};
  ASSERT_EQ(SmacModuleControl(0x100, &q, file.data(), uint32_t(file.size()), kProduct, &m, &d), 0);
  EXPECT_EQ(q.strength, 2);
  EXPECT_EQ(q.entryWord, 7u);
  p.strength = 3;
  EXPECT_EQ(SmacModuleControl(0x101, &p, file.data(), uint32_t(file.size()), kProduct, &m, &d), 240);
  SmacMode bad{2, 0, 0};
  // A failed SmacInit must leave no run open, which SmacEnd shows by answering 240.
  EXPECT_EQ(SmacInit(file.data(), uint32_t(file.size()), kProduct, &bad, &d, &d), 49);
  EXPECT_EQ(SmacEnd(), 240);
}

TEST(Smoothing, ExecutionErrorsAreTables) {
  struct Case {
    const char* name;
    // Lambdas without captures convert to plain function pointers, which keeps the table simple.
    void (*edit)(FilterImageDesc&);
    int srcRows, dstRows;  // buffer sizes in image rows; -1: one byte short of the image
    int32_t want;
  };
  const Case cases[] = {
      {"taller than the image", [](FilterImageDesc& b) { b.height = 7; }, 14, 14, 34},
      {"other width", [](FilterImageDesc& b) { b.width = 7; }, 6, 6, 32},
      {"other stride", [](FilterImageDesc& b) { b.stride += 3; }, 12, 12, 33},
      {"gray band", [](FilterImageDesc& b) { b.channels = 1; }, 6, 6, 38},
      {"16-bit band", [](FilterImageDesc& b) { b.bits = 16; b.stride *= 2; }, 12, 12, 39},
      {"source too small", [](FilterImageDesc&) {}, -1, 6, 16},
      {"destination too small", [](FilterImageDesc&) {}, 6, -1, 16},
      {"unequal resolutions", [](FilterImageDesc& b) { b.yResolution = 600; }, 6, 6, 37},
  };
  // The same codes are expected with and without smoothing, so a strength of 0 must not bypass the
  // checks.
  for (int strength : {0, 2}) {
    Bytes file = BuildParamFile(0x10F00, "KT683", SimpleSmppsb(uint8_t(strength)));
    const FilterImageDesc d = DescOf(Image(8, 6, 3, 8));
    SmacMode mode{1, 0, 0};
    FilterImageDesc w{};
    std::vector<uint8_t> src(d.stride * 6), dst(d.stride * 6);
    EXPECT_EQ(SmacExec(src.data(), uint32_t(src.size()), &d, dst.data(), uint32_t(dst.size()), &w), 240);
    ASSERT_EQ(SmacInit(file.data(), uint32_t(file.size()), kProduct, &mode, &d, &d), 0);
    // The second SmacInit is refused, but the first run stays open and serves the calls below.
    EXPECT_EQ(SmacInit(file.data(), uint32_t(file.size()), kProduct, &mode, &d, &d), 240);
    const uint32_t full = d.stride * 6;
    for (const auto& c : cases) {
      FilterImageDesc band = d;
      c.edit(band);
      // With a stride of 25 the full image takes 150 bytes, and -1 gives 149. The other sizes are
      // large enough for the edited band, so that only the edited field can cause the error.
      const uint32_t srcSize = c.srcRows < 0 ? full - 1 : d.stride * c.srcRows;
      const uint32_t dstSize = c.dstRows < 0 ? full - 1 : d.stride * c.dstRows;
      std::vector<uint8_t> s(srcSize), t(dstSize);
      EXPECT_EQ(SmacExec(s.data(), srcSize, &band, t.data(), dstSize, &w), c.want) << c.name << " strength " << strength;
    }
    EXPECT_EQ(SmacExec(nullptr, full, &d, dst.data(), full, &w), 240);
    EXPECT_EQ(SmacExec(src.data(), full, &d, nullptr, full, &w), 240);
    // Rows beyond the image are refused even in small bands.
    FilterImageDesc four = d;
    four.height = 4;
    // Accepted only if the refused calls above used up no rows of the image. Four more rows would
    // then make 8 of 6, hence code 34.
    EXPECT_EQ(SmacExec(src.data(), full, &four, dst.data(), full, &w), 0);
    EXPECT_EQ(SmacExec(src.data(), full, &four, dst.data(), full, &w), 34);
    EXPECT_EQ(SmacEnd(), 0);
  }
}

TEST(SmoothingStage, LinesInLinesOutThenComplete) {
  Bytes file = BuildParamFile(0x10F00, "KT683", SimpleSmppsb(1));
  Image in = RandomImage(7, 9, 3, 16, 11);
  const int bpl = int(in.rowBytes());
  void* h = nullptr;
  ASSERT_EQ(smSMAC_Initialize(&h, 1, 0, in.w, in.h, 3, 16, 300, 300, bpl, file.data(), uint32_t(file.size()), kProduct), 0);
  std::vector<uint8_t> all = in.bytes(bpl), out;
  for (int y = 0; y < in.h; ++y) {
    // The same buffer takes the output and is freed at the end of each round, so the stage must
    // not depend on it once SMAC_set_line has returned.
    auto line = std::make_unique<uint8_t[]>(bpl);
    std::memcpy(line.get(), &all[y * bpl], bpl);
    SMAC_set_line(h, line.get());
    while (SMAC_get_line(h, line.get()) == 1) out.insert(out.end(), line.get(), line.get() + bpl);
  }
  auto line = std::make_unique<uint8_t[]>(bpl);
  int32_t r;
  // After the last input line the held-back rows are still due: 1 delivers a line, 0 means none
  // this time, and 0x06030000 marks the end.
  while ((r = SMAC_get_line(h, line.get())) != 0x06030000) {
    ASSERT_TRUE(r == 0 || r == 1) << r;
    if (r == 1) out.insert(out.end(), line.get(), line.get() + bpl);
  }
  smSMAC_Terminate(&h);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(out, Reference(in, 1).bytes(bpl));
  // Four rows of 0x7FFFFFFF bytes would not fit in 32 bits; the stage must refuse this with a code
  // of its own.
  EXPECT_EQ(smSMAC_Initialize(&h, 1, 0, 4, 4, 3, 8, 300, 300, 0x7FFFFFFF, file.data(), uint32_t(file.size()), kProduct),
            0x06010000);
  // Four RGB pixels need 12 bytes, so 11 is one short. The module's stride code 33 appears in the
  // low bits of the stage's error.
  EXPECT_EQ(smSMAC_Initialize(&h, 1, 0, 4, 4, 3, 8, 300, 300, 11, file.data(), uint32_t(file.size()), kProduct),
            0x06000000 | 33);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(SmacEnd(), 240);
}

}  // namespace
