/*
 * Turns the rows of a model's categories into one record per source and resolution.
 * GetResolutionInfoFromFentor counts the records, then for each supported source stores the source
 * key, the resolution pair from category 6 and the line distances from category 9; setJaggy adds
 * the filter matrices from category 14 at the end. The later lookups are keyed by the resolution
 * and source key already in the record, so the steps cannot be reordered. The queries share the
 * scratch rows in info, so their rows must be used up before the next query.
 */
#include "driver/tables/resolution_info.h"

#include <cstdlib>
#include <cstring>

#include "driver/tables/fentor_loader.h"

namespace {

constexpr uint8_t kNoMemory = 152;
constexpr uint32_t kTreeSizeAt = 4;
constexpr int64_t kMaxMatrixCells = 1 << 20;

int builtCount(FENTORINFO* info, int source, int* failed) { return GetResCnt(info, source, 2, failed); }

// Builds the records of one table source from its resolution ids.
int buildRecordList(FENTORINFO* info, int source, ResolutionInfo_struct* p, int count) {
  int rows = 0;
  if (!queryCategoryV(info, 6, {{2, source}, {94, 2}}, &rows)) return 0;
  int written = 0;
  // Rows beyond count are ignored, and when fewer rows match, the remaining records keep the
  // resolution they came with.
  for (int i = 0; i < rows && written < count; ++i) {
    const tagFTCommonV& r = info->pValueScratch[i];
    if (r.id != 36 || r.flag != 1) continue;
    RESOLUTION pair{};
    if (!getResFromID(&pair, r.value & 0xFF)) return 0;
    ResolutionInfo_struct& rec = p[written++];
    rec.XResolution = pair.x;
    rec.YResolution = pair.y;
    // A pair twice as tall as wide is stored square: 1200 x 2400 becomes 2400 x 2400 with
    // SideMultiple 1.
    if (pair.y == 2 * pair.x) {
      rec.XResolution = static_cast<uint16_t>(2 * pair.x);
      rec.SideMultiple = 1;
    }
  }
  return 1;
}

// Undoes the doubling of buildRecordList, because the tables are keyed by the original pair: 2400
// x 2400 with SideMultiple 1 gives the id of 1200 x 2400.
int tableResolutionId(const ResolutionInfo_struct* r) {
  RESOLUTION pair{r->XResolution, r->YResolution};
  if (r->SideMultiple == 1) pair.x = static_cast<uint16_t>(pair.x / 2);
  return getIDFromRes(&pair);
}

// Copying the bytes lets a word start at an unaligned position; it is taken in the host's byte
// order.
uint32_t readWord(const unsigned char* block, uint32_t at) {
  uint32_t v = 0;
  std::memcpy(&v, block + at, sizeof(v));
  return v;
}

// Copies the matrix of one filter table into r; false for a table whose words do
// not fit inside it.
bool takeMatrix(const unsigned char* block, ResolutionInfo_struct* r, bool* stop) {
  *stop = false;
  const uint32_t treeSize = readWord(block, kTreeSizeAt);
  // The last fixed word read below starts at byte 68, so the table must declare at least 72 bytes.
  if (treeSize < kFilterValuesAt + 4) return false;
  const int32_t columns = static_cast<int32_t>(readWord(block, kFilterColumnsAt));
  const int32_t rowsCount = static_cast<int32_t>(readWord(block, kFilterRowsAt));
  r->FilterColumns = static_cast<uint32_t>(columns);
  r->FilterRows = static_cast<uint32_t>(rowsCount);
  const int64_t cells = static_cast<int64_t>(columns) * rowsCount;
  // A 1 x 1 table records its counts, leaves pFilterMatrix as it is and ends the caller's row
  // loop.
  if (cells == 1) {
    *stop = true;
    return true;
  }
  // Both counts are tested by themselves because two negative ones give a positive product. The
  // cap of 1048576 cells limits the allocation to 4 MiB.
  if (columns < 1 || rowsCount < 1 || cells > kMaxMatrixCells) return false;
  const uint64_t offset = readWord(block, kFilterValuesAt);
  // A 3 x 3 matrix at offset 72 needs 72 + 36 = 108 bytes.
  if (offset + static_cast<uint64_t>(cells) * 4 > treeSize) return false;
  auto* matrix = static_cast<int32_t*>(std::calloc(static_cast<size_t>(cells), sizeof(int32_t)));
  if (!matrix) return false;
  std::memcpy(matrix, block + offset, static_cast<size_t>(cells) * sizeof(int32_t));
  std::free(r->pFilterMatrix);  // a later table of the same record replaces the earlier
  r->pFilterMatrix = matrix;
  return true;
}

// Builds the three keys of a category 14 lookup: resolution, source and kind. Both film keys share
// source 3 and differ in kind, 2 for positive and 1 for negative; an unknown source key leaves the
// last two keys zeroed.
void filterKeys(tagFTCommonV* keys, const ResolutionInfo_struct* r) {
  std::memset(keys, 0, 3 * sizeof(tagFTCommonV));
  setFTCommonValue(&keys[0], 36, tableResolutionId(r), 1);
  int source = 0, kind = 0;
  switch (r->SourceKey) {
    case kSourceKeyFlatbed: source = 1; kind = 0; break;
    case kSourceKeyFeeder: source = 2; kind = 0; break;
    case kSourceKeyFilmPositive: source = 3; kind = 2; break;
    case kSourceKeyFilmNegative: source = 3; kind = 1; break;
    default: return;
  }
  setFTCommonValue(&keys[1], 2, source, 1);
  setFTCommonValue(&keys[2], 78, kind, 1);
}

int jaggyOfRecord(FENTORINFO* info, tagFTCommonV* keys, ResolutionInfo_struct* r) {
  filterKeys(keys, r);
  std::memset(info->pValueScratch, 0, kValueScratchBytes);
  const int answer = Call_FTGetCategoryInfoV
                         ? Call_FTGetCategoryInfoV(info->pTableName, info->pTableDir, 14, keys,
                                                   info->pValueScratch, 3)
                         : -2006;
  // The answer is the row count of the loop below, so one above the limit is refused like a
  // negative error code.
  if (answer < 0 || answer > kMainValueRows) {
    const uint16_t code = convErrToLLD(static_cast<int16_t>(answer < 0 ? answer : 0));
    setFentorError(info, code >> 8, code & 0xFF);
    return 0;
  }
  for (int i = 0; i < answer; ++i) {
    const tagFTCommonV row = info->pValueScratch[i];
    if (row.id != 95 || row.value != 1) continue;
    void* block = Call_FTGetTable ? Call_FTGetTable(info->pTableName, info->pTableDir, 14, keys, 3)
                                  : nullptr;
    if (!block) return 0;
    bool stop = false;
    const bool ok = takeMatrix(static_cast<const unsigned char*>(block), r, &stop);
    // The matrix is a copy by now, so the plug-in's block goes back before ok is looked at, on
    // success and failure alike.
    freePluginTable(block);
    if (!ok) return 0;
    if (stop) break;
  }
  return 1;
}

}  // namespace

