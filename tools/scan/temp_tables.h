// The demo's temporary table folder: removed when the run ends, however it ends,
// a terminating signal included.
#ifndef DRAVIX_TOOLS_SCAN_TEMP_TABLES_H
#define DRAVIX_TOOLS_SCAN_TEMP_TABLES_H

#include <string>

namespace dravix::scan {

class TempTables {
 public:
  TempTables() = default;
  ~TempTables();
  TempTables(const TempTables&) = delete;
  TempTables& operator=(const TempTables&) = delete;

  // Makes a fresh folder under the system's temporary folder and arms the signal
  // handlers that remove it; false with a message in *error.
  bool create(std::string* error);
  const std::string& path() const { return dir_; }

 private:
  std::string dir_;
};

}  // namespace dravix::scan

#endif
