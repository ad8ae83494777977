// The sensor linearity of the earlier revisions, applied by ReadScan to each device
// line of a 48-bit page through six 65536-entry tables loaded once at discovery (the
// acquisition policy's line_linearity and the discovery policy's read_raw_linearity).
#ifndef DRAVIX_REVISION_LINE_LINEARITY_H
#define DRAVIX_REVISION_LINE_LINEARITY_H

#include <cstdint>

#include "driver/core/policies.h"

struct SCANPARAMETER;

namespace dravix::revision {

// R, G, B of set 0, then R, G, B of set 1.
inline constexpr uint32_t kLinearityTableEntries = 65536;
inline constexpr uint32_t kLinearityValues = kRawLinearityValues;
static_assert(kLinearityValues == 6 * kLinearityTableEntries);
inline constexpr uint32_t kLinearityBytes = kLinearityValues * 2;

// 1 for a film-unit page of film type 1 or 5, else 0.
int linearitySet(const SCANPARAMETER* request);

// Corrects length / 6 pixels of three host-order 16-bit samples in place; a trailing
// part of a pixel is left alone. Nothing happens without a table or a line.
void lnrAdjust48(const uint16_t* table, uint8_t* line, uint32_t length, const SCANPARAMETER* request);

// The fixed-size raw reader: kLinearityValues host-order values into the caller's
// buffer. False, with the buffer untouched, when the file cannot be opened or is
// shorter than that.
bool ReadLinerityTbl(unsigned short* buffer, unsigned char* path);

}  // namespace dravix::revision

#endif
