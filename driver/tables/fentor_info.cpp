/*
 * Manages the query state of one model table and answers lookups over it. The state holds main
 * texts and values, which are filled when the table is opened and searched by the main info
 * lookups, and scratch buffers, which runCategoryQuery clears and refills. A scratch answer
 * therefore lasts only until the next query of the same kind. Failed queries leave a category and
 * a detail in the state for the caller to pick up after a return of 0. The resolution id table and
 * the translation of codec errors into those two bytes also live here.
 */
#include "driver/tables/fentor_info.h"

#include <cstdlib>
#include <cstring>

#include "driver/tables/fentor_loader.h"

namespace {

// The target is written on failure too, so it then holds null, which release accepts.
template <typename T>
bool allocZeroed(T** p, size_t bytes) {
  *p = static_cast<T*>(std::calloc(1, bytes));
  return *p != nullptr;
}

// Nulling the pointer makes a second release harmless, since free accepts null.
template <typename T>
void release(T** p) {
  std::free(*p);
  *p = nullptr;
}

struct ResolutionIdEntry {
  uint16_t x, y;
};

// The id of a pair is its position counted from 1, so the order must stay: id 7 is 300 x 300 and
// id 31 is 300 x 75.
constexpr ResolutionIdEntry kResolutionIds[kResolutionIdCount] = {
    {75, 75},       {75, 100},     {100, 66},     {150, 150},     {150, 200},
    {200, 200},     {300, 300},    {400, 400},    {600, 600},     {800, 800},
    {1200, 1200},   {1600, 1600},  {2400, 2400},  {3200, 3200},   {4800, 4800},
    {6400, 6400},   {9600, 9600},  {12800, 12800}, {19200, 19200}, {600, 1200},
    {800, 1600},    {1200, 2400},  {1600, 3200},  {2400, 4800},   {3200, 6400},
    {4800, 9600},   {6400, 12800}, {9600, 19200}, {12800, 25600}, {19200, 38400},
    {300, 75},      {300, 150},    {400, 200},    {600, 300},     {800, 400},
    {300, 600},     {400, 800},
};

struct ErrorMapEntry {
  int16_t codec;
  uint8_t category;
  uint8_t detail;
};

constexpr ErrorMapEntry kErrorMap[] = {
    {-2001, 151, 11}, {-2002, 151, 12}, {-2003, 151, 13}, {-2004, 152, 10},
    {-2005, 151, 14}, {-2006, 252, 1},  {-2007, 252, 2},  {-2009, 151, 15},
    {-2010, 151, 16}, {-2021, 151, 17}, {-2022, 151, 18}, {-2023, 151, 19},
    {-2024, 151, 20}, {-2025, 151, 21}, {-2030, 151, 22},
};

constexpr uint8_t kCategoryTableError = 151;
constexpr uint8_t kCategoryNoMemory = 152;
constexpr uint8_t kDetailMissingItem = 82;
constexpr uint8_t kDetailKeysNoMemory = 43;

// Shared body of the value and text category queries.
int runCategoryQuery(FENTORINFO* info, int category, std::initializer_list<QueryKey> keys,
                     int* rows, int extraZeroKeys, bool text) {
  *rows = 0;
  // Extra keys count toward the length passed to the plug-in and stay zero from the allocation:
  // two keys and one extra make three triples, the last one {0, 0, 0}.
  const int keyCount = static_cast<int>(keys.size()) + extraZeroKeys;
  tagFTCommonV* list = nullptr;
  if (!allocFTCommonValue(&list, keyCount)) {
    setFentorError(info, kCategoryNoMemory, kDetailKeysNoMemory);
    return 0;
  }
  int i = 0;
  // Given keys carry flag 1, even a {0, 0} key, which sets them apart from the extra zero triples
  // with flag 0.
  for (const QueryKey& k : keys) setFTCommonValue(&list[i++], k.index, k.value, 1);

  FTGetCategoryInfoFunc query = text ? Call_FTGetCategoryInfoS : Call_FTGetCategoryInfoV;
  int capacity = 0;
  void* out = nullptr;
  if (text) {
    // Cleared first so that no row of an earlier answer remains behind a shorter new one.
    std::memset(info->pTextScratch, 0, kTextScratchBytes);
    out = info->pTextScratch;
    capacity = kMainTextRows;
  } else {
    std::memset(info->pValueScratch, 0, kValueScratchBytes);
    out = info->pValueScratch;
    capacity = kMainValueRows;
  }
  // With no function bound the answer is -2006, which the error table turns into category 252,
  // detail 1.
  int answer = query ? query(info->pTableName, info->pTableDir, category, list, out,
                             static_cast<short>(keyCount))
                     : -2006;
  // The keys are freed before the answer is judged, so the error returns below have nothing to
  // clean up.
  deallocFTCommonValue(&list);
  if (answer < 0) {
    // An answer below the 16-bit range could wrap onto a mapped code: -67540 would become -2004
    // and read as out of memory. It is replaced by -1, which has no entry and ends as 151 with
    // detail 10.
    const uint16_t code = convErrToLLD(static_cast<int16_t>(answer < -32768 ? -1 : answer));
    setFentorError(info, code >> 8, code & 0xFF);
    return 0;
  }
  // From here on the answer is a row count, and zero rows is a success.
  if (answer > capacity) {
    // An answer larger than the driver's buffer is refused, never read past it.
    const uint16_t code = convErrToLLD(0);
    setFentorError(info, code >> 8, code & 0xFF);
    return 0;
  }
  *rows = answer;
  return 1;
}

}  // namespace

