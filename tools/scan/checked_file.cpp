/*
 * Wraps a stdio stream for binary output: a failing open, write or close records a message in
 * error_ and returns false. After a failed open f_ stays null, so header() and write() refuse
 * until a later open succeeds.
 */
#include "tools/scan/checked_file.h"

#include <cerrno>
#include <cstring>

namespace dravix::scan {

CheckedFile::~CheckedFile() {
  if (f_) std::fclose(f_);
}

bool CheckedFile::failed(const char* reason) {
  // Keeps the first failure; later ones do not replace it.
  if (error_.empty()) error_ = "cannot write " + path_ + ": " + reason;
  return false;
}

bool CheckedFile::open(const std::string& path) {
  path_ = path;
  error_.clear();
  f_ = std::fopen(path.c_str(), "wb");
  return f_ ? true : failed(std::strerror(errno));
}

bool CheckedFile::header(bool gray, unsigned width, unsigned height, unsigned maxValue) {
  if (!f_) return false;
  if (std::fprintf(f_, "P%c\n%u %u\n%u\n", gray ? '5' : '6', width, height, maxValue) < 0)
    return failed(std::strerror(errno));
  return true;
}

bool CheckedFile::write(const void* data, size_t bytes) {
  if (!f_) return false;
  if (std::fwrite(data, 1, bytes, f_) != bytes) return failed(std::strerror(errno));
  return true;
}

bool CheckedFile::close() {
  // A repeated close, or one after a failed open, gives the earlier verdict again.
  if (!f_) return error_.empty();
  const bool flushed = std::fflush(f_) == 0;
  // Saved before fclose, which may overwrite errno.
  const int flushErrno = errno;
  const bool closed = std::fclose(f_) == 0;
  f_ = nullptr;
  if (!flushed) return failed(std::strerror(flushErrno));
  if (!closed) return failed(std::strerror(errno));
  return error_.empty();
}

}  // namespace dravix::scan
