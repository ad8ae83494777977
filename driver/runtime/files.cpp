// File functions over the system library's FILE handles.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "driver/runtime/path.h"
#include "druz.h"

namespace druz {

// Joins dir and name with one slash where dir does not already end in one: "a/b" and "a/b/" with
// "c" both give "a/b/c". A null or empty dir leaves the name alone.
bool build_path(const char* dir, const char* name, PathBuffer& out) {
  if (!name) return false;
  size_t dir_len = dir ? std::strlen(dir) : 0;
  size_t name_len = std::strlen(name);
  bool separator = dir_len > 0 && dir[dir_len - 1] != '/';
  size_t total = dir_len + (separator ? 1 : 0) + name_len;
  // The limit does not count the terminator, so out needs room for DRUZ_MAX_PATH + 1 characters.
  if (total > DRUZ_MAX_PATH) return false;
  char* p = out;
  if (dir_len) {
    std::memcpy(p, dir, dir_len);
    p += dir_len;
  }
  if (separator) *p++ = '/';
  std::memcpy(p, name, name_len);
  p[name_len] = '\0';
  return true;
}

}  // namespace druz

extern "C" {

FILE* DRUZOpenFile(const char* dir, const char* name, int32_t mode) {
  druz::PathBuffer path;
  if (!druz::build_path(dir, name, path)) return nullptr;
  // Modes 0 and 1 need an existing file, while mode 2 creates it or empties it.
  switch (mode) {
    case 0: return std::fopen(path, "rb");
    case 1: return std::fopen(path, "r+b");
    case 2: return std::fopen(path, "w+b");
    case 3: {
      // The existing file is tried first because "w+b" would erase its contents. Starting at the
      // end gives appending, but unlike stdio's append mode a later seek also moves the writes.
      FILE* f = std::fopen(path, "r+b");
      if (!f) f = std::fopen(path, "w+b");
      if (!f) return nullptr;
      if (std::fseek(f, 0, SEEK_END) != 0) {
        std::fclose(f);
        return nullptr;
      }
      return f;
    }
    default: return nullptr;
  }
}

int32_t DRUZCloseFile(FILE* f) {
  if (!f) return DRUZ_ERR_ARGUMENT;
  // Closing flushes buffered data, so a write error may show up only here.
  return std::fclose(f) == 0 ? DRUZ_OK : DRUZ_ERR_FILE;
}

int32_t DRUZReadFile(FILE* f, void* buf, int32_t n) {
  if (!f || !buf) return DRUZ_ERR_ARGUMENT;
  if (n < 0) return DRUZ_ERR_FILE;
  // A short count is not turned into an error; at the end of the file the result is smaller than
  // n, down to 0.
  return static_cast<int32_t>(std::fread(buf, 1, static_cast<size_t>(n), f));
}

int32_t DRUZWriteFile(FILE* f, const void* buf, int32_t n) {
  if (!f || !buf) return DRUZ_ERR_ARGUMENT;
  if (n < 0) return DRUZ_ERR_FILE;
  return static_cast<int32_t>(std::fwrite(buf, 1, static_cast<size_t>(n), f));
}

int32_t DRUZSeekFile(FILE* f, int32_t offset, int32_t origin) {
  if (!f) return DRUZ_ERR_FILE;
  int whence;
  // The origin codes are mapped one by one, so callers do not depend on the library's SEEK values.
  switch (origin) {
    case 0: whence = SEEK_SET; break;
    case 1: whence = SEEK_CUR; break;
    case 2: whence = SEEK_END; break;
    default: return DRUZ_ERR_FILE;
  }
  return std::fseek(f, offset, whence) == 0 ? DRUZ_OK : DRUZ_ERR_FILE;
}

int32_t DRUZGetPosOfFile(FILE* f) {
  if (!f) return DRUZ_ERR_FILE;
  long pos = std::ftell(f);
  // Positions beyond INT32_MAX cannot be returned and count as errors.
  if (pos < 0 || pos > INT32_MAX) return DRUZ_ERR_FILE;
  return static_cast<int32_t>(pos);
}

int32_t DRUZGetSizeOfFile(FILE* f) {
  if (!f) return DRUZ_ERR_FILE;
  // The size is found by seeking to the end, so the old position is saved and restored around it.
  long pos = std::ftell(f);
  if (pos < 0 || std::fseek(f, 0, SEEK_END) != 0) return DRUZ_ERR_FILE;
  long size = std::ftell(f);
  if (std::fseek(f, pos, SEEK_SET) != 0 || size < 0 || size > INT32_MAX) return DRUZ_ERR_FILE;
  return static_cast<int32_t>(size);
}

int32_t DRUZGetPathDescSize(const char* path) {
  if (!path) return DRUZ_ERR_ARGUMENT;
  // The terminator is included: "ab" gives 3.
  return static_cast<int32_t>(std::strlen(path) + 1);
}

int32_t DRUZWriteFileAsString(FILE* f, const char* format, ...) {
  if (!f || !format) return DRUZ_ERR_FILE;
  va_list args;
  va_start(args, format);
  int written = std::vfprintf(f, format, args);
  va_end(args);
  return written < 0 ? DRUZ_ERR_FILE : written;
}

int32_t DRUZDeleteFile(const char* dir, const char* name) {
  druz::PathBuffer path;
  if (!druz::build_path(dir, name, path)) return DRUZ_ERR_ARGUMENT;
  // A file that does not exist counts as deleted. errno is read only after remove has failed.
  if (std::remove(path) == 0 || errno == ENOENT) return DRUZ_OK;
  return DRUZ_ERR_FILE;
}

// The name is both input and output: on success eight characters are added to it, so the buffer
// needs its length plus 9 bytes, at most 32. On failure it is left unchanged.
FILE* DRUZOpenTempFile(const char* dir, char* name, int32_t mode) {
  static constexpr size_t kMaxName = 23;
  static constexpr char kSuffix[] = "XXXXXXXX";
  static constexpr size_t kSuffixLen = sizeof(kSuffix) - 1;
  if (mode != 2 || !name) return nullptr;
  size_t name_len = std::strlen(name);
  if (name_len == 0 || name_len > kMaxName) return nullptr;
  // A null dir is allowed and leaves the path relative to the working directory, but an empty
  // string is refused.
  if (dir && dir[0] == '\0') return nullptr;
  char templ[kMaxName + kSuffixLen + 1];
  std::memcpy(templ, name, name_len);
  std::memcpy(templ + name_len, kSuffix, kSuffixLen + 1);
  druz::PathBuffer path;
  if (!druz::build_path(dir, templ, path)) return nullptr;
  // mkstemp needs at least six X characters at the end of the path. It rewrites them in place and
  // creates the file in the same step, so the name cannot already be in use.
  int fd = mkstemp(path);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "w+b");
  // The file already exists at this point, so both the descriptor and the file have to be cleaned
  // up.
  if (!f) {
    close(fd);
    std::remove(path);
    return nullptr;
  }
  // The generated characters end the path; hand them back after the caller's name.
  std::memcpy(name + name_len, path + std::strlen(path) - kSuffixLen, kSuffixLen);
  name[name_len + kSuffixLen] = '\0';
  return f;
}

}  // extern "C"
