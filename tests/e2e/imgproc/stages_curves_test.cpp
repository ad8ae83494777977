// Lookup-table stages, CreateGamma, tone curves and splines through the deliverable.
#include <cmath>
#include <cstring>
#include <vector>

#include "dravix_imgproc_gray16.h"
#include "tests/e2e/imgproc/imgproc_lib.h"

namespace {

// Runs the per-line stages, gamma tables, tone curves and splines of draviximg601 through their
// exported functions. A stage test creates a handle with an initialize function, passes a line
// that the stage rewrites in place, compares the same buffer, and terminates the handle. The tone
// curve and spline functions keep no handle and fill arrays the test owns. Expected values are
// worked out by hand or by the local helpers PowerEntry and NaturalSpline, so the library is not
// compared with itself.
class Stages : public ::testing::Test {
 protected:
  // Function pointers bound with IMG_FN point into this library, so it must stay loaded while they
  // are used; as a fixture member it closes only after the test body.
  ImgLib lib_{"draviximg601"};
};

// The cast truncates, and the tests compare exactly, so it must not become rounding: entry 16384
// with gamma 2 is 32767.75 and gives 32767, not 32768.
uint16_t PowerEntry(int i, double gamma) { return static_cast<uint16_t>(65535.0 * std::pow(i / 65535.0, 1.0 / gamma)); }

TEST_F(Stages, BlackAndWhiteAt128) {
  auto init = IMG_FN(lib_, blackwhite_initialize);
  auto line = IMG_FN(lib_, blackwhite_set_and_get_line);
  auto term = IMG_FN(lib_, blackwhite_terminate);
  blackwhite* h = nullptr;
  ASSERT_EQ(init(&h, 4, 1, 1, 128, 0, 16), 0);
  // The threshold 128 acts as 0x8000 on 16-bit samples and the comparison is strict: 0x8000 itself
  // turns black, 0x8001 white.
  uint16_t px[4] = {0x8000, 0x8001, 0, 0xFFFF};
  EXPECT_EQ(line(h, px), 1);
  // The four result bytes are packed at the front of the input buffer, so they fill only the first
  // two words.
  const uint8_t* out = reinterpret_cast<const uint8_t*>(px);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 255);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[3], 255);
  term(&h);
  EXPECT_EQ(h, nullptr);
  term(&h);  // empty handle accepted
  // Three channels or 8 bits: the line is left alone.
  ASSERT_EQ(init(&h, 1, 1, 3, 128, 0, 16), 0);
  uint16_t rgb[3] = {0x9000, 0x9000, 0x9000};
  line(h, rgb);
  // A thresholded 0x9000 would have become a 255 byte, so an unchanged word shows that the stage
  // did nothing.
  EXPECT_EQ(rgb[0], 0x9000);
  term(&h);
}

