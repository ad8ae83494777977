// The source check below asserts in every build, release included.
#undef NDEBUG
#include <cassert>

#include "driver/tables/Util/CommonSource/AbilityXp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/core/policies.h"

namespace {

// Converts a scanner ability record to and from a flat stream of tags, each an eight-byte header
// that may be followed by data. Writing takes two steps: CalcTotalBufferSize gives the size for
// the buffer, then TranslateFromAbilitryXp fills it through SetData and SetTag. Reading checks
// each tag against ruleOf, finds the member with memberOf and lets GetData store the value. Blocks
// read this way are allocated for the record and freed by ReleaseAbilityXp. The size and the
// writer both follow the same policy on tag 39, so they must run under the same setting.
constexpr uint32_t kTagBytes = 8;
constexpr uint16_t kScanInfoBytes = sizeof(SCAN_INFO);
constexpr uint16_t kSupportBytes = sizeof(SUPPORT);
constexpr uint16_t kFrameBytes = sizeof(FilmFrame);

// Copies bytes instead of storing through a uint16_t pointer, because tags can start at odd
// addresses after data of any length. The byte order is the host's.
void put16(unsigned char* p, uint16_t v) { std::memcpy(p, &v, 2); }
uint16_t get16(const unsigned char* p) {
  uint16_t v = 0;
  std::memcpy(&v, p, 2);
  return v;
}

// What a tag id fills: its kind, and for blocks the allowed sizes.
struct TagRule {
  // 0 for an id without a rule, as the default case of ruleOf returns.
  uint16_t kind;
  uint16_t size;    // exact size (fixed blocks, scalars, fixed allocated blocks)
  uint16_t stride;  // allocated arrays: size must be a multiple (0: exact size or 0)
};

// The reader's table of what each id may carry. An id added here also needs a member in memberOf,
// a line in the writer and its bytes in CalcTotalBufferSize.
TagRule ruleOf(uint16_t id) {
  switch (id) {
    case 1: return {kTagKindFixed, 12, 0};
    case 2: return {kTagKindFixed, 20, 0};
    case 3: return {kTagKindFixed, 8, 0};
    case 4: return {kTagKindFixed, 12, 0};
    case 5: case 6: case 7: case 8: return {kTagKindScalar, 1, 0};
    case 9: return {kTagKindAllocated, kSupportBytes, 0};
    case 10: case 11: case 12: case 14: case 15: case 16: return {kTagKindScalar, 2, 0};
    case 13: return {kTagKindAllocated, 0, sizeof(RESOLUTION)};
    case 17: case 18: case 19: case 20: case 21: case 38: case 39:
      return {kTagKindAllocated, kScanInfoBytes, 0};
    case 22: case 26: case 30: case 34: return {kTagKindAllocated, 0, kFrameBytes};
    case 23: case 24: case 27: case 28: case 31: case 32: case 35: case 36:
      return {kTagKindScalar, 1, 0};
    case 25: case 29: case 33: case 37: return {kTagKindScalar, 2, 0};
    default: return {0, 0, 0};
  }
}

// Checks the size by kind. Fixed and scalar tags must match exactly. An array may have any whole
// number of elements, including none, since 0 is a multiple of every stride. A single block is
// either complete or absent with size 0.
bool sizeAllowed(const TagRule& rule, const DataTag& tag) {
  if (tag.kind != rule.kind) return false;
  if (rule.kind != kTagKindAllocated) return tag.size == rule.size;
  if (rule.stride) return tag.size % rule.stride == 0;
  return tag.size == rule.size || tag.size == 0;
}

// Each holder owns four consecutive ids, starting at 22, 26, 30 and 34. Returns null for an id
// outside these groups.
FilmHolderInfo* holderOf(SCANNERABILITYXP* r, uint16_t id) {
  if (id >= 22 && id <= 25) return &r->Sleeve135;
  if (id >= 26 && id <= 29) return &r->Mount;
  if (id >= 30 && id <= 33) return &r->Sleeve120;
  if (id >= 34 && id <= 37) return &r->Large;
  return nullptr;
}

// Address of the member a tag id fills.
unsigned char* memberOf(SCANNERABILITYXP* r, uint16_t id) {
  // Gives the address of the member itself. For a pointer member that is the address of the
  // pointer, not of the block, which is what GetData needs to store a new block.
  auto at = [](auto& member) { return reinterpret_cast<unsigned char*>(&member); };
  switch (id) {
    case 1: return at(r->VendorName);
    case 2: return at(r->ModelName);
    case 3: return at(r->FirmVersion);
    case 4: return at(r->SensorName);
    case 5: return at(r->PortType);
    case 6: return at(r->SensorType);
    case 7: return at(r->SupportPortType);
    case 8: return at(r->SupportMethod);
    case 9: return at(r->pSupport);
    case 10: return at(r->MaxWaitTime_Calibration);
    case 11: return at(r->MaxWaitTime_Warmup);
    case 12: return at(r->ResolutionCount);
    case 13: return at(r->pResolutionList);
    case 14: return at(r->OpticalResolution);
    case 15: return at(r->MaximumResolution);
    case 16: return at(r->ConversionResolution);
    case 17: return at(r->pFlatbed);
    case 38: return at(r->pFlatbed_Ex);
    case 18: return at(r->pTPU_RGB);
    case 19: return at(r->pTPU_IR);
    case 20: return at(r->pADF);
    case 21: return at(r->pADF_W);
    case 39: return at(r->pADF_WD);
    default: break;
  }
  FilmHolderInfo* h = holderOf(r, id);
  if (!h) return nullptr;
  // The position inside the group of four picks the field. For id 31, holderOf gives Sleeve120,
  // and (31 - 22) % 4 = 1 selects FrameCount.
  switch ((id - 22) % 4) {
    case 0: return at(h->pFrames);
    case 1: return at(h->FrameCount);
    case 2: return at(h->SizeNumber);
    default: return at(h->Rotation);
  }
}

// Asks the active policy at every call. If it changed between sizing and writing, the writer could
// add tag 39 to a buffer measured without it.
bool earlierRecord() { return dravix::activePolicies().discovery.earlier_ability_record; }

// Returns the address of source pointer i, for i from 0 to 6. The local array is gone after the
// return, but its entries point into r, so the result lasts as long as r does. pADF_WD must stay
// last, because the size calculation leaves it out by stopping after six.
const SCAN_INFO* const* sourceSlots(const SCANNERABILITYXP& r, int i) {
  const SCAN_INFO* const* slots[] = {&r.pFlatbed, &r.pFlatbed_Ex, &r.pTPU_RGB, &r.pTPU_IR,
                                     &r.pADF, &r.pADF_W, &r.pADF_WD};
  return slots[i];
}

// Indexed like sourceSlots, so the two lists must keep the same order.
const char* const kSourceNames[] = {"Flatbed", "pFlatbed_Ex", "pTPU_RGB", "pTPU_IR",
                                    "pADF", "pADF_W", "pADF_WD"};

const char* sensorText(uint8_t t) {
  switch (t) {
    case 0: return "CCD";
    case 1: return "CIS";
    case 2: return "CCD_WLED1";
    case 3: return "CCD_WLED2";
    default: return "Error";
  }
}

}  // namespace

