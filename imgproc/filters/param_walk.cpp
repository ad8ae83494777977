/*
 * Walks a parameter file from its module table through one module's block to the sub-block of a
 * named product. Each level is checked for signature, recorded size and table bounds before its
 * entries are used, and the result is given as offsets and a size, not as a copy. The contents of
 * the sub-block are left to the caller.
 */
#include "imgproc/filters/param_walk.h"

#include <cstring>

#include "imgproc/filters/byte_order.h"
#include "imgproc/filters/filter_desc.h"

namespace dravix::filters {
namespace {

constexpr size_t kFileHeader = 32;
constexpr size_t kModuleEntry = 16;
constexpr size_t kBlockHeader = 32;
constexpr size_t kProductEntry = 32;

// Names are blank padded to 16 bytes; stop at a NUL on either side so a short
// caller string is never read past its end.
bool SameProduct(const uint8_t* entry, const char* product) {
  // Blanks count in the comparison, so a short name has to arrive padded like the entry to match
  // it.
  return std::strncmp(reinterpret_cast<const char*>(entry), product, 16) == 0;
}

}  // namespace

int32_t FindProductSubBlock(const uint8_t* file, uint32_t size, uint32_t moduleId,
                            const char* product, int32_t subId, ProductSubBlock* out) {
  *out = ProductSubBlock{};
  if (file == nullptr) return kErrNoData;
  if (size < kFileHeader || std::memcmp(file, "RJIPPDEF", 8) != 0 ||
      ReadLE32(file + 8) != 0x10000)
    return kErrFileMagic;
  if (ReadLE32(file + 12) != size) return kErrFileSize;
  uint64_t moduleCount = ReadLE32(file + 16);
  if (moduleCount == 0) return kErrNoData;
  if (!RangeInside(kFileHeader, moduleCount * kModuleEntry, size)) return kErrNoData;

  const uint8_t* found = nullptr;
  for (uint64_t i = 0; i < moduleCount; ++i) {
    const uint8_t* e = file + kFileHeader + i * kModuleEntry;
    // Each entry is checked, even after the match, so one bad range rejects the whole file.
    if (!RangeInside(ReadLE32(e + 12), ReadLE32(e + 8), size)) return kErrNoData;
    if (found == nullptr && ReadLE32(e) == moduleId) found = e;
  }
  if (found == nullptr) return kErrModule;
  uint64_t blockSize = ReadLE32(found + 8);
  uint64_t blockOffset = ReadLE32(found + 12);
  const uint8_t* block = file + blockOffset;
  if (blockSize < kBlockHeader || std::memcmp(block, "IPPB    ", 8) != 0) return kErrBlockMagic;
  if (ReadLE32(block + 8) != moduleId) return kErrModule;
  if (ReadLE32(block + 12) != blockSize) return kErrBlockSize;
  uint64_t productCount = ReadLE32(block + 16);
  if (productCount == 0) return kErrBlockMagic;
  if (!RangeInside(kBlockHeader, productCount * kProductEntry, blockSize)) return kErrNoData;

  // All ranges are verified before the search, which can then use an entry's offset and size
  // directly.
  for (uint64_t i = 0; i < productCount; ++i) {
    const uint8_t* p = block + kBlockHeader + i * kProductEntry;
    if (!RangeInside(ReadLE32(p + 28), ReadLE32(p + 24), blockSize)) return kErrNoData;
  }
  for (uint64_t i = 0; i < productCount; ++i) {
    const uint8_t* p = block + kBlockHeader + i * kProductEntry;
    if (!SameProduct(p, product)) continue;
    // Byte 22 of the entry holds the sub id; kAnySubId accepts the first entry with the right
    // name.
    if (subId != kAnySubId && ReadLE16(p + 22) != uint32_t(subId)) continue;
    out->entryOffset = size_t(p - file);
    // Entry offsets count from the block: a block at 64 and an entry offset of 96 give 160 in the
    // file.
    out->subOffset = size_t(blockOffset + ReadLE32(p + 28));
    out->subSize = ReadLE32(p + 24);
    return 0;
  }
  return kErrProduct;
}

}  // namespace dravix::filters