TEST_F(Stages, GrayAndSpread) {
  auto init = IMG_FN(lib_, rgbToGray_initialize);
  auto line = IMG_FN(lib_, rgbToGray_set_and_get_line);
  auto term = IMG_FN(lib_, rgbToGray_terminate);
  rgbToGray* h = nullptr;
  ASSERT_EQ(init(&h, 0, 3, 1, 8, 1), 0);
  uint8_t px[9] = {255, 255, 255, 10, 0, 0, 1, 2, 3};
  line(h, px);
  // The weights are 3, 6 and 1 tenths in integer arithmetic, and the grays are packed together:
  // pixel (10, 0, 0) gives 30 / 10 = 3 in byte 1, not byte 3.
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[1], 3);
  EXPECT_EQ(px[2], (3 * 1 + 6 * 2 + 3) / 10);
  term(&h);
  ASSERT_EQ(init(&h, 1, 1, 1, 16, 3), 0);  // green only, written to all three
  uint16_t w[3] = {100, 2000, 30000};
  line(h, w);
  EXPECT_EQ(w[0], 2000);
  EXPECT_EQ(w[2], 2000);
  term(&h);

  auto ginit = IMG_FN(lib_, gray2rgb_initialize);
  auto gline = IMG_FN(lib_, gray2rgb_set_and_get_line);
  auto gline16 = IMG_FN(lib_, gray2rgb_set_and_get_line16);
  auto gterm = IMG_FN(lib_, gray2rgb_terminate);
  gray2rgb* g = nullptr;
  ASSERT_EQ(ginit(&g, 3, 3), 0);
  // The buffer has room for the spread result, with the three grays at its front. Spreading
  // happens in place, so writing 1, 1, 1 first would destroy the 2 and 3 before they were read.
  uint8_t b[9] = {1, 2, 3};
  gline(g, b);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 9), (std::vector<uint8_t>{1, 1, 1, 2, 2, 2, 3, 3, 3}));
  gterm(&g);
  uint16_t b16[6] = {500, 600};
  ASSERT_EQ(ginit(&g, 2, 3), 0);
  gline16(g, b16);
  EXPECT_EQ(std::vector<uint16_t>(b16, b16 + 6), (std::vector<uint16_t>{500, 500, 500, 600, 600, 600}));
  gterm(&g);
  ASSERT_EQ(ginit(&g, 3, 1), 0);  // one channel: unchanged
  uint8_t c[3] = {7, 8, 9};
  gline(g, c);
  EXPECT_EQ(c[1], 8);
  gterm(&g);
}

TEST_F(Stages, GammaAndDegamma) {
  auto ginit = IMG_FN(lib_, gamma_16_initialize);
  auto gline = IMG_FN(lib_, gamma_16_set_and_get_line);
  auto gterm = IMG_FN(lib_, gamma_16_terminate);
  gamma_16* g = nullptr;
  ASSERT_EQ(ginit(&g, 2.2, 4, 1, 3), 0);
  std::vector<uint16_t> line(12);
  // Four pixels of three channels make 12 samples; the largest, 55000, still fits 16 bits.
  for (int i = 0; i < 12; ++i) line[i] = static_cast<uint16_t>(i * 5000);
  gline(g, line.data());
  for (int i = 0; i < 12; ++i) EXPECT_EQ(line[i], PowerEntry(i * 5000, 2.2)) << i;
  gterm(&g);

  auto rinit = IMG_FN(lib_, regamma_initialize);
  // The non-null start value proves that initialize itself clears the handle. Gamma 1.0 changes
  // nothing, so success comes with no stage and there is nothing to terminate.
  regamma* r = reinterpret_cast<regamma*>(0x1);
  EXPECT_EQ(rinit(&r, 1.0, 4, 1, 1), 0);
  EXPECT_EQ(r, nullptr);

  auto dinit = IMG_FN(lib_, degamma_initialize);
  auto dline = IMG_FN(lib_, degamma_set_and_get_line);
  auto dterm = IMG_FN(lib_, degamma_terminate);
  degamma* d = nullptr;
  ASSERT_EQ(dinit(&d, 1.0, 3, 1, 1), 0);
  // Each 8-bit sample widens to 16 bits in place, so three samples need six bytes.
  uint8_t buf[6] = {0, 1, 255};
  dline(d, buf);
  uint16_t wide[3];
  std::memcpy(wide, buf, 6);
  EXPECT_EQ(wide[0], 0);
  EXPECT_EQ(wide[1], 256);
  // Gamma 1.0 still needs a stage here because the width changes. It multiplies by 256, so 255
  // becomes 65280; the power table used for 2.2 below takes 255 to 65535.
  EXPECT_EQ(wide[2], 255 * 256);
  dterm(&d);
  ASSERT_EQ(dinit(&d, 2.2, 2, 1, 3), 0);
  uint8_t rgb[12] = {0, 64, 128, 192, 255, 1};
  dline(d, rgb);
  std::memcpy(wide, rgb, 6);
  for (int i = 0; i < 6; ++i) {
    // The inputs are listed again because the stage has overwritten them in the buffer.
    const int v = std::vector<int>{0, 64, 128, 192, 255, 1}[i];
    uint16_t expect = static_cast<uint16_t>(65535.0 * std::pow(v / 255.0, 2.2));
    uint16_t got;
    std::memcpy(&got, rgb + 2 * i, 2);
    EXPECT_EQ(got, expect) << v;
  }
  dterm(&d);
}

