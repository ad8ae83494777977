/*
 * Gives callers a shared read-only lookup of byte differences: the pair (3, 10) sits at index 3 *
 * 256 + 10 = 778 and holds 7.
 */
#include "imgproc/filters/abs_diff_table.h"

#include <array>

namespace dravix::filters {
namespace {

constexpr std::array<uint8_t, 65536> MakeTable() {
  std::array<uint8_t, 65536> t{};
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) t[a * 256 + b] = uint8_t(a > b ? a - b : b - a);
  return t;
}

constexpr std::array<uint8_t, 65536> kTable = MakeTable();

}  // namespace

const uint8_t* AbsDiffTable() { return kTable.data(); }

}  // namespace dravix::filters
