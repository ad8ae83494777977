// Consecutive lookup stages folded into one table at set-up.
#ifndef DRAVIX_IMGPROC_LOOKUP_COMPOSE_H
#define DRAVIX_IMGPROC_LOOKUP_COMPOSE_H

#include <cstdint>

#include "imgproc/engine/lut_stages.h"

namespace dravix::img {

// Folds gamma (optional), user gamma (optional) and the 16-to-8-bit conversion, run in
// that order with nothing reading the line between them, into one 16-to-8-bit table
// stage in *out; the folded stages are ended and their handles cleared. Does nothing
// (0, *out null) unless the conversion and at least one table stage are present.
// 0, or -128 when memory runs out (the stages are then left as they were).
int32_t ComposeLookupTail(gamma_16** gamma, user_gamma** user, conv16to8** conv, tone_16_8** out);

}  // namespace dravix::img

#endif
