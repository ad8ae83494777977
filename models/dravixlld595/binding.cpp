// Binds libdravixlld595: installs its profile when the library is loaded.
#include "models/dravixlld595/profile.h"

namespace {

struct InstallProfile {
  InstallProfile() { dravix::setDriverProfile(&dravix::lld595::kProfile); }
};

const InstallProfile kInstall;

}  // namespace
