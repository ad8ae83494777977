/*
 * Keeps one process-wide pointer to the running deliverable's profile and answers the core's
 * questions from it. Each reader loads the pointer once and works on that copy, so an installed
 * profile has to outlive its readers.
 */
#include "driver/core/profile.h"

#include <atomic>

namespace dravix {
namespace {

std::atomic<const DriverProfile*> g_profile{nullptr};
const CoreHooks kNoHooks{};
const DriverPolicies kNewestRevision{};

}  // namespace

void setDriverProfile(const DriverProfile* profile) { g_profile.store(profile, std::memory_order_release); }

const DriverProfile* activeDriverProfile() { return g_profile.load(std::memory_order_acquire); }

bool profileAcceptsProduct(int32_t product_id) {
  const DriverProfile* p = activeDriverProfile();
  if (!p || !p->models) return false;
  for (size_t i = 0; i < p->model_count; ++i) {
    // A product id below 1 ends the walk early, whatever model_count says, so rows behind it never
    // match.
    if (p->models[i].product_id < 1) break;
    if (p->models[i].product_id == product_id) return true;
  }
  return false;
}

const CoreHooks& activeHooks() {
  const DriverProfile* p = activeDriverProfile();
  return p && p->hooks ? *p->hooks : kNoHooks;
}

}  // namespace dravix

namespace dravix {

const DriverPolicies& activePolicies() {
  const DriverProfile* p = activeDriverProfile();
  return p && p->policies ? *p->policies : kNewestRevision;
}

}  // namespace dravix
