// Tone curves: gamma, black/mid/white points, gray balance, brightness, contrast and
// colour balance on double arrays, then through the caller's master table.
#include "imgproc/engine/tone_curve.h"

#include "imgproc/engine/spline.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace dravix::img {
namespace {

// Holds the table MakeGammaCurve built last; the next build overwrites it. Its size matches the
// largest len Calc_Tone_Table_Gamma accepts.
int32_t g_tone_gamma_table[65536];

// Truncation toward zero; NaN and values outside the index range are clamped so no
// lookup can leave a table of n entries.
uint32_t Index(double v, uint32_t n) {
  // The negated comparison is also true for NaN, which v <= 0.0 would let through to the cast.
  if (!(v > 0.0)) return 0;
  if (v >= static_cast<double>(n - 1)) return n - 1;
  return static_cast<uint32_t>(v);
}

// Clamps like Index, but to the full 32-bit range, because casting a double outside it is
// undefined.
uint32_t Truncate(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(v);
}

// Only the low byte counts: 0x103 means three points.
uint32_t PointCount(const KunekuneData& k) { return k.count & 0xFF; }

// Word `i` of the record, the count word being word 0.
uint32_t RecordWord(const KunekuneData& k, uint32_t i) {
  // Words 1 to 15 are x[0] to x[14] and words 16 to 30 are y[0] to y[14], so i must not exceed 30.
  if (i == 0) return k.count;
  if (i <= 15) return k.x[i - 1];
  return k.y[i - 16];
}


}  // namespace

int32_t* ToneGammaTable() { return g_tone_gamma_table; }

// Two points, (0, 0) and (max, max). The zero x[0] becomes the threshold in MakeGammaCurve, so
// with this record the pure power curve is used.
KunekuneData DefaultKunekune(uint32_t max) {
  KunekuneData k{};
  k.count = 2;
  k.x[1] = max;
  k.y[1] = max;
  return k;
}

// Points are x, y pairs below a, and the table gets len entries. Returns 0 on success, 16 for a
// too small, 48 for a bad count or a len too large, 64 for a len too small, 32 or 33 for an x or y
// out of range, and 34 for x values that do not rise. The checks come before the first write, so a
// refusal leaves the table as it was.
int32_t Calc_Tone_Table_Gamma(uint32_t a, uint32_t count, const uint32_t* points, uint32_t len,
                              int32_t* table) {
  if (a < 2) return 16;
  if (count < 2) return 48;
  if (len < 2) return 64;
  // 15 is the size of the local point arrays below.
  if (count > 15 || len > 65536) return 48;
  if (count == 2) {
    uint32_t x0 = points[0], y0 = points[1], x1 = points[2], y1 = points[3];
    if (!(x0 < x1)) return 34;
    if (!(x1 < a)) return 32;
    if (!(y0 < a) || !(y1 < a)) return 33;
    // Maps 0..a-1 onto 0..len-1, multiplying in 64 bits: with a = 256 and len = 65536, 128 becomes
    // 128 * 65535 / 255 = 32896.
    auto scale = [&](uint32_t v) { return static_cast<uint32_t>(uint64_t{v} * (len - 1) / (a - 1)); };
    uint32_t sx0 = scale(x0), sx1 = scale(x1), sy0 = scale(y0), sy1 = scale(y1);
    if (sx1 > len) sx1 = len;
    for (uint32_t i = 0; i < sx0 && i < len; ++i) table[i] = static_cast<int32_t>(sy0);
    // If both x values scale to the same entry this loop does not run, so the division by sx1 -
    // sx0 never sees zero. The subtraction in double lets a falling line go negative instead of
    // wrapping.
    for (uint32_t j = 0; sx0 + j < sx1; ++j)
      table[sx0 + j] = static_cast<int32_t>(sy0 + (static_cast<double>(sy1) - sy0) * j / (sx1 - sx0));
    for (uint32_t i = sx1; i < len; ++i) table[i] = static_cast<int32_t>(sy1);
    return 0;
  }
  for (uint32_t i = 1; i < count; ++i) {
    uint32_t x = points[2 * i], y = points[2 * i + 1];
    // The second point is compared with 0 here; its order against the first x is tested after
    // scaling.
    uint32_t prev = i == 1 ? 0 : points[2 * (i - 1)];
    if (!(x < a)) return 32;
    if (!(y < a)) return 33;
    if (!(x > prev)) return 34;
  }
  double xs[15], ys[15], h[15], slope[15], s[15];
  for (uint32_t i = 0; i < count; ++i) {
    // Unlike the two-point case this scales by len / a: with a = 256 and len = 65536, 128 becomes
    // 32768. The largest checked product there, 65536 * 255, fits 32 bits.
    xs[i] = static_cast<double>(static_cast<uint32_t>(len * points[2 * i])) / a;
    ys[i] = static_cast<double>(static_cast<uint32_t>(len * points[2 * i + 1])) / a;
  }
  // The first point is not checked: a first x at or beyond the second has no spline.
  if (!(xs[1] > xs[0])) return 34;
  int n = static_cast<int>(count);
  SolveNaturalSpline(n, xs, ys, h, slope, s);
  uint32_t first = Index(xs[0], len);
  for (uint32_t i = 0; i <= first; ++i) table[i] = static_cast<int32_t>(ys[0] > 0 ? Truncate(ys[0]) : 0);
  // The last point stands for len / a entries, so its whole step is evaluated. With a = 256, len =
  // 65536 and a last x of 255, 65280 + 256 reaches the end of the table.
  uint64_t last = uint64_t{Index(xs[n - 1], len)} + len / a;
  if (last > len) last = len;
  // Keeps the latest entry, which the tail after the last point repeats.
  int32_t value = table[first];
  for (uint64_t i = first + 1; i < last; ++i) {
    double v = EvalSpline(n, static_cast<double>(i), xs, ys, slope, s);
    if (v <= 0) value = 0;
    else if (v >= len - 1) value = static_cast<int32_t>(len - 1);
    else value = static_cast<int32_t>(v);
    table[i] = value;
  }
  for (uint64_t i = last; i < len; ++i) table[i] = value;
  return 0;
}

