// Vector forms of the 3-D table's tetrahedral interpolation for lines of 16-bit RGB
// pixels through a 16-bit table (the engine's colour conversion). They give the same
// samples as the portable loop; one is picked when a handle is allocated.
#pragma once

#include <cstdint>

#include "imgproc/filters/fsh_handle.h"

namespace dravix::filters {

struct FshKernels {
  const char* name;
  FshRgb16Fn rgb16;  // null: the portable loop does every pixel
};

FshKernels PortableFshKernels();
FshKernels Avx2FshKernels();  // null function when the processor or the build has none

// The fastest form the processor runs.
FshKernels BestFshKernels();

}  // namespace dravix::filters
