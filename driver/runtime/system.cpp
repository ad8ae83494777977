// Processor time and the one system fact the layer reports.
#include <ctime>

#include "druz.h"

extern "C" {

uint32_t DRUZGetTime(void) { return static_cast<uint32_t>(std::clock()); }

uint32_t DRUZGetSamplePerSec(void) { return 1000000u; }

int32_t DRUZGetSystemInfo(int32_t kind, uint32_t* value) {
  if (!value) return DRUZ_ERR_ARGUMENT;
  if (kind == 1) {
    *value = 3;
    return DRUZ_OK;
  }
  *value = 0;
  return DRUZ_ERR_ARGUMENT;
}

}  // extern "C"
