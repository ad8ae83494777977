// Table-file container: tag lists and length-prefixed records. Integers in the file
// are little-endian and decoded byte by byte, so any host reads them the same way.
// The file is outside input: counts and lengths are bounded by the file's size before
// anything is allocated.
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "druz.h"

namespace {

// The two state values mark a live table. Any other value, such as the 0 set by DRUZFreeTable,
// makes the functions below refuse the record.
constexpr uint32_t kTableUnlocked = 0x882DBCCAu;
constexpr uint32_t kTableLocked = 0x7E29BB8Cu;
// An entry in the file is three 4-byte integers.
constexpr size_t kTagEntryBytes = 12;

// The table handle record: length, record handle, locked pointer, state.
struct TableRecord {
  int32_t length;
  // A handle owned by this record and disposed of in DRUZFreeTable.
  void* record;
  // Null except while the state is locked.
  void* locked;
  uint32_t state;
};

uint32_t le32(const unsigned char* p) {
  // The bytes are widened before shifting, since a top byte of 0x80 or more would overflow a
  // signed int. 78 56 34 12 gives 0x12345678.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool seek_to(FILE* f, uint64_t offset) {
  // The offset type is signed, so a larger value could turn negative in the cast.
  if (offset > INT64_MAX) return false;
  return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool read_u32(FILE* f, uint32_t& value) {
  unsigned char b[4];
  // On a short read the value stays unchanged.
  if (std::fread(b, 1, 4, f) != 4) return false;
  value = le32(b);
  return true;
}

// Bytes between the current position and the end of the file, or -1.
int64_t bytes_left(FILE* f) {
  // The position is remembered and restored, so the caller's next read goes on where it was.
  off_t pos = ftello(f);
  if (pos < 0 || fseeko(f, 0, SEEK_END) != 0) return -1;
  off_t end = ftello(f);
  if (end < 0 || fseeko(f, pos, SEEK_SET) != 0) return -1;
  // A seek past the end can succeed, which leaves the position beyond it; that counts as a failure
  // here.
  return end >= pos ? end - pos : -1;
}

// The count and length outputs are optional, so callers may pass null for them.
void set(int32_t* out, int32_t value) {
  if (out) *out = value;
}

}  // namespace

extern "C" {

// The word at base gives the list's offset from the start of the file; at that offset stand the
// entry count and then the entries. On failure the result is null and count receives the error
// code. The caller releases the list with DRUZFreeTagList.
TableTagEntry* DRUZLoadTagListOfTable(FILE* file, int32_t base, int32_t* count) {
  if (!file || base < 0) {
    set(count, DRUZ_ERR_ARGUMENT);
    return nullptr;
  }
  uint32_t list_offset = 0, n = 0;
  // The four steps depend on each other and stop at the first failure.
  if (!seek_to(file, static_cast<uint64_t>(base)) || !read_u32(file, list_offset) ||
      !seek_to(file, list_offset) || !read_u32(file, n)) {
    set(count, DRUZ_ERR_FILE);
    return nullptr;
  }
  // A count the caller's int cannot hold, or no list at all, is a block we cannot have.
  if (n == 0 || n > INT32_MAX / kTagEntryBytes) {
    set(count, DRUZ_ERR_MEMORY);
    return nullptr;
  }
  uint64_t list_bytes = uint64_t(n) * kTagEntryBytes;
  // The position is now just past the count, so three entries, for example, need 36 bytes left.
  int64_t left = bytes_left(file);
  if (left < 0 || static_cast<uint64_t>(left) < list_bytes) {
    set(count, DRUZ_ERR_FILE);  // the read would fall short
    return nullptr;
  }
  auto* raw = static_cast<unsigned char*>(std::malloc(list_bytes));
  auto* list = static_cast<TableTagEntry*>(std::malloc(n * sizeof(TableTagEntry)));
  // Both blocks are checked together; free accepts the one that may be null.
  if (!raw || !list) {
    std::free(raw);
    std::free(list);
    set(count, DRUZ_ERR_MEMORY);
    return nullptr;
  }
  if (std::fread(raw, 1, list_bytes, file) != list_bytes) {
    std::free(raw);
    std::free(list);
    set(count, DRUZ_ERR_FILE);
    return nullptr;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const unsigned char* e = raw + i * kTagEntryBytes;
    list[i] = TableTagEntry{le32(e), le32(e + 4), le32(e + 8)};
  }
  // Only the decoded list is handed out; the raw bytes are no longer needed.
  std::free(raw);
  set(count, static_cast<int32_t>(n));
  return list;
}

void DRUZFreeTagList(void* list) { std::free(list); }

// At the offset stands a 4-byte length followed by that many bytes. The returned block holds the
// bytes without the length, and the caller frees it with DRUZFreeTablePTR.
void* DRUZLoadTablePTRByIndex(FILE* file, int32_t offset, int32_t* length) {
  if (!file || offset < 0) {
    set(length, DRUZ_ERR_ARGUMENT);
    return nullptr;
  }
  uint32_t stored = 0;
  if (!seek_to(file, static_cast<uint64_t>(offset)) || !read_u32(file, stored)) {
    set(length, DRUZ_ERR_FILE);
    return nullptr;
  }
  // A stored length of 0x80000000 or more turns negative here and is refused together with zero.
  int32_t len = static_cast<int32_t>(stored);
  if (len < 1) {
    set(length, DRUZ_ERR_EMPTY);
    return nullptr;
  }
  int64_t left = bytes_left(file);
  if (left < 0 || left < len) {
    set(length, DRUZ_ERR_FILE);
    return nullptr;
  }
  void* record = std::malloc(static_cast<size_t>(len));
  if (!record) {
    set(length, DRUZ_ERR_MEMORY);
    return nullptr;
  }
  if (std::fread(record, 1, static_cast<size_t>(len), file) != static_cast<size_t>(len)) {
    std::free(record);
    set(length, DRUZ_ERR_FILE);
    return nullptr;
  }
  set(length, len);
  return record;
}

// The first id is used twice: as the file position where the list's offset is stored, and as the
// value an entry's id1 must equal.
void* DRUZLoadTablePTR(FILE* file, int32_t id1, int32_t id2, int32_t* length) {
  if (!file || id1 < 0 || id2 < 0) {
    set(length, DRUZ_ERR_ARGUMENT);
    return nullptr;
  }
  int32_t n = 0;
  TableTagEntry* list = DRUZLoadTagListOfTable(file, id1, &n);
  // Without a list, n holds the error code, which is passed on.
  if (!list) {
    set(length, n);
    return nullptr;
  }
  const TableTagEntry* found = nullptr;
  for (int32_t i = 0; i < n; ++i) {
    // The first match wins if a pair occurs twice. Both ids were checked to be non-negative, so
    // the casts keep their values.
    if (list[i].id1 == static_cast<uint32_t>(id1) && list[i].id2 == static_cast<uint32_t>(id2)) {
      found = &list[i];
      break;
    }
  }
  void* record = nullptr;
  // An offset that does not fit an int32_t is reported like a missing entry.
  if (!found || static_cast<int32_t>(found->offset) < 0) {
    set(length, DRUZ_ERR_NOT_FOUND);
  } else {
    // This call sets length itself, to the size or to its own error code.
    record = DRUZLoadTablePTRByIndex(file, static_cast<int32_t>(found->offset), length);
  }
  DRUZFreeTagList(list);
  return record;
}

void DRUZFreeTablePTR(void* p) { std::free(p); }

void* DRUZLoadTableHNDL(FILE* file, int32_t id1, int32_t id2, int32_t* length) {
  int32_t len = 0;
  void* record = DRUZLoadTablePTR(file, id1, id2, &len);
  if (!record) {
    set(length, len);
    return nullptr;
  }
  void* handle = DRUZNewHNDL(len);
  if (handle) std::memcpy(DRUZLockHNDL(handle), record, static_cast<size_t>(len));
  // The handle has its own copy, so the plain record is freed whether or not the handle could be
  // made.
  DRUZFreeTablePTR(record);
  set(length, handle ? len : DRUZ_ERR_MEMORY);
  return handle;
}

void DRUZFreeTableHNDL(void** h) { DRUZDisposeHNDL(h); }

// The table record is itself allocated as a handle, and so is the data it points to. Failures give
// only null, without the error code.
void* DRUZLoadTable(FILE* file, int32_t id1, int32_t id2) {
  int32_t len = 0;
  void* record = DRUZLoadTableHNDL(file, id1, id2, &len);
  if (!record) return nullptr;
  auto* table = static_cast<TableRecord*>(DRUZNewHNDL(sizeof(TableRecord)));
  if (!table) {
    // The data handle has no owner yet, so it must be released here.
    DRUZFreeTableHNDL(&record);
    return nullptr;
  }
  *table = TableRecord{len, record, nullptr, kTableUnlocked};
  return table;
}

void* DRUZLockTable(void* t) {
  auto* table = static_cast<TableRecord*>(t);
  if (!table) return nullptr;
  // Locks are not counted: a second lock returns the same pointer, and one unlock ends both.
  if (table->state == kTableLocked) return table->locked;
  if (table->state != kTableUnlocked) return nullptr;
  table->locked = DRUZLockHNDL(table->record);
  table->state = kTableLocked;
  return table->locked;
}

void DRUZUnlockTable(void* t) {
  auto* table = static_cast<TableRecord*>(t);
  if (!table || table->state != kTableLocked) return;
  DRUZUnlockHNDL(table->record);
  table->locked = nullptr;
  table->state = kTableUnlocked;
}

int32_t DRUZGetSizeOfTable(void* t) {
  auto* table = static_cast<TableRecord*>(t);
  if (!table || (table->state != kTableLocked && table->state != kTableUnlocked))
    return DRUZ_ERR_ARGUMENT;
  return table->length;
}

void DRUZFreeTable(void* t) {
  auto* table = static_cast<TableRecord*>(t);
  // A locked table is left alone, so the caller must unlock it before freeing it.
  if (!table || table->state != kTableUnlocked) return;
  table->locked = nullptr;
  table->state = 0;
  DRUZFreeTableHNDL(&table->record);
  // The disposal takes the address of a handle variable, so a local copy is passed. The caller's
  // own pointer keeps its old value and must not be used again.
  void* self = table;
  DRUZDisposeHNDL(&self);
}

}  // extern "C"
