// Loader, saver and readers of the parameter-file container.
#include "imgproc/engine/param_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The magics are exactly eight bytes with no terminating NUL, so they are compared with memcmp and
// must not reach string functions.
constexpr char kFileMagic[8] = {'R', 'J', 'I', 'P', 'P', 'D', 'E', 'F'};
constexpr char kBlockMagic[8] = {'I', 'P', 'P', 'B', ' ', ' ', ' ', ' '};
constexpr char kMoireMagic[8] = {'M', 'O', 'P', 'P', 'S', 'B', ' ', ' '};

// [offset, offset + size) inside a container of `total` bytes, without wrap.
bool RangeInside(uint32_t offset, uint32_t size, uint32_t total) {
  // Subtracting instead of adding avoids the wrap: offset 0xFFFFFFF0 with size 0x20 would add up
  // to 0x10 and seem to fit. An empty range at the very end is accepted.
  return offset <= total && size <= total - offset;
}

bool HasFileHeader(const uint8_t* data, uint32_t size) {
  return data != nullptr && size >= kParamFileHeaderSize && std::memcmp(data, kFileMagic, 8) == 0 &&
         Get32i(data + 8) == kParamFileVersion;
}

// Module table of a checked file header, or null when it runs past the file.
const uint8_t* ModuleTable(const uint8_t* data, uint32_t size, uint32_t* count) {
  *count = Get32i(data + 16);
  // Computed in 64 bits because the count comes from the file: 0x10000000 entries of 16 bytes
  // would wrap to 0 in 32 bits and pass the test.
  uint64_t need = kParamFileHeaderSize + uint64_t{*count} * kParamModuleEntrySize;
  return need <= size ? data + kParamFileHeaderSize : nullptr;
}

// Product table of a block whose header lies inside `size`, or null.
const uint8_t* ProductTable(const uint8_t* block, uint32_t size, uint32_t* count) {
  if (size < kParamBlockHeaderSize) return nullptr;
  *count = Get32i(block + 16);
  uint64_t need = kParamBlockHeaderSize + uint64_t{*count} * kParamProductEntrySize;
  return need <= size ? block + kParamBlockHeaderSize : nullptr;
}

// Byte comparison of two product names over 16 bytes, ending at a NUL in both.
bool SameProduct(const uint8_t* entry, const char* product) {
  // Stopping at the common NUL keeps a short product string from being read past its end. A blank
  // in the entry does not match a NUL in the product, so callers must pass the padding too.
  for (int i = 0; i < 16; ++i) {
    if (entry[i] != static_cast<uint8_t>(product[i])) return false;
    if (entry[i] == 0) return true;
  }
  return true;
}

bool IsParameterFile(const uint8_t* data, uint32_t size) {
  return HasFileHeader(data, size) && Get32i(data + 12) == size;
}

// The reasons are kept apart because the two loaders map them to different return codes.
enum class FileRead { kDone, kNotRegular, kUnreadable, kNoMemory };

// The whole of a regular file below 4 GiB into a new buffer (at least one byte, so an
// empty file still gets one).
FileRead ReadRegularFile(const char* path, uint8_t** data, uint32_t* size) {
  struct stat st;
  // The type is checked before the file is opened, so a directory or device is refused without
  // opening it.
  if (stat(path, &st) != 0) return FileRead::kUnreadable;
  if (!S_ISREG(st.st_mode)) return FileRead::kNotRegular;
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > 0xFFFFFFFFu) return FileRead::kUnreadable;
  const uint32_t n = static_cast<uint32_t>(st.st_size);
  auto* buf = static_cast<uint8_t*>(std::malloc(n ? n : 1));
  if (!buf) return FileRead::kNoMemory;
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    std::free(buf);
    return FileRead::kUnreadable;
  }
  const size_t got = n ? std::fread(buf, 1, n, f) : 0;
  std::fclose(f);
  // A file that shrank after stat ends up here. The outputs are written only after a full read, so
  // a failure hands no buffer to the caller.
  if (got < n) {
    std::free(buf);
    return FileRead::kUnreadable;
  }
  *data = buf;
  *size = n;
  return FileRead::kDone;
}

}  // namespace

