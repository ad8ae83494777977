/*
 * Turns sense data into a packed error code: the active policies' own lookup decides when one is
 * set, otherwise the rows built in here are searched.
 */
#include "driver/core/sense_table.h"

#include "driver/core/error_codes.h"
#include "driver/core/later_sense_rows.h"
#include "driver/core/policies.h"

namespace dravix {

const ErrorNumberRow kLaterSenseRows[] = {DRAVIX_LATER_SENSE_ROWS};

uint16_t lookupCategorySense(const ErrorNumberRow* rows, uint8_t sense_key, uint8_t asc, uint8_t ascq) {
  const ErrorNumberRow* row = findSenseRow(rows, sense_key, asc, ascq);
  // The -1 has to be caught before the casts below, which would turn it into 65535.
  if (!row || row->category == -1) return CreateDetailErrorCode(kCatUnknown, 1);
  return CreateDetailErrorCode(static_cast<uint16_t>(row->category), static_cast<uint16_t>(row->detail));
}

uint16_t lookupSenseError(uint8_t sense_key, uint8_t asc, uint8_t ascq) {
  if (auto lookup = activePolicies().sense.lookup) return lookup(sense_key, asc, ascq);
  return lookupCategorySense(kLaterSenseRows, sense_key, asc, ascq);
}

}  // namespace dravix
