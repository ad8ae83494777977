// Variant choices of libdravixlld568: the later transport and records in a 64-bit build,
// with the earlier busy rules, job answers and per-line linearity.
#ifndef DRAVIX_MODELS_DRAVIXLLD568_PROFILE_H
#define DRAVIX_MODELS_DRAVIXLLD568_PROFILE_H

#include "driver/core/profile.h"
#include "models/dravixlld568/model_table.h"

namespace dravix::lld568 {

inline constexpr DriverProfile kProfile{
    "libdravixlld568",
    dravixlld568::kModelTable,
    sizeof(dravixlld568::kModelTable) / sizeof(dravixlld568::kModelTable[0]) - 1,  // without the end row
    nullptr,  // the subsystems and policies are bound by binding.cpp, which links them
};

// The policies apart from those that name the subsystems' functions.
inline constexpr DriverPolicies basePolicies() {
  DriverPolicies p{};
  p.transport.busy_0x22_fails = true;
  p.transport.no_mode_shift_before_sense = true;
  p.transport.earlier_job_answers = true;
  p.discovery.no_open_event = true;
  p.acquisition.no_four_row_readers = true;
  p.acquisition.completion_read_detail_zero = true;
  p.operations.no_lens_adjust_id = true;
  p.operations.no_job_start_for_buttons = true;
  p.operations.feeder_check_at_unlock = true;
  return p;
}

}  // namespace dravix::lld568

#endif
