// Gamma lookup-table loader: request checks, the entry walk with its fallbacks, the
// identity when nothing fits. Every entry and table is checked against its sub-block.
#include "imgproc/older/gamma_lut.h"

#include <cstdlib>
#include <cstring>

#include "imgproc/engine/param_file.h"

namespace dravix::older {
namespace {

// Turns a request into one gamma table per channel, read from a parameter file held in memory.
// LoadGammaLUT checks the request, LoadSecondBaseGammaReadBuffer finds the sub-block and walks the
// channels, and SeekSecondBaseGammaOnBlock picks an entry and copies its table. When that walk
// fails, the tables are overwritten with the identity but the error code is still returned. The
// two Initialize functions add the allocation and treat every nonzero code as failure, so their
// callers get no table then.
constexpr uint32_t kEntryCountAt = 12;
constexpr uint32_t kEntriesAt = 16;
// An entry holds the channel letter at byte 0, the sub key at 1, the bytes per table entry at 4,
// the table length at 8 and the table's offset from the start of the sub-block at 12. Entry 2
// starts at 16 + 2 * 16 = 48.
constexpr uint32_t kEntrySize = 16;
constexpr uint32_t kMaxEntries = 30;

bool ValidSource(uint16_t id) {
  switch (id) {
    case 0: case 0x1000: case 0x1080: case 0x2000: case 0x3000: case 0x3100: case 0x3200: return true;
    default: return false;
  }
}

bool ValidBits(uint16_t b) { return b == 8 || b == 12 || b == 14 || b == 16; }

// Channel letters of a request.
void Letters(const GammaLutRequest& req, char out[3]) {
  static constexpr const char* kOrders[6] = {"RGB", "RBG", "GRB", "GBR", "BRG", "BGR"};
  if (req.channels == 1) {
    out[0] = 'M';
    return;
  }
  // The order must already be checked as 1 to 6. Order 3 gives G, R, B, so table 0 is the green
  // one; the copy leaves out the terminating zero.
  std::memcpy(out, kOrders[req.order - 1], 3);
}

// The first failing test decides the code, and the two outputs are set only once both bit depths
// have passed.
int32_t CheckRequest(const GammaLutRequest& r, uint32_t* entries, uint32_t* bytesPerEntry) {
  if (r.kind != 0 && r.kind != 8 && r.kind != 9) return kLutKind;
  if (!ValidSource(r.sourceId)) return kLutSource;
  if (r.unit > 3) return kLutUnit;
  if (r.channels != 1 && r.channels != 3) return kLutChannels;
  if (r.channels == 3 && (r.order < 1 || r.order > 6)) return kLutOrder;
  if (!ValidBits(r.inputBits)) return kLutInputBits;
  if (!ValidBits(r.outputBits)) return kLutOutputBits;
  *entries = uint32_t{1} << r.inputBits;
  *bytesPerEntry = r.outputBits == 8 ? 1 : 2;
  // Three channels of 16 bits in and out need 65536 * 3 * 2 = 393216 bytes.
  if (uint64_t{*entries} * r.channels * *bytesPerEntry > r.bufferSize) return kLutBuffer;
  return 0;
}

// Spreads 0 to the largest entry value evenly over n entries, rounding to nearest; n must be at
// least 2. With 256 two-byte entries, entry 1 is 65535 / 255 = 257. The top is 65535 for every
// two-byte table, also when the request asks for 12 or 14 output bits.
void FillIdentity(void* tables, uint32_t channels, uint32_t n, uint32_t bytesPerEntry) {
  const uint32_t max = bytesPerEntry == 1 ? 255 : 65535;
  for (uint32_t i = 0; i < n; ++i) {
    const double v = static_cast<double>(i) * max / (n - 1) + 0.5;
    uint32_t e = static_cast<uint32_t>(v);
    if (e > max) e = max;
    for (uint32_t c = 0; c < channels; ++c) {
      const size_t at = size_t{c} * n + i;
      if (bytesPerEntry == 1) static_cast<uint8_t*>(tables)[at] = static_cast<uint8_t>(e);
      else static_cast<uint16_t*>(tables)[at] = static_cast<uint16_t>(e);
    }
  }
}

}  // namespace

uint16_t GetImageSourceType(int32_t sourceIndex) {
  switch (sourceIndex) {
    case 0: case 1: case 2: return 0x1080;
    case 3: return 0x3200;
    case 4: return 0x3100;
    // 0 is itself a source id that ValidSource accepts, so an unknown index still leads to a
    // lookup.
    default: return 0;
  }
}

// Looks for an entry with the wanted letter, entry size, length and sub key, keeping one with sub
// key 0 as a fallback. The output table is written only after all checks have passed.
int32_t SeekSecondBaseGammaOnBlock(uint16_t kind, char letter, char subKey, char* chosenKey, int32_t entries,
                                   int32_t bytesPerEntry, const uint8_t* sub, uint32_t subSize, void* table,
                                   uint32_t* bytes) {
  *chosenKey = 15;
  *bytes = static_cast<uint32_t>(entries) * static_cast<uint32_t>(bytesPerEntry);
  if (sub == nullptr || subSize < kEntriesAt) return kLutBadEntry;
  uint32_t count = Get32i(sub + kEntryCountAt);
  if (count > kMaxEntries) count = kMaxEntries;
  // The entry list must lie inside the sub-block.
  if (kEntriesAt + uint64_t{kEntrySize} * count > subSize) return kLutBadEntry;
  const uint8_t* exact = nullptr;
  const uint8_t* fallback = nullptr;
  for (uint32_t i = 0; i < count && !exact; ++i) {
    const uint8_t* e = sub + kEntriesAt + kEntrySize * i;
    const uint32_t size = Get32i(e + 4);
    // This test comes before the letter is compared, so a bad size in an entry for another channel
    // also ends the search. Entries after an exact match are not looked at.
    if (size != 1 && size != 2 && size != 4) return kLutBadEntry;
    if (static_cast<char>(e[0]) != letter || size != static_cast<uint32_t>(bytesPerEntry) ||
        Get32i(e + 8) != static_cast<uint32_t>(entries))
      continue;
    if (static_cast<char>(e[1]) == subKey) exact = e;
    else if (e[1] == 0) fallback = e;
  }
  int32_t rc = 0;
  const uint8_t* chosen = exact;
  if (!chosen) {
    // Kind 0 stops here without an exact match. Kind 8 goes on and returns 0, so only a chosen key
    // of 0 shows that a fallback was taken.
    if (!fallback || ((kind & 0xF) != 8 && (kind & 0xF) != 9)) return kLutNoTable;
    chosen = fallback;
    rc = (kind & 0xF) == 9 ? kLutFallbackUsed : 0;
  }
  // The table must lie inside the sub-block.
  const uint64_t offset = Get32i(chosen + 12);
  // Comparing against the space left after the offset avoids a sum; the first test keeps the
  // subtraction from wrapping.
  if (offset > subSize || *bytes > subSize - offset) return kLutBadEntry;
  *chosenKey = exact ? subKey : 0;
  const uint8_t* src = sub + offset;
  for (int32_t i = 0; i < entries; ++i) {
    if (bytesPerEntry == 1) static_cast<uint8_t*>(table)[i] = src[i];
    else static_cast<uint16_t*>(table)[i] = Get16i(src + 2 * i);
  }
  return rc;
}

// Expects a request that CheckRequest has passed. If a later channel fails, the earlier tables are
// already written and counted in bytesOut; LoadGammaLUT then replaces both.
int32_t LoadSecondBaseGammaReadBuffer(const char* product, uint32_t moduleId, const GammaLutRequest& req,
                                      uint32_t* bytesOut, void* tables, uint32_t* entryWord, uint32_t* chosenKey,
                                      uint32_t fileSize, const void* file) {
  *bytesOut = 0;
  *entryWord = 0;
  *chosenKey = 15;
  uint32_t entryPos = 0, subSize = 0, subOffset = 0;
  int32_t rc = SeekImageProcessingSubParameterBlock(moduleId, product, static_cast<int16_t>(req.sourceId), fileSize,
                                                    file, &entryPos, &subSize, &subOffset);
  if (rc != 0) return rc;
  const uint8_t* bytes = static_cast<const uint8_t*>(file);
  if (entryPos + uint64_t{4} <= fileSize) *entryWord = Get32i(bytes + entryPos);
  const uint32_t n = uint32_t{1} << req.inputBits;
  const uint32_t bpe = req.outputBits == 8 ? 1 : 2;
  char letters[3];
  Letters(req, letters);
  int32_t result = 0;
  for (uint32_t c = 0; c < req.channels; ++c) {
    char key = 15;
    uint32_t got = 0;
    void* table = static_cast<uint8_t*>(tables) + size_t{c} * n * bpe;
    int32_t r = SeekSecondBaseGammaOnBlock(req.kind, letters[c], static_cast<char>(req.unit), &key,
                                           static_cast<int32_t>(n), static_cast<int32_t>(bpe), bytes + subOffset,
                                           subSize, table, &got);
    *chosenKey = static_cast<uint8_t>(key);
    // One fallback marks the whole result, and later exact matches do not clear it. The chosen
    // key, in contrast, is that of the last channel handled.
    if (r == kLutFallbackUsed) {
      result = r;
    } else if (r != 0) {
      return r;
    }
    *bytesOut += got;
  }
  return result;
}

int32_t LoadGammaLUT(const char* product, uint32_t moduleId, const GammaLutRequest* req, GammaLutResult* res,
                     uint32_t* bytesOut, void* tables, uint32_t fileSize, const void* file) {
  if (!req || !res || !bytesOut || !tables) return kLutBuffer;
  uint32_t n = 0, bpe = 0;
  // A refused request leaves the tables and bytesOut untouched, since the buffer may be too small
  // and the sizes may not be known yet.
  if (int32_t rc = CheckRequest(*req, &n, &bpe)) {
    res->bytesPerEntry = res->entries = res->channels = 0;
    return rc;
  }
  uint32_t entryWord = 0, chosen = 15;
  int32_t rc = LoadSecondBaseGammaReadBuffer(product, moduleId, *req, bytesOut, tables, &entryWord, &chosen,
                                             fileSize, file);
  res->bytesPerEntry = bpe;
  res->entries = n;
  res->channels = req->channels;
  res->sourceId = req->sourceId;
  res->chosenKey = chosen;
  if (rc != 0 && rc != kLutFallbackUsed) {
    FillIdentity(tables, req->channels, n, bpe);
    *bytesOut = req->channels * n * bpe;
    res->sourceId = kIdentitySource;
  }
  return rc;
}

int32_t GetSecondBaseGammaLUT(const char* product, const GammaLutRequest* req, GammaLutResult* res,
                              uint32_t* bytesOut, void* tables, uint32_t fileSize, const void* file) {
  return LoadGammaLUT(product, kSecondBaseGammaModule, req, res, bytesOut, tables, fileSize, file);
}

int32_t GetCopyGammaLUT(const char* product, const GammaLutRequest* req, GammaLutResult* res, uint32_t* bytesOut,
                        void* tables, uint32_t fileSize, const void* file) {
  return LoadGammaLUT(product, kCopyGammaModule, req, res, bytesOut, tables, fileSize, file);
}

namespace {

constexpr size_t kTable = 65536;

using LutReader = int32_t (*)(const char*, const GammaLutRequest*, GammaLutResult*, uint32_t*, void*, uint32_t,
                              const void*);

int32_t InitGammaTables(uint16_t** table, const void* file, uint32_t fileSize, const char* product,
                        int32_t sourceIndex, int32_t channels, LutReader read) {
  if (!table) return kGammaLutModule | kLutBuffer;
  *table = nullptr;
  auto* t = static_cast<uint16_t*>(std::calloc(3 * kTable, sizeof(uint16_t)));
  if (!t) return kGammaLutNoMemory;
  // Kind 8 keeps a fallback from coming back as a nonzero code, which would be taken as failure
  // below. The size 0x60000 is 393216 bytes, exactly the three tables allocated above.
  const GammaLutRequest req{8, GetImageSourceType(sourceIndex), 0, static_cast<uint16_t>(channels), 1, 16, 16,
                            0x60000};
  GammaLutResult res{};
  uint32_t bytes = 0;
  int32_t rc = read(product, &req, &res, &bytes, t, fileSize, file);
  if (rc != 0) {
    std::free(t);
    // The lookup's code goes in the low 16 bits: no table (80) becomes 0x30000050.
    return kGammaLutModule | (rc & 0xFFFF);
  }
  // The lookup filled only the first table, while callers are handed three.
  if (channels == 1) {
    std::memcpy(t + kTable, t, kTable * sizeof(uint16_t));
    std::memcpy(t + 2 * kTable, t, kTable * sizeof(uint16_t));
  }
  *table = t;
  return 0;
}

}  // namespace

int32_t sm2ndBaseGamma_Initialize(uint16_t** table, const void* file, uint32_t fileSize, const char* product,
                                  int32_t sourceIndex, int32_t channels) {
  return InitGammaTables(table, file, fileSize, product, sourceIndex, channels, &GetSecondBaseGammaLUT);
}

int32_t CopyGamma_Initialize(uint16_t** table, const void* file, uint32_t fileSize, const char* product,
                             int32_t sourceIndex) {
  // Three channels are requested whatever the colour mode, so the one-channel copy is not used on
  // this route.
  return InitGammaTables(table, file, fileSize, product, sourceIndex, 3, &GetCopyGammaLUT);
}

}  // namespace dravix::older
