// The initialise forms of the small conversions and the user gamma that the newer
// image libraries export. The oldest library exports other forms under these names,
// so they live apart from the stages they open.
#include <cstdint>

#include "imgproc/engine/lut_stages.h"

extern "C" {

DRAVIX_API int32_t user_gamma_initialize(user_gamma** h, uint16_t* tables, int32_t width, int32_t height,
                                         int32_t channels, int32_t count) {
  return dravix::img::NewUserGammaStage(h, tables, width, height, channels, count, true);
}

DRAVIX_API int32_t conv16to8_initialize(conv16to8** h, int32_t width, int32_t height, int32_t channels) {
  return dravix::img::NewSmallStage(h, width, height, channels);
}

DRAVIX_API int32_t blackwhite_initialize(blackwhite** h, int32_t width, int32_t height, int32_t channels,
                                         int32_t threshold, int32_t, int32_t bits) {
  if (int32_t rc = dravix::img::NewSmallStage(h, width, height, channels)) return rc;
  (*h)->threshold = threshold;
  (*h)->bits = bits;
  return 0;
}

DRAVIX_API int32_t blackwhite_set_and_get_line(blackwhite* h, void* line) {
  if (h->bits != 16 || h->channels == 3) return 1;
  const uint16_t* s = static_cast<const uint16_t*>(line);
  uint8_t* d = static_cast<uint8_t*>(line);
  const uint16_t limit = static_cast<uint16_t>(h->threshold * 256);
  for (int32_t i = 0; i < h->width; ++i) d[i] = s[i] > limit ? 255 : 0;
  return 1;
}

}  // extern "C"
