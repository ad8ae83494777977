// The moire sub-block: two resolution lists and the kernel records.
#pragma once
#include <cstddef>
#include <cstdint>

namespace dravix::filters {

inline constexpr uint32_t kMoireModuleId = 0x10200;
inline constexpr size_t kMoireRecordSize = 208;

struct MoppsbFrame {
  const uint8_t* list1 = nullptr;
  uint64_t count1 = 0;
  const uint8_t* list2 = nullptr;
  uint64_t count2 = 0;
  const uint8_t* records = nullptr;
  uint64_t count3 = 0;
};

// Frame of one sub-block span: 0, 215 (size field) or 216.
int32_t ParseMoppsb(const uint8_t* sub, size_t size, MoppsbFrame* out);

// Whole walk from the parameter file down to the frame (module 0x10200, sub id 0).
int32_t FindMoppsb(const uint8_t* file, uint32_t size, const char* product, MoppsbFrame* out);

bool ResolutionListed(const MoppsbFrame& f, uint32_t resolution);

}  // namespace dravix::filters