extern "C" {

uint16_t ConvertIntelWORDtoWORD(uint16_t v) {
  uint8_t b[2];
  // Copying to bytes restores the order they had in the file, which Get16i then decodes. A
  // little-endian host gets v back; a big-endian one turns 0x1234 into 0x3412.
  std::memcpy(b, &v, 2);
  return Get16i(b);
}

uint32_t ConvertIntelDWORDtoDWORD(uint32_t v) {
  uint8_t b[4];
  std::memcpy(b, &v, 4);
  return Get32i(b);
}

int32_t LoadFileToMemory(const char* path, void** data, uint32_t* size) {
  if (data) *data = nullptr;
  if (size) *size = 0;
  if (!path || !data || !size) return -128;
  uint8_t* buf = nullptr;
  switch (ReadRegularFile(path, &buf, size)) {
    case FileRead::kDone:
      *data = buf;
      return 0;
    case FileRead::kNotRegular:
      // A directory or device is no parameter file.
      return -128;
    // Running out of memory is reported as -1 too, unlike in LoadParameterFile, which has a code
    // of its own for it.
    default:
      return -1;
  }
}

int32_t LoadParameterFile(ParamFileBlock* out, const char* path) {
  if (!out) return 1;
  out->data = nullptr;
  out->size = 0;
  if (!path) return 1;
  uint8_t* buf = nullptr;
  uint32_t n = 0;
  switch (ReadRegularFile(path, &buf, &n)) {
    case FileRead::kDone:
      break;
    case FileRead::kNoMemory:
      return 2;
    default:
      return 1;
  }
  // The buffer passes to the caller only after this check; on a mismatch it is freed here and the
  // block stays empty.
  if (!IsParameterFile(buf, n)) {
    std::free(buf);
    return 3;
  }
  out->data = buf;
  out->size = n;
  return 0;
}

int32_t SaveParameterFile(const ParamFileBlock* in, const char* path) {
  // Must precede fopen, since mode "wb" empties an existing file; a bad block therefore leaves the
  // target untouched.
  if (!in || !IsParameterFile(in->data, in->size)) return 3;
  if (!path) return 1;
  FILE* f = std::fopen(path, "wb");
  if (!f) return 1;
  size_t put = std::fwrite(in->data, 1, in->size, f);
  // Closing flushes buffered data and can fail by itself, so its result counts as a short write.
  // It is called outside the return expression so that a short fwrite cannot skip it.
  int closed = std::fclose(f);
  return (put < in->size || closed != 0) ? 2 : 0;
}

int32_t SearchModuleBlock(ParamFileBlock* out, const ParamFileBlock* file, uint32_t moduleId) {
  // The output is cleared before the input is read, so passing the same object for both loses the
  // file and ends in kParamBadMagic.
  if (out) {
    out->data = nullptr;
    out->size = 0;
  }
  if (!out || !file || !HasFileHeader(file->data, file->size)) return kParamBadMagic;
  const uint8_t* base = file->data;
  if (Get32i(base + 12) != file->size) return kParamSizeMismatch;
  uint32_t count = 0;
  const uint8_t* table = ModuleTable(base, file->size, &count);
  if (!table) return kParamBlockOutside;
  // All entries are checked before the search, so one bad range refuses the whole file even if the
  // wanted module is sound. It also lets the second loop form block pointers without further
  // tests.
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = table + i * kParamModuleEntrySize;
    if (!RangeInside(Get32i(e + 12), Get32i(e + 8), file->size)) return kParamBlockOutside;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = table + i * kParamModuleEntrySize;
    // The first entry with the id decides: if its block fails a check below, later duplicates are
    // not tried.
    if (Get32i(e) != moduleId) continue;
    uint32_t size = Get32i(e + 8);
    uint8_t* block = file->data + Get32i(e + 12);
    if (size < kParamBlockHeaderSize || std::memcmp(block, kBlockMagic, 8) != 0) return kParamBlockBadMagic;
    if (Get32i(block + 8) != Get32i(e)) return kParamNoModule;
    if (Get32i(block + 12) != size) return kParamBlockSizeMismatch;
    // The result points into the file's buffer; it must not be freed separately and ends with that
    // buffer.
    out->data = block;
    out->size = size;
    return 0;
  }
  return kParamNoModule;
}