// On failure *p may point to a partly built state, which the caller must pass to
// deallocFentorParam, as fentorOpen does. The chain stops at the first buffer that fails, and the
// zeroed record leaves the remaining pointers null. The resolution list is allocated later, by
// fentorBuildResolutionList.
int allocFentorParam(FENTORINFO** p) {
  if (!p) return 0;
  if (!allocZeroed(p, sizeof(FENTORINFO))) return 0;
  FENTORINFO* f = *p;
  f->ConversionResolution = 9600;
  return allocZeroed(&f->pTableName, kTableNameBytes) &&
         allocZeroed(&f->pTableDir, kTableDirBytes) &&
         allocZeroed(&f->pMainTexts, kTextScratchBytes) &&
         allocZeroed(&f->pMainValues, kValueScratchBytes) &&
         allocZeroed(&f->pTextScratch, kTextScratchBytes) &&
         allocZeroed(&f->pValueScratch, kValueScratchBytes);
}

void deallocFentorParam(FENTORINFO** p) {
  if (!p || !*p) return;
  FENTORINFO* f = *p;
  release(&f->pTableName);
  release(&f->pTableDir);
  release(&f->pResolutionList);
  release(&f->pMainTexts);
  release(&f->pMainValues);
  release(&f->pTextScratch);
  release(&f->pValueScratch);
  // The record goes last because the releases above reach their buffers through it; this also
  // nulls the caller's pointer.
  release(p);
}

int allocFTCommonValue(tagFTCommonV** keys, int n) {
  if (!keys || n < 0) return 0;
  // calloc of zero bytes may give null; an empty list still needs a valid pointer.
  *keys = static_cast<tagFTCommonV*>(std::calloc(n > 0 ? n : 1, sizeof(tagFTCommonV)));
  return *keys != nullptr;
}

void deallocFTCommonValue(tagFTCommonV** keys) {
  if (!keys) return;
  release(keys);
}

void setFTCommonValue(tagFTCommonV* triple, int32_t id, int32_t value, int32_t flag) {
  if (!triple) return;
  triple->id = id;
  triple->value = value;
  triple->flag = flag;
}

// Ids run from 1 to kResolutionIdCount; for any other id the pair is left untouched.
int getResFromID(RESOLUTION* pair, int id) {
  if (!pair || id < 1 || id > kResolutionIdCount) return 0;
  pair->x = kResolutionIds[id - 1].x;
  pair->y = kResolutionIds[id - 1].y;
  return 1;
}

// Both sides must match in order: 600 x 300 gives 34, while 300 x 600 gives 36. The result 0 is
// not a valid id and means the pair is unknown.
int getIDFromRes(const RESOLUTION* pair) {
  if (!pair) return 0;
  for (int i = 0; i < kResolutionIdCount; ++i) {
    if (kResolutionIds[i].x == pair->x && kResolutionIds[i].y == pair->y) return i + 1;
  }
  return 0;
}

// Packs category and detail into one number: -2004 gives 152 << 8 | 10 = 38922. A code without an
// entry, 0 included, gives 151 << 8 | 10.
uint16_t convErrToLLD(int16_t codecError) {
  for (const ErrorMapEntry& e : kErrorMap) {
    if (e.codec == codecError) return static_cast<uint16_t>(e.category << 8 | e.detail);
  }
  return static_cast<uint16_t>(kCategoryTableError << 8 | 10);
}

