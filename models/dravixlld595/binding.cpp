// Binds libdravixlld595: installs its profile when the library is loaded.
#include "driver/acquisition/scan_operations.h"
#include "driver/tables/fentor_access.h"
#include "models/dravixlld595/profile.h"

namespace {

// The model-table and acquisition subsystems bound into this deliverable.
const dravix::CoreHooks kHooks{dravix::modelTableHooks(), dravix::acquisition::acquisitionHooks()};
const dravix::DriverProfile kBoundProfile{dravix::lld595::kProfile.name, dravix::lld595::kProfile.models,
                                          dravix::lld595::kProfile.model_count, &kHooks};

struct InstallProfile {
  InstallProfile() { dravix::setDriverProfile(&kBoundProfile); }
};

const InstallProfile kInstall;

}  // namespace
