// Exact 2:1 kernels of the zoom for 16-bit RGB: two source pixels into one,
// floor((a + b) / 2) per sample, optionally averaged with the row of the line before
// (floor((row + pair) / 2)), which makes a 2:1 reduction in both directions one pass.
#ifndef DRAVIX_IMGPROC_ZOOM_PAIRS_H
#define DRAVIX_IMGPROC_ZOOM_PAIRS_H

#include <cstdint>

namespace dravix::img {

// out: n pixels from 2n source pixels. prev: n pixels, or null for the plain pairs.
// out is neither the source nor prev (wide stores run ahead of the pixel they finish).
using PairsRgb16Fn = void (*)(uint16_t* out, const uint16_t* src, const uint16_t* prev, int32_t n);

// The fastest kernel this processor runs, chosen once.
PairsRgb16Fn SelectPairsRgb16();
// The kernel that runs on every processor.
void PairsRgb16Portable(uint16_t* out, const uint16_t* src, const uint16_t* prev, int32_t n);

}  // namespace dravix::img

#endif
