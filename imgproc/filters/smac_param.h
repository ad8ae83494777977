// The smoothing sub-block: five tagged records chosen by resolution, source class
// and mode.
#pragma once
#include <cstddef>
#include <cstdint>

namespace dravix::filters {

inline constexpr uint32_t kSmacModuleId = 0x10F00;

struct SmppsbSelection {
  uint8_t resolutionClassCount = 0;
  uint8_t sourceClassCount = 0;
  uint8_t resolutionClass = 0;
  uint8_t classNumber = 0;
  size_t entryOffset = 0;  // chosen strength entry, from the start of the sub-block
};

// Walks the records of one sub-block span and picks the strength entry; 0, 215,
// 216 or 52 (source class not listed).
int32_t SelectSmppsbEntry(const uint8_t* sub, size_t size, uint32_t xResolution, uint32_t sourceClass,
                          uint8_t mode, SmppsbSelection* out);

}  // namespace dravix::filters