// Applies top * (v / top)^(1 / gamma) in place; with n = 256 and gamma 2, 64 becomes about 127.7.
// Above gamma 1, values under a threshold taken from k come from the spline or line table instead.
void MakeGammaCurve(double* v, float gamma, uint32_t n, KunekuneData& k) {
  const double g = gamma;
  // NaN and non-positive gammas have no curve: the values stay as they are.
  if (std::isnan(g) || !(g > 0.0) || n < 2) return;
  const double top = static_cast<double>(n - 1);
  if (g <= 1.0) {
    for (uint32_t i = 0; i < n; ++i) v[i] = top * std::pow(v[i] / top, 1.0 / g);
    return;
  }
  uint32_t count = PointCount(k);
  // A threshold of 0 sends non-negative values to the power branch, which is how a refused point
  // count falls back to the plain curve.
  uint32_t threshold = 0;
  if (count >= 2 && count <= 15) {
    uint32_t pts[30];
    for (uint32_t i = 0; i < count; ++i) {
      pts[2 * i] = k.x[i];
      pts[2 * i + 1] = Truncate(65536.0 * std::pow(k.y[i] / 65536.0, 2.2222 / g));
    }
    // Word count - 1 is x[count - 2], the x of the last point but one; for three points it is
    // x[1].
    threshold = RecordWord(k, count - 1);
    // Moves that point onto the power curve, on the 65536 scale, so the table meets the power
    // branch where the loop below switches over.
    pts[2 * (count - 2) + 1] = Truncate(65536.0 * std::pow(threshold / 65536.0, 1.0 / g));
    Calc_Tone_Table_Gamma(n, count, pts, n, g_tone_gamma_table);
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (v[i] < threshold) v[i] = g_tone_gamma_table[Index(v[i], n)];
    else v[i] = top * std::pow(v[i] / top, 1.0 / g);
  }
}

void MakeBlackMidWhiteCurve(double* v, uint32_t black, uint32_t mid, uint32_t white, uint32_t n,
                            KunekuneData& k) {
  const double kb = black, m = mid, w = white, top = static_cast<double>(n - 1);
  for (uint32_t i = 0; i < n; ++i) {
    // These two tests also protect the division: the last branch needs black < v < white, so w -
    // kb cannot be zero there.
    if (v[i] <= kb) v[i] = 0;
    else if (v[i] >= w) v[i] = top;
    else v[i] = top * (v[i] - kb) / (w - kb);
  }
  // Picks the gamma that sends mid to half of top: for 0, 64, 255 it is about 1.99. With white
  // above black, a mid below black gives NaN and one at or above white gives no positive gamma, so
  // MakeGammaCurve leaves the straight stretch.
  float gamma = static_cast<float>(std::log((m - kb) / (w - kb)) / std::log(0.5));
  MakeGammaCurve(v, gamma, n, k);
}

