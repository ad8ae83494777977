/*
 * Finds the smoothing strength for an image in a tagged parameter file and reads it or writes it
 * back. SmacModuleControl locates the product's sub-block, lets SelectSmppsbEntry check its chain
 * of five records and pick one entry, then moves the strength between that entry and the caller's
 * SmacParam. Each record starts where the one before it ends, so a record must be checked before
 * the offsets behind it mean anything. The selection yields offsets, and the file bytes change
 * only in the write operation.
 */
#include "imgproc/filters/smac_param.h"

#include <cstring>

#include "dravix_filters.h"
#include "imgproc/filters/byte_order.h"
#include "imgproc/filters/filter_desc.h"
#include "imgproc/filters/param_walk.h"

namespace dravix::filters {
namespace {

constexpr size_t kRecordHead = 8;  // tag, size and the first count

// The record at `offset` lies inside the sub-block with the given tag and size.
bool RecordAt(const uint8_t* sub, size_t size, uint64_t offset, uint32_t tag, uint64_t wantSize) {
  if (!RangeInside(offset, kRecordHead, size)) return false;
  // The tag is big-endian, while the size behind it is little-endian.
  if (ReadBE16(sub + offset) != tag) return false;
  uint64_t recordSize = ReadLE32(sub + offset + 2);
  return recordSize == wantSize && RangeInside(offset, recordSize, size);
}

// A table record at `offset`: a 16-byte head with the item count and the count of
// classes in use (at most the item count), then up to 16 items of 16 bytes.
bool ClassTableAt(const uint8_t* sub, size_t size, uint64_t offset, uint32_t tag, uint64_t* items,
                  uint64_t* inUse) {
  // The counts are read before RecordAt checks the record, so these 16 bytes need a check of their
  // own.
  if (!RangeInside(offset, 16, size)) return false;
  *items = ReadLE16(sub + offset + 6);
  *inUse = ReadLE16(sub + offset + 8);
  // Three items, for example, demand a record size of 16 + 16 * 3 = 64.
  return *items <= 16 && *inUse <= *items && RecordAt(sub, size, offset, tag, 16 + 16 * *items);
}

}  // namespace

int32_t SelectSmppsbEntry(const uint8_t* sub, size_t size, uint32_t xResolution, uint32_t sourceClass,
                          uint8_t mode, SmppsbSelection* out) {
  *out = SmppsbSelection{};
  if (!RecordAt(sub, size, 0, 0xFF01, 48)) return kErrSubBlock;
  if (std::memcmp(sub + 16, "SMPPSB  ", 8) != 0 || ReadLE32(sub + 24) != 0x10000) return kErrSubBlock;
  if (ReadLE32(sub + 28) != size) return kErrSubSize;

  const uint64_t r2 = 48;
  uint64_t rangeCount = 0, rcc = 0;
  if (!ClassTableAt(sub, size, r2, 0xFF03, &rangeCount, &rcc)) return kErrSubBlock;
  const uint64_t r3 = r2 + 16 + 16 * rangeCount;
  uint64_t classCount = 0, scc = 0;
  if (!ClassTableAt(sub, size, r3, 0xFF04, &classCount, &scc)) return kErrSubBlock;
  const uint64_t r4 = r3 + 16 + 16 * classCount;
  if (!RangeInside(r4, 16, size)) return kErrSubBlock;
  uint64_t entryCount = ReadLE16(sub + r4 + 6);
  // Each pair of classes in use has two entries of 32 bytes, hence the 64. With 2 resolution
  // classes and 3 source classes that makes 12 entries and a record of 16 + 384 = 400 bytes. The
  // agreement of both numbers keeps the search below inside the record.
  if (entryCount != 2 * rcc * scc || !RecordAt(sub, size, r4, 0xFF05, 16 + 64 * rcc * scc))
    return kErrSubBlock;
  const uint64_t r5 = r4 + 16 + 64 * rcc * scc;
  if (!RecordAt(sub, size, r5, 0xFF02, 32)) return kErrSubBlock;
  if (std::memcmp(sub + r5 + 16, sub + 16, 8) != 0 || ReadLE32(sub + r5 + 24) != 0xFFFFFFFFu ||
      std::memcmp(sub + r5 + 28, "/end", 4) != 0)
    return kErrSubBlock;

  const uint8_t* ranges = sub + r2 + 16;
  int64_t resolutionClass = -1;
  for (uint64_t i = 0; i < rangeCount; ++i) {
    const uint8_t* r = ranges + 16 * i;
    // Both ends of a range are inclusive, and where ranges overlap the first one wins.
    if (ReadLE32(r) <= xResolution && xResolution <= ReadLE32(r + 4)) {
      resolutionClass = r[8];
      break;
    }
  }
  if (resolutionClass < 0) return kErrSubBlock;

  const uint8_t* items = sub + r3 + 16;
  int64_t classNumber = -1;
  for (uint64_t i = 0; i < classCount; ++i) {
    // Only the top four bits of a 16-bit source class count: 0x2345 looks for an item with 0x2000.
    if (ReadLE16(items + 16 * i) == (sourceClass & 0xF000)) {
      classNumber = items[16 * i + 2];
      break;
    }
  }
  if (classNumber < 0) return kErrSourceClass;

  const uint8_t* entries = sub + r4 + 16;
  for (uint64_t i = 0; i < entryCount; ++i) {
    const uint8_t* e = entries + 32 * i;
    if (e[0] == mode && e[1] == classNumber && e[2] == resolutionClass) {
      out->resolutionClassCount = uint8_t(rcc);
      out->sourceClassCount = uint8_t(scc);
      out->resolutionClass = uint8_t(resolutionClass);
      out->classNumber = uint8_t(classNumber);
      out->entryOffset = size_t(e - sub);
      return 0;
    }
  }
  return kErrSubBlock;
}

}  // namespace dravix::filters

