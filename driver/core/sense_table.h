// Device sense data (key, ASC, ASCQ) to driver error codes through a deliverable's
// sense table. The row layout differs between revisions; the lookup is one template.
#ifndef DRAVIX_CORE_SENSE_TABLE_H
#define DRAVIX_CORE_SENSE_TABLE_H

#include <cstdint>

#include "dravix_driver.h"
#include "driver/core/sense_lookup.h"

namespace dravix {

// The first row of LUN class 0 or 1 with the same key, ASC and ASCQ, or null. Rows of
// other classes never match; a row whose first byte is 0xFF ends the table.
template <typename Row>
const Row* findSenseRow(const Row* rows, uint8_t sense_key, uint8_t asc, uint8_t ascq) {
  return findSenseRowWhere(rows, [&](const Row& row) {
    return row.sense_key == sense_key && row.asc == asc && row.ascq == ascq;
  });
}

// (category, detail) of the newest revision's rows; no row, or a row without a code,
// gives (250, 1).
uint16_t lookupCategorySense(const ErrorNumberRow* rows, uint8_t sense_key, uint8_t asc, uint8_t ascq);

// The newest revision's rows, private to the core (what a build without a profile uses).
extern const ErrorNumberRow kLaterSenseRows[];

// The active deliverable's lookup.
uint16_t lookupSenseError(uint8_t sense_key, uint8_t asc, uint8_t ascq);

}  // namespace dravix

#endif