// Reads four 16-bit fields and moves the cursor past them. It has no length to check against, so
// the caller must know that eight bytes remain.
void AbilityXPHandler::GetTag(unsigned char** cursor, DataTag* tag) {
  const unsigned char* p = *cursor;
  tag->id = get16(p);
  tag->kind = get16(p + 2);
  tag->size = get16(p + 4);
  tag->value = get16(p + 6);
  *cursor += kTagBytes;
}

// The mirror of GetTag: same field order, same eight-byte step.
void AbilityXPHandler::SetTag(unsigned char** cursor, const DataTag& tag) {
  unsigned char* p = *cursor;
  put16(p, tag.id);
  put16(p + 2, tag.kind);
  put16(p + 4, tag.size);
  put16(p + 6, tag.value);
  *cursor += kTagBytes;
}

// Writes one tag and any data it needs, and leaves the cursor at the next free byte. Source is the
// address of the member in the record. The buffer's size is not checked here; it has to be right
// beforehand.
void AbilityXPHandler::SetData(unsigned char** cursor, unsigned short id, unsigned short kind,
                               unsigned short size, unsigned char* source) {
  DataTag tag{id, kind, size, 0};
  switch (kind) {
    case kTagKindEnd:
      SetTag(cursor, tag);
      return;
    case kTagKindScalar:
      if (size == 1) {
        // Scalars of one or two bytes travel in the tag's value field, so no data follows them.
        tag.value = *source;
        SetTag(cursor, tag);
      } else if (size == 2) {
        tag.value = get16(source);
        SetTag(cursor, tag);
      } else if (size == 4) {
        // Four bytes do not fit the value field; it stays 0 and the number follows the tag.
        SetTag(cursor, tag);
        std::memcpy(*cursor, source, 4);
        *cursor += 4;
      }
      return;
    case kTagKindFixed:
      SetTag(cursor, tag);
      std::memcpy(*cursor, source, size);
      *cursor += size;
      return;
    case kTagKindAllocated: {
      // source is the address of the member pointer; a null block is written as size 0.
      unsigned char* block = nullptr;
      // Copying the pointer's bytes avoids reading the member through a pointer of another type.
      std::memcpy(&block, source, sizeof(block));
      if (!block) tag.size = 0;
      SetTag(cursor, tag);
      if (tag.size) {
        std::memcpy(*cursor, block, tag.size);
        *cursor += tag.size;
      }
      return;
    }
    // An unknown kind writes nothing and leaves the cursor where it was.
    default:
      return;
  }
}