int32_t SearchProductSubBlock2(uint8_t** entry, ParamFileBlock* out, const ParamFileBlock* module,
                               const char* product, int16_t subId) {
  if (entry) *entry = nullptr;
  if (out) {
    out->data = nullptr;
    out->size = 0;
  }
  if (!out || !module || !module->data || !product) return kParamBlockBadMagic;
  const uint8_t* block = module->data;
  if (module->size < kParamBlockHeaderSize || std::memcmp(block, kBlockMagic, 8) != 0)
    return kParamBlockBadMagic;
  if (Get32i(block + 12) != module->size) return kParamBlockSizeMismatch;
  uint32_t count = 0;
  const uint8_t* table = ProductTable(block, module->size, &count);
  if (!table) return kParamBlockOutside;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = table + i * kParamProductEntrySize;
    // Offsets in product entries count from the start of the module block, not of the file.
    if (!RangeInside(Get32i(e + 28), Get32i(e + 24), module->size)) return kParamBlockOutside;
  }
  // The cast lets negative ids match their stored 16-bit form: -1 finds 0xFFFF.
  const uint16_t wanted = static_cast<uint16_t>(subId);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = table + i * kParamProductEntrySize;
    if (!SameProduct(e, product) || Get16i(e + 22) != wanted) continue;
    out->data = module->data + Get32i(e + 28);
    out->size = Get32i(e + 24);
    if (entry) *entry = const_cast<uint8_t*>(e);
    return 0;
  }
  return kParamNoProduct;
}

int32_t SearchProductSubBlock(ParamFileBlock* out, const ParamFileBlock* module, const char* product,
                              int16_t subId) {
  return SearchProductSubBlock2(nullptr, out, module, product, subId);
}

const char* GetProductID(const ParamFileBlock* module, int32_t index) {
  static char name[17];
  if (!module || !module->data || index < 0) return nullptr;
  uint32_t count = 0;
  const uint8_t* table = ProductTable(module->data, module->size, &count);
  // The table is tested first because the count is usable only with a valid table. The index is
  // known to be non-negative here, so the cast cannot turn it into a large value.
  if (!table || static_cast<uint32_t>(index) >= count) return nullptr;
  std::memcpy(name, table + static_cast<uint32_t>(index) * kParamProductEntrySize, 16);
  // An entry may use all 16 bytes without a NUL, hence the 17th. Blank padding stays in the
  // returned name.
  name[16] = 0;
  return name;
}

