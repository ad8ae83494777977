// Curves through a few points: natural cubic spline for three or more, Newton
// polynomial for fewer.
#ifndef DRAVIX_IMGPROC_SPLINE_H
#define DRAVIX_IMGPROC_SPLINE_H

#include <cstdint>

namespace dravix::img {

struct TagPoint {
  int32_t x;
  int32_t y;
};

// Natural cubic spline through n points (xs ascending, n <= 15): h and slope get the
// interval widths and slopes, s the second derivatives / 6.
void SolveNaturalSpline(int n, const double* xs, const double* ys, double* h, double* slope, double* s);
// The spline solved above, at x.
double EvalSpline(int n, double x, const double* xs, const double* ys, const double* slope,
                  const double* s);

class CSpline {
 public:
  static constexpr int kMaxPoints = 15;

  CSpline() = default;
  void Reset() {}
  void CalculateGraph(uint8_t* table, const TagPoint* points, int count);
  void CalculateGraph16(uint16_t* table, const TagPoint* points, int count);

 private:
  int SortXYTable(const TagPoint* points, int count);
  void MakeSplineTable();
  double GetSpline(double x) const;
  void MakeNewtonTable();
  double GetNewton(double x) const;
  template <typename T>
  void Draw(T* table, int top, bool spline);

  double xs_[kMaxPoints] = {};
  double ys_[kMaxPoints] = {};
  double h_[kMaxPoints] = {};
  double slope_[kMaxPoints] = {};
  double s_[kMaxPoints] = {};
  double c_[kMaxPoints] = {};
  int n_ = 0;
};

}  // namespace dravix::img

#endif
