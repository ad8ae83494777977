/*
 * Averages each pixel's three 16-bit samples into one 8-bit gray.
 */
#include "driver/acquisition/ir_gray.h"

#include <cstring>

namespace dravix::acquisition {

uint32_t MakeGrayImageForIR(uint8_t* destination, const uint8_t* source, uint32_t length) {
  const uint32_t pixels = length / 6;
  for (uint32_t i = 0; i < pixels; ++i) {
    uint16_t s[3];
    // Copied because source may be unaligned.
    std::memcpy(s, source + 6 * i, 6);
    // At most 196605 / 768 = 255.
    destination[i] = static_cast<uint8_t>((uint32_t{s[0]} + s[1] + s[2]) / 768);
  }
  return pixels;
}

}  // namespace dravix::acquisition
