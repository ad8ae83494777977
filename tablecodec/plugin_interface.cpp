// The plug-in's query interface. Every call opens the table file, answers into the
// caller's buffers (never more than the driver's buffers hold) and closes the file.
#include <cstring>

#include "dravix_codec.h"
#include "druz.h"
#include "tablecodec/block_tree.h"
#include "tablecodec/block_tree_format.h"
#include "tablecodec/byte_io.h"
#include "tablecodec/keyed_records.h"
#include "tablecodec/record_layout.h"

namespace dravix::codec {
namespace {

namespace rl = dravix::records;

// Owns the open file for one scope, so every early return closes it. Copying is barred because two
// owners would close the same handle twice.
class TableFile {
 public:
  TableFile(const char* name, const char* dir) : f_(DRUZOpenFile(dir, name, 0)) {}
  ~TableFile() {
    if (f_) DRUZCloseFile(f_);
  }
  TableFile(const TableFile&) = delete;
  TableFile& operator=(const TableFile&) = delete;
  FILE* get() const { return f_; }

 private:
  FILE* f_;
};

// Format record check shared by category and table queries: 0 or a code.
int check_table(FILE* file) {
  if (int rc = Check_Consistency(0, file)) return rc;
  if (FT_GetFormatType(file) < 0) return FT_ERR_FLAG;
  return 0;
}

// Works in two lookups: the index record under index_tag answers with a list of tags, then the
// record of each tag is read with the same key array and its rows are appended to out. Returns the
// total number of rows or an FT_ERR code. out must have room for out_bytes bytes.
int category_query(const char* name, const char* dir, int category, const tagFTCommonV* keys,
                   short key_count, int index_tag, void* out, int out_bytes) {
  TableFile file(name, dir);
  if (!file.get()) return FT_ERR_OPEN;
  if (int rc = check_table(file.get())) return rc;
  int32_t key_array[DRAVIX_FT_KEY_ARRAY_SIZE];
  if (!build_key_array(key_array, true, category, keys, key_count)) return FT_ERR_CATEGORY_INDEX;
  const int base = GetTagID(0, file.get());
  if (base < 0) return FT_ERR_GROUP;

  // Zero-filled because the loop below takes the first zero tag as the end of the list.
  int32_t tags[DRAVIX_FT_CATEGORY_TAGS] = {};
  AccessResult r;
  if (access_tables(key_array, file.get(), index_tag, base, tags, sizeof tags, r) != 0)
    return FT_ERR_CATEGORY_INDEX;
  if (r.flag != 0) return FT_ERR_FLAG;
  if (r.count == 0) return FT_ERR_NO_CATEGORY_ROW;

  TableRecordHeader first{};
  if (AccessTablesHeader(key_array, file.get(), tags[0], base, &first) != 0) return FT_ERR_VALUE_DATA;
  // The type of the first tag's record decides how the rows of all the tags are read and how large
  // a row of out is.
  const int type = first.elementType;
  int rows = 0;
  for (int i = 0; i < DRAVIX_FT_CATEGORY_TAGS && tags[i] != 0; ++i) {
    int n;
    if (type == 1 || type == 2 || type == 4) {
      // rows is the position where this tag's answer starts, while the capacity passed is that of
      // the whole buffer, not of what is left.
      n = set_info_xx3(0, tags[i], key_array, static_cast<tagFTCommonV*>(out), rows,
                       out_bytes / int(sizeof(tagFTCommonV)), file.get(), type);
      if (n < 0) return FT_ERR_VALUE_DATA;
    } else if (type == rl::kTypeText || type == rl::kTypeTextRow) {
      n = set_info_string(0, tags[i], key_array, static_cast<InfoStringRow*>(out), rows,
                          out_bytes / int(sizeof(InfoStringRow)), file.get(), type);
      if (n < 0) return FT_ERR_STRING_DATA;
    } else {
      // type does not change inside the loop, so this is reached on the first tag, before any row
      // is written.
      return 0;
    }
    rows += n;
  }
  return rows;
}

}  // namespace
}  // namespace dravix::codec

using namespace dravix::codec;

