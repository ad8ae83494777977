// Restores scrambled records and block tree payloads in place.
#pragma once

#include <cstdint>

#include "dravix_export.h"

DRAVIX_EXTERN_C_BEGIN
// 0, or -1 for a null record or a length below 1 or not a multiple of 4.
DRAVIX_API int TableDecode(unsigned char* record, int length);
DRAVIX_EXTERN_C_END

namespace dravix::codec {

// Descrambles the payload of a block tree whose scrambled flag (bit 31) is set and
// clears the flag; a tree without it is left as it is. capacity is the number of
// bytes the buffer holds; the tree must lie inside it. 0, -2 (null tree or bad size
// field), -32 (magic in neither byte order), -128 (payload not a multiple of 4).
int DecryptBlockTree(unsigned char* tree, uint32_t capacity);

}  // namespace dravix::codec
