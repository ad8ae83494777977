// The walk shared by the sense tables of every driver revision: rows are tried in
// order until the end row (first byte 0xFF); rows of LUN classes other than 0 and 1
// never match; the first row the caller's test accepts is the answer. Free of the
// public headers, so that a revision with its own row type can use it.
#ifndef DRAVIX_CORE_SENSE_LOOKUP_H
#define DRAVIX_CORE_SENSE_LOOKUP_H

namespace dravix {

template <typename Row, typename Matches>
const Row* findSenseRowWhere(const Row* rows, Matches matches) {
  for (const Row* row = rows; row->lun_class != 0xFF; ++row) {
    if (row->lun_class > 1) continue;
    if (matches(*row)) return row;
  }
  return nullptr;
}

}  // namespace dravix

#endif
