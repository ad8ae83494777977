/*
 * Locates the moire sub-block in a parameter file and exposes its three tables as pointers into
 * the caller's buffer. The shared file walk finds the span, then the parser steps from one table
 * to the next, checking bounds before each read. Nothing is copied, so a frame is valid only as
 * long as the file data.
 */
#include "imgproc/filters/moire_param.h"

#include <cstring>

#include "imgproc/filters/byte_order.h"
#include "imgproc/filters/filter_desc.h"
#include "imgproc/filters/param_walk.h"

namespace dravix::filters {

int32_t ParseMoppsb(const uint8_t* sub, size_t size, MoppsbFrame* out) {
  *out = MoppsbFrame{};
  if (size < 48 || std::memcmp(sub, "MOPPSB  ", 8) != 0 || ReadLE32(sub + 8) != 0x50000) return kErrSubBlock;
  if (ReadLE32(sub + 12) != size) return kErrSubSize;
  // Last offset at which the 16-byte trailer can start.
  const uint64_t trailerLimit = size - 16;
  uint64_t at = 32;
  uint64_t count1 = ReadLE32(sub + at);
  uint64_t list1 = at + 16;
  // Counts are 32-bit and the arithmetic 64-bit, so this cannot wrap. With count1 = 2 the list
  // starts at 48 and the next header at 80.
  at = list1 + 16 * count1;
  if (at + 16 > trailerLimit) return kErrSubBlock;
  uint64_t count2 = ReadLE32(sub + at);
  uint64_t list2 = at + 16;
  at = list2 + 16 * count2;
  if (at + 16 > trailerLimit) return kErrSubBlock;
  uint64_t count3 = ReadLE32(sub + at);
  uint64_t records = at + 16;
  at = records + kMoireRecordSize * count3;
  if (at > trailerLimit) return kErrSubBlock;
  if (std::memcmp(sub + at, "MOPPSB  ", 8) != 0 || std::memcmp(sub + at + 12, "/end", 4) != 0) return kErrSubBlock;
  *out = {sub + list1, count1, sub + list2, count2, sub + records, count3};
  return 0;
}

int32_t FindMoppsb(const uint8_t* file, uint32_t size, const char* product, MoppsbFrame* out) {
  *out = MoppsbFrame{};
  if (product == nullptr) return kErrProduct;
  ProductSubBlock where;
  if (int32_t rc = FindProductSubBlock(file, size, kMoireModuleId, product, 0, &where)) return rc;
  return ParseMoppsb(file + where.subOffset, where.subSize, out);
}

bool ResolutionListed(const MoppsbFrame& f, uint32_t resolution) {
  for (uint64_t i = 0; i < f.count1; ++i)
    if (ReadLE32(f.list1 + 16 * i) == resolution) return true;
  return false;
}

}  // namespace dravix::filters
