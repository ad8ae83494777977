/*
 * Builds square weight tables and derives cell classes, reaches and offset lists from them. Each
 * shape builder runs the same sequence: clear, set weights, ClassifyKernelCells, BuildKernelLists.
 * The order matters, as the classes come from the weights and the lists from the classes; after a
 * weight changes, both later steps must run again.
 */
#include "imgproc/filters/filter_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dravix::filters {

void ClearKernel(FilterKernel* k) { std::memset(k, 0, sizeof(*k)); }

// A cell outside the square is dropped without notice, so too large a radius loses points instead
// of writing out of bounds. An existing weight is replaced, not added to.
void SetKernelWeight(FilterKernel* k, int dx, int dy, int32_t weight) {
  if (dx < -kKernelReach || dx > kKernelReach || dy < -kKernelReach || dy > kKernelReach) return;
  k->weight[dy + kKernelReach][dx + kKernelReach] = weight;
}

// Ends are judged within a row: weights 0 1 1 1 0 mark the first 1 as left end and the last as
// right end, and a lone cell is both.
void ClassifyKernelCells(FilterKernel* k) {
  for (int r = 0; r < kKernelSide; ++r) {
    for (int c = 0; c < kKernelSide; ++c) {
      uint8_t cls = 0;
      if (k->weight[r][c] != 0) {
        cls = kInKernel;
        if (c == 0 || k->weight[r][c - 1] == 0) cls |= kLeftEnd;
        if (c == kKernelSide - 1 || k->weight[r][c + 1] == 0) cls |= kRightEnd;
      }
      k->cellClass[r][c] = cls;
    }
  }
  k->weightSum = 0;
  k->reachUp = k->reachDown = k->reachLeft = k->reachRight = 0;
  for (int r = 0; r < kKernelSide; ++r) {
    for (int c = 0; c < kKernelSide; ++c) {
      if (!(k->cellClass[r][c] & kInKernel)) continue;
      int dy = r - kKernelReach, dx = c - kKernelReach;
      k->weightSum += k->weight[r][c];
      k->reachUp = std::max(k->reachUp, -dy);
      k->reachDown = std::max(k->reachDown, dy);
      k->reachLeft = std::max(k->reachLeft, -dx);
      k->reachRight = std::max(k->reachRight, dx);
    }
  }
}

namespace {
void Append(KernelOffsetList& list, int dx, int dy, int32_t w) { list.points[list.count++] = {dx, dy, w}; }
// The closing entry has weight 0, which no listed cell can have, and is not counted.
void Terminate(KernelOffsetList& list) { list.points[list.count] = {0, 0, 0}; }
}  // namespace

// A kernel cell goes into all and into exactly one of rightEdge and notRightEdge; leftEdge is a
// further selection. Points stand in row order, top to bottom.
void BuildKernelLists(FilterKernel* k) {
  k->all.count = k->notRightEdge.count = k->rightEdge.count = k->leftEdge.count = 0;
  for (int r = 0; r < kKernelSide; ++r) {
    for (int c = 0; c < kKernelSide; ++c) {
      uint8_t cls = k->cellClass[r][c];
      if (!(cls & kInKernel)) continue;
      int dy = r - kKernelReach, dx = c - kKernelReach;
      int32_t w = k->weight[r][c];
      Append(k->all, dx, dy, w);
      if (cls & kRightEnd)
        Append(k->rightEdge, dx, dy, w);
      else
        Append(k->notRightEdge, dx, dy, w);
      if (cls & kLeftEnd) Append(k->leftEdge, dx, dy, w);
    }
  }
  Terminate(k->all);
  Terminate(k->notRightEdge);
  Terminate(k->rightEdge);
  Terminate(k->leftEdge);
}

int32_t RingAxisDistance(double radius) { return int32_t(radius); }
// A diagonal step of c covers c times the root of 2, so radius 5 gives 3 (3.53 cut down).
int32_t RingDiagonalDistance(double radius) { return int32_t(std::sqrt(radius * radius * 0.5)); }

// Radius 5 gives eight cells and a sum of 8. At radius 1 the diagonal distance is 0, so the four
// diagonal points fall on the centre and leave five cells with a sum of 5.
void BuildRingKernel(FilterKernel* k, double radius) {
  ClearKernel(k);
  int r = RingAxisDistance(radius), c = RingDiagonalDistance(radius);
  SetKernelWeight(k, 0, -r, 1);
  SetKernelWeight(k, 0, r, 1);
  SetKernelWeight(k, -r, 0, 1);
  SetKernelWeight(k, r, 0, 1);
  SetKernelWeight(k, -c, -c, 1);
  SetKernelWeight(k, c, c, 1);
  SetKernelWeight(k, -c, c, 1);
  SetKernelWeight(k, c, -c, 1);
  ClassifyKernelCells(k);
  BuildKernelLists(k);
}

// Radius 1 takes 5 cells; 1.5 takes 9, since the corners' squared distance of 2 is within 2.25.
void BuildDiscKernel(FilterKernel* k, double radius) {
  ClearKernel(k);
  double limit = radius * radius;
  for (int dy = -kKernelReach; dy <= kKernelReach; ++dy)
    for (int dx = -kKernelReach; dx <= kKernelReach; ++dx)
      if (double(dx * dx + dy * dy) <= limit) SetKernelWeight(k, dx, dy, 1);
  ClassifyKernelCells(k);
  BuildKernelLists(k);
}

void BuildAxisKernel(FilterKernel* k, double radius) {
  ClearKernel(k);
  int r = RingAxisDistance(radius);
  SetKernelWeight(k, 0, -r, 1);
  SetKernelWeight(k, 0, r, 1);
  SetKernelWeight(k, -r, 0, 1);
  SetKernelWeight(k, r, 0, 1);
  ClassifyKernelCells(k);
  BuildKernelLists(k);
}

// At radius 1 the distance is 0, so all four points meet at the centre as one cell of weight 1.
void BuildDiagonalKernel(FilterKernel* k, double radius) {
  ClearKernel(k);
  int c = RingDiagonalDistance(radius);
  SetKernelWeight(k, -c, -c, 1);
  SetKernelWeight(k, c, c, 1);
  SetKernelWeight(k, -c, c, 1);
  SetKernelWeight(k, c, -c, 1);
  ClassifyKernelCells(k);
  BuildKernelLists(k);
}

}  // namespace dravix::filters