int32_t SeekImageProcessingSubParameterBlock(uint32_t moduleId, const char* product, int16_t subId,
                                             uint32_t fileSize, const void* file, uint32_t* entryPos,
                                             uint32_t* subSize, uint32_t* subOffset) {
  if (entryPos) *entryPos = 0;
  if (subSize) *subSize = 0;
  if (subOffset) *subOffset = 0;
  const uint8_t* base = static_cast<const uint8_t*>(file);
  if (!HasFileHeader(base, fileSize) || !product) return kParamBadMagic;
  if (Get32i(base + 12) != fileSize) return kParamSizeMismatch;
  uint32_t count = 0;
  const uint8_t* table = ModuleTable(base, fileSize, &count);
  if (!table) return kParamBlockOutside;
  const uint8_t* e = nullptr;
  // Stops at the first match, and only that entry's range is checked later, whereas
  // SearchModuleBlock checks the whole table.
  for (uint32_t i = 0; i < count && !e; ++i)
    if (Get32i(table + i * kParamModuleEntrySize) == moduleId) e = table + i * kParamModuleEntrySize;
  if (!e) return kParamNoModule;
  // A nonzero word here refuses the module; SearchModuleBlock does not look at it.
  if (Get16i(e + 4) != 0) return kParamBlockBadMagic;
  uint32_t blockOffset = Get32i(e + 12), blockSize = Get32i(e + 8);
  // A range outside the file gives kParamBlockBadMagic here, while SearchModuleBlock reports
  // kParamBlockOutside.
  if (!RangeInside(blockOffset, blockSize, fileSize) || blockSize < kParamBlockHeaderSize)
    return kParamBlockBadMagic;
  const uint8_t* block = base + blockOffset;
  if (std::memcmp(block, kBlockMagic, 8) != 0 || Get32i(block + 8) != moduleId ||
      Get32i(block + 12) != blockSize)
    return kParamBlockBadMagic;
  uint32_t products = 0;
  const uint8_t* ptable = ProductTable(block, blockSize, &products);
  if (!ptable) return kParamBlockOutside;
  const uint16_t wanted = static_cast<uint16_t>(subId);
  for (uint32_t i = 0; i < products; ++i) {
    const uint8_t* p = ptable + i * kParamProductEntrySize;
    if (!SameProduct(p, product) || Get16i(p + 22) != wanted) continue;
    if (Get16i(p + 20) != 0) return kParamSubBadMagic;
    // Turns the block-relative offset into a file offset, in 64 bits so the sum cannot wrap: a
    // block at 64 with a sub-block at 96 gives 160.
    uint64_t offset = uint64_t{blockOffset} + Get32i(p + 28);
    uint32_t size = Get32i(p + 24);
    if (offset > fileSize || size > fileSize - offset) return kParamSubSize;
    // For the first product of a block at 64 this is 64 + 32 + 16 = 112.
    if (entryPos) *entryPos = static_cast<uint32_t>((p - base) + 16);
    if (subSize) *subSize = size;
    if (subOffset) *subOffset = static_cast<uint32_t>(offset);
    return 0;
  }
  return kParamNoProduct;
}

int32_t MoireParameterBlock(const uint8_t* out[kMoirePartCount], const ParamFileBlock* sub) {
  if (out)
    for (int i = 0; i < kMoirePartCount; ++i) out[i] = nullptr;
  if (!out || !sub || !sub->data || sub->size < 32) return kParamSubBadMagic;
  const uint8_t* s = sub->data;
  if (std::memcmp(s, kMoireMagic, 8) != 0 || Get32i(s + 8) != kMoireSubVersion) return kParamSubBadMagic;
  if (Get32i(s + 12) != sub->size) return kParamSubSize;
  const uint64_t total = sub->size;
  const uint64_t itemSizes[3] = {kMoireListItemSize, kMoireListItemSize, kMoireRecordSize};
  // Collected locally and copied out only after the trailer is verified, so a failure leaves all
  // outputs null.
  const uint8_t* parts[6];
  uint64_t pos = 32;
  for (int k = 0; k < 3; ++k) {
    // Each count is followed by 12 bytes and then its items; all must leave room for
    // the trailer.
    if (pos + 16 + kMoireTrailerSize > total) return kParamSubBadMagic;
    uint64_t count = Get32i(s + pos);
    parts[2 * k] = s + pos;
    parts[2 * k + 1] = s + pos + 16;
    // The 64-bit product cannot overflow with a 32-bit count. Counts of 2, 1 and 1 move the
    // position from 32 to 80, 112 and 336, where the trailer must start.
    pos += 16 + count * itemSizes[k];
    if (pos + kMoireTrailerSize > total) return kParamSubBadMagic;
  }
  const uint8_t* trailer = s + pos;
  // The trailer repeats the magic and ends in "/end"; the four bytes between them are not
  // compared.
  if (std::memcmp(trailer, kMoireMagic, 8) != 0 || std::memcmp(trailer + 12, "/end", 4) != 0)
    return kParamSubBadMagic;
  out[kMoireSub] = s;
  // Relies on the six part constants being consecutive and alternating count and items, as parts
  // was filled; reordering the enum would mix them up.
  for (int i = 0; i < 6; ++i) out[kMoireCount1 + i] = parts[i];
  out[kMoireTrailer] = trailer;
  return 0;
}

}  // extern "C"
