// Keyed records: loading, descrambling, link records and row matching. The file is
// outside input: every count, size and key id is checked against the record before
// use, link chains are bounded, and answers never pass the caller's buffer.
#include "tablecodec/keyed_records.h"

#include <cstring>

#include "dravix_codec_limits.h"
#include "druz.h"
#include "tablecodec/byte_io.h"
#include "tablecodec/descramble.h"
#include "tablecodec/record_layout.h"

namespace dravix::codec {
namespace {

namespace rl = dravix::records;
using bytes::load_le16;
using bytes::load_le32;

// Owns one loaded record and frees it when it goes out of scope. Copying is disabled because two
// owners would free the same data.
struct LoadedRecord {
  unsigned char* data = nullptr;
  uint32_t length = 0;
  LoadedRecord() = default;
  LoadedRecord(const LoadedRecord&) = delete;
  LoadedRecord& operator=(const LoadedRecord&) = delete;
  ~LoadedRecord() { DRUZFreeTablePTR(data); }
  // Clearing data after the release keeps the destructor from freeing it again. Pointers into the
  // old record are invalid from here on.
  void reset() {
    DRUZFreeTablePTR(data);
    data = nullptr;
    length = 0;
  }
};

// Converts the little-endian header to host order. The caller must have made sure that
// kHeaderBytes bytes are there.
TableRecordHeader parse_header(const unsigned char* p) {
  TableRecordHeader h{};
  h.kind = load_le16(p + rl::kOffKind);
  h.flag = load_le16(p + rl::kOffFlag);
  h.keyCount = load_le16(p + rl::kOffKeyCount);
  h.elementCount = load_le16(p + rl::kOffElementCount);
  h.elementType = load_le16(p + rl::kOffElementType);
  h.rowCount = load_le16(p + rl::kOffRowCount);
  h.reserved[0] = load_le16(p + 12);
  h.reserved[1] = load_le16(p + 14);
  for (int i = 0; i < 16; ++i) h.keyIds[i] = int32_t(load_le32(p + rl::kOffKeyIds + 4 * i));
  return h;
}

// Size of a stored row: 4 bytes per key column, then the values. Two keys and 12 bytes of values
// make 20.
uint64_t row_bytes(const TableRecordHeader& h) {
  return 4ull * h.keyCount + rl::row_value_bytes(h.elementType, h.elementCount);
}

// Load {base, tag} and descramble it; the header and layout are checked.
int load_record(FILE* file, int tag, int base, LoadedRecord& rec, TableRecordHeader& h) {
  rec.reset();
  int32_t length = 0;
  rec.data = static_cast<unsigned char*>(DRUZLoadTablePTR(file, base, tag, &length));
  if (!rec.data) return FT_ERR_RECORD_MISSING;
  rec.length = uint32_t(length);
  // The header is scrambled along with the rest, so nothing can be parsed before this call.
  if (TableDecode(rec.data, length) != 0) return FT_ERR_DESCRAMBLE;
  if (rec.length < rl::kHeaderBytes) return FT_ERR_DESCRAMBLE;
  h = parse_header(rec.data);
  const uint32_t body = rec.length - rl::kHeaderBytes;
  if (h.kind == rl::kKindValueBlock) {
    // In a value block keyIds[0] is the byte size of the block, not a key id. The cast turns a
    // negative size into a huge one, which fails this test.
    if (uint32_t(h.keyIds[0]) > body) return FT_ERR_DESCRAMBLE;
    const uint64_t stride = rl::answer_row_stride(h.elementType, h.elementCount);
    if (stride * h.rowCount > uint32_t(h.keyIds[0])) return FT_ERR_DESCRAMBLE;
    return 0;
  }
  // Tested before the loop, which uses keyCount to index keyIds. The ids are checked in turn so
  // that row_matches can index the key array without a test of its own.
  if (h.keyCount > DRAVIX_FT_MAX_KEY_COLUMNS) return FT_ERR_DESCRAMBLE;
  for (int i = 0; i < h.keyCount; ++i)
    if (h.keyIds[i] < 0 || h.keyIds[i] >= DRAVIX_FT_KEY_ARRAY_SIZE) return FT_ERR_DESCRAMBLE;
  // Covers all rows at once, so the row loops elsewhere need no bounds check on the record.
  if (row_bytes(h) * h.rowCount > body) return FT_ERR_DESCRAMBLE;
  return 0;
}

// Every key column must match or be a wildcard. With keyIds {1, 79}, a row {5, wildcard} matches
// when keys[1] is 5, whatever keys[79] holds. A record without key columns matches every time.
bool row_matches(const unsigned char* row, const TableRecordHeader& h, const int32_t* keys) {
  for (int c = 0; c < h.keyCount; ++c) {
    const int32_t v = int32_t(load_le32(row + 4 * c));
    if (v == rl::kWildcardKey) continue;
    // Without a key array only wildcard key values match.
    if (!keys || v != keys[h.keyIds[c]]) return false;
  }
  return true;
}

// Copies value bytes to host order: 32-bit and 16-bit elements are converted, the
// first and last word of a 264-byte row too; bytes and texts stay as they are.
void copy_values(unsigned char* dst, const unsigned char* src, uint64_t n, uint16_t type) {
  // Copies everything first, then overwrites the multi-byte elements with host-order values read
  // from src.
  std::memcpy(dst, src, size_t(n));
  if (type == 4) {
    for (uint64_t i = 0; i + 4 <= n; i += 4) bytes::store_host32(dst + i, int32_t(load_le32(src + i)));
  } else if (type == 2) {
    for (uint64_t i = 0; i + 2 <= n; i += 2) {
      const uint16_t v = load_le16(src + i);
      std::memcpy(dst + i, &v, 2);
    }
  } else if (type == rl::kTypeTextRow) {
    for (uint64_t i = 0; i + rl::kTypeTextRow <= n; i += rl::kTypeTextRow) {
      bytes::store_host32(dst + i, int32_t(load_le32(src + i)));
      bytes::store_host32(dst + i + 260, int32_t(load_le32(src + i + 260)));
    }
  }
}

// Follows link records from {base, tag} and leaves the final record loaded.
int load_final(const int32_t* keys, FILE* file, int tag, int base, LoadedRecord& rec,
               TableRecordHeader& h) {
  for (int step = 0;; ++step) {
    if (int r = load_record(file, tag, base, rec, h)) return r;
    // Without keys no link can be chosen, so the link record itself is the final one and
    // access_tables returns its first matching row.
    if (h.kind != rl::kKindLinkOrFirst || !keys) return 0;
    // A chain that does not end (a record linking to itself, or a cycle across
    // bases) is refused.
    if (step >= DRAVIX_FT_MAX_LINK_STEPS) return FT_ERR_LINK;
    // A link row's values are read as two 32-bit words, the tag and then the base of the next
    // record.
    if (h.elementType != 4 || h.elementCount < 2) return FT_ERR_DESCRAMBLE;
    const uint64_t stride = row_bytes(h);
    const unsigned char* rows = rec.data + rl::kHeaderBytes;
    const unsigned char* hit = nullptr;
    for (uint32_t i = 0; i < h.rowCount && !hit; ++i)
      if (row_matches(rows + i * stride, h, keys)) hit = rows + i * stride;
    if (!hit) return FT_ERR_LINK;
    // Both words are taken out before the loop repeats, because load_record frees the record that
    // hit points into.
    tag = int32_t(load_le32(hit + 4 * h.keyCount));
    base = int32_t(load_le32(hit + 4 * h.keyCount + 4));
  }
}

}  // namespace

// Writes only the values of matching rows, packed one after another, and leaves the keys out.
// Finding no row is a success with count 0, so callers must test count or bytes. On an error count
// and bytes stay 0, though out may already hold some rows.
int access_tables(const int32_t* keys, FILE* file, int tag, int base, void* out, size_t capacity,
                  AccessResult& result) {
  result = AccessResult{};
  LoadedRecord rec;
  TableRecordHeader& h = result.header;
  if (int r = load_final(keys, file, tag, base, rec, h)) return r;
  result.flag = int16_t(h.flag);
  auto* dst = static_cast<unsigned char*>(out);
  // A null out then fails the size tests as soon as there is any value to copy.
  if (!dst) capacity = 0;
  if (h.kind == rl::kKindValueBlock) {
    const uint32_t size = uint32_t(h.keyIds[0]);
    if (size > capacity) return FT_ERR_DESCRAMBLE;
    // The count is returned as int16_t, so larger row counts are refused rather than wrapped to
    // negative.
    if (h.rowCount > 0x7FFF) return FT_ERR_DESCRAMBLE;
    if (size > 0) copy_values(dst, rec.data + rl::kHeaderBytes, size, h.elementType);
    result.count = int16_t(h.rowCount);
    result.bytes = size;
    return 0;
  }
  const bool first_only = h.kind == rl::kKindLinkOrFirst || h.kind == rl::kKindFirst;
  const uint64_t stride = row_bytes(h);
  const uint64_t values = rl::answer_row_stride(h.elementType, h.elementCount);
  const unsigned char* rows = rec.data + rl::kHeaderBytes;
  size_t written = 0;
  int count = 0;
  for (uint32_t i = 0; i < h.rowCount; ++i) {
    const unsigned char* row = rows + i * stride;
    if (!row_matches(row, h, keys)) continue;
    // written never exceeds capacity, so the subtraction cannot wrap.
    if (values > capacity - written) return FT_ERR_DESCRAMBLE;
    if (count == 0x7FFF) return FT_ERR_DESCRAMBLE;
    copy_values(dst + written, row + 4 * h.keyCount, values, h.elementType);
    written += size_t(values);
    ++count;
    if (first_only) break;
  }
  result.count = int16_t(count);
  result.bytes = written;
  return 0;
}

// Fills the whole array with kUnsetKey, then sets the category at index 1, then the caller's keys:
// {79, 4} sets array[79] to 4. Later entries win, so a key with id 1 replaces the category. On
// false the array may be partly filled.
bool build_key_array(int32_t* array, bool with_category, int category, const tagFTCommonV* keys,
                     short count) {
  for (int i = 0; i < DRAVIX_FT_KEY_ARRAY_SIZE; ++i) array[i] = rl::kUnsetKey;
  if (with_category) array[1] = category;
  if (count < 0 || (count > 0 && !keys)) return false;
  for (int i = 0; i < count; ++i) {
    if (keys[i].id < 0 || keys[i].id >= DRAVIX_FT_KEY_ARRAY_SIZE) return false;
    array[keys[i].id] = keys[i].value;
  }
  return true;
}

}  // namespace dravix::codec

