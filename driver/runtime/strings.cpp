// String helpers of the runtime layer. Note the argument order of copy and
// concatenation: source first, destination second.
#include <cstring>

#include "druz.h"

extern "C" {

int32_t DRUZGetLenOfString(const char* s) {
  if (!s) return DRUZ_ERR_ARGUMENT;
  return static_cast<int32_t>(std::strlen(s));
}

int32_t DRUZCopyString(const char* src, char* dst) {
  if (!src || !dst) return DRUZ_ERR_ARGUMENT;
  size_t n = std::strlen(src);
  std::memmove(dst, src, n + 1);
  return static_cast<int32_t>(n);
}

int32_t DRUZCatString(const char* src, char* dst) {
  if (!src || !dst) return DRUZ_ERR_ARGUMENT;
  int32_t have = DRUZGetLenOfString(dst);
  int32_t added = DRUZCopyString(src, dst + have);
  if (added < 0) return added;
  return have + added;
}

int32_t DRUZCompString(const char* a, const char* b) {
  if (!a || !b) return DRUZ_ERR_ARGUMENT;
  int r = std::strcmp(a, b);  // strcmp compares as unsigned char
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

}  // extern "C"
