// Internal operations of the plug-in that it also exports under C names: group
// bases, keyed record access, typed answers, binary tables and the format record.
#pragma once

#include <cstdint>
#include <cstdio>

#include "dravix_codec.h"
#include "dravix_export.h"

DRAVIX_EXTERN_C_BEGIN

// Header fields of a keyed record, in host order.
typedef struct TableRecordHeader {
  uint16_t kind;
  uint16_t flag;
  uint16_t keyCount;
  uint16_t elementCount;
  uint16_t elementType;
  uint16_t rowCount;
  uint16_t reserved[2];
  int32_t keyIds[16];
} TableRecordHeader;

// Group base of a group (0 -> 8), or -1.
DRAVIX_API int GetTagID(int group, FILE* file);

// Reads record {base, tag} with a key array of DRAVIX_FT_KEY_ARRAY_SIZE entries (or
// null for no keys), following link records, and copies the matching rows' values
// (or the value block) to out, which must hold DRAVIX_FT_STRING_SCRATCH_BYTES.
DRAVIX_API int AccessTables(const int32_t* keyArray, FILE* file, int tag, int base, short* count,
                            short* flag, void* out);
DRAVIX_API int AccessTablesHeader(const int32_t* keyArray, FILE* file, int tag, int base,
                                  TableRecordHeader* header);

// Rows of one record as triples from out[start] (out holds DRAVIX_FT_VALUE_ROWS
// triples) or text rows (out holds DRAVIX_FT_TEXT_ROWS rows); rows or a code.
DRAVIX_API int SetInfoXx3(int group, int tag, const int32_t* keyArray, tagFTCommonV* out, short start,
                          FILE* file, short elementType);
DRAVIX_API int SetInfoString(int group, int tag, const int32_t* keyArray, InfoStringRow* out,
                             short start, FILE* file, short elementType);

// A plain block tree in host order from record {base, tag}, or null.
DRAVIX_API void* SetBinaryTbl(int base, int tag, FILE* file);

DRAVIX_API int Check_Consistency(int group, FILE* file);
DRAVIX_API int FT_GetFormatType(FILE* file);

DRAVIX_EXTERN_C_END
