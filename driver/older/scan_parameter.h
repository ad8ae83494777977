// The scan parameters of the older devices: the request adjusted for the model's
// resolution records, the device window, the parameter block of generation 7 and the
// scanning windows of generations 4 to 6, and the line filter of the resolution.
#ifndef DRAVIX_OLDER_SCAN_PARAMETER_H
#define DRAVIX_OLDER_SCAN_PARAMETER_H

#include <cstdint>

#include "driver/older/blocks.h"
#include "driver/older/context.h"

namespace dravix::older {

// value / (base resolution / resolution) in extended precision, truncated; 0 when the
// base resolution (or the resolution) is 0.
uint32_t CalDWORDToScanResFromBaseRes(const LLDContext_07* ctx, uint32_t value, uint16_t resolution);
// The working width in pixels at the working x resolution, + 1 with the odd-width flag.
uint32_t LLD_CalOriginalWidth_PXL(const LLDContext_07* ctx);
// Truncation of value x resolution / base (the optical resolution when base is 0).
uint32_t conv_unit_pixel(const LLDContext_07* ctx, uint32_t value, uint32_t resolution);
// Half-width flag of the first record of this source and x resolution, when x == y.
uint32_t sideMultiple(const LLDContext_07* ctx, uint8_t source, uint16_t x_resolution, uint16_t y_resolution);

// The current resolution record for the caller's request (source 2 with a positive
// film looked up as source 5): a copy with its own weights, the x resolution halved
// for a half-width record. No matching record clears it. false when memory is short.
bool selectCurrentRecord(LLDContext_07* ctx);

// The window values of the working request and the current record.
WindowInput windowInput(const LLDContext_07* ctx, uint8_t source);
// The scanning window block of generations 4 to 6 (64 or 56 bytes in block); false
// for an unsupported depth.
bool buildScanningWindow(LLDContext_07* ctx, uint8_t* block, DeviceWindow* window);

// The operation: 1 or 0 with the last error.
int SetScanParameter(LLDContext_07* ctx, SCANPARAMETER_07* request);

// Opens the line filter of the current record; 1 when none is needed or it opened.
int FLT_Initialize(LLDContext_07* ctx);
void endLineFilter(LLDContext_07* ctx);

}  // namespace dravix::older

#endif
