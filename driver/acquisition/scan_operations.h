// Start, read and stop of one page, and the acquisition entry points that the
// driver core reaches through its hooks.
#pragma once

#include <cstdint>

#include "driver/core/context.h"
#include "driver/core/subsystem_hooks.h"

namespace dravix::acquisition {

int StartScanEx(LLDContext* ctx, DIRECTIONCONTROL* start_record);
// One output line of `length` bytes (the data status's bytes per line, or more) into
// buffer; 0 with the error in the context.
int ReadScan(LLDContext* ctx, uint8_t* status, uint8_t* buffer, uint32_t length);
int StopScanEx(LLDContext* ctx, DIRECTIONCONTROL* direction);

// The table a deliverable binds into its profile.
const AcquisitionHooks& acquisitionHooks();

}  // namespace dravix::acquisition