// A gamma that is not a positive finite number has no table: every gamma stage is
// refused with its only failure code, the handle stays empty and nothing is held.
TEST_F(Stages, GammasThatAreNotPositiveFiniteAreRefused) {
  auto ginit = IMG_FN(lib_, gamma_16_initialize);
  auto rinit = IMG_FN(lib_, regamma_initialize);
  auto dinit = IMG_FN(lib_, degamma_initialize);
  // NaN fails every ordered comparison, so a bare "gamma <= 0" check would let it through;
  // infinity would pass that check too.
  for (double gamma : {std::nan(""), 0.0, -0.0, -2.2, HUGE_VAL, -HUGE_VAL}) {
    gamma_16* g = reinterpret_cast<gamma_16*>(0x1);
    regamma* r = reinterpret_cast<regamma*>(0x1);
    degamma* d = reinterpret_cast<degamma*>(0x1);
    EXPECT_EQ(ginit(&g, gamma, 4, 1, 3), 0x10010000) << gamma;
    EXPECT_EQ(rinit(&r, gamma, 4, 1, 3), 0x10010000) << gamma;
    EXPECT_EQ(dinit(&d, gamma, 4, 1, 3), 0x10010000) << gamma;
    EXPECT_EQ(g, nullptr);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(d, nullptr);
  }
}

TEST_F(Stages, TableStagesAndCollapse) {
  auto tinit = IMG_FN(lib_, tone_16_initialize);
  auto uinit = IMG_FN(lib_, user_gamma_initialize);
  auto uline = IMG_FN(lib_, user_gamma_set_and_get_line);
  auto uterm = IMG_FN(lib_, user_gamma_terminate);
  auto linear = IMG_FN(lib_, Check16Liner);
  auto identity3 = [] {
    // Three tables of 65536 words lie back to back, channel c starting at c * 65536. The block
    // comes from malloc because an initialize function takes it over; the test frees only the one
    // it gives to Check16Liner.
    auto* t = static_cast<uint16_t*>(std::malloc(3 * 65536 * 2));
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 65536; ++i) t[c * 65536 + i] = static_cast<uint16_t>(i);
    return t;
  };
  // Three identical identity tables: no tone stage at all, tables freed.
  tone_16* t = reinterpret_cast<tone_16*>(0x1);
  EXPECT_EQ(tinit(&t, identity3(), 4, 1, 3, 3), 0);
  EXPECT_EQ(t, nullptr);
  uint16_t* id = identity3();
  EXPECT_EQ(linear(id), 0);
  // One entry off by one is enough to make the table count as not linear.
  id[7] = 8;
  EXPECT_EQ(linear(id), -1);
  std::free(id);

  // Per-channel tables: R inverts, G halves, B keeps.
  uint16_t* tabs = identity3();
  for (int i = 0; i < 65536; ++i) {
    tabs[i] = static_cast<uint16_t>(65535 - i);
    tabs[65536 + i] = static_cast<uint16_t>(i / 2);
  }
  user_gamma* u = nullptr;
  ASSERT_EQ(uinit(&u, tabs, 2, 1, 3, 3), 0);
  // The first pixel gives 65535 - 0, 1000 / 2 and 2000; in the second, green 65535 / 2 truncates
  // to 32767.
  uint16_t px[6] = {0, 1000, 2000, 65535, 65535, 65535};
  uline(u, px);
  EXPECT_EQ(std::vector<uint16_t>(px, px + 6), (std::vector<uint16_t>{65535, 500, 2000, 0, 32767, 65535}));
  uterm(&u);
  // One channel: width samples through table R only.
  tabs = identity3();
  // A new block is needed because the previous one went to the stage that was just terminated.
  for (int i = 0; i < 65536; ++i) tabs[i] = static_cast<uint16_t>(65535 - i);
  ASSERT_EQ(uinit(&u, tabs, 2, 1, 1, 3), 0);
  uint16_t gray[3] = {10, 20, 30};
  uline(u, gray);
  EXPECT_EQ(gray[0], 65525);
  EXPECT_EQ(gray[1], 65515);
  EXPECT_EQ(gray[2], 30);  // beyond the width
  uterm(&u);

  auto cinit = IMG_FN(lib_, conv16to8_initialize);
  auto cline = IMG_FN(lib_, conv16to8_set_and_get_line);
  auto cterm = IMG_FN(lib_, conv16to8_terminate);
  conv16to8* c = nullptr;
  ASSERT_EQ(cinit(&c, 2, 1, 3), 0);
  // Only the high byte is kept, without rounding: 0x00FF becomes 0 and 0x7FFF becomes 0x7F.
  uint16_t w[6] = {0x1234, 0xFF00, 0x00FF, 0x8000, 0x7FFF, 0xABCD};
  cline(c, w);
  const uint8_t* b = reinterpret_cast<const uint8_t*>(w);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 6), (std::vector<uint8_t>{0x12, 0xFF, 0x00, 0x80, 0x7F, 0xAB}));
  cterm(&c);
}

