// A front end for the end-to-end page tests: libdravixlld595 loaded with dlopen,
// its callbacks handed the emulator, a model table written from a model
// description, and the emulated scanner's page and status answers.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dravix_driver.h"
#include "tests/e2e/driver595/driver595_library.h"
#include "tools/emulator/emulator.h"
#include "tools/emulator/model_device.h"
#include "tools/emulator/page_device.h"
#include "tools/emulator/scanner_device.h"
#include "tools/fixtures/models/model_tables.h"

namespace scan_e2e {

struct Driver : dravix_e2e::Driver595Library {
  Driver() {
    std::string error;
    open(&error);  // ok() tells the tests what they need
  }
  ~Driver() {
    if (lib) dlclose(lib);
  }
  bool ok() const { return lib && set_tblpath && read_scan && terminate && do_cancel; }
};

// The status side of the emulated scanner: feeder, lens id, calibration.
using ScannerDevice = dravix::emu::ScannerDevice;
using ScannerState = dravix::emu::ScannerState;

inline std::string tableDir() {
  static const std::string dir = [] {
    std::filesystem::path p = std::filesystem::temp_directory_path() / ("dravix-scan-e2e-" + std::to_string(getpid()));
    std::filesystem::create_directories(p);
    return p.string();
  }();
  return dir;
}

inline bool writeTable(const dravix::fixtures::ScannerModel& m, std::string* error) {
  return dravix::fixtures::write_model_table(m, tableDir(), error);
}

// The identity host gamma table: its degamma widens v to v * 257.
inline const std::vector<uint16_t>& identityGamma() {
  static const std::vector<uint16_t> t = [] {
    std::vector<uint16_t> v(65536);
    for (uint32_t i = 0; i < 65536; ++i) v[i] = static_cast<uint16_t>(i);
    return v;
  }();
  return t;
}

}  // namespace scan_e2e