// The counterpart of SetData. It trusts the tag's size, so the kind, the size and the bytes left
// must be checked before the call.
void AbilityXPHandler::GetData(const DataTag& tag, unsigned char** cursor, unsigned char* destination) {
  switch (tag.kind) {
    case kTagKindScalar:
      if (tag.size == 1) {
        *destination = static_cast<unsigned char>(tag.value);
      } else if (tag.size == 2) {
        put16(destination, tag.value);
      } else if (tag.size == 4) {
        std::memcpy(destination, *cursor, 4);
        *cursor += 4;
      }
      return;
    case kTagKindFixed:
      std::memcpy(destination, *cursor, tag.size);
      *cursor += tag.size;
      return;
    case kTagKindAllocated: {
      // Stays null for size 0, so an absent block is stored as a null pointer.
      unsigned char* block = nullptr;
      if (tag.size) {
        block = static_cast<unsigned char*>(std::malloc(tag.size));
        // If the allocation fails, the cursor still moves past the data and null is stored. The
        // reader recognizes this case by a null member with a non-zero size.
        if (block) std::memcpy(block, *cursor, tag.size);
        *cursor += tag.size;
      }
      // Replaces whatever pointer the member held without freeing it, so the record must not own a
      // block there already.
      std::memcpy(destination, &block, sizeof(block));
      return;
    }
    default:
      return;
  }
}