// Rebuilds v from the entry number and ignores its old values. With n = 256, a = 51, b = 204, lo =
// 0 and hi = 255, entries up to 51 are 0, entry 102 is 85 and entries past 204 are 255.
void MakeBlackWhiteCurve(double* v, uint32_t a, uint32_t b, uint32_t lo, uint32_t hi, uint32_t n) {
  if (n < 2) return;
  const uint32_t e = n - 1;
  // Bad limits leave v unchanged; the strict comparisons also keep both factors of the divisor
  // above zero.
  if (!(a < b && b <= e && lo < hi && hi <= e)) return;
  const double de = e;
  uint32_t i0 = Index((static_cast<double>(a) * hi + static_cast<double>(lo) * (e - a)) / de, n);
  uint32_t i1 = Index((static_cast<double>(b) * hi + static_cast<double>(lo) * (e - b)) / de, n);
  for (uint32_t i = 0; i < n; ++i) {
    if (i <= i0) v[i] = 0;
    else if (i <= i1)
      v[i] = de * (de * (static_cast<double>(i) - lo) - static_cast<double>(a) * (hi - lo)) /
             ((static_cast<double>(b) - a) * (hi - lo));
    else v[i] = de;
  }
}

// Scales by mean / own with a cap at top: own 100 and mean 120 turn 50 into 60. A zero own cannot
// divide, so it gets a step curve, or no change if mean is zero too.
void AdjustGBToneCurve(double* v, uint32_t own, uint32_t mean, uint32_t n) {
  const double top = static_cast<double>(n - 1);
  if (own != 0) {
    for (uint32_t i = 0; i < n; ++i) {
      double x = v[i] * mean / own;
      v[i] = x < top ? x : top;
    }
  } else if (mean != 0) {
    v[0] = mean;
    for (uint32_t i = 1; i < n; ++i) v[i] = top;
  }
}

void MakeBrightnessCurve(double* v, uint8_t a, uint32_t n) {
  const double dn = n;
  const uint32_t half = n / 2;
  // Both pieces equal dn * h / 256 at the middle, so they join without a jump, and h = 128 returns
  // x. For n = 256 and h = 64, 200 becomes 136.
  auto lower = [&](double x, double h) {
    if (x < half) return dn * h * h * x / (dn * 16384.0 + 256.0 * h * x - 32768.0 * x);
    return (256.0 * x + dn * h - 128.0 * dn) / 256.0;
  };
  for (uint32_t i = 0; i < n; ++i) {
    if (a < 128) {
      v[i] = lower(v[i], a);
    } else {
      // Brightening is the darkening curve mirrored at both ends: a = 192 turns 55 into 255 - 136
      // = 119.
      double u = dn - 1 - v[i];
      v[i] = dn - 1 - lower(u, 256.0 - a);
    }
  }
}

void MakeContrastCurve(double* v, uint8_t t, uint32_t n) {
  const double dn = n, dt = t;
  const uint32_t half = n / 2;
  if (t < 128) {
    // Pulls values toward n / 2: with n = 256 and t = 64, 0 becomes 64, and t = 0 makes the curve
    // flat at 128.
    for (uint32_t i = 0; i < n; ++i) v[i] = (128.0 * dn + 2.0 * dt * v[i] - dt * dn) / 256.0;
    return;
  }
  // Integer products in 64 bits: 65536 x n does not fit 32 bits for n = 65536.
  const double nt = static_cast<double>(uint64_t{n} * t);
  const double nt2 = static_cast<double>(uint64_t{n} * t * t);
  const double n65536 = static_cast<double>(uint64_t{n} * 65536u);
  // Pushes the lower half down while 0 and n / 2 stay fixed: for n = 256 and t = 192, 64 becomes
  // 12.8. The upper half uses its mirror image.
  auto lower = [&](double x) {
    return x * (512.0 * nt - nt2 - n65536) / (1024.0 * dt * x - 131072.0 * x - nt2);
  };
  for (uint32_t i = 0; i < n; ++i) {
    if (v[i] < half) v[i] = lower(v[i]);
    else v[i] = (dn - 1) - lower(dn - 1 - v[i]);
  }
}

