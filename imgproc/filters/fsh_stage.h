// P-file table lookup shared by the colour-conversion line stages.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dravix::filters {

// The first table entry for the mode word, when the entry list and the n^3 points of
// 16-bit samples lie inside the file and n fits `bits` (2 .. 2^bits + 1).
bool FindPTable(const uint8_t* file, size_t size, uint32_t word, int32_t bits, const uint8_t** table,
                uint16_t* n);

}  // namespace dravix::filters