// Writes every member in a fixed order and closes with the end tag. The buffer must hold at least
// the bytes CalcTotalBufferSize reports for the same record. Ids need not ascend, as 38 after 17
// shows, because the reader goes by id and not by position.
void AbilityXPHandler::TranslateFromAbilitryXp(SCANNERABILITYXP& r, unsigned char* buffer) {
  unsigned char* c = buffer;
  auto bytes = [](auto& member) { return reinterpret_cast<unsigned char*>(&member); };
  SetData(&c, 1, kTagKindFixed, 12, bytes(r.VendorName));
  SetData(&c, 2, kTagKindFixed, 20, bytes(r.ModelName));
  SetData(&c, 3, kTagKindFixed, 8, bytes(r.FirmVersion));
  SetData(&c, 4, kTagKindFixed, 12, bytes(r.SensorName));
  SetData(&c, 5, kTagKindScalar, 1, bytes(r.PortType));
  SetData(&c, 6, kTagKindScalar, 1, bytes(r.SensorType));
  SetData(&c, 7, kTagKindScalar, 1, bytes(r.SupportPortType));
  SetData(&c, 8, kTagKindScalar, 1, bytes(r.SupportMethod));
  SetData(&c, 9, kTagKindAllocated, kSupportBytes, bytes(r.pSupport));
  SetData(&c, 10, kTagKindScalar, 2, bytes(r.MaxWaitTime_Calibration));
  SetData(&c, 11, kTagKindScalar, 2, bytes(r.MaxWaitTime_Warmup));
  SetData(&c, 12, kTagKindScalar, 2, bytes(r.ResolutionCount));
  // The block size comes from the count: three resolutions give 12 bytes. With a null list,
  // SetData writes size 0 instead.
  SetData(&c, 13, kTagKindAllocated, static_cast<uint16_t>(4 * r.ResolutionCount), bytes(r.pResolutionList));
  SetData(&c, 14, kTagKindScalar, 2, bytes(r.OpticalResolution));
  SetData(&c, 15, kTagKindScalar, 2, bytes(r.MaximumResolution));
  SetData(&c, 16, kTagKindScalar, 2, bytes(r.ConversionResolution));
  SetData(&c, 17, kTagKindAllocated, kScanInfoBytes, bytes(r.pFlatbed));
  SetData(&c, 38, kTagKindAllocated, kScanInfoBytes, bytes(r.pFlatbed_Ex));
  SetData(&c, 18, kTagKindAllocated, kScanInfoBytes, bytes(r.pTPU_RGB));
  SetData(&c, 19, kTagKindAllocated, kScanInfoBytes, bytes(r.pTPU_IR));
  SetData(&c, 20, kTagKindAllocated, kScanInfoBytes, bytes(r.pADF));
  SetData(&c, 21, kTagKindAllocated, kScanInfoBytes, bytes(r.pADF_W));
  if (!earlierRecord()) SetData(&c, 39, kTagKindAllocated, kScanInfoBytes, bytes(r.pADF_WD));
  // This order must match the id groups in holderOf, since the ids are simply counted up by four
  // from 22.
  FilmHolderInfo* holders[] = {&r.Sleeve135, &r.Mount, &r.Sleeve120, &r.Large};
  uint16_t id = 22;
  for (FilmHolderInfo* h : holders) {
    // The frames come before their count in the stream, so the reader can compare the two only
    // after both have arrived.
    SetData(&c, id, kTagKindAllocated, static_cast<uint16_t>(kFrameBytes * h->FrameCount), bytes(h->pFrames));
    SetData(&c, id + 1, kTagKindScalar, 1, bytes(h->FrameCount));
    SetData(&c, id + 2, kTagKindScalar, 1, bytes(h->SizeNumber));
    SetData(&c, id + 3, kTagKindScalar, 2, bytes(h->Rotation));
    id += 4;
  }
  // The end kind does not touch the source, so null is fine here.
  SetData(&c, kTagIdEnd, kTagKindEnd, 0, nullptr);
}

// Returns true only if the end tag was reached and every check passed. On false the record may be
// partly filled and may already own blocks from earlier tags. Pointers whose tags did not appear
// keep their old values, so start with a record whose pointers are null; it can then be given to
// ReleaseAbilityXp in either case.
bool AbilityXPHandler::TranslateToAbilityXp(unsigned char* buffer, SCANNERABILITYXP* record,
                                            uint32_t length) {
  if (!buffer || !record) return false;
  // Forty slots let ids 1 to 39 index directly, with slot 0 unused.
  bool seen[40] = {};
  uint32_t blockBytes[40] = {};
  unsigned char* c = buffer;
  uint32_t left = length;
  for (;;) {
    // Checked before GetTag, which reads eight bytes without asking. Running out of input before
    // the end tag is therefore a failure.
    if (left < kTagBytes) return false;
    DataTag tag{};
    GetTag(&c, &tag);
    left -= kTagBytes;
    // Anything after the end tag is ignored, even if length says there is more.
    if (tag.id == kTagIdEnd) break;
    if (tag.id < 1 || tag.id > 39) {
      if (tag.size != 0) return false;  // an unknown tag must carry no data
      continue;
    }
    // A repeated id is refused because a second block would overwrite the pointer to the first and
    // leak it.
    if (seen[tag.id] || !sizeAllowed(ruleOf(tag.id), tag)) return false;
    seen[tag.id] = true;
    // One- and two-byte scalars have their value in the tag and take no further bytes. For the
    // 12-byte VendorName, the 12 bytes after the tag are counted.
    const uint32_t dataBytes = (tag.kind == kTagKindScalar && tag.size < 4) ? 0 : tag.size;
    // Must come before GetData, which copies and moves the cursor with no limit of its own.
    if (dataBytes > left) return false;
    unsigned char* member = memberOf(record, tag.id);
    GetData(tag, &c, member);
    left -= dataBytes;
    if (tag.kind == kTagKindAllocated && tag.size) {
      unsigned char* block = nullptr;
      std::memcpy(&block, member, sizeof(block));
      if (!block) return false;  // out of memory
      // The size is kept because the count that describes this block may arrive later, and the
      // pointer alone does not tell how long the block is.
      blockBytes[tag.id] = tag.size;
    }
  }
  // The counts must describe the blocks that came with them.
  if (seen[13] && blockBytes[13] != 4u * record->ResolutionCount) return false;
  // Visits 22, 26, 30 and 34, the frame-list tag of each holder.
  for (uint16_t id = 22; id <= 34; id += 4) {
    const FilmHolderInfo* h = holderOf(record, id);
    if (seen[id] && blockBytes[id] != static_cast<uint32_t>(kFrameBytes) * h->FrameCount) {
      return false;
    }
  }
  return true;
}