// 128 is neutral in both branches. 0 halves the values, while 255 multiplies them by 256 / 129,
// capped at top.
void MakeBalanceCurve(double* v, uint8_t b, uint32_t n) {
  const double top = static_cast<double>(n - 1);
  for (uint32_t i = 0; i < n; ++i) {
    if (b >= 128) {
      double x = 256.0 * v[i] / (384.0 - b);
      v[i] = x < top ? x : top;
    } else {
      v[i] = (128.0 + b) * v[i] / 256.0;
    }
  }
}

namespace {

// 128 is neutral for both settings. The curves do not commute, so the order matters: raised
// contrast follows brightness, lowered contrast precedes it.
void BrightnessContrast(double* v, uint8_t b, uint8_t t, uint32_t n) {
  if (b == 128 && t == 128) return;
  if (b == 128) {
    MakeContrastCurve(v, t, n);
  } else if (t == 128) {
    MakeBrightnessCurve(v, b, n);
  } else if (t > 128) {
    MakeBrightnessCurve(v, b, n);
    MakeContrastCurve(v, t, n);
  } else {
    MakeContrastCurve(v, t, n);
    MakeBrightnessCurve(v, b, n);
  }
}

}  // namespace

// Starts three channels as identity ramps and bends them in place. Within each stage the channel
// settings run before the common ones, and swapping stages changes the result because later curves
// act on already bent values.
void MakeToneCurve(unsigned long, tagMAKETONEPARAM* p, const tagMRGBSETD* in, tagMRGBSETD* out,
                   KunekuneData& k) {
  if (!p || !in || !out || p->n < 2) return;
  const uint32_t n = p->n;
  std::vector<double> storage;
  try {
    storage.resize(size_t{3} * n);
  } catch (...) {
    return;  // no memory: the output stays as it was
  }
  double* ch[3] = {storage.data(), storage.data() + n, storage.data() + 2 * size_t{n}};
  for (int c = 0; c < 3; ++c)
    for (uint32_t i = 0; i < n; ++i) ch[c][i] = i;

  for (int c = 0; c < 3; ++c)
    if (p->gammaRGB[c] != 1.0f) MakeGammaCurve(ch[c], p->gammaRGB[c], n, k);
  if (p->gamma != 1.0f)
    for (int c = 0; c < 3; ++c) MakeGammaCurve(ch[c], p->gamma, n, k);

  uint32_t mean = (p->grayBalance[0] + p->grayBalance[1] + p->grayBalance[2]) / 3;
  for (int c = 0; c < 3; ++c) AdjustGBToneCurve(ch[c], p->grayBalance[c], mean, n);

  const uint32_t half = n / 2;
  // The neutral points are 0, n / 2 and n - 1; skipping them avoids a needless gamma pass.
  auto needsPoints = [&](uint32_t b, uint32_t m, uint32_t w) { return b != 0 || w + 1 != n || m != half; };
  for (int c = 0; c < 3; ++c)
    if (needsPoints(p->blackRGB[c], p->midRGB[c], p->whiteRGB[c]))
      MakeBlackMidWhiteCurve(ch[c], p->blackRGB[c], p->midRGB[c], p->whiteRGB[c], n, k);
  if (needsPoints(p->black, p->mid, p->white))
    for (int c = 0; c < 3; ++c) MakeBlackMidWhiteCurve(ch[c], p->black, p->mid, p->white, n, k);

  // Channel column first, then the master column; every index is kept inside the table.
  for (uint32_t i = 0; i < n; ++i) {
    // The curve value picks a row of its channel column, and the number found there picks the
    // master row. The table must hold n rows.
    uint32_t r = in[Index(ch[0][i], n)].r, g = in[Index(ch[1][i], n)].g, b = in[Index(ch[2][i], n)].b;
    ch[0][i] = in[r < n ? r : n - 1].master;
    ch[1][i] = in[g < n ? g : n - 1].master;
    ch[2][i] = in[b < n ? b : n - 1].master;
  }

  for (int c = 0; c < 3; ++c) BrightnessContrast(ch[c], p->brightnessRGB[c], p->contrastRGB[c], n);
  for (int c = 0; c < 3; ++c) BrightnessContrast(ch[c], p->brightness, p->contrast, n);
  for (int c = 0; c < 3; ++c)
    if (p->balanceRGB[c] != 128) MakeBalanceCurve(ch[c], p->balanceRGB[c], n);

  // Order 0 writes forward and 1 writes reversed; other values leave the output untouched.
  if (p->order > 1) return;
  const double scale = static_cast<double>(p->outputMax) / n;
  for (uint32_t i = 0; i < n; ++i) {
    tagMRGBSETD& o = out[p->order == 0 ? i : n - 1 - i];
    o.r = Truncate(scale * ch[0][i]);
    o.g = Truncate(scale * ch[1][i]);
    o.b = Truncate(scale * ch[2][i]);
  }
}

