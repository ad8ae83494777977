// Infrared lines: 48-bit pixels to one 8-bit gray sample each.
#pragma once

#include <cstdint>

namespace dravix::acquisition {

// For each of length / 6 pixels of three 16-bit samples: (R + G + B) / 768.
uint32_t MakeGrayImageForIR(uint8_t* destination, const uint8_t* source, uint32_t length);

}  // namespace dravix::acquisition
