// The acquisition entry points the driver core reaches through its hooks, bound for
// libdravixlld595.
#ifndef DRAVIX_MODELS_DRAVIXLLD595_ACQUISITION_GLUE_H
#define DRAVIX_MODELS_DRAVIXLLD595_ACQUISITION_GLUE_H

#include "driver/core/subsystem_hooks.h"

namespace dravix::lld595 {

AcquisitionHooks acquisitionHooks();

}  // namespace dravix::lld595

#endif
