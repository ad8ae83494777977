// The walk over a sense-error table, shared by every row layout: a row type has the
// members lun_class, sense_key, asc and ascq, and the table ends with a row whose LUN
// class is 0xFF.
#ifndef DRAVIX_CORE_SENSE_LOOKUP_H
#define DRAVIX_CORE_SENSE_LOOKUP_H

#include <cstdint>

namespace dravix {

inline constexpr uint8_t kSenseTableEnd = 0xFF;

// The first row of LUN class 0 or 1 with equal key, ASC and ASCQ; null when none.
template <class Row>
const Row* findSenseRow(const Row* table, uint8_t sense_key, uint8_t asc, uint8_t ascq) {
  if (!table) return nullptr;
  for (const Row* row = table; row->lun_class != kSenseTableEnd; ++row) {
    if (row->lun_class > 1) continue;
    if (row->sense_key == sense_key && row->asc == asc && row->ascq == ascq) return row;
  }
  return nullptr;
}

}  // namespace dravix

#endif
