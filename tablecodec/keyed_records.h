// Keyed record lookup with bounded answers, used by the exported operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "tablecodec/codec_ops.h"

namespace dravix::codec {

inline constexpr int kTagFormat = 1000;
inline constexpr int kTagMainStrings = 1001;
inline constexpr int kTagMainValues = 1002;
inline constexpr int kTagValueIndex = 1003;
inline constexpr int kTagStringIndex = 1004;
inline constexpr int kTagBinaryIndex = 1005;
inline constexpr int kTagGroupLookup = 1081;
inline constexpr int kTagGroupNumber = 1082;
inline constexpr int kMainBase = 8;

struct AccessResult {
  int16_t count = 0;
  int16_t flag = 0;
  TableRecordHeader header{};
  size_t bytes = 0;  // answer bytes written to out
};

// AccessTables with the size of out given: an answer that does not fit is refused
// (-2010) before anything past capacity is written.
int access_tables(const int32_t* keys, FILE* file, int tag, int base, void* out, size_t capacity,
                  AccessResult& result);

// Fills a key array: every entry -1, entry 1 := category (when with_category), then
// each caller key. False for a key index outside the array or a null key list with
// a positive count.
bool build_key_array(int32_t* array, bool with_category, int category, const tagFTCommonV* keys,
                     short count);

// SetInfoXx3 / SetInfoString with the capacity of out in rows.
int set_info_xx3(int group, int tag, const int32_t* keys, tagFTCommonV* out, int start, int capacity,
                 FILE* file, int type);
int set_info_string(int group, int tag, const int32_t* keys, InfoStringRow* out, int start,
                    int capacity, FILE* file, int type);

}  // namespace dravix::codec
