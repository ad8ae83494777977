// Bulk loops of the ring's line readers, in a portable form and in vector forms.
// Every form gives the same bytes; one is picked when a ring is set up.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dravix::acquisition {

// out[t] = rows[(t / sampleBytes) % 3][t] for t < bytes: three colour rows whose
// pixels lie at the same offsets, merged into one line of whole pixels. bytes is a
// multiple of 96; sampleBytes is 1 or 2.
using BlendRowsFn = void (*)(uint8_t* out, const uint8_t* const rows[3], size_t bytes, uint32_t sampleBytes);

// out[c * n + k] = src[k][c] for c < cycles, k < n: n byte streams (2, 4 or 8), one
// byte of each in turn. cycles is a multiple of 16.
using InterleaveBytesFn = void (*)(uint8_t* out, const uint8_t* const* src, uint32_t n, uint32_t cycles);

struct RingReadKernels {
  const char* name;
  BlendRowsFn blendRows;
  InterleaveBytesFn interleaveBytes;
};

// The portable form, then the vector forms (null functions when the processor or
// the build has none).
RingReadKernels PortableRingReadKernels();
RingReadKernels Sse2RingReadKernels();
RingReadKernels Avx2RingReadKernels();

// The fastest form the processor runs.
RingReadKernels BestRingReadKernels();

}  // namespace dravix::acquisition
