// Tagged byte form of the scanner ability record: writer, reader, size, release and
// two diagnostics. Tags are 8 bytes in host byte order: id, kind, size, value.
#pragma once

#include <cstdint>

#include "dravix_export.h"
#include "driver/tables/ability_types.h"

struct DataTag {
  uint16_t id;
  uint16_t kind;  // 1 scalar, 2 fixed block, 3 allocated block, 0 end
  uint16_t size;
  uint16_t value;  // scalar of 1 or 2 bytes
};

enum : uint16_t {
  kTagKindEnd = 0,
  kTagKindScalar = 1,
  kTagKindFixed = 2,
  kTagKindAllocated = 3,
  kTagIdEnd = 0xFFFF,
};

class DRAVIX_API AbilityXPHandler {
 public:
  AbilityXPHandler() {}

  void GetTag(unsigned char** cursor, DataTag* tag);
  void SetTag(unsigned char** cursor, const DataTag& tag);
  void SetData(unsigned char** cursor, unsigned short id, unsigned short kind, unsigned short size,
               unsigned char* source);
  void GetData(const DataTag& tag, unsigned char** cursor, unsigned char* destination);

  void TranslateFromAbilitryXp(SCANNERABILITYXP& record, unsigned char* buffer);
  // Reads tags until the end tag. Each tag is checked against the member it fills
  // (id, kind and size) and the stream must stay within length bytes; false for a
  // stream that fails a check (blocks read so far stay in the record).
  bool TranslateToAbilityXp(unsigned char* buffer, SCANNERABILITYXP* record,
                            uint32_t length = UINT32_MAX);
  uint32_t CalcTotalBufferSize(const SCANNERABILITYXP& record);
  void ReleaseAbilityXp(SCANNERABILITYXP& record);

  void print_AbilityXp(SCANNERABILITYXP& record);
  void CheckStructofSCAN_INFO(const SCAN_INFO* a, const SCAN_INFO* b);
  void CheckTranslateFromAbilitryXp(unsigned char* buffer, SCANNERABILITYXP& record);
};