TEST_F(Stages, CreateGammaPacksBytes) {
  auto create = IMG_FN(lib_, CreateGamma);
  // With 256 output levels the entries are bytes, and the three channel tables follow one another.
  // The caller releases the block with free.
  auto* t = static_cast<uint8_t*>(create(1.0, 256, 256, 0, 3));
  ASSERT_NE(t, nullptr);
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 256; ++i) ASSERT_EQ(t[c * 256 + i], i);
  std::free(t);
  auto* w = static_cast<uint16_t*>(create(2.2, 65536, 65536, 1, 1));
  ASSERT_NE(w, nullptr);
  uint16_t e = PowerEntry(1000, 2.2);
  // A fourth argument of 1 swaps the two bytes of a 16-bit entry, so 0x1234 would be stored as
  // 0x3412.
  EXPECT_EQ(w[1000], static_cast<uint16_t>((e >> 8) | (e << 8)));
  std::free(w);
  // More entries than the table holds: only the table is written.
  auto* s = static_cast<uint16_t*>(create(1.0, 100000, 16, 0, 1));
  ASSERT_NE(s, nullptr);
  std::free(s);
  EXPECT_EQ(create(-1.0, 256, 256, 0, 1), nullptr);
  EXPECT_EQ(create(NAN, 256, 256, 0, 1), nullptr);
}

// ---- tone curves ----

ToneCurveParams Neutral(uint32_t n) {
  // Index 0 acts on all channels, while 1 and 2 act on r and g, as the tests below show.
  // Brightness and contrast are neutral at 128.
  ToneCurveParams p{};
  for (int c = 0; c < 4; ++c) {
    p.black[c] = 0;
    p.mid[c] = n / 2;
    p.white[c] = n - 1;
    p.brightness[c] = 128;
    p.contrast[c] = 128;
  }
  for (int c = 0; c < 3; ++c) p.grayBalance[c] = 100;
  return p;
}

std::vector<tagMRGBSETD> IdentityCurve(uint32_t n) {
  std::vector<tagMRGBSETD> v(n);
  // Each entry holds its own index, so the output shows the curve made from the parameters alone.
  for (uint32_t i = 0; i < n; ++i) v[i] = {i, i, i, i};
  return v;
}

