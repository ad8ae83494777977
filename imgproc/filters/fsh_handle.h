// The conversion handle of the 3-D lookup-table core.
#pragma once
#include <cstdint>

namespace dravix::filters {

inline constexpr uint32_t kFshMagic = 0x4d465348;

struct FshHandle;
// Converts the first pixels of a line of 16-bit RGB pixels through a 16-bit table, in
// whole vectors; returns how many it did (the rest are left to the portable loop).
using FshRgb16Fn = int32_t (*)(const FshHandle& f, const uint8_t* src, uint8_t* dst, const uint8_t* table,
                               int32_t count);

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
  FshRgb16Fn rgb16;  // chosen at allocation; tests set each form in turn
};

}  // namespace dravix::filters
