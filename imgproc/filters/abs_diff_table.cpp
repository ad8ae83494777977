#include "imgproc/filters/abs_diff_table.h"

namespace dravix::filters {
namespace {
uint8_t gTable[65536];
bool gBuilt = false;
}  // namespace

void BuildAbsDiffTable() {
  if (gBuilt) return;
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) gTable[a * 256 + b] = uint8_t(a > b ? a - b : b - a);
  gBuilt = true;
}

const uint8_t* AbsDiffTable() { return gTable; }

}  // namespace dravix::filters
