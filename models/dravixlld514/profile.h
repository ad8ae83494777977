// Variant choices of libdravixlld514: those of libdravixlld547 with no page counter, no
// feeder centring, the OPU byte from the answer alone, the read status under the I/O
// mutex and no model-name text in the table.
#ifndef DRAVIX_MODELS_DRAVIXLLD514_PROFILE_H
#define DRAVIX_MODELS_DRAVIXLLD514_PROFILE_H

#include "models/dravixlld514/model_table.h"
#include "models/dravixlld547/profile.h"

namespace dravix::lld514 {

inline constexpr DriverProfile kProfile{
    "libdravixlld514",
    dravixlld514::kModelTable,
    sizeof(dravixlld514::kModelTable) / sizeof(dravixlld514::kModelTable[0]) - 1,  // without the end row
    nullptr,  // the subsystems and policies are bound by binding.cpp, which links them
};

inline constexpr DriverPolicies basePolicies() {
  DriverPolicies p = lld547::basePolicies();
  p.pages.counter = PageCounter::kNone;
  p.pages.no_feeder_centring = true;
  p.discovery.no_model_name_text = true;
  p.operations.opu_from_answer_bytes = true;
  p.operations.read_status_under_io_mutex = true;
  return p;
}

}  // namespace dravix::lld514

#endif
