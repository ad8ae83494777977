// Vector form of the moire inner routine for any kernel (SSE2).
//
// Each input row is split once into xFactor phase rows (phase p holds the pixels
// x with x mod xFactor = p, as 16-bit lanes), so the pixel xFactor X + dx of a
// kernel cell is phase (dx mod xFactor), pixel X + floor(dx / xFactor): for
// consecutive output pixels X the cell's samples are consecutive. Cells are then
// taken two at a time with a 16 x 16 -> 32-bit multiply-add. 16-bit samples are
// stored less 32768 so they fit signed lanes; the sum then lacks 32768 x the
// weight sum, which is added back. Every partial sum stays within 32 bits:
// |sum| <= 32768 x 169 x 255 < 2^31.
#pragma once
#include <cstddef>
#include <cstdint>

#include "imgproc/filters/filter_kernel.h"
#include "imgproc/filters/moire_routines.h"

namespace dravix::filters {

class MoireVectorInner {
 public:
  MoireVectorInner() = default;
  MoireVectorInner(const MoireVectorInner&) = delete;
  MoireVectorInner& operator=(const MoireVectorInner&) = delete;
  ~MoireVectorInner() { Release(); }

  // Plans the kernel for one image; false when the vector form does not apply
  // (no SSE2) or its rows cannot be allocated, and the scalar routine runs instead.
  bool Start(const FilterKernel& k, int channels, int bits, int64_t width, int xFactor);
  void Release();
  bool active() const { return cache_ != nullptr; }

  // Output pixels [x0, x1) / xFactor of input row y (x0 and x1 multiples of
  // xFactor, inside the kernel's reach of both edges); rows as in the view.
  // The output pixels go to out (the output row's first pixel). False when the
  // vector form is off or a row it needs is missing: the caller runs the scalar one.
  bool Row(int64_t y, const MoireRowView& v, int32_t x0, int32_t x1, uint8_t* out);

 private:
  struct Cell {
    int32_t dyIndex;  // dy + 6
    int32_t offset;   // phase x phase row length + C x floor(dx / xFactor), in samples
    int32_t weight;
  };

  const int16_t* PhaseRows(int64_t row, const uint8_t* source);

  Cell cells_[kMoireSide * kMoireSide + 1]{};
  int cellCount_ = 0;
  bool rowUsed_[kMoireSide]{};
  int channels_ = 0, sampleBytes_ = 0, xFactor_ = 1;
  int64_t phaseLength_ = 0;  // samples per phase row
  int64_t margin_ = 0;       // samples before the first phase row of a slot
  int64_t slotSamples_ = 0;
  uint32_t weightSum_ = 0;
  int16_t* cache_ = nullptr;
  int64_t slotRow_[kMoireSide]{};
};

}  // namespace dravix::filters
