// Table of |a - b| for two bytes, built once per process.
#pragma once
#include <cstdint>

namespace dravix::filters {

void BuildAbsDiffTable();
// Valid after BuildAbsDiffTable(): entry [a * 256 + b] = |a - b|.
const uint8_t* AbsDiffTable();

}  // namespace dravix::filters