extern "C" {

int FTGetTableFormatType(const char* tableName, const char* tableDir) {
  TableFile file(tableName, tableDir);
  if (!file.get()) return FT_ERR_OPEN;
  return FT_GetFormatType(file.get());
}

int FTGetMainInfo(const char* tableName, const char* tableDir, InfoStringRow* strings,
                  tagFTCommonV* values, short* stringCount, short* valueCount) {
  // Cleared before the file is opened, so an early failure reports no rows. The null check comes
  // after the file checks, so a table that cannot be opened gives FT_ERR_OPEN even with null
  // buffers.
  if (stringCount) *stringCount = 0;
  if (valueCount) *valueCount = 0;
  TableFile file(tableName, tableDir);
  if (!file.get()) return FT_ERR_OPEN;
  if (int rc = Check_Consistency(0, file.get())) return rc;
  if (GetTagID(0, file.get()) < 0) return FT_ERR_GROUP;
  if (!strings || !values || !stringCount || !valueCount) return FT_ERR_MAIN_INFO;

  TableRecordHeader h{};
  // Only the header is read here, because set_info_string has to be told the element type of the
  // text rows.
  if (AccessTablesHeader(nullptr, file.get(), kTagMainStrings, kMainBase, &h) != 0)
    return FT_ERR_MAIN_INFO;
  const int texts = set_info_string(0, kTagMainStrings, nullptr, strings, 0, DRAVIX_FT_TEXT_ROWS,
                                    file.get(), h.elementType);
  if (texts <= 0) return FT_ERR_MAIN_INFO;
  *stringCount = short(texts);
  const int triples =
      set_info_xx3(0, kTagMainValues, nullptr, values, 0, DRAVIX_FT_VALUE_ROWS, file.get(), 4);
  // The text count is already stored at this point and stays set if the values fail, so a caller
  // must go by the return code.
  if (triples <= 0) return FT_ERR_MAIN_INFO;
  *valueCount = short(triples);
  return 0;
}

int FTGetCategoryInfoV(const char* tableName, const char* tableDir, int category, tagFTCommonV* keys,
                       void* out, short keyCount) {
  // The tag only selects the index; the row layout in out follows the type found in the records.
  return category_query(tableName, tableDir, category, keys, keyCount, kTagValueIndex, out,
                        DRAVIX_FT_VALUE_ANSWER_BYTES);
}

int FTGetCategoryInfoS(const char* tableName, const char* tableDir, int category, tagFTCommonV* keys,
                       void* out, short keyCount) {
  return category_query(tableName, tableDir, category, keys, keyCount, kTagStringIndex, out,
                        DRAVIX_FT_TEXT_ANSWER_BYTES);
}

// The index record answers with two id and value rows that say where the table is stored, and
// SetBinaryTbl then loads it. The caller owns the result and releases it with FTFreeTable; any
// failure gives null.
void* FTGetTable(const char* tableName, const char* tableDir, int category, tagFTCommonV* keys,
                 short keyCount) {
  TableFile file(tableName, tableDir);
  if (!file.get() || check_table(file.get()) != 0) return nullptr;
  int32_t key_array[DRAVIX_FT_KEY_ARRAY_SIZE];
  if (!build_key_array(key_array, true, category, keys, keyCount)) return nullptr;
  int32_t rows[DRAVIX_FT_VALUE_SCRATCH_BYTES / 4] = {};
  AccessResult r;
  if (access_tables(key_array, file.get(), kTagBinaryIndex, kMainBase, rows, sizeof rows, r) != 0 ||
      r.flag != 0 || r.count != 2)
    return nullptr;
  const TableRecordHeader& h = r.header;
  if (h.elementType != 4 || h.elementCount < 2) return nullptr;
  // With three elements per row, row 1 starts at word 3, so its id is rows[3] and its value
  // rows[4].
  const size_t stride = size_t(h.elementCount);  // in 32-bit words
  int base = 0, tag = -1;
  // The two rows may come in either order: {81, 5} and {80, 9} give base 9 and tag 5. Two rows
  // with id 80 leave tag at -1, which the check after the loop refuses.
  for (int i = 0; i < 2; ++i) {
    const int32_t id = rows[i * stride];
    const int32_t value = rows[i * stride + 1];
    if (id == 80) {
      base = value;
    } else if (id == 81) {
      tag = value;
    } else {
      return nullptr;
    }
  }
  if (base == 0 || tag < 0) return nullptr;
  return SetBinaryTbl(base, tag, file.get());
}

void FTFreeTable(void* table) { DRUZFreeTablePTR(table); }

// Loads a stored tree and makes it plain in place, so the pointer returned is the loaded record
// itself. That is why FTFreeTable can release it with DRUZFreeTablePTR.
void* SetBinaryTbl(int base, int tag, FILE* file) {
  int32_t length = 0;
  auto* record = static_cast<unsigned char*>(DRUZLoadTablePTR(file, base, tag, &length));
  if (!record) return nullptr;
  const uint32_t capacity = uint32_t(length);
  TreeHeader h;
  // A compressed tree would have to be expanded into a new buffer, which is never
  // delivered: refuse it before doing the work.
  if (!read_tree_header(record, capacity, h) || (h.flags & kFlagCompressed)) {
    DRUZFreeTablePTR(record);
    return nullptr;
  }
  unsigned char* tree = BePlainBlockTree(record, capacity);
  // Null means failure, and another address means a separate buffer with its own release call. The
  // record is still owned here in both cases and has to be freed too.
  if (tree != record) {
    if (tree) DRUZDisposePTR(tree);
    DRUZFreeTablePTR(record);
    return nullptr;
  }
  // Deliver the tree in host order, whichever order it is stored in.
  read_tree_header(tree, capacity, h);
  // A failed swap drops the whole table, since part of it may already be in the other byte order.
  if (!tree_in_host_order(h) && RecursiveProcBlockTree(tree, capacity, SwapBlockTreeToHost) != 0) {
    DRUZFreeTablePTR(record);
    return nullptr;
  }
  return record;
}

}  // extern "C"
