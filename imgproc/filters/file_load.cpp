#include "imgproc/filters/file_load.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "imgproc/filters/plugin_data.h"

namespace dravix::filters {

int LoadWholeFile(const char* path, void** data, size_t* size) {
  if (data == nullptr || size == nullptr) return -1;
  *data = nullptr;
  *size = 0;
  if (path == nullptr) return -1;
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 || uint64_t(st.st_size) > UINT32_MAX)
    return -1;
  size_t n = size_t(st.st_size);
  void* buf = NewPluginData(n);
  if (buf == nullptr) return -1;
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    FreePluginData(buf);
    return -1;
  }
  size_t got = n == 0 ? 0 : std::fread(buf, 1, n, f);
  std::fclose(f);
  if (got != n) {
    FreePluginData(buf);
    return -1;
  }
  *data = buf;
  *size = n;
  return 0;
}

}  // namespace dravix::filters
