// Inner loops of the line filter for 8-bit samples, in a portable form and in
// vector forms for the processors that have them. Every form gives the same result
// bit for bit; one is picked when a filter opens.
#pragma once

#include <cstdint>

namespace dravix::acquisition {

// sums[s] = sum over t < count of taps[t][s] x weights[t], for s < n, in 32 bits.
// Every tap must be readable for n rounded up to 64 samples.
using SumTaps8Fn = void (*)(int32_t* sums, const uint8_t* const* taps, const int16_t* weights,
                            int count, uint32_t n);

// out[s] = sums[s] / divisor for s < n, as unsigned 32-bit numbers (a negative sum
// is a large one), clamped to 255; the quotient is taken as (sum x multiplier) >>
// shift, which the caller has made exact for every sum below 2^31.
using Divide8Fn = void (*)(uint8_t* out, const int32_t* sums, uint32_t n, uint64_t multiplier,
                           uint32_t shift);

struct FilterKernels8 {
  const char* name;
  SumTaps8Fn sumTaps;
  Divide8Fn divide;
};

// The portable form, then every vector form this build holds (each null when the
// processor cannot run it).
FilterKernels8 PortableKernels8();
FilterKernels8 Sse2Kernels8();
FilterKernels8 Avx2Kernels8();
FilterKernels8 Avx512Kernels8();

// The fastest form the processor runs.
FilterKernels8 BestKernels8();

}  // namespace dravix::acquisition