TEST_F(Stages, ToneCurve8) {
  auto make = IMG_FN(lib_, VrexImgMakeToneCurve);
  auto in = IdentityCurve(256);
  std::vector<tagMRGBSETD> out(256);
  ToneCurveParams p = Neutral(256);
  p.mid[0] = p.mid[1] = p.mid[2] = p.mid[3] = 128;
  make(&p, in.data(), out.data());
  for (uint32_t i = 0; i < 256; ++i) {
    ASSERT_EQ(out[i].r, i);
    ASSERT_EQ(out[i].b, i);
  }
  // Contrast 0: every value n / 2.
  p = Neutral(256);
  // Set at index 0 but checked on g, because the master setting reaches the single channels.
  p.contrast[0] = 0;
  make(&p, in.data(), out.data());
  for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(out[i].g, 128u) << i;
  // Brightness 0: values below 128 become 0, the others v - 128.
  p = Neutral(256);
  p.brightness[1] = 0;
  make(&p, in.data(), out.data());
  for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(out[i].r, i < 128 ? 0 : i - 128) << i;
  // Index 1 changes r only: input 200 gives 72 there and stays 200 in g.
  EXPECT_EQ(out[200].g, 200u);
  // Mid point on the black point: every value n - 1.
  p = Neutral(256);
  p.black[2] = 10;
  p.mid[2] = 10;
  make(&p, in.data(), out.data());
  for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(out[i].g, 255u) << i;
  // Out-of-order points and a master table pointing outside: no lookup leaves it.
  p = Neutral(256);
  p.black[0] = 200;
  p.mid[0] = 100;
  p.white[0] = 50;
  auto wild = IdentityCurve(256);
  for (auto& e : wild) e.r = 100000;
  make(&p, wild.data(), out.data());
  // Master brightness on top of contrast above 128 (ordering rule): still a curve.
  p = Neutral(256);
  p.brightness[0] = 160;
  p.contrast[0] = 200;
  make(&p, in.data(), out.data());
  for (uint32_t i = 1; i < 256; ++i) ASSERT_GE(out[i].r, out[i - 1].r);
}

TEST_F(Stages, ToneCurve16) {
  auto make = IMG_FN(lib_, VrexImgMakeToneCurve16);
  auto in = IdentityCurve(65536);
  std::vector<tagMRGBSETD> out(65536);
  // The points stay on the 8-bit scale for the 16-bit curve too; the function widens them itself.
  ToneCurveParams p = Neutral(256);
  p.mid[0] = p.mid[1] = p.mid[2] = p.mid[3] = 128;
  p.white[0] = p.white[1] = p.white[2] = p.white[3] = 255;  // becomes 0xFFFF
  make(&p, in.data(), out.data());
  for (uint32_t i = 0; i < 65536; i += 97) ASSERT_EQ(out[i].r, i) << i;
  // The loop's last sample is 65475, so the top entry needs its own check.
  EXPECT_EQ(out[65535].b, 65535u);
  // White 254 stands for 254 x 256: values from there on are the top.
  p.white[1] = 254;
  make(&p, in.data(), out.data());
  // 254 * 256 is 65024, so 65100 lies above the white point of r, but below that of g, which is
  // still 255.
  EXPECT_EQ(out[65100].r, 65535u);
  EXPECT_LT(out[65100].g, 65535u);
  // Contrast above 128 on 65536 entries: the 64-bit products keep it monotonic.
  p = Neutral(256);
  p.mid[0] = p.mid[1] = p.mid[2] = p.mid[3] = 128;
  p.white[0] = p.white[1] = p.white[2] = p.white[3] = 255;
  p.contrast[1] = 255;
  make(&p, in.data(), out.data());
  for (uint32_t i = 1; i < 65536; ++i) ASSERT_GE(out[i].r, out[i - 1].r) << i;
}

// ---- splines ----

