/* Model-table codec plug-in interface. A driver loads the plug-in with dlopen and
 * binds the five FTGet* functions by name; FTFreeTable releases a binary table.
 * Answer buffers must be as large as dravix_codec_limits.h says.
 *
 * Every query names the table file by tableName (a file name such as "qrt2ac3d.tbl")
 * and tableDir (its directory). A category is the number of a record group of the
 * table; keys is an array of keyCount query keys whose id is the key column (0 to
 * 299) and whose value must match. Results: 0 or a count for
 * success, else one of the FT_ERR_* codes below. */
#ifndef DRAVIX_CODEC_H
#define DRAVIX_CODEC_H

#include <stdint.h>

#include "dravix_codec_limits.h"
#include "dravix_export.h"

DRAVIX_EXTERN_C_BEGIN

/* One value answer {id, value, flag} (flag 1 = valid row); as a query key only
 * id (the key index, 0 to 299) and value are read. */
typedef struct tagFTCommonV {
  int32_t id;
  int32_t value;
  int32_t flag;
} tagFTCommonV;

/* One text answer: id, 256 characters, last word (1 = valid row). */
typedef struct InfoStringRow {
  int32_t id;
  char text[256];
  int32_t last;
} InfoStringRow;

/* Codec error codes (negative results): a malformed record or value (-2001, -2003),
 * no memory (-2004), no main information (-2005), a file that cannot be opened
 * (-2006: check tableDir), a record or link missing (-2007, -2008), no row of the
 * category for the keys (-2009), a record that does not descramble (-2010), and
 * malformed groups, category indexes, data, format types or flags (-2020 to -2030). */
enum {
  FT_ERR_FORMAT_RECORD = -2001,
  FT_ERR_FORMAT_VALUE = -2003,
  FT_ERR_NO_MEMORY = -2004,
  FT_ERR_MAIN_INFO = -2005,
  FT_ERR_OPEN = -2006,
  FT_ERR_RECORD_MISSING = -2007,
  FT_ERR_LINK = -2008,
  FT_ERR_NO_CATEGORY_ROW = -2009,
  FT_ERR_DESCRAMBLE = -2010,
  FT_ERR_GROUP = -2020,
  FT_ERR_CATEGORY_INDEX = -2021,
  FT_ERR_VALUE_DATA = -2023,
  FT_ERR_STRING_DATA = -2024,
  FT_ERR_FORMAT_TYPE = -2025,
  FT_ERR_FLAG = -2030
};

/* Format type of the table file (1 = format 1, above 1 = format 2) or a code. */
DRAVIX_API int FTGetTableFormatType(const char* tableName, const char* tableDir);

/* Main texts (at most DRAVIX_FT_TEXT_ROWS) and values (at most
 * DRAVIX_FT_VALUE_ROWS); 0 or a code. Both counts are set to 0 first. */
DRAVIX_API int FTGetMainInfo(const char* tableName, const char* tableDir, InfoStringRow* strings,
                             tagFTCommonV* values, short* stringCount, short* valueCount);

/* Rows of one category matching the keys, written to out; the number of rows or a
 * code. The rows are triples or text rows as the category's data records hold;
 * out holds DRAVIX_FT_VALUE_ANSWER_BYTES (V) or DRAVIX_FT_TEXT_ANSWER_BYTES (S). */
DRAVIX_API int FTGetCategoryInfoV(const char* tableName, const char* tableDir, int category,
                                  tagFTCommonV* keys, void* out, short keyCount);
DRAVIX_API int FTGetCategoryInfoS(const char* tableName, const char* tableDir, int category,
                                  tagFTCommonV* keys, void* out, short keyCount);

/* A plain block tree in host byte order, or null; release it with FTFreeTable. */
DRAVIX_API void* FTGetTable(const char* tableName, const char* tableDir, int category,
                            tagFTCommonV* keys, short keyCount);
DRAVIX_API void FTFreeTable(void* table);

/* Version texts of the plug-in. */
DRAVIX_API extern const char DRUZversion[];
DRAVIX_API extern const char FENTORversion[];

/* The functions a driver binds by name. */
typedef int (*FTGetTableFormatTypeFunc)(const char*, const char*);
typedef int (*FTGetMainInfoFunc)(const char*, const char*, InfoStringRow*, tagFTCommonV*, short*,
                                 short*);
typedef int (*FTGetCategoryInfoFunc)(const char*, const char*, int, tagFTCommonV*, void*, short);
typedef void* (*FTGetTableFunc)(const char*, const char*, int, tagFTCommonV*, short);
typedef void (*FTFreeTableFunc)(void*);

DRAVIX_EXTERN_C_END

#endif