int32_t getFilterParam(const signed char* p) {
  int32_t v = 0;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

int resolutionRecordCount(FENTORINFO* info, int* count) {
  int f1 = 0, f2 = 0, f3 = 0;
  const int c1 = builtCount(info, 1, &f1);
  const int c3 = builtCount(info, 3, &f3);
  const int c2 = builtCount(info, 2, &f2);
  // The flags tell a failed query from a source that simply has no resolutions.
  if (f1 || f2 || f3) return 0;
  *count = c1 + 2 * c3 + c2;
  return 1;
}

int setLineChidoriAdjust(FENTORINFO* info, ResolutionInfo_struct* r) {
  int rows = 0;
  if (!queryCategoryV(info, 9, {{36, tableResolutionId(r)}}, &rows)) return 0;
  forEachValueRow(info, rows, [&](const tagFTCommonV& row) {
    switch (row.id) {
      case 48:
        // The mode is stored one lower than the row's value, 1 to 4 as 0 to 3; other values leave
        // the field alone.
        if (row.value >= 1 && row.value <= 4) r->DivisionMode = static_cast<uint8_t>(row.value - 1);
        break;
      case 50: r->ColorLineDistance = static_cast<uint32_t>(row.value); break;
      case 51: r->StaggerDistance2 = static_cast<uint32_t>(row.value); break;
      case 52: case 53: case 54: case 55: r->StaggerDistance4[row.id - 52] = static_cast<uint32_t>(row.value); break;
      default: break;
    }
  });
  return 1;
}

int setJaggy(FENTORINFO* info, ResolutionInfo_struct* records, int count) {
  int n = 0;
  if (!resolutionRecordCount(info, &n)) return 0;
  // The recount must not run past the caller's array.
  if (n > count) n = count;
  tagFTCommonV* keys = nullptr;
  if (!allocFTCommonValue(&keys, 3)) {
    setFentorCategory(info, kNoMemory);
    return 0;
  }
  int ok = 1;
  for (int i = 0; i < n && ok; ++i) ok = jaggyOfRecord(info, keys, &records[i]);
  deallocFTCommonValue(&keys);
  return ok;
}

int GetResolutionInfoFromFentor(ResolutionInfo_struct* records, FENTORINFO* info) {
  int f1 = 0, f2 = 0, f3 = 0;
  const int c1 = builtCount(info, 1, &f1);
  const int c3 = builtCount(info, 3, &f3);
  const int c2 = builtCount(info, 2, &f2);
  if (f1 || f2 || f3) return 0;
  const int total = c1 + 2 * c3 + c2;

  struct Pass {
    int source, count;
    uint8_t key;
  };
  // Film takes two passes over the same rows, one per film key, which is why c3 counts twice in
  // total.
  const Pass passes[] = {{1, c1, kSourceKeyFlatbed},
                         {2, c2, kSourceKeyFeeder},
                         {3, c3, kSourceKeyFilmPositive},
                         {3, c3, kSourceKeyFilmNegative}};
  ResolutionInfo_struct* p = records;
  for (const Pass& pass : passes) {
    if (!supporttMainInfoV(info, 2, pass.source)) continue;
    for (int i = 0; i < pass.count; ++i) p[i].SourceKey = pass.key;
    if (!buildRecordList(info, pass.source, p, pass.count)) return 0;
    for (int i = 0; i < pass.count; ++i) {
      if (!setLineChidoriAdjust(info, &p[i])) return 0;
    }
    // A skipped source does not move p, so the records of the next source follow without a gap.
    p += pass.count;
  }
  return setJaggy(info, records, total);
}
