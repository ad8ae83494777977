// Lookups in the built-in model tables and the per-generation completion of the
// device information.
#ifndef DRAVIX_OLDER_DEVICE_TABLES_H
#define DRAVIX_OLDER_DEVICE_TABLES_H

#include <cstdint>

#define DRAVIX_OLDER_TABLES_ONLY
#include "dravix_older_driver.h"
#undef DRAVIX_OLDER_TABLES_ONLY

namespace dravix::older {

// The rows of product_id, or null.
const DeviceInfo_07* findDeviceInfo(int32_t product_id);
const SCANNERABILITYXP_struct_07* findAbility(int32_t product_id);
const ResolutionInfo_07* findResolutionRecords(int32_t product_id);

// Records before the first one whose x resolution is 0.
int32_t countResolutionRecords(const ResolutionInfo_07* records);

// Completes the copied table values for a generation. The built-in rows hold
// generation-7 values, so the frame and reply sizes that differ by generation
// (generation 4: header 10, minimum reply 2, read header 4, 4096 gamma points;
// generation 5: 4096 gamma points) are set here whatever the row says; every other
// field is only filled when it is 0, as the rows expect.
void SetDeviceInfoDirectly(DeviceInfo_07* info, uint8_t generation);

// Read request size: network -> the network size; else the size of the lowest set
// port-type bit (0..4), or the default. A size of 0 (cleared by the generation) falls
// back to the default.
uint32_t CalMaxRequestSize(const DeviceInfo_07& info, bool network, uint8_t port_type);

}  // namespace dravix::older

#endif
