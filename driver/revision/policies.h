// The driver-policy slots this subsystem fills, for the bindings of the deliverables
// that take it.
#ifndef DRAVIX_REVISION_POLICIES_H
#define DRAVIX_REVISION_POLICIES_H

#include "driver/core/policies.h"
#include "driver/revision/busy_wait.h"
#include "driver/revision/line_linearity.h"

namespace dravix::revision {

// The linearity applied line by line from the six raw tables discovery reads.
constexpr void bindLineLinearity(DriverPolicies& p) {
  p.discovery.read_raw_linearity = ReadLinerityTbl;
  p.acquisition.line_linearity = lnrAdjust48;
}

// Single-number errors and this revision's exchange, busy wait and request sense, with
// the line linearity. The sense lookup over the deliverable's own table is bound by
// the deliverable (lookupSenseNumber over its ErrorNumberTable, as a code).
constexpr void bindEarlierTransport(DriverPolicies& p) {
  p.errors.single_numbers = true;
  p.transport.busy_wait = busyWaitCode;
  p.transport.sense = senseCode;
  p.transport.sense_without_mutex = senseCodeWithoutMutex;
  bindLineLinearity(p);
}

}  // namespace dravix::revision

#endif
