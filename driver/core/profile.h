// The variant choices of one driver deliverable, read by the shared driver code. Each
// deliverable defines a constexpr profile under models/ and installs it when loaded.
#ifndef DRAVIX_CORE_PROFILE_H
#define DRAVIX_CORE_PROFILE_H

#include <cstddef>
#include <cstdint>

#include "driver/core/policies.h"
#include "driver/core/subsystem_hooks.h"

namespace dravix {

// One row of a deliverable's built-in model table.
struct DriverModelRow {
  int32_t product_id;
  const char* series_name;
  const char* plugin_file;
  const char* table_file;
};

struct DriverProfile {
  const char* name;
  const DriverModelRow* models;  // the rows, without an end row
  size_t model_count;
  const CoreHooks* hooks;  // null: no subsystem beyond the core is bound
  const DriverPolicies* policies = nullptr;  // null: the newest revision's behaviour
};

// Installs the profile of the running deliverable (null uninstalls).
void setDriverProfile(const DriverProfile* profile);
const DriverProfile* activeDriverProfile();

// True when product_id is one of the active profile's model rows.
bool profileAcceptsProduct(int32_t product_id);

// The active profile's hooks; a table of null entries when none are bound.
const CoreHooks& activeHooks();

// A deliverable's profile bound to the subsystems it links and its policies, installed
// when the library is loaded (a binding defines one at namespace scope).
class BoundProfile {
 public:
  BoundProfile(const DriverProfile& profile, const CoreHooks& hooks, const DriverPolicies* policies)
      : hooks_(hooks), profile_{profile.name, profile.models, profile.model_count, &hooks_, policies} {
    setDriverProfile(&profile_);
  }
  BoundProfile(const BoundProfile&) = delete;
  BoundProfile& operator=(const BoundProfile&) = delete;

 private:
  CoreHooks hooks_;
  DriverProfile profile_;
};

}  // namespace dravix

#endif
