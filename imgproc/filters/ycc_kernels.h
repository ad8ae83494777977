// The smoothing module's RGB <-> YCbCr row conversions in a portable form and in
// vector forms. The vector forms do the same double-precision products and sums in
// the same order (no fused multiply-add), truncate and clamp the same way, so every
// form gives the same samples; one is picked when the module opens.
#pragma once

#include <cstdint>

namespace dravix::filters {

using YccRowFn = void (*)(uint8_t* row, uint32_t width);

struct YccKernels {
  const char* name;
  YccRowFn toYcc8, toRgb8;    // 8-bit RGB rows
  YccRowFn toYcc16, toRgb16;  // 16-bit RGB rows
};

// The portable form, then the vector forms (null functions when the processor or
// the build has none).
YccKernels PortableYccKernels();
YccKernels Sse2YccKernels();
YccKernels Avx2YccKernels();

// The fastest form the processor runs.
YccKernels BestYccKernels();

}  // namespace dravix::filters
