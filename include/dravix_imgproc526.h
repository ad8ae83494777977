/* What only libdraviximg526, the oldest image library, declares: its forms of some
 * stages of dravix_imgproc.h and the stages that only it has. The other image
 * libraries do not export these. */
#ifndef DRAVIX_IMGPROC526_H
#define DRAVIX_IMGPROC526_H

#include "dravix_imgproc.h"

DRAVIX_EXTERN_C_BEGIN

/* ---- libdraviximg526 ---------------------------------------------------------------
 * The oldest library exports these forms under the names of dravix_imgproc.h (define
 * DRAVIX_IMG526_FORMS before including this header to declare them in place of the
 * newer ones), and the stages below that only it has. It has no VrexOpenPluginInfo,
 * VrexClosePluginInfo, resize_initialze2, gray2rgb_set_and_get_line16, FSHTable or
 * moire functions, and spells the widening stage's initialise degammma_initialize
 * (its table is built also for gamma 1.0). Its user_gamma_initialize never makes three
 * equal tables one. Its conv16to8 and blackwhite records are {width, channels} and
 * {width, channels, threshold}; its black and white works on 8-bit lines. */
#ifdef DRAVIX_IMG526_FORMS
DRAVIX_API int32_t conv16to8_initialize(conv16to8** h, int32_t width, int32_t channels);
DRAVIX_API int32_t blackwhite_initialize(blackwhite** h, int32_t width, int32_t channels, int32_t threshold);
DRAVIX_API int32_t resize_initialze(resize** h, int32_t dstWidth, int32_t dstHeight, int32_t srcWidth,
                                    int32_t srcHeight, int32_t channels, int32_t bits);
#endif
DRAVIX_API int32_t degammma_initialize(degamma** h, double gamma, int32_t width, int32_t channels);

/* 16-bit lookup through three tables (65536 uint16 each, one block taken over: with
 * count 3 G and B follow R, otherwise R serves every channel). 0 or 0x10010000. */
typedef struct tone_adjust tone_adjust;
DRAVIX_API int32_t tone_adjust_initialize(tone_adjust** h, uint16_t* tables, int32_t width, int32_t height,
                                          int32_t channels, int32_t count);
DRAVIX_LINE_STAGE(tone_adjust, tone_adjust);

/* Quadratic 3 x 9 colour matrix of the parameter file (module 0x10B00) on 16-bit RGB
 * lines. 0, 0x30010000, or 0x30000000 | the matrix reader's code. */
typedef struct rgbmask rgbmask;
DRAVIX_API int32_t rgbmask_initialize(rgbmask** h, int32_t sourceIndex, const void* file, uint32_t fileSize,
                                      const char* product, int32_t pixels);
DRAVIX_LINE_STAGE(rgbmask, rgbmask);

/* 8-bit threshold in place: a sample (the first of each pixel for 3 channels, written
 * to all three) becomes 255 when it is >= threshold, else 0. */
DRAVIX_API void smLineConvertBW(uint8_t* line, int32_t count, int32_t threshold, int32_t channels);

DRAVIX_EXTERN_C_END

#endif
