// Get Scanner Status of the older devices and what its data bytes say (data bytes
// counted after the reply header).
#ifndef DRAVIX_OLDER_STATUS_BITS_H
#define DRAVIX_OLDER_STATUS_BITS_H

#include <cstdint>

#include "driver/older/context.h"

namespace dravix::older {

enum : uint32_t { kStatusDataBytes = 16 };

// The status query through the busy wait; data receives the reply's data bytes
// (zeroed beyond what the generation sends). 0 or the code.
uint16_t queryScannerStatus(LLDContext_07* ctx, uint8_t data[kStatusDataBytes]);

// The feeder check of the operations: 250 when the unit state is not valid, else the
// code of the feeder bits (0 for none); without_no_paper: no document is not a code.
uint16_t feederStatusCode(uint8_t generation, const uint8_t* data, bool without_no_paper);
// The feeder check of the read threads: 0 when the state is not valid.
uint16_t threadFeederCode(uint8_t generation, const uint8_t* data);

// Readiness of the read threads' poll.
bool unitReady(uint8_t generation, const uint8_t* data, uint8_t source);
bool calibrationFinished(uint8_t generation, const uint8_t* data, const ResolutionInfo_07& record);

}  // namespace dravix::older

#endif