uint32_t AbilityXPHandler::CalcTotalBufferSize(const SCANNERABILITYXP& r) {
  // 40 tags of 8 bytes and the 52 bytes of the four texts; the SUPPORT block only
  // when there is one, so the size is exactly what the writer writes.
  // The earlier record has no tag 39 and six source slots.
  const int sources = earlierRecord() ? 6 : 7;
  // A record without any blocks takes 40 * 8 + 52 = 372 bytes, or 39 * 8 + 52 = 364 in the earlier
  // form. A list of three resolutions adds 12.
  uint32_t size = (sources == 6 ? 39 : 40) * kTagBytes + 52;
  if (r.pSupport) size += kSupportBytes;
  if (r.pResolutionList) size += 4u * r.ResolutionCount;
  for (int i = 0; i < sources; ++i) {
    if (*sourceSlots(r, i)) size += kScanInfoBytes;
  }
  const FilmHolderInfo* holders[] = {&r.Sleeve135, &r.Mount, &r.Sleeve120, &r.Large};
  for (const FilmHolderInfo* h : holders) {
    // A null frame list adds nothing whatever its count, just as SetData writes such a list with
    // size 0.
    if (h->pFrames) size += static_cast<uint32_t>(kFrameBytes) * h->FrameCount;
  }
  return size;
}

// Frees the blocks but not the record, which belongs to the caller. Null pointers are fine, since
// free ignores them. The members keep their old values, so the record must not be released twice
// or its blocks read afterwards. The blocks must come from malloc, as those made by GetData do.
void AbilityXPHandler::ReleaseAbilityXp(SCANNERABILITYXP& r) {
  std::free(r.pSupport);
  std::free(r.pResolutionList);
  std::free(r.pFlatbed);
  std::free(r.pFlatbed_Ex);
  std::free(r.pTPU_RGB);
  std::free(r.pTPU_IR);
  std::free(r.pADF);
  std::free(r.pADF_W);
  std::free(r.pADF_WD);
  std::free(r.Sleeve135.pFrames);
  std::free(r.Mount.pFrames);
  std::free(r.Sleeve120.pFrames);
  std::free(r.Large.pFrames);
}

