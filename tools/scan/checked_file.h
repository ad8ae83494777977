// An output file whose every write is checked: a full disk, a file size limit or
// /dev/full is reported with the file's name and the system's reason.
#ifndef DRAVIX_TOOLS_SCAN_CHECKED_FILE_H
#define DRAVIX_TOOLS_SCAN_CHECKED_FILE_H

#include <cstddef>
#include <cstdio>
#include <string>

namespace dravix::scan {

class CheckedFile {
 public:
  CheckedFile() = default;
  ~CheckedFile();
  CheckedFile(const CheckedFile&) = delete;
  CheckedFile& operator=(const CheckedFile&) = delete;

  bool open(const std::string& path);
  // The PNM header: P5 (gray) or P6 (colour), the size and the largest sample value.
  bool header(bool gray, unsigned width, unsigned height, unsigned maxValue);
  bool write(const void* data, size_t bytes);
  // Flushes and closes; false when anything written since open was lost.
  bool close();
  // "cannot write FILE: reason" after a failure.
  const std::string& error() const { return error_; }

 private:
  bool failed(const char* reason);
  std::FILE* f_ = nullptr;
  std::string path_, error_;
};

}  // namespace dravix::scan

#endif
