// Resize line stage over the zoom module, opened on a zoom function table (slots 1..5:
// open, send, read, read with stride, close).
#ifndef DRAVIX_IMGPROC_RESIZE_STAGE_H
#define DRAVIX_IMGPROC_RESIZE_STAGE_H

#include <cstdint>

#include "dravix_imgproc.h"

namespace dravix::img {

// 0, -128, 0x0F010000 or 0x0F000000 + the zoom's open result.
int32_t OpenResize(resize** h, void** table, int32_t dstWidth, int32_t dstHeight, int32_t srcWidth,
                   int32_t srcHeight, int32_t channels, int32_t bits);
// A function table that calls the zoom module directly.
void** DirectZoomTable();
// A whole tightly packed image of `bpp` 8 or 24 through a resize stage on `table`.
int32_t ScaleFromMemory(void** table, const void* src, void* dst, int32_t bpp, const int32_t srcSize[2],
                        const int32_t dstSize[2]);

}  // namespace dravix::img

#endif
