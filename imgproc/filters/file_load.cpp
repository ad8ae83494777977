/*
 * Reads a regular file whole into one memory block. Both public loaders share LoadInto and differ
 * in the allocator pair they pass, so a block is released by the counterpart of what made it. The
 * outputs are cleared up front and set only once the whole read succeeded.
 */
#include "imgproc/filters/file_load.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "imgproc/filters/plugin_data.h"

namespace dravix::filters {
namespace {

// malloc(0) may return null, which LoadInto would take for lack of memory, so an empty file gets
// one byte.
void* Malloc(size_t n) { return std::malloc(n == 0 ? 1 : n); }
void Free(void* p) { std::free(p); }

int LoadInto(const char* path, void** data, size_t* size, void* (*allocate)(size_t), void (*release)(void*)) {
  if (data == nullptr || size == nullptr) return -1;
  *data = nullptr;
  *size = 0;
  if (path == nullptr) return -1;
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 || uint64_t(st.st_size) > UINT32_MAX)
    return -1;
  size_t n = size_t(st.st_size);
  void* buf = allocate(n);
  if (buf == nullptr) return -1;
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    release(buf);
    return -1;
  }
  size_t got = n == 0 ? 0 : std::fread(buf, 1, n, f);
  std::fclose(f);
  // A file that got shorter since stat counts as failed.
  if (got != n) {
    release(buf);
    return -1;
  }
  *data = buf;
  *size = n;
  return 0;
}

}  // namespace

int LoadWholeFile(const char* path, void** data, size_t* size) { return LoadInto(path, data, size, Malloc, Free); }

int LoadPluginDataFile(const char* path, void** data) {
  size_t size = 0;
  return LoadInto(path, data, &size, NewPluginData, FreePluginData);
}

}  // namespace dravix::filters
