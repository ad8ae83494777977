// Device sense data (key, ASC, ASCQ) to driver error codes through ErrorNumberTable.
#ifndef DRAVIX_CORE_SENSE_TABLE_H
#define DRAVIX_CORE_SENSE_TABLE_H

#include <cstdint>

#include "dravix_driver.h"

namespace dravix {

// The first matching row (LUN class 0 or 1) gives (category, detail); no row, or a
// row without a code, gives (250, 1).
uint16_t lookupSenseError(uint8_t sense_key, uint8_t asc, uint8_t ascq);

}  // namespace dravix

#endif
