// Sense data of a Get Error Information reply to the older driver's error numbers.
#ifndef DRAVIX_OLDER_SENSE_H
#define DRAVIX_OLDER_SENSE_H

#include <cstdint>

#define DRAVIX_OLDER_TABLES_ONLY
#include "dravix_older_driver.h"
#undef DRAVIX_OLDER_TABLES_ONLY

namespace dravix::older {

struct SenseData {
  uint8_t key;
  uint8_t eom;
  uint8_t ili;
  uint8_t asc;
  uint8_t ascq;
};

// Fixed-format sense bytes (16 after the reply header): false when too short.
bool decodeSense(const uint8_t* sense, uint32_t count, SenseData* out);

// The error number of the generation's table: the first row of LUN 0 or 1 with equal
// flags and codes; no row or a row without number gives 250. A forced interruption
// (110) during a feeder scan is reported as 111.
uint16_t lookupSense(uint8_t generation, const SenseData& sense, bool feeder_source);

}  // namespace dravix::older

#endif
