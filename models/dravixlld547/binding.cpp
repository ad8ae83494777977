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

const dravix::CoreHooks kHooks{dravix::modelTableHooks(), dravix::acquisition::acquisitionHooks()};
constexpr dravix::DriverPolicies kPolicies = policies();
const dravix::DriverProfile kBoundProfile{dravix::lld547::kProfile.name, dravix::lld547::kProfile.models,
                                          dravix::lld547::kProfile.model_count, &kHooks, &kPolicies};

struct InstallProfile {
  InstallProfile() { dravix::setDriverProfile(&kBoundProfile); }
};

const InstallProfile kInstall;

}  // namespace