// Allows counts up to 31, since word 30 is the last in the record; outside 1..31 it prints 0.
void CalcToneTest(unsigned long, KunekuneData& k) {
  uint32_t count = PointCount(k);
  uint32_t word = count >= 1 && count <= 31 ? RecordWord(k, count - 1) : 0;
  std::printf("CalcToneTest %d\n", static_cast<int>(word));
}

namespace {

// Brightness and contrast stay 0 here, which is not neutral, so CopyBrightnessContrast must run
// before the parameters are used. The point fields also need filling in.
tagMAKETONEPARAM NeutralParams(uint32_t n, uint32_t outputMax) {
  tagMAKETONEPARAM p{};
  p.n = n;
  p.outputMax = outputMax;
  p.order = 0;
  p.balance = 128;
  for (int c = 0; c < 3; ++c) {
    p.balanceRGB[c] = 128;
    p.gammaRGB[c] = 1.0f;
  }
  p.gamma = 1.0f;
  return p;
}

void CopyBrightnessContrast(tagMAKETONEPARAM& p, const ToneCurveParams& in) {
  p.brightness = in.brightness[0];
  p.contrast = in.contrast[0];
  for (int c = 0; c < 3; ++c) {
    p.brightnessRGB[c] = in.brightness[c + 1];
    p.contrastRGB[c] = in.contrast[c + 1];
  }
}

}  // namespace
}  // namespace dravix::img

using namespace dravix::img;

// Entry 0 of the settings is the common value and 1 to 3 are the channels; grayBalance has
// channels alone. Null arguments also return 0.
extern "C" DRAVIX_API int32_t VrexImgMakeToneCurve(const ToneCurveParams* p, const tagMRGBSETD* in,
                                                   tagMRGBSETD* out) {
  if (!p || !in || !out) return 0;
  tagMAKETONEPARAM t = NeutralParams(256, 256);
  t.black = p->black[0];
  t.mid = p->mid[0];
  t.white = p->white[0];
  for (int c = 0; c < 3; ++c) {
    t.blackRGB[c] = p->black[c + 1];
    t.midRGB[c] = p->mid[c + 1];
    t.whiteRGB[c] = p->white[c + 1];
    t.grayBalance[c] = p->grayBalance[c];
  }
  CopyBrightnessContrast(t, *p);
  KunekuneData k = DefaultKunekune(255);
  // Working on copies lets in and out be the same table, and dst starts from out so an early
  // return keeps its contents.
  std::vector<tagMRGBSETD> src(in, in + 256), dst(out, out + 256);
  MakeToneCurve(0, &t, src.data(), dst.data(), k);
  std::memcpy(out, dst.data(), 256 * sizeof(tagMRGBSETD));
  return 0;
}

extern "C" DRAVIX_API int32_t VrexImgMakeToneCurve16(const ToneCurveParams* p, const tagMRGBSETD* in,
                                                     tagMRGBSETD* out) {
  if (!p || !in || !out) return 0;
  tagMAKETONEPARAM t = NeutralParams(65536, 65536);
  // 255 must become 0xFFFF, because 255 * 256 = 65280 would miss the neutral white n - 1 and
  // trigger a stretch.
  auto white16 = [](uint32_t w) { return w == 255 ? 0xFFFFu : w * 256; };
  t.black = p->black[0] * 256;
  t.mid = p->mid[0] * 256;
  t.white = white16(p->white[0]);
  for (int c = 0; c < 3; ++c) {
    t.blackRGB[c] = p->black[c + 1] * 256;
    t.midRGB[c] = p->mid[c + 1] * 256;
    t.whiteRGB[c] = white16(p->white[c + 1]);
    t.grayBalance[c] = p->grayBalance[c] * 256;
  }
  CopyBrightnessContrast(t, *p);
  KunekuneData k = DefaultKunekune(0xFFFF);
  // Running out of memory leaves out unchanged, as it is written last, and the result is still 0.
  try {
    std::vector<tagMRGBSETD> src(in, in + 65536), dst(out, out + 65536);
    MakeToneCurve(0, &t, src.data(), dst.data(), k);
    std::memcpy(out, dst.data(), 65536 * sizeof(tagMRGBSETD));
  } catch (...) {
  }
  return 0;
}
