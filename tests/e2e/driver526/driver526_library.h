// libdravixlld526 opened with dlopen as a front end opens it: its exported functions
// and data objects, bound by name.
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "dravix_older_driver.h"

namespace dravix_e2e {

// Loads the driver library from DRAVIX_LIB_DIR and fills typed pointers to its exported functions
// and data. open() must succeed before a pointer is used or symbol() is called, since both rest on
// the same library handle. The struct has no destructor and does not close the library, so the
// pointers stay usable after open().
struct Driver526Library {
  void* lib = nullptr;
  decltype(&tolvi_init_driver) init_driver = nullptr;
  decltype(&tolvi_init_scanner) init_scanner = nullptr;
  decltype(&tolvi_get_ability_ver) get_ability_ver = nullptr;
  decltype(&tolvi_get_ability) get_ability = nullptr;
  decltype(&tolvi_set_parameter) set_parameter = nullptr;
  decltype(&tolvi_start_scan) start_scan = nullptr;
  decltype(&tolvi_get_parameters) get_parameters = nullptr;
  decltype(&tolvi_read_scan) read_scan = nullptr;
  decltype(&tolvi_do_cancel) do_cancel = nullptr;
  decltype(&tolvi_get_status) get_status = nullptr;
  decltype(&tolvi_get_calibration_status) get_calibration_status = nullptr;
  decltype(&tolvi_terminate_scanner) terminate = nullptr;
  int32_t* product_id = nullptr;
  const DeviceInfoRow_07* dev_info_tbl = nullptr;
  const AbilityRow_07* sax07_tbl = nullptr;
  const ResolutionRow_07* resinfo_tbl = nullptr;
  const ErrorNumberEntry* sense_table = nullptr;
  const ErrorNumberEntry* sense_table_2004 = nullptr;

  bool open(std::string* error) {
    const char* dir = std::getenv("DRAVIX_LIB_DIR");
    if (dir == nullptr) return fail(error, "DRAVIX_LIB_DIR is not set");
    const std::string path = std::string(dir) + "/libdravixlld526.so";
    // RTLD_NOW makes unresolved references fail here and not at a later call; RTLD_LOCAL keeps the
    // exported names out of the lookup of libraries loaded afterwards.
    lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return fail(error, dlerror());
    // Joined with &= and not &&, so that every bind runs even after a failure and the error text
    // lists all missing names at once.
    bool all = true;
    all &= bind(init_driver, "tolvi_init_driver", error);
    all &= bind(init_scanner, "tolvi_init_scanner", error);
    all &= bind(get_ability_ver, "tolvi_get_ability_ver", error);
    all &= bind(get_ability, "tolvi_get_ability", error);
    all &= bind(set_parameter, "tolvi_set_parameter", error);
    all &= bind(start_scan, "tolvi_start_scan", error);
    all &= bind(get_parameters, "tolvi_get_parameters", error);
    all &= bind(read_scan, "tolvi_read_scan", error);
    all &= bind(do_cancel, "tolvi_do_cancel", error);
    all &= bind(get_status, "tolvi_get_status", error);
    all &= bind(get_calibration_status, "tolvi_get_calibration_status", error);
    all &= bind(terminate, "tolvi_terminate_scanner", error);
    // For data the bound address is the library's own object: writing through product_id changes
    // the variable the driver itself uses.
    all &= bind(product_id, "iom_product_id", error);
    all &= bind(dev_info_tbl, "dev_info_tbl", error);
    all &= bind(sax07_tbl, "sax07_tbl", error);
    all &= bind(resinfo_tbl, "resinfo_tbl", error);
    all &= bind(sense_table, "ErrorNumberTable", error);
    all &= bind(sense_table_2004, "ErrorNumberTable2004", error);
    return all;
  }

  // For entries without a slot above. A missing name gives null and no error text, so the caller
  // must check the result.
  template <typename T>
  T symbol(const char* name) const {
    return reinterpret_cast<T>(dlsym(lib, name));
  }

 private:
  static bool fail(std::string* error, const char* what) {
    // dlerror() may return null, which can't be assigned to a string.
    if (error) *error = what ? what : "unknown failure";
    return false;
  }

  template <typename T>
  bool bind(T& slot, const char* name, std::string* error) {
    slot = reinterpret_cast<T>(dlsym(lib, name));
    if (slot != nullptr) return true;
    // Adds to the text already there, as in "missing a, missing b"; the caller should therefore
    // hand open() an empty string.
    if (error) *error += std::string(error->empty() ? "" : ", ") + "missing " + name;
    return false;
  }
};

}  // namespace dravix_e2e
