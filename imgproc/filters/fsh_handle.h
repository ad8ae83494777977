// The conversion handle of the 3-D lookup-table core.
#pragma once
#include <cstdint>

namespace dravix::filters {

inline constexpr uint32_t kFshMagic = 0x4d465348;

struct FshHandle {
  uint32_t magic;
  uint32_t flags;
  uint16_t dimensions;
  uint16_t points[3];
  uint32_t planeStep;
  uint32_t rowStep;
  uint16_t* index[3];
  uint16_t* fraction[3];
  uint16_t* third[3];
  uint16_t* owned[3][3];  // per axis: index, fraction, third tables it allocated
  uint16_t* gridScratch;
  void* rearrangeCopy;
};

}  // namespace dravix::filters
