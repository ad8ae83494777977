// Typed answers: value triples and text rows from keyed records, and the format
// record. Rows are written only while they fit the caller's buffer.
#include <cstring>
#include <memory>

#include "dravix_codec_limits.h"
#include "druz.h"
#include "tablecodec/byte_io.h"
#include "tablecodec/keyed_records.h"
#include "tablecodec/record_layout.h"

namespace dravix::codec {
namespace {

namespace rl = dravix::records;

// Lets every return path give the scratch buffer back through DRUZDisposePTR, the counterpart of
// the DRUZNewPTR in new_scratch.
struct ScratchDeleter {
  void operator()(unsigned char* p) const { DRUZDisposePTR(p); }
};
using Scratch = std::unique_ptr<unsigned char, ScratchDeleter>;

Scratch new_scratch(int32_t n) { return Scratch(static_cast<unsigned char*>(DRUZNewPTR(n))); }

// Reads one element and widens it with its sign: byte 0xFF gives -1. Host order is right here
// because access_tables has already converted the values.
int32_t element(const unsigned char* row, int type, int i) {
  switch (type) {
    case 4:
      return bytes::load_host32(row + 4 * i);
    case 2: {
      int16_t v;
      std::memcpy(&v, row + 2 * i, 2);
      return v;
    }
    default:
      return int8_t(row[i]);
  }
}

// Runs the record query common to both answers: rows and their stride, or -1.
int query_rows(int group, int tag, const int32_t* keys, FILE* file, unsigned char* scratch,
               size_t scratch_bytes, AccessResult& r) {
  const int base = GetTagID(group, file);
  if (base < 0) return FT_ERR_GROUP;
  // A record with a nonzero flag counts as a failure, and the detailed code of access_tables is
  // reduced to -1.
  if (access_tables(keys, file, tag, base, scratch, scratch_bytes, r) != 0 || r.flag != 0) return -1;
  return 0;
}

}  // namespace

// Reads the matching rows into scratch, then takes the first three elements of each as a triple.
// Nothing reaches out until all checks have passed. No matching row gives 0, not an error.
int set_info_xx3(int group, int tag, const int32_t* keys, tagFTCommonV* out, int start, int capacity,
                 FILE* file, int type) {
  Scratch scratch = new_scratch(DRAVIX_FT_VALUE_SCRATCH_BYTES);
  if (!scratch) return FT_ERR_NO_MEMORY;
  AccessResult r;
  if (int rc = query_rows(group, tag, keys, file, scratch.get(), DRAVIX_FT_VALUE_SCRATCH_BYTES, r))
    return rc;
  if (type != 1 && type != 2 && type != 4) return -1;
  // The rows are read as the record lays them out: a record of another element type,
  // or with fewer than three elements per row, cannot give triples.
  const TableRecordHeader& h = r.header;
  if (h.elementType != type || h.elementCount < 3) return -1;
  const uint64_t stride = rl::answer_row_stride(h.elementType, h.elementCount);
  // r.bytes is what was really written to scratch, so the loop below cannot read past the answer.
  if (uint64_t(r.count) * stride > r.bytes) return -1;
  // Subtracting avoids overflow in start + count. With capacity 8 and start 5, at most 3 rows
  // pass; a start beyond the capacity makes the difference negative and is refused even for 0
  // rows.
  if (!out || start < 0 || r.count > capacity - start) return -1;
  for (int i = 0; i < r.count; ++i) {
    const unsigned char* row = scratch.get() + i * stride;
    const tagFTCommonV v{element(row, type, 0), element(row, type, 1), element(row, type, 2)};
    std::memcpy(&out[start + i], &v, sizeof v);
  }
  return r.count;
}

// Works like set_info_xx3 but accepts two row forms: bare text, or text between two 32-bit words.
int set_info_string(int group, int tag, const int32_t* keys, InfoStringRow* out, int start,
                    int capacity, FILE* file, int type) {
  Scratch scratch = new_scratch(DRAVIX_FT_STRING_SCRATCH_BYTES);
  if (!scratch) return FT_ERR_NO_MEMORY;
  AccessResult r;
  if (int rc = query_rows(group, tag, keys, file, scratch.get(), DRAVIX_FT_STRING_SCRATCH_BYTES, r))
    return rc;
  if (type != rl::kTypeText && type != rl::kTypeTextRow) return -1;
  const TableRecordHeader& h = r.header;
  // A bare text record with no elements has no text to copy from its rows.
  if (h.elementType != type || (type == rl::kTypeText && h.elementCount < 1)) return -1;
  const uint64_t stride = rl::answer_row_stride(h.elementType, h.elementCount);
  if (uint64_t(r.count) * stride > r.bytes) return -1;
  if (!out || start < 0 || r.count > capacity - start) return -1;
  for (int i = 0; i < r.count; ++i) {
    const unsigned char* row = scratch.get() + i * stride;
    InfoStringRow s{};
    if (type == rl::kTypeText) {
      // Bare text rows store neither id nor last, so fixed values are filled in.
      s.id = 0;
      std::memcpy(s.text, row, sizeof s.text);
      s.last = 1;
    } else {
      // The id is at offset 0, the text at 4 and last at 260, which leaves 256 bytes for the text.
      s.id = bytes::load_host32(row);
      std::memcpy(s.text, row + 4, sizeof s.text);
      s.last = bytes::load_host32(row + 260);
    }
    std::memcpy(&out[start + i], &s, sizeof s);
  }
  return r.count;
}

}  // namespace dravix::codec

using namespace dravix::codec;

extern "C" {

// The capacity is fixed and counted from out[0], so a start of 10 leaves room for
// DRAVIX_FT_VALUE_ROWS - 10 rows.
int SetInfoXx3(int group, int tag, const int32_t* keyArray, tagFTCommonV* out, short start, FILE* file,
               short elementType) {
  return set_info_xx3(group, tag, keyArray, out, start, DRAVIX_FT_VALUE_ROWS, file, elementType);
}

int SetInfoString(int group, int tag, const int32_t* keyArray, InfoStringRow* out, short start,
                  FILE* file, short elementType) {
  return set_info_string(group, tag, keyArray, out, start, DRAVIX_FT_TEXT_ROWS, file, elementType);
}

// Succeeds when the first value of the group's format record is below 1. No keys are passed, so in
// a keyed record only rows whose keys are all wildcards can match.
int Check_Consistency(int group, FILE* file) {
  const int base = GetTagID(group, file);
  if (base < 0) return FT_ERR_GROUP;
  int32_t values[DRAVIX_FT_VALUE_SCRATCH_BYTES / 4] = {};
  AccessResult r;
  // The byte test matters because values starts as zeros: an answer without data would otherwise
  // look like the accepted value 0.
  if (access_tables(nullptr, file, kTagFormat, base, values, sizeof values, r) != 0 || r.bytes < 4)
    return FT_ERR_FORMAT_RECORD;
  return values[0] < 1 ? 0 : FT_ERR_FORMAT_VALUE;
}

int FT_GetFormatType(FILE* file) {
  int32_t values[DRAVIX_FT_VALUE_SCRATCH_BYTES / 4] = {};
  AccessResult r;
  if (access_tables(nullptr, file, kTagFormat, kMainBase, values, sizeof values, r) != 0)
    return FT_ERR_FORMAT_TYPE;
  if (r.flag != 0) return FT_ERR_FLAG;
  // The result is the second 32-bit word, so both a second row and 8 bytes must be present.
  if (r.count > 1 && r.bytes >= 8) return values[1];
  return FT_ERR_FORMAT_TYPE;
}

}  // extern "C"
