/*
 * Loads the sensor's linearity file whole into malloc'd memory and passes it on only when its
 * layout holds. ReadLinerityTbl first reads the bytes with LoadFileToMemory, then has
 * linearityFileValid walk the entries. A caller gets either a buffer it must free, or false with
 * its own pointer unchanged.
 */
#include "driver/tables/linearity_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kHeaderBytes = 24;
constexpr int kEntryBytes = 16;
constexpr uint64_t kTableBytes = 65536u * 2u;

uint32_t readLe32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Size of a regular file, 0 when it has none or cannot be read.
int64_t getFileSize(const char* path) {
  struct stat st {};
  if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return st.st_size;
}

}  // namespace

int LoadFileToMemory(const char* path, unsigned char** data, int* size) {
  if (!data || !size) return -1;
  *data = nullptr;
  *size = 0;
  const int64_t n = getFileSize(path);
  if (n <= 0 || n > 0x7FFFFFFF) return -1;
  auto* buffer = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(n)));
  if (!buffer) return -1;
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    std::free(buffer);
    return -2;
  }
  const size_t got = std::fread(buffer, 1, static_cast<size_t>(n), f);
  std::fclose(f);
  // A file that shrank after its size was taken ends here; one that grew is read only up to the
  // old size.
  if (got != static_cast<size_t>(n)) {
    std::free(buffer);
    return -3;
  }
  *size = static_cast<int>(n);
  *data = buffer;
  return 0;
}

bool linearityFileValid(const unsigned char* data, int size) {
  if (!data || size < kHeaderBytes) return false;
  const int32_t count = static_cast<int32_t>(readLe32(data + 20));
  if (count < 1) return false;
  // The sum is done in 64 bits, so a huge count cannot wrap; a single entry ends at 24 + 16 = 40.
  const uint64_t entriesEnd = kHeaderBytes + static_cast<uint64_t>(count) * kEntryBytes;
  if (entriesEnd > static_cast<uint64_t>(size)) return false;
  for (int32_t k = 0; k < count; ++k) {
    const unsigned char* e = data + kHeaderBytes + k * kEntryBytes;
    for (int t = 0; t < 3; ++t) {
      const uint64_t offset = readLe32(e + 4 + 4 * t);
      // An entry's three offsets sit at its bytes 4, 8 and 12 and count from the start of the
      // file. With a table at 40 the file needs 40 + 131072 = 131112 bytes.
      if (offset + kTableBytes > static_cast<uint64_t>(size)) return false;
    }
  }
  return true;
}

bool ReadLinerityTbl(void** data, const char* path) {
  if (!data) return false;
  unsigned char* bytes = nullptr;
  int size = 0;
  if (LoadFileToMemory(path, &bytes, &size) != 0) return false;
  if (!linearityFileValid(bytes, size)) {
    std::free(bytes);
    return false;
  }
  *data = bytes;
  return true;
}
