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
#include "tools/emulator/emulator.h"
#include "tools/emulator/model_device.h"
#include "tools/emulator/page_device.h"
#include "tools/emulator/scanner_device.h"
#include "tools/fixtures/models/model_tables.h"

namespace scan_e2e {

struct Driver {
  void* lib = nullptr;
  decltype(&tolvi_set_tblpath) set_tblpath = nullptr;
  decltype(&tolvi_init_driver) init_driver = nullptr;
  decltype(&tolvi_init_scanner) init_scanner = nullptr;
  decltype(&tolvi_get_ability) get_ability = nullptr;
  decltype(&tolvi_set_parameter) set_parameter = nullptr;
  decltype(&tolvi_start_scan) start_scan = nullptr;
  decltype(&tolvi_get_parameters) get_parameters = nullptr;
  decltype(&tolvi_read_scan) read_scan = nullptr;
  decltype(&tolvi_end_scan) end_scan = nullptr;
  decltype(&tolvi_do_cancel) do_cancel = nullptr;
  decltype(&tolvi_get_status) get_status = nullptr;
  decltype(&tolvi_terminate_scanner) terminate = nullptr;

  Driver() {
    const std::string path = std::string(std::getenv("DRAVIX_LIB_DIR")) + "/libdravixlld595.so";
    lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    bind(set_tblpath, "tolvi_set_tblpath");
    bind(init_driver, "tolvi_init_driver");
    bind(init_scanner, "tolvi_init_scanner");
    bind(get_ability, "tolvi_get_ability");
    bind(set_parameter, "tolvi_set_parameter");
    bind(start_scan, "tolvi_start_scan");
    bind(get_parameters, "tolvi_get_parameters");
    bind(read_scan, "tolvi_read_scan");
    bind(end_scan, "tolvi_end_scan");
    bind(do_cancel, "tolvi_do_cancel");
    bind(get_status, "tolvi_get_status");
    bind(terminate, "tolvi_terminate_scanner");
  }
  ~Driver() {
    if (lib) dlclose(lib);
  }
  template <typename F>
  void bind(F& f, const char* name) {
    f = reinterpret_cast<F>(dlsym(lib, name));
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
