// The ring of the older driver: the shared ring with a fixed allocation, set up from
// the older context, and read a line at a time.
#ifndef DRAVIX_OLDER_RING_SETUP_H
#define DRAVIX_OLDER_RING_SETUP_H

#include <cstdint>

#include "driver/acquisition/ring_buffer.h"
#include "driver/older/context.h"

namespace dravix::older {

// The ring's inputs for the context's page.
acquisition::RingSetupInputs olderRingInputs(const LLDContext_07* ctx, uint32_t allocation);

// Sets the ring up for the page; false with the context's last error (152 memory,
// 151 a geometry the ring cannot read).
bool setUpOlderRing(acquisition::RingBuffer& ring, LLDContext_07* ctx);

// One output line of n bytes; 0 while the ring holds too little. An infrared line
// comes back as its gray bytes, and n is reported.
uint32_t readRingLine(acquisition::RingBuffer& ring, const LLDContext_07* ctx, uint8_t* out, uint32_t n);

}  // namespace dravix::older

#endif
