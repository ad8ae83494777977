// The scan request of one page: copy functions and the check against the scanner's
// abilities.
#ifndef DRAVIX_CORE_OPERATIONS_SCAN_REQUEST_H
#define DRAVIX_CORE_OPERATIONS_SCAN_REQUEST_H

#include <cstdint>

#include "driver/core/model_records.h"
#include "driver/core/scan_records.h"

void cpScanParam(SCANPARAMETER* destination, const SCANPARAMETER* source);
void cpDirectionControl(DIRECTIONCONTROL* destination, const DIRECTIONCONTROL* source);

// 0 when the request fits the abilities, else (151 << 8) | detail of the first
// failing check.
uint16_t CheckScanParameter(const SCANPARAMETER* p, const SCANNERABILITYXP* a);

namespace dravix::ops {

// True when the request's area lies inside the area that the ability gives its
// source (the extended flatbed, the feeder, the feeder both sides, the film unit);
// false for a source without one. Computed without overflow for any field values.
bool areaInsideSource(const SCANNERABILITYXP* a, const SCANPARAMETER& p);

// True when x and y each equal some entry of the ability's resolution list between
// the source's lowest and highest index (bounded by the list).
bool resolutionInRange(const SCANNERABILITYXP* a, const SCAN_INFO* info, uint16_t x, uint16_t y);

}  // namespace dravix::ops

#endif
