// The acquisition modules take plain input records; these fill them from the device
// context of the page.
#pragma once

#include "driver/acquisition/line_filter.h"
#include "driver/acquisition/ring_setup.h"

struct LLDContext;

namespace dravix::acquisition {

RingSetupInputs RingInputsFromContext(const LLDContext* ctx);
FilterSetupInputs FilterInputsFromContext(const LLDContext* ctx);

}  // namespace dravix::acquisition