using namespace dravix::codec;

extern "C" {

// count and flag are set only on success, and either may be null.
int AccessTables(const int32_t* keyArray, FILE* file, int tag, int base, short* count, short* flag,
                 void* out) {
  AccessResult r;
  const int rc = access_tables(keyArray, file, tag, base, out, DRAVIX_FT_STRING_SCRATCH_BYTES, r);
  if (rc == 0) {
    if (count) *count = r.count;
    if (flag) *flag = r.flag;
  }
  return rc;
}

// Follows links like AccessTables but matches no rows in the final record. With a null keyArray it
// gives the header of the link record itself.
int AccessTablesHeader(const int32_t* keyArray, FILE* file, int tag, int base,
                       TableRecordHeader* header) {
  LoadedRecord rec;
  TableRecordHeader h{};
  if (int r = load_final(keyArray, file, tag, base, rec, h)) return r;
  if (header) *header = h;
  return 0;
}

// Group 0 needs no file access. The value of a positive group is not used further: the base comes
// from a number stored in the file, first by formula and then by a lookup record.
int GetTagID(int group, FILE* file) {
  if (group == 0) return kMainBase;
  if (group < 0 || !file) return -1;
  int32_t value[DRAVIX_FT_VALUE_SCRATCH_BYTES / 4] = {};
  AccessResult r;
  // The number is the second 32-bit word of the answer, hence at least 8 bytes.
  if (access_tables(nullptr, file, kTagGroupNumber, kMainBase, value, sizeof value, r) != 0 ||
      r.bytes < 8)
    return -1;
  const int32_t n = dravix::bytes::load_host32(&value[1]);
  // Accepts a base only if the tag list loaded for it begins with an entry whose id1 is that base.
  // The result is worked out before the list is freed.
  auto owns_list = [file](int64_t base) {
    if (base < 0 || base > INT32_MAX) return false;
    int32_t count = 0;
    TableTagEntry* list = DRUZLoadTagListOfTable(file, int32_t(base), &count);
    const bool ok = list && count > 0 && list[0].id1 == uint32_t(base);
    DRUZFreeTagList(list);
    return ok;
  };
  // Computed in 64 bits so that a large n cannot overflow before owns_list checks the range; n = 3
  // gives 120.
  const int64_t candidate = 108 + 4 * int64_t(n);
  if (owns_list(candidate)) return int(candidate);

  int32_t keys[DRAVIX_FT_KEY_ARRAY_SIZE];
  build_key_array(keys, false, 0, nullptr, 0);
  // The fallback looks the number up under key id 79, leaving all other keys unset.
  keys[79] = n;
  // value still holds the first query's answer, so a result without rows must be refused or stale
  // data would be taken as the base.
  if (access_tables(keys, file, kTagGroupLookup, kMainBase, value, sizeof value, r) != 0 ||
      r.count < 1 || r.bytes < 4)
    return -1;
  const int32_t base = dravix::bytes::load_host32(&value[0]);
  return owns_list(base) ? base : -1;
}

}  // extern "C"
