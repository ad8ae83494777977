// Binds libdravixlld595: its sense table, its policies and the subsystems it links,
// installed when the library is loaded.
#include "driver/acquisition/scan_operations.h"
#include "driver/core/later_sense_rows.h"
#include "driver/core/sense_table.h"
#include "driver/tables/fentor_access.h"
#include "models/dravixlld595/profile.h"

extern "C" const ErrorNumberRow ErrorNumberTable[] = {DRAVIX_LATER_SENSE_ROWS};

namespace {

uint16_t senseLookup(uint8_t key, uint8_t asc, uint8_t ascq) {
  return dravix::lookupCategorySense(ErrorNumberTable, key, asc, ascq);
}

constexpr dravix::DriverPolicies policies() {
  dravix::DriverPolicies p{};
  p.sense.lookup = senseLookup;
  return p;
}

constexpr dravix::DriverPolicies kPolicies = policies();
const dravix::BoundProfile kBound{dravix::lld595::kProfile,
                                  {dravix::modelTableHooks(), dravix::acquisition::acquisitionHooks()},
                                  &kPolicies};

}  // namespace
