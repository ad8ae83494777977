/*
 * Wraps C string, memory, file and wait calls behind null checks and fixed return values. The copy
 * functions return 0 even when they copy nothing or cut the text, so callers cannot detect
 * truncation from them; the formatting functions report it as -1.
 */
#include "driver/core/operations/platform_wrappers.h"

#include <sys/stat.h>

#include <cstring>

#include "driver/runtime/clock.h"

int strcpy_s(char* destination, size_t size, const char* source) {
  if (!destination || size == 0) return 0;
  // One byte is held back for the terminator: size 4 with "abcdef" copies "abc". A null source
  // yields an empty string.
  size_t n = source ? strnlen(source, size - 1) : 0;
  if (n) std::memcpy(destination, source, n);
  destination[n] = '\0';
  return 0;
}

int strncpy_s(char* destination, size_t, const char* source, size_t n) {
  if (!destination || !source) return 0;
  std::strncpy(destination, source, n);
  return 0;
}

int strcat_s(char* destination, size_t size, const char* source) {
  if (!destination || size == 0 || !source) return 0;
  const size_t used = strnlen(destination, size);
  if (used >= size) return 0;  // not terminated within size: nothing can be appended
  // With size 8 and 5 characters used, 3 bytes remain, so at most 2 characters are appended.
  strcpy_s(destination + used, size - used, source);
  return 0;
}

int memcpy_s(void* destination, size_t size, const void* source, size_t n) {
  if (!destination || !source) return 0;
  // Data beyond the destination size is dropped silently.
  std::memcpy(destination, source, n < size ? n : size);
  return 0;
}

size_t strnlen_s(const char* text, size_t maximum) { return text ? strnlen(text, maximum) : 0; }

int vsprintf_s(char* buffer, size_t size, const char* format, va_list list) {
  if (!buffer || size == 0 || !format) return -1;
  const int n = std::vsnprintf(buffer, size, format, list);
  // vsnprintf returns the length it needed: "abcd" into 4 bytes gives 4, hence -1, with "abc" left
  // in the buffer.
  return n < 0 || static_cast<size_t>(n) >= size ? -1 : n;
}

int sprintf_s(char* buffer, size_t size, const char* format, ...) {
  va_list list;
  va_start(list, format);
  const int n = vsprintf_s(buffer, size, format, list);
  va_end(list);
  return n;
}

int fopen_s(FILE** file, const char* name, const char* mode) {
  if (!file) return 22;
  *file = name && mode ? std::fopen(name, mode) : nullptr;
  return *file ? 0 : 22;
}

uint64_t getFileSize(const char* name) {
  struct stat st {};
  if (!name || stat(name, &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

int common_pthread_cond_timedwait(pthread_cond_t* cond, pthread_mutex_t* mutex, uint32_t) {
  // The third argument is ignored; the wait is 1000 whatever the caller passes.
  return dravix::clockTimedWait(cond, mutex, 1000);
}