void setFentorError(FENTORINFO* info, uint8_t category, uint8_t detail) {
  if (!info) return;
  info->ErrorCategory = category;
  info->ErrorDetail = detail;
}

void setFentorCategory(FENTORINFO* info, uint8_t category) {
  if (info) info->ErrorCategory = category;
}

// The returned text points into the state, so it must be copied if it has to outlive
// deallocFentorParam.
int getMainInfoS(FENTORINFO* info, const char** text, int32_t id) {
  int n = info->MainTextCount;
  // fentorOpen already refuses larger counts; the clamp keeps the loop inside the buffer for a
  // state filled in another way.
  if (n > kMainTextRows) n = kMainTextRows;
  for (int i = 0; i < n; ++i) {
    InfoStringRow& row = info->pMainTexts[i];
    if (row.id == id) {
      row.text[sizeof(row.text) - 1] = '\0';  // a text from the file may lack its end
      *text = row.text;
      return 1;
    }
  }
  setFentorError(info, kCategoryTableError, kDetailMissingItem);
  return 0;
}

// The first row with the id wins, whatever its flag. When there is none, *value keeps what the
// caller put there.
int getMainInfoV(FENTORINFO* info, int32_t* value, int32_t id) {
  int n = info->MainValueCount;
  if (n > kMainValueRows) n = kMainValueRows;
  for (int i = 0; i < n; ++i) {
    if (info->pMainValues[i].id == id) {
      *value = info->pMainValues[i].value;
      return 1;
    }
  }
  setFentorError(info, kCategoryTableError, kDetailMissingItem);
  return 0;
}

// One id may stand in several rows with different values, as id 36 does for the supported
// resolutions, so the search goes on past a row with another value. Not finding the pair is an
// ordinary answer and stores no error.
int supporttMainInfoV(FENTORINFO* info, int32_t id, int32_t value) {
  int n = info->MainValueCount;
  if (n > kMainValueRows) n = kMainValueRows;
  for (int i = 0; i < n; ++i) {
    if (info->pMainValues[i].id == id && info->pMainValues[i].value == value) return 1;
  }
  return 0;
}

// A missing row still returns 1 and leaves *value alone, so the caller has to preset a default; 0
// means that the query itself failed.
int getValFromSet1(FENTORINFO* info, int32_t id, int32_t* value) {
  int rows = 0;
  if (!queryCategoryV(info, 1, {}, &rows)) return 0;
  for (int i = 0; i < rows; ++i) {
    const tagFTCommonV& r = info->pValueScratch[i];
    if (r.id == id && r.flag == 1) {
      *value = r.value;
      break;
    }
  }
  return 1;
}

// A count of 0 can also mean that no row 27 was answered, so only *failed tells a failed query
// apart.
uint8_t GetResCnt(FENTORINFO* info, int source, int keyValue94, int* failed) {
  *failed = 0;
  int rows = 0;
  if (!queryCategoryV(info, 6, {{2, source}, {94, keyValue94}}, &rows)) {
    *failed = 1;
    return 0;
  }
  for (int i = 0; i < rows; ++i) {
    const tagFTCommonV& r = info->pValueScratch[i];
    if (r.id == 27 && r.flag == 1) return static_cast<uint8_t>(r.value & 0xFF);
  }
  return 0;
}

int queryCategoryV(FENTORINFO* info, int category, std::initializer_list<QueryKey> keys,
                   int* rows, int extraZeroKeys) {
  return runCategoryQuery(info, category, keys, rows, extraZeroKeys, false);
}

// Text rows go to pTextScratch, so an earlier value answer in pValueScratch remains usable.
int queryCategoryS(FENTORINFO* info, int category, std::initializer_list<QueryKey> keys,
                   int* rows) {
  return runCategoryQuery(info, category, keys, rows, 0, true);
}

// The whole field is cleared before src is read, so src must not lie inside dst. With a size of 8,
// a text of 10 characters keeps its first 7.
void copyBoundedText(char* dst, uint32_t dstSize, const char* src) {
  if (!dst || dstSize == 0) return;
  std::memset(dst, 0, dstSize);
  if (!src) return;
  const size_t n = strnlen(src, dstSize - 1);
  std::memcpy(dst, src, n);
}
