// The unsharp-mask sub-block: layout, record checks and the derived tables.
#pragma once
#include <cstddef>
#include <cstdint>

#include "dravix_filters.h"

namespace dravix::filters {

inline constexpr uint32_t kAusmModuleId = 0x10100;

// Places of the four lists inside one sub-block span; every list is known to lie
// before the trailer.
struct AuppsbLayout {
  const uint8_t* sub = nullptr;
  size_t size = 0;
  uint64_t count2 = 0, count3 = 0, count4 = 0;
  size_t list2 = 0, list3 = 0, list4 = 0;
};

// 0, 215 (size field) or 216 (magic, version, trailer, lists past the trailer).
int32_t ParseAuppsb(const uint8_t* sub, size_t size, AuppsbLayout* out);

bool SmoothPartValid(const AusmSmoothPart& s, uint64_t curveCount);
bool SharpenPartValid(const AusmSharpenPart& s);
bool CurveValid(const AusmCurvePoint curve[5]);
void BuildGainTable(AusmSmoothPart* s);
void BuildAmountTables(AusmSharpenPart* s);

}  // namespace dravix::filters
