// Layout of a keyed record after descrambling, shared by the codec and the table
// writer: an 80-byte header, then rows (or, for kind 1, one value block).
#pragma once

#include <cstdint>

namespace dravix::records {

inline constexpr uint32_t kHeaderBytes = 80;
inline constexpr uint32_t kOffKind = 0;
inline constexpr uint32_t kOffFlag = 2;
inline constexpr uint32_t kOffKeyCount = 4;
inline constexpr uint32_t kOffElementCount = 6;
inline constexpr uint32_t kOffElementType = 8;
inline constexpr uint32_t kOffRowCount = 10;
inline constexpr uint32_t kOffKeyIds = 16;  // 16 x 32-bit; kind 1: word 0 = block size

inline constexpr uint16_t kKindLinkOrFirst = 0;
inline constexpr uint16_t kKindValueBlock = 1;
inline constexpr uint16_t kKindFirst = 2;
inline constexpr uint16_t kKindAll = 3;

inline constexpr uint16_t kTypeText = 256;     // 256-byte text per element
inline constexpr uint16_t kTypeTextRow = 264;  // {32-bit id, 256 characters, 32-bit word}

inline constexpr int32_t kWildcardKey = -32768;
inline constexpr int32_t kUnsetKey = -1;

// Value bytes of one row as stored in the file: types 4 and 256 take type x e
// bytes, types 1 and 2 the same padded to a multiple of 4, type 264 always 264;
// other types carry no value bytes.
inline uint64_t row_value_bytes(uint16_t type, uint16_t count) {
  switch (type) {
    case 1:
    case 2:
      return (uint64_t(type) * count + 3) / 4 * 4;
    case 4:
    case kTypeText:
      return uint64_t(type) * count;
    case kTypeTextRow:
      return kTypeTextRow;
    default:
      return 0;
  }
}

// Stride of the answer rows that AccessTables copies out: each matching row's value
// bytes exactly as laid out in the file, padding included (so rows of 1- and 2-byte
// elements stay 4-byte aligned in the answer, in host order per element).
inline uint64_t answer_row_stride(uint16_t type, uint16_t count) { return row_value_bytes(type, count); }

}  // namespace dravix::records