void AbilityXPHandler::print_AbilityXp(SCANNERABILITYXP& r) {
  std::printf("VendorName  %s\n", r.VendorName);
  std::printf("ModelName   %s\n", r.ModelName);
  std::printf("FirmVersion %s\n", r.FirmVersion);
  std::printf("SensorName  %s\n", r.SensorName);
  std::printf("PortType    %d\n", r.PortType);
  std::printf("\n");
  std::printf("SensorType      %d [%s]\n", r.SensorType, sensorText(r.SensorType));
  std::printf("SupportPortType %02x\n", r.SupportPortType);
  std::printf("SupportMethod   %02x\n", r.SupportMethod);
  std::printf("\n");
  // An all-zero SUPPORT takes the place of a missing block, so the flags print as 0 and the output
  // keeps its shape.
  const SUPPORT none{};
  const SUPPORT& s = r.pSupport ? *r.pSupport : none;
  std::printf("Support MultiTG           %ld\n", static_cast<long>(s.MultiTG));
  std::printf("Support SilentMode        %ld\n", static_cast<long>(s.SilentMode));
  std::printf("Support PowerSavingMode   %ld\n", static_cast<long>(s.PowerSavingMode));
  std::printf("Support ContinuasScan     %ld\n", static_cast<long>(s.ContinuasScan));
  std::printf("Support ManualCalibration %ld\n", static_cast<long>(s.ManualCalibration));
  std::printf("Support Diagonastic       %ld\n", static_cast<long>(s.Diagonastic));
  std::printf("Support FrameSelect       %ld\n", static_cast<long>(s.FrameSelect));
  std::printf("Support CalibrationArea       %ld\n", static_cast<long>(s.CalibrationArea));
  std::printf("Support CarriageLock       %ld\n", static_cast<long>(s.CarriageLock));
  std::printf("\n");
  std::printf("MaxWaitTime_Calibration %d\n", r.MaxWaitTime_Calibration);
  std::printf("MaxWaitTime_Warmup      %d\n", r.MaxWaitTime_Warmup);
  std::printf("\n");
  std::printf("MaximumResolution %d\n", r.MaximumResolution);
  std::printf("OpticalResolution %d\n", r.OpticalResolution);
  std::printf("ConversionResolution %d\n", r.ConversionResolution);
  // Treating a missing list as empty lets the index checks below also guard against the null
  // pointer.
  const int count = r.pResolutionList ? r.ResolutionCount : 0;
  for (int i = 0; i < 7; ++i) {
    const SCAN_INFO* si = *sourceSlots(r, i);
    if (!si) continue;
    std::printf("%s\n", kSourceNames[i]);
    std::printf("Preview area %ld %ld %ld %ld\n", static_cast<long>(si->area[0]),
                static_cast<long>(si->area[1]), static_cast<long>(si->area[2]),
                static_cast<long>(si->area[3]));
    // PreviewRes is an index into the resolution list, not a resolution; one beyond the list is
    // skipped.
    if (si->PreviewRes < count) {
      const RESOLUTION& p = r.pResolutionList[si->PreviewRes];
      std::printf("Preview Res %d %d \n", p.x, p.y);
    }
    // The range is inclusive but ends with the list: indexes 2 to 9 with five resolutions print
    // entries 2, 3 and 4.
    for (int k = si->LowestResIndex; k <= si->HighestResIndex && k < count; ++k) {
      std::printf("res %d %d \n", r.pResolutionList[k].x, r.pResolutionList[k].y);
    }
    std::printf("ColorToGray %d \n", si->ColorToGray);
    std::printf("Rotation %d \n", si->Rotation);
    std::printf("Reserved[0] %d \n", si->Reserved[0]);
  }
  const FilmHolderInfo* holders[] = {&r.Sleeve135, &r.Mount, &r.Sleeve120, &r.Large};
  const char* names[] = {"Sleeve135", "Mount", "Sleeve120", "Large"};
  for (int i = 0; i < 4; ++i) {
    const FilmHolderInfo* h = holders[i];
    if (h->FrameCount == 0) continue;
    std::printf("%s\n", names[i]);
    // A holder with a count but no frames prints no frame lines, yet still shows its size number
    // and rotation.
    for (int k = 0; k < h->FrameCount && h->pFrames; ++k) {
      const FilmFrame& f = h->pFrames[k];
      std::printf("[%d] %ld %ld %ld %ld\n", k, static_cast<long>(f.left), static_cast<long>(f.top),
                  static_cast<long>(f.width), static_cast<long>(f.height));
    }
    std::printf("SizeNumber %d \n", h->SizeNumber);
    std::printf("Rotation %d \n", h->Rotation);
  }
  // Pushes the text out at once, so it is not left in the buffer if the process stops later.
  std::fflush(stdout);
}

// Stops the program if two source blocks differ. Two null pointers count as equal. The fields are
// compared one by one rather than as raw memory, so padding plays no part, and members that are
// not listed, such as ColorToGray, may differ unnoticed.
void AbilityXPHandler::CheckStructofSCAN_INFO(const SCAN_INFO* a, const SCAN_INFO* b) {
  if (!a || !b) {
    // At least one pointer is null here, so they are unequal exactly when the other one is not.
    if (a != b) assert(false);
    return;
  }
  const bool same = a->BitDepths == b->BitDepths && a->HighestResIndex == b->HighestResIndex &&
                    a->LowestResIndex == b->LowestResIndex && a->PreviewRes == b->PreviewRes &&
                    a->Centering == b->Centering && a->area[3] == b->area[3] &&
                    a->area[2] == b->area[2] && a->area[0] == b->area[0] &&
                    a->area[1] == b->area[1] && a->Rotation == b->Rotation &&
                    a->Reserved[0] == b->Reserved[0];
  // A diagnostic: a difference is a programming fault, reported like an assertion.
  if (!same) assert(false);
}

void AbilityXPHandler::CheckTranslateFromAbilitryXp(unsigned char*, SCANNERABILITYXP&) {}
