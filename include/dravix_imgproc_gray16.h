/* The 16-bit form of the gray-to-RGB line step: libdraviximg601 and libdraviximg568
 * export it; libdraviximg508 and libdraviximg541 have none. */
#ifndef DRAVIX_IMGPROC_GRAY16_H
#define DRAVIX_IMGPROC_GRAY16_H

#include "dravix_imgproc.h"

DRAVIX_EXTERN_C_BEGIN

/* Spreads each 16-bit gray sample of the line to three equal samples, in place (the
 * line has room for three samples per pixel); 1. */
DRAVIX_API int32_t gray2rgb_set_and_get_line16(gray2rgb* h, void* line);

DRAVIX_EXTERN_C_END

#endif
