// The walk shared by the sense tables of every driver: rows are tried in order until
// the end row, and the first row the caller's test accepts is the answer.
#ifndef DRAVIX_CORE_SENSE_LOOKUP_H
#define DRAVIX_CORE_SENSE_LOOKUP_H

namespace dravix {

// Only LUN classes 0 and 1 ever match; 0xFF ends a table.
template <class Row, class LunOf, class Matches>
const Row* findSenseRow(const Row* table, LunOf lun_of, Matches matches) {
  for (const Row* row = table; lun_of(*row) != 0xFF; ++row) {
    if (lun_of(*row) > 1) continue;
    if (matches(*row)) return row;
  }
  return nullptr;
}

}  // namespace dravix

#endif
