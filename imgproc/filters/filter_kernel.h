// Kernels of the neighbourhood filters: a 33 x 33 weight window, the class of each
// cell and the lists of cells that the per-pixel routines walk.
#pragma once
#include <cstdint>

namespace dravix::filters {

inline constexpr int kKernelReach = 16;
inline constexpr int kKernelSide = 2 * kKernelReach + 1;
inline constexpr int kKernelCells = kKernelSide * kKernelSide;

enum CellClass : uint8_t { kInKernel = 1, kLeftEnd = 2, kRightEnd = 4 };

struct KernelPoint {
  int32_t dx;
  int32_t dy;
  int32_t weight;
};

struct KernelOffsetList {
  int32_t count;
  KernelPoint points[kKernelCells + 1];  // ends with a point of weight 0
};

struct FilterKernel {
  int32_t weight[kKernelSide][kKernelSide];  // [dy + 16][dx + 16]
  uint8_t cellClass[kKernelSide][kKernelSide];
  int32_t weightSum;
  int32_t reachUp, reachDown, reachLeft, reachRight;
  KernelOffsetList all;
  KernelOffsetList notRightEdge;
  KernelOffsetList rightEdge;
  KernelOffsetList leftEdge;
};

void ClearKernel(FilterKernel* k);
void SetKernelWeight(FilterKernel* k, int dx, int dy, int32_t weight);
void ClassifyKernelCells(FilterKernel* k);
void BuildKernelLists(FilterKernel* k);
// The eight-point ring at r = trunc(radius), c = trunc(sqrt(radius^2 / 2)), classified and listed.
void BuildRingKernel(FilterKernel* k, double radius);
// Every cell with dx^2 + dy^2 <= radius^2, classified and listed.
void BuildDiscKernel(FilterKernel* k, double radius);
void BuildAxisKernel(FilterKernel* k, double radius);
void BuildDiagonalKernel(FilterKernel* k, double radius);

// Integer parts of the ring's axis and diagonal distances.
int32_t RingAxisDistance(double radius);
int32_t RingDiagonalDistance(double radius);

}  // namespace dravix::filters
