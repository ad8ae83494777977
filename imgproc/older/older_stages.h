// Line stages of the oldest image library: tone adjust, colour masking and the 8-bit
// black and white, and its forms of the widening, user gamma, 16-to-8-bit and resize
// stages. The exported C names are bound by the deliverable.
#pragma once

#include <cstdint>

#include "dravix_imgproc526.h"

struct tone_adjust {
  int32_t width, channels;
  uint16_t* tables[3];
  uint16_t* owned;  // the block of the tables
};

struct rgbmask {
  int32_t coefficients[3][9];  // units of 1/8192
  int32_t pixels;
};

namespace dravix::older {

inline constexpr int32_t kColorMaskFixedOne = 8192;

// trunc(v x 8192), clamped to the int32 range.
int32_t MaskCoefficient(double v);

// Forms whose C names the deliverable binds (tone adjust, colour masking,
// smLineConvertBW and degammma_initialize are C functions of their own).
int32_t blackwhite_initialize(blackwhite** h, int32_t width, int32_t channels, int32_t threshold);
// The 8-bit threshold of smLineConvertBW.
int32_t BlackWhiteLine(blackwhite* h, void* line);
// Three tables stay three even when they are equal.
int32_t UserGammaStage(user_gamma** h, uint16_t* tables, int32_t width, int32_t height, int32_t channels,
                       int32_t count);
int32_t conv16to8_initialize(conv16to8** h, int32_t width, int32_t channels);
// The resize stage on the zoom module directly.
int32_t resize_initialze(resize** h, int32_t dstWidth, int32_t dstHeight, int32_t srcWidth, int32_t srcHeight,
                         int32_t channels, int32_t bits);
int32_t VrexImgScaleFromMemory(const void* src, void* dst, int32_t bpp, const int32_t srcSize[2],
                               const int32_t dstSize[2]);

}  // namespace dravix::older