// Natural cubic spline through the points, by the textbook tridiagonal system.
std::vector<double> NaturalSpline(const std::vector<std::pair<double, double>>& p, int top, double scale) {
  // Needs at least two points with strictly increasing x, otherwise the divisions below fail. m
  // holds the second derivative at each point.
  const size_t n = p.size();
  std::vector<double> x(n), y(n), m(n, 0.0);
  for (size_t i = 0; i < n; ++i) x[i] = p[i].first * scale, y[i] = p[i].second * scale;
  // The first and last rows stay at 1 * m = 0, which is the natural end condition; the loop below
  // fills only the inner rows.
  std::vector<double> a(n, 0), b(n, 1), c(n, 0), d(n, 0);
  for (size_t i = 1; i + 1 < n; ++i) {
    a[i] = x[i] - x[i - 1];
    b[i] = 2 * (x[i + 1] - x[i - 1]);
    c[i] = x[i + 1] - x[i];
    d[i] = 6 * ((y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]));
  }
  // Forward elimination: subtracting a multiple of the row above removes a, so each row keeps only
  // b and c.
  for (size_t i = 1; i < n; ++i) {
    double f = a[i] / b[i - 1];
    b[i] -= f * c[i - 1];
    d[i] -= f * d[i - 1];
  }
  m[n - 1] = d[n - 1] / b[n - 1];
  // The unsigned index is tested before it is decremented, so the body runs from n - 2 down to 0
  // without wrapping.
  for (size_t i = n - 1; i-- > 0;) m[i] = (d[i] - c[i] * m[i + 1]) / b[i];
  std::vector<double> out(static_cast<size_t>(top) + 1);
  for (int v = 0; v <= top; ++v) {
    size_t k = 0;
    while (k + 2 < n && v > x[k + 1]) ++k;
    // k is the segment containing v, capped so that k + 1 stays a valid point. At v = x[k], t1 is
    // 0 and t0 is h, the two m[k] terms cancel, and y[k] remains.
    double h = x[k + 1] - x[k], t0 = x[k + 1] - v, t1 = v - x[k];
    out[static_cast<size_t>(v)] = m[k] * t0 * t0 * t0 / (6 * h) + m[k + 1] * t1 * t1 * t1 / (6 * h) +
                                  (y[k] / h - m[k] * h / 6) * t0 + (y[k + 1] / h - m[k + 1] * h / 6) * t1;
  }
  return out;
}

TEST_F(Stages, SplinePresets) {
  auto calc = IMG_FN(lib_, VrexImgSplineCalc);
  auto calc16 = IMG_FN(lib_, VrexImgSplineCalc16);
  uint8_t t[256];
  ASSERT_EQ(calc(t, 0), 0);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(t[i], i);
  // The empty first entry keeps the index equal to the preset number; preset 0 is the identity.
  const std::vector<std::vector<std::pair<double, double>>> presets = {
      {},
      {{0, 0}, {30, 103}, {100, 195}, {255, 255}},
      {{0, 0}, {155, 131}, {255, 255}},
      {{0, 0}, {75, 40}, {175, 225}, {255, 255}}};
  for (int p = 1; p <= 3; ++p) {
    calc(t, p);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[255], 255);
    auto ref = NaturalSpline(presets[p], 255, 1.0);
    for (int i = 0; i < 255; ++i) {
      // A cubic can swing outside the range between its points, and the table entries cannot, so
      // the reference is clamped first.
      double r = std::min(255.0, std::max(0.0, ref[i]));
      ASSERT_NEAR(t[i], r, 1.0) << "preset " << p << " at " << i;
    }
    std::vector<uint16_t> w(65536);
    calc16(w.data(), p);
    // Scale 257 carries 255 exactly to 65535; the point (30, 103) becomes (7710, 26471).
    auto ref16 = NaturalSpline(presets[p], 65535, 257.0);
    for (int i = 0; i < 65535; i += 13) {
      double r = std::min(65535.0, std::max(0.0, ref16[i]));
      ASSERT_NEAR(w[i], r, 1.0) << "preset " << p << " at " << i;
    }
    EXPECT_EQ(w[65535], 65535);
  }
  // Filling with 7 exposes skipped entries, since only index 7 would match by chance.
  std::vector<uint16_t> w(65536, 7);
  ASSERT_EQ(calc16(w.data(), 0), 0);
  for (int i = 0; i < 65536; ++i) ASSERT_EQ(w[i], i);
  // The fill pattern shows that a refused preset leaves the table untouched.
  std::memset(t, 0x5A, sizeof t);
  EXPECT_EQ(calc(t, 4), -128);
  EXPECT_EQ(calc(t, -1), -128);
  EXPECT_EQ(t[10], 0x5A);
  EXPECT_EQ(calc16(w.data(), 4), -128);
  // With a valid preset, a null table is accepted and returns 0 rather than -128.
  EXPECT_EQ(calc(nullptr, 1), 0);
}

}  // namespace
