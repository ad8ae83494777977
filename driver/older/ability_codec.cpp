/*
 * Converts an ability record to a flat run of tagged fields and back. Both directions ask fieldOf
 * where a tag id lives in the record and how it is stored, so a layout change must be made there
 * and also in blockBytes and CalcTotalBufferSize. For writing, the caller sizes the buffer with
 * CalcTotalBufferSize and TranslateFromAbilitryXp passes each id through SetData. For reading,
 * TranslateToAbilityXp takes tags with GetTag, allocates blocks into the record and trims the
 * counts last; ReleaseAbilityXp later frees those blocks.
 */
#include "driver/older/ability_codec.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "driver/older/error_numbers.h"

namespace dravix::older {

namespace {

// Payloads can have odd lengths, so a tag may start at an odd address; memcpy avoids a misaligned
// 16-bit access.
void put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
uint16_t get16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// Where a tag id lands in the record and how it is written.
struct Field {
  void* address;
  uint16_t kind;
  uint32_t size;  // field size (scalars, fixed blocks); allocated blocks: element size
};

// Four consecutive ids serve one list: 22 to 25 give list 0, 34 to 37 give list 3. Ids below 22
// must not come here.
ExtensionList_07& extension(SCANNERABILITYXP_struct_07& r, uint16_t id) { return r.extensions[(id - 22) / 4]; }

Field fieldOf(SCANNERABILITYXP_struct_07& r, uint16_t id) {
  switch (id) {
    case 1: return {r.maker_name, kTagFixed, sizeof r.maker_name};
    case 2: return {r.model_name, kTagFixed, sizeof r.model_name};
    case 3: return {r.reserved_block, kTagFixed, sizeof r.reserved_block};
    case 4: return {r.sensor_name, kTagFixed, sizeof r.sensor_name};
    case 5: return {&r.port_type, kTagScalar, 1};
    case 6: return {&r.sensor_type, kTagScalar, 1};
    case 7: return {&r.byte54, kTagScalar, 1};
    case 8: return {&r.support_method, kTagScalar, 1};
    case 9: return {&r.support, kTagAllocated, kSupportBytes};
    case 10: return {&r.calibration_wait, kTagScalar, 2};
    case 11: return {&r.warmup_wait, kTagScalar, 2};
    case 12: return {&r.resolution_count, kTagScalar, 2};
    case 13: return {&r.resolutions, kTagAllocated, sizeof(ResolutionPair_07)};
    case 14: return {&r.optical_resolution, kTagScalar, 2};
    case 15: return {&r.maximum_resolution, kTagScalar, 2};
    case 16: return {&r.base_resolution, kTagScalar, 2};
    case 17: case 18: case 19: case 20: case 21:
      return {&r.sources[id - 17], kTagAllocated, kSourceBytes};
    default: break;
  }
  // Beyond the named ids, the remainder picks the member: id 31 is 9 past 22, so list 2, remainder
  // 1, its count. Other ids get a null address and kind 0.
  if (id < 22 || id > kTagCount) return {nullptr, 0, 0};
  ExtensionList_07& e = extension(r, id);
  switch ((id - 22) % 4) {
    case 0: return {&e.entries, kTagAllocated, kExtensionBytes};
    case 1: return {&e.count, kTagScalar, 1};
    case 2: return {&e.after_count, kTagScalar, 1};
    default: return {&e.word, kTagScalar, 2};
  }
}

// Bytes of an allocated block as the record holds it.
uint32_t blockBytes(const SCANNERABILITYXP_struct_07& r, uint16_t id) {
  // List sizes come from the record's own counts, so a count must match its list before the block
  // is written. Only ids of allocated blocks may be passed, as everything else falls through to
  // the extension case.
  if (id == 9) return kSupportBytes;
  if (id == 13) return uint32_t{r.resolution_count} * sizeof(ResolutionPair_07);
  if (id >= 17 && id <= 21) return kSourceBytes;
  return uint32_t{r.extensions[(id - 22) / 4].count} * kExtensionBytes;
}

// The pointer member's type differs from tag to tag, so its bytes are copied instead of being read
// through one fixed pointer type.
void* blockPointer(const Field& f) {
  void* p;
  std::memcpy(&p, f.address, sizeof p);
  return p;
}

}  // namespace

void SetTag(uint8_t** cursor, const DataTag& tag) {
  uint8_t* p = *cursor;
  put16(p, tag.id);
  put16(p + 2, tag.kind);
  put16(p + 4, tag.size);
  put16(p + 6, tag.value);
  *cursor += kTagBytes;
}

DataTag GetTag(const uint8_t** cursor) {
  const uint8_t* p = *cursor;
  *cursor += kTagBytes;
  return DataTag{get16(p), get16(p + 2), get16(p + 4), get16(p + 6)};
}

void SetData(uint8_t** cursor, uint16_t id, uint16_t kind, uint16_t size, const void* data) {
  switch (kind) {
    case 0:
      SetTag(cursor, {id, 0, 0, 0});
      return;
    case kTagScalar: {
      // Four bytes do not fit the 16-bit value word, so they follow the tag and the word just
      // repeats the kind.
      if (size == 4) {
        SetTag(cursor, {id, kind, size, kind});
        std::memcpy(*cursor, data, 4);
        *cursor += 4;
        return;
      }
      uint16_t v = 0;
      if (size == 1) v = *static_cast<const uint8_t*>(data);
      if (size == 2) std::memcpy(&v, data, 2);
      SetTag(cursor, {id, kind, size, v});
      return;
    }
    case kTagFixed:
    case kTagAllocated:
      // The size is cleared before the tag is written, so the tag announces no payload and a
      // reader stays in step.
      if (!data) size = 0;
      SetTag(cursor, {id, kind, size, kind});
      if (size) std::memcpy(*cursor, data, size);
      *cursor += size;
      return;
    default:
      return;
  }
}

uint32_t CalcTotalBufferSize(const SCANNERABILITYXP_struct_07& r) {
  // 38 tags of 8 bytes make 304 and the support block adds 36, which leaves 52 for the four fixed
  // blocks. Tags of absent blocks are already counted here, so the loops add payloads only.
  uint32_t size = 392 + 4u * r.resolution_count;
  for (const SourceInfo_07* s : r.sources) {
    if (s) size += kSourceBytes;
  }
  for (const ExtensionList_07& e : r.extensions) size += kExtensionBytes * e.count;
  return size;
}

uint32_t TranslateFromAbilitryXp(const SCANNERABILITYXP_struct_07& record, uint8_t* buffer) {
  // A shallow copy, needed because fieldOf takes a mutable record. Its pointers still name the
  // caller's blocks, so nothing is freed here.
  SCANNERABILITYXP_struct_07 r = record;
  uint8_t* cursor = buffer;
  for (uint16_t id = 1; id <= kTagCount; ++id) {
    const Field f = fieldOf(r, id);
    if (f.kind == kTagAllocated) {
      const void* block = blockPointer(f);
      SetData(&cursor, id, kTagAllocated, static_cast<uint16_t>(block ? blockBytes(r, id) : 0), block);
    } else {
      SetData(&cursor, id, f.kind, static_cast<uint16_t>(f.size), f.address);
    }
  }
  SetData(&cursor, kTagEndId, 0, 0, nullptr);
  return static_cast<uint32_t>(cursor - buffer);
}

uint16_t TranslateToAbilityXp(const uint8_t* buffer, uint32_t length, SCANNERABILITYXP_struct_07* r) {
  if (!buffer || !r) return kErrBadParameter;
  const uint8_t* cursor = buffer;
  const uint8_t* const end = buffer + length;
  uint32_t list_bytes[kTagCount + 1] = {};
  for (;;) {
    if (end - cursor < static_cast<std::ptrdiff_t>(kTagBytes)) return kErrBadParameter;
    const DataTag tag = GetTag(&cursor);
    if (tag.id == kTagEndId) break;
    if (tag.id < 1 || tag.id > kTagCount) continue;  // unknown: skipped without a payload
    const Field f = fieldOf(*r, tag.id);
    // Bytes that follow the tag. A scalar has some only at size 4; smaller ones sit in the value
    // word.
    const uint32_t payload = (tag.kind == kTagFixed || tag.kind == kTagAllocated || (tag.kind == kTagScalar && tag.size == 4))
                                 ? tag.size
                                 : 0;
    // The copies and skips below rely on this check and do not test the end again.
    if (static_cast<uint32_t>(end - cursor) < payload) return kErrBadParameter;
    if (tag.kind == kTagScalar) {
      if (f.kind != kTagScalar) {
        cursor += payload;
        continue;
      }
      uint8_t bytes[4] = {};
      if (tag.size == 1) bytes[0] = static_cast<uint8_t>(tag.value);
      if (tag.size == 2) std::memcpy(bytes, &tag.value, 2);
      if (tag.size == 4) std::memcpy(bytes, cursor, 4);
      // The smaller size wins: a 4-byte value sent for a 2-byte field copies its first two bytes,
      // and a 1-byte value leaves the field's second byte as it was.
      std::memcpy(f.address, bytes, f.size < tag.size ? f.size : (tag.size ? tag.size : 0));
      cursor += payload;
    } else if (tag.kind == kTagFixed) {
      if (f.kind == kTagFixed) std::memcpy(f.address, cursor, f.size < tag.size ? f.size : tag.size);
      cursor += payload;
    } else if (tag.kind == kTagAllocated) {
      if (f.kind != kTagAllocated) {
        cursor += payload;
        continue;
      }
      // This frees whatever the pointer holds, which is why the record must start zeroed.
      std::free(blockPointer(f));  // a repeated tag replaces the earlier block
      void* block = nullptr;
      // Fixed-size blocks are held at their full size whatever the tag says.
      const bool fixed = tag.id == 9 || (tag.id >= 17 && tag.id <= 21);
      // A source tag with 10 bytes still gets a 24-byte block whose last 14 bytes are zero; one
      // with 30 bytes is cut to 24.
      const uint32_t held = fixed ? f.size : tag.size;
      if (tag.size != 0) {
        block = std::calloc(1, held);
        if (!block) {
          // The old block is already freed, so the stale pointer must go or ReleaseAbilityXp would
          // free it twice.
          std::memset(f.address, 0, sizeof(void*));
          return kErrNoMemory;
        }
        std::memcpy(block, cursor, held < tag.size ? held : tag.size);
      }
      std::memcpy(f.address, &block, sizeof block);
      list_bytes[tag.id] = block ? held : 0;
      cursor += payload;
    }
  }
  // Counts never exceed their lists.
  const uint32_t pairs = list_bytes[13] / sizeof(ResolutionPair_07);
  // Done after the loop because a count and its list may arrive in either order.
  if (r->resolution_count > pairs) r->resolution_count = static_cast<uint16_t>(pairs);
  for (int i = 0; i < 4; ++i) {
    // Only whole entries count: 40 bytes hold 2 entries of 16, so a count of 5 becomes 2, while a
    // count of 1 stays.
    const uint32_t entries = list_bytes[22 + 4 * i] / kExtensionBytes;
    if (r->extensions[i].count > entries) r->extensions[i].count = static_cast<uint8_t>(entries);
  }
  return kErrNone;
}

// Only for records whose blocks came from the heap, as TranslateToAbilityXp makes them. The counts
// are left as they were.
void ReleaseAbilityXp(SCANNERABILITYXP_struct_07* r) {
  if (!r) return;
  std::free(r->support);
  r->support = nullptr;
  std::free(r->resolutions);
  r->resolutions = nullptr;
  for (SourceInfo_07*& s : r->sources) {
    std::free(s);
    s = nullptr;
  }
  for (ExtensionList_07& e : r->extensions) {
    std::free(e.entries);
    e.entries = nullptr;
  }
}

}  // namespace dravix::older
