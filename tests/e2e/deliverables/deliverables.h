// The driver deliverables of this build, each opened once with dlopen as a front end
// opens it, with the product ids its built-in table names.
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/driver595/driver595_library.h"

namespace deliverables_e2e {

struct DeliverableIds {
  const char* name;
  std::vector<int32_t> ids;
  bool single_numbers;  // errors are one number (the earlier revision)
};

inline const std::vector<DeliverableIds>& allDeliverables() {
  static const std::vector<DeliverableIds> all = {
      {"dravixlld595", {0x2ac3, 0x2ac6, 0x2ac9}, false},
      {"dravixlld568", {0x2aae, 0x2ab1, 0x2ab4, 0x2ab7, 0x2aba, 0x2abd}, false},
      {"dravixlld547", {0x2a9f, 0x2aa2, 0x2aa5}, true},
      {"dravixlld514", {0x2a8a, 0x2a90, 0x2a96}, true},
  };
  return all;
}

// True when the build made the deliverable (DRAVIX_DRIVERS lists them).
inline bool built(const std::string& name) {
  const char* list = std::getenv("DRAVIX_DRIVERS");
  std::stringstream in(list ? list : "");
  for (std::string item; std::getline(in, item, ',');) {
    if (item == name) return true;
  }
  return false;
}

struct Library : dravix_e2e::Driver595Library {
  std::string error;
  ~Library() {
    if (lib) dlclose(lib);
  }
};

// The deliverable's library, opened on first use and kept for the program.
inline Library& library(const std::string& name) {
  static std::map<std::string, std::unique_ptr<Library>> open;
  auto& slot = open[name];
  if (!slot) {
    slot = std::make_unique<Library>();
    slot->open(&slot->error, ("lib" + name + ".so").c_str());
  }
  return *slot;
}

}  // namespace deliverables_e2e
