// Tagged byte form of the older ability record: 8-byte tags (id, kind, size, value in
// host byte order), tags 1 to 37 in id order, then the end tag.
#ifndef DRAVIX_OLDER_ABILITY_CODEC_H
#define DRAVIX_OLDER_ABILITY_CODEC_H

#include <cstdint>

#define DRAVIX_OLDER_TABLES_ONLY
#include "dravix_older_driver.h"
#undef DRAVIX_OLDER_TABLES_ONLY

namespace dravix::older {

struct DataTag {
  uint16_t id;
  uint16_t kind;  // 1 scalar, 2 fixed block, 3 allocated block, 0 end
  uint16_t size;
  uint16_t value;
};

enum : uint16_t { kTagScalar = 1, kTagFixed = 2, kTagAllocated = 3, kTagEndId = 0xFFFF, kTagCount = 37 };
enum : uint32_t { kTagBytes = 8, kSupportBytes = 36, kSourceBytes = 24, kExtensionBytes = 16 };

void SetTag(uint8_t** cursor, const DataTag& tag);
DataTag GetTag(const uint8_t** cursor);

// Writes one field: scalars of 1 or 2 bytes in the tag, of 4 bytes after it; blocks
// after the tag; a null allocated block as size 0. Kind 0 writes a bare tag.
void SetData(uint8_t** cursor, uint16_t id, uint16_t kind, uint16_t size, const void* data);

// The byte length of the tagged form (the support record is counted whether or not
// it is present, so the buffer may be larger than what is written).
uint32_t CalcTotalBufferSize(const SCANNERABILITYXP_struct_07& record);

// Writes the tagged form; returns the bytes written (at most CalcTotalBufferSize).
uint32_t TranslateFromAbilitryXp(const SCANNERABILITYXP_struct_07& record, uint8_t* buffer);

// Reads a tagged form of length bytes into a zeroed record; blocks are allocated and
// belong to the record. Never reads beyond length nor writes beyond a field; counts
// larger than their lists are cut to the list. Returns 0, 152 when memory is short,
// 151 when a tag runs past the end or the end tag is missing (blocks read so far stay
// in the record for ReleaseAbilityXp).
uint16_t TranslateToAbilityXp(const uint8_t* buffer, uint32_t length, SCANNERABILITYXP_struct_07* record);

// Frees the blocks of a record and clears their pointers.
void ReleaseAbilityXp(SCANNERABILITYXP_struct_07* record);

}  // namespace dravix::older

#endif
