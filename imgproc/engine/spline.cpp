/*
 * Turns up to 15 control points into a complete lookup table of 256 bytes or 65536 16-bit words. A
 * graph call first sorts the points into the object's arrays, then Draw builds the coefficients
 * and evaluates the curve at each x between the end points. That order matters, because the
 * solvers and evaluators work on the sorted arrays and their count. The exported functions at the
 * end run the same path on one of four presets.
 */
#include "imgproc/engine/spline.h"

#include "dravix_imgproc.h"

namespace dravix::img {

// Selection sort by x that also filters: x of 9999 or more is not picked, and a picked point with
// negative y is dropped. (255,255), (9999,0), (0,0) becomes (0,0), (255,255) and returns 2.
int CSpline::SortXYTable(const TagPoint* points, int count) {
  bool taken[kMaxPoints] = {};
  n_ = 0;
  for (int round = 0; round < count; ++round) {
    int best = -1;
    for (int i = 0; i < count; ++i)
      if (!taken[i] && points[i].x < 9999 && (best < 0 || points[i].x < points[best].x)) best = i;
    if (best < 0) break;
    taken[best] = true;
    if (points[best].y < 0) continue;
    xs_[n_] = points[best].x;
    ys_[n_] = points[best].y;
    ++n_;
  }
  return n_;
}

// Natural cubic spline through (xs, ys): s holds the second derivatives / 6.
void SolveNaturalSpline(int n, const double* xs, const double* ys, double* h, double* slope, double* s) {
  // The widths are divisors, so neighbouring x values must differ.
  for (int i = 0; i + 1 < n; ++i) {
    h[i] = xs[i + 1] - xs[i];
    slope[i] = (ys[i + 1] - ys[i]) / h[i];
  }
  double diag[CSpline::kMaxPoints], rhs[CSpline::kMaxPoints];
  s[0] = 0.0;
  s[n - 1] = 0.0;
  for (int i = 1; i + 1 < n; ++i) {
    diag[i] = 2.0 * (h[i - 1] + h[i]);
    rhs[i] = slope[i] - slope[i - 1];
  }
  // Forward elimination of the tridiagonal system; the back substitution below then starts from
  // s[n - 1] = 0. For (0,0), (155,131), (255,255) there is one unknown: s[1] = (1.24 - 0.845) /
  // 510, about 0.00077.
  for (int i = 2; i + 1 < n; ++i) {
    double f = h[i - 1] / diag[i - 1];
    diag[i] -= f * h[i - 1];
    rhs[i] -= f * rhs[i - 1];
  }
  for (int i = n - 2; i >= 1; --i) s[i] = (rhs[i] - h[i] * s[i + 1]) / diag[i];
}

double EvalSpline(int n, double x, const double* xs, const double* ys, const double* slope,
                  const double* s) {
  // Binary search for the first knot not below x; the interval starts one knot earlier. With knots
  // 0, 30, 100, 255, x = 50 ends at index 2 and uses 30..100, while x = 30 uses 0..30.
  int lo = 0, hi = n - 1;
  for (;;) {
    int mid = (lo + hi) / 2;
    if (x > xs[mid]) {
      lo = mid + 1;
      if (lo >= hi) break;
    } else {
      if (lo >= mid) break;
      hi = mid;
    }
  }
  if (lo > 0) lo -= 1;
  if (lo > n - 2) lo = n - 2;
  double d = x - xs[lo];
  double h = xs[lo + 1] - xs[lo];
  // At d = h the s terms cancel and leave ys[lo + 1], so neighbouring pieces meet at the knot.
  return ys[lo] + d * (slope[lo] - h * (s[lo + 1] + 2.0 * s[lo])) + 3.0 * s[lo] * d * d +
         (s[lo + 1] - s[lo]) * d * d * d / h;
}

void CSpline::MakeSplineTable() { SolveNaturalSpline(n_, xs_, ys_, h_, slope_, s_); }

double CSpline::GetSpline(double x) const { return EvalSpline(n_, x, xs_, ys_, slope_, s_); }

void CSpline::MakeNewtonTable() {
  for (int i = 0; i < n_; ++i) c_[i] = ys_[i];
  // Divided differences in place; i runs downwards because c_[i - 1] must still hold the previous
  // order.
  for (int j = 1; j < n_; ++j)
    for (int i = n_ - 1; i >= j; --i) c_[i] = (c_[i] - c_[i - 1]) / (xs_[i] - xs_[i - j]);
}

double CSpline::GetNewton(double x) const {
  double f = c_[n_ - 1];
  for (int k = n_ - 2; k >= 0; --k) f = f * (x - xs_[k]) + c_[k];
  return f;
}

template <typename T>
void CSpline::Draw(T* table, int top, bool spline) {
  if (spline) MakeSplineTable();
  else MakeNewtonTable();
  const int x0 = static_cast<int>(xs_[0]);
  const int xl = static_cast<int>(xs_[n_ - 1]);
  const int64_t firstY = static_cast<int64_t>(ys_[0]);
  const int64_t lastY = static_cast<int64_t>(ys_[n_ - 1]);
  // The table is flat outside the points: the first y before them, the last y from the last x
  // onwards.
  for (int i = 0; i < x0 && i <= top; ++i) table[i] = static_cast<T>(firstY);
  for (int i = xl < 0 ? 0 : xl; i <= top; ++i) table[i] = static_cast<T>(lastY);
  for (int x = x0 < 0 ? 0 : x0; x < xl && x <= top; ++x) {
    double v = spline ? GetSpline(x) : GetNewton(x);
    // Anything at or below -1, and NaN as well, becomes -1 before the cast and then 0; other
    // values lose their fraction.
    int64_t t = v > -1.0 ? static_cast<int64_t>(v) : -1;
    if (t < 0) t = 0;
    if (t > top) t = top;
    table[x] = static_cast<T>(t);
  }
}

void CSpline::CalculateGraph(uint8_t* table, const TagPoint* points, int count) {
  if (!table || !points || count < 1 || count > kMaxPoints) return;
  if (SortXYTable(points, count) == 0) return;
  Draw(table, 255, n_ > 2);
}

void CSpline::CalculateGraph16(uint16_t* table, const TagPoint* points, int count) {
  if (!table || !points || count < 1 || count > kMaxPoints) return;
  if (SortXYTable(points, count) == 0) return;
  // 255 * 257 = 65535, so (30, 103) becomes (7710, 26471). Scaling follows the sort because the
  // 9999 limit applies to the unscaled x.
  for (int i = 0; i < n_; ++i) {
    xs_[i] *= 257;
    ys_[i] *= 257;
  }
  Draw(table, 65535, n_ > 2);
}

namespace {

struct Preset {
  int count;
  TagPoint points[4];
};

constexpr Preset kPresets[4] = {
    {2, {{0, 0}, {255, 255}}},
    {4, {{0, 0}, {30, 103}, {100, 195}, {255, 255}}},
    {3, {{0, 0}, {155, 131}, {255, 255}}},
    {4, {{0, 0}, {75, 40}, {175, 225}, {255, 255}}},
};

}  // namespace
}  // namespace dravix::img

extern "C" DRAVIX_API int32_t VrexImgSplineCalc(uint8_t* table, int32_t preset) {
  if (preset < 0 || preset > 3) return -128;
  // A null table is accepted: the call then merely checks the preset number.
  if (table) {
    dravix::img::CSpline spline;
    spline.CalculateGraph(table, dravix::img::kPresets[preset].points, dravix::img::kPresets[preset].count);
  }
  return 0;
}

extern "C" DRAVIX_API int32_t VrexImgSplineCalc16(uint16_t* table, int32_t preset) {
  if (preset < 0 || preset > 3) return -128;
  if (!table) return 0;
  // Preset 0 is the straight line, so its 65536 entries are written without a curve.
  if (preset == 0) {
    for (int i = 0; i < 65536; ++i) table[i] = static_cast<uint16_t>(i);
    return 0;
  }
  dravix::img::CSpline spline;
  spline.CalculateGraph16(table, dravix::img::kPresets[preset].points, dravix::img::kPresets[preset].count);
  return 0;
}
