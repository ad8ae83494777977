// Table of |a - b| for two bytes, built at compile time.
#pragma once
#include <cstdint>

namespace dravix::filters {

// Entry [a * 256 + b] = |a - b|.
const uint8_t* AbsDiffTable();

}  // namespace dravix::filters