extern "C" int32_t SmacModuleControl(uint16_t op, SmacParam* param, uint8_t* data, uint32_t size,
                                     const char* product, const SmacMode* mode,
                                     const FilterImageDesc* image) {
  using namespace dravix::filters;
  if ((op != 0x100 && op != 0x101) || param == nullptr) return kErrState;
  if (data == nullptr) return kErrNoData;
  if (size == 0 || product == nullptr || mode == nullptr || image == nullptr) return kErrState;
  ProductSubBlock where;
  if (int32_t rc = FindProductSubBlock(data, size, kSmacModuleId, product, kAnySubId, &where)) return rc;
  SmppsbSelection sel;
  uint8_t* sub = data + where.subOffset;
  if (int32_t rc = SelectSmppsbEntry(sub, where.subSize, image->xResolution, mode->sourceClass, mode->mode, &sel))
    return rc;
  uint8_t* entry = sub + sel.entryOffset;
  // This word belongs to the product entry, not to the sub-block, so it is addressed from the
  // start of the file.
  uint8_t* entryWordAt = data + where.entryOffset + 16;
  if (op == 0x101) {
    // Checked before either write, so a refused strength leaves the file bytes unchanged.
    if (param->strength > 2) return kErrState;
    entry[16] = param->strength;
    WriteLE32(entryWordAt, int32_t(param->entryWord));
    return 0;
  }
  if (entry[16] > 2) return kErrState;
  *param = SmacParam{};
  param->resolutionClassCount = sel.resolutionClassCount;
  param->sourceClassCount = sel.sourceClassCount;
  param->resolutionClass = sel.resolutionClass;
  param->classNumber = sel.classNumber;
  // Gray images get strength 0 whatever the entry holds, but an entry above 2 has already failed
  // by then.
  param->strength = image->channels == 1 ? 0 : entry[16];
  param->entryWord = ReadLE32(entryWordAt);
  return 0;
}
