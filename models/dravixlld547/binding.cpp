// Binds libdravixlld547: its sense table of single numbers, its policies and the
// subsystems it links, installed when the library is loaded.
#include "dravix_export.h"
#include "driver/acquisition/scan_operations.h"
#include "driver/revision/policies.h"
#include "driver/revision/sense_numbers.h"
#include "driver/tables/fentor_access.h"
#include "models/dravixlld547/profile.h"

// The exported table: rows of this revision's layout, ended by the 0xFF row.
extern "C" DRAVIX_API const decltype(dravix::revision::kErrorNumberTable547) ErrorNumberTable = dravix::revision::kErrorNumberTable547;

namespace {

uint16_t senseLookup(uint8_t key, uint8_t asc, uint8_t ascq) {
  return static_cast<uint16_t>(dravix::revision::lookupSenseNumber(ErrorNumberTable.data(), key, asc, ascq) << 8);
}

constexpr dravix::DriverPolicies policies() {
  dravix::DriverPolicies p = dravix::lld547::basePolicies();
  dravix::revision::bindEarlierTransport(p);
  p.sense.lookup = senseLookup;
  return p;
}

constexpr dravix::DriverPolicies kPolicies = policies();
const dravix::BoundProfile kBound{dravix::lld547::kProfile,
                                  {dravix::modelTableHooks(), dravix::acquisition::acquisitionHooks()},
                                  &kPolicies};

}  // namespace
