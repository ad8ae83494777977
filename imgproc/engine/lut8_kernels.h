// One 256-entry byte table over a run of bytes, in a portable form and a vector form;
// both give the same bytes, one is picked when a tone stage opens.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dravix::img {

// s[i] = table[s[i]] for i < n.
using Map8Fn = void (*)(uint8_t* s, size_t n, const uint8_t* table);

struct Lut8Kernels {
  const char* name;
  Map8Fn map;
};

Lut8Kernels PortableLut8Kernels();
Lut8Kernels Avx2Lut8Kernels();  // null function when the processor or the build has none
Lut8Kernels BestLut8Kernels();

}  // namespace dravix::img
