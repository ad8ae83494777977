// Device generations of the older driver and the frame shape each one speaks.
#ifndef DRAVIX_OLDER_GENERATION_H
#define DRAVIX_OLDER_GENERATION_H

#include <cstdint>

namespace dravix::older {

enum : uint8_t { kGeneration4 = 4, kGeneration5 = 5, kGeneration6 = 6, kGeneration7 = 7 };

inline bool knownGeneration(uint8_t g) { return g >= kGeneration4 && g <= kGeneration7; }

// Generation 4 frames are 10 bytes with a 16-bit length and a 2-byte reply header;
// later generations 16 bytes with a 32-bit length and an 8-byte reply header.
struct FrameShape {
  uint32_t frame_length;
  uint32_t reply_header;
};

inline FrameShape frameShape(uint8_t generation) {
  return generation == kGeneration4 ? FrameShape{10, 2} : FrameShape{16, 8};
}

}  // namespace dravix::older

#endif
