// Variant choices of libdravixlld547: the earlier revision (single-number errors, its own
// exchange and sense table, per-line linearity, format-1 tables only) over the shared
// scanner operations.
#ifndef DRAVIX_MODELS_DRAVIXLLD547_PROFILE_H
#define DRAVIX_MODELS_DRAVIXLLD547_PROFILE_H

#include "driver/core/profile.h"
#include "models/dravixlld547/model_table.h"

namespace dravix::lld547 {

inline constexpr DriverProfile kProfile{
    "libdravixlld547",
    dravixlld547::kModelTable,
    sizeof(dravixlld547::kModelTable) / sizeof(dravixlld547::kModelTable[0]) - 1,  // without the end row
    nullptr,  // the subsystems and policies are bound by binding.cpp, which links them
};

// The policies apart from those that name the subsystems' functions.
inline constexpr DriverPolicies basePolicies() {
  DriverPolicies p{};
  p.pages.counter = PageCounter::kFromMinusOne;
  p.pages.earlier_retry_test = true;
  p.pages.port_name = "DUMMY";
  p.discovery.format1_only = true;
  p.discovery.no_port_events = true;
  p.discovery.earlier_ability_record = true;
  p.acquisition.no_four_row_readers = true;
  p.acquisition.ring_setup_fails_as_memory = true;
  p.operations.no_parameter_check = true;
  p.operations.no_lens_adjust_id = true;
  p.operations.no_job_start_for_buttons = true;
  p.operations.status_command_at_unlock = true;
  p.operations.no_unlock_after_failed_reserve = true;
  p.operations.earlier_lamp = true;
  p.operations.fixed_button_info = true;
  return p;
}

}  // namespace dravix::lld547

#endif
