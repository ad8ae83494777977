// Records of the per-line lookup-table stages (opaque in the public header).
#ifndef DRAVIX_IMGPROC_LUT_STAGES_H
#define DRAVIX_IMGPROC_LUT_STAGES_H

#include <cstdint>

#include "dravix_imgproc.h"
#include "imgproc/engine/lut8_kernels.h"

inline constexpr int32_t kLutNoMemory = 0x10010000;

// gamma_16 and regamma.
struct gamma_16 {
  int32_t width, height, channels;
  int32_t lastIndex;
  double gamma;
  uint16_t* table;  // 65536 entries, owned
};

struct degamma {
  int32_t width, height, channels;
  int32_t lastIndex;
  double gamma;
  uint16_t* table;  // 256 entries, owned; null for gamma 1.0 (v x 256)
};

// user_gamma and tone_16: 16-bit tables taken over from the caller.
struct user_gamma {
  int32_t width, height, channels;
  int32_t count;       // 1 or 3
  uint16_t* tables[3];
  uint16_t* owned;     // room for three tables
};

// user_gamma_8 and tone_16_8: 65536-entry byte tables.
struct user_gamma_8 {
  int32_t width, height, channels;
  int32_t count;
  uint8_t* tables[3];
  uint8_t* owned;
};

// tone_8 (256-entry byte tables) and tone_8_gray (one 65536-entry byte table).
struct tone_8 {
  int32_t width, height, channels;
  int32_t count;
  uint8_t* tables[3];
  uint8_t* owned;
  dravix::img::Map8Fn map;  // one 256-entry table over the line; chosen at set-up
};

// conv16to8, rgbToGray, blackwhite and gray2rgb share one small record.
struct conv16to8 {
  int32_t width, height, channels;
  int32_t greenOnly;
  int32_t bits;
  int32_t outChannels;
  int32_t threshold;
};

namespace dravix::img {

// Stage records behind the exported initialise forms, which differ between
// deliverables. Results as the exported forms: 0, 0x10010000 or -128.
int32_t NewSmallStage(conv16to8** h, int32_t width, int32_t height, int32_t channels);
// Takes `tables` over; `collapse` makes three equal tables one.
int32_t NewUserGammaStage(user_gamma** h, uint16_t* tables, int32_t width, int32_t height, int32_t channels,
                          int32_t count, bool collapse);
// `tableForUnity`: a 256-entry table also for gamma 1.0 (else v x 256 without a table).
int32_t NewDegammaStage(degamma** h, double gamma, int32_t width, int32_t height, int32_t channels,
                        bool tableForUnity);

}  // namespace dravix::img

#endif
