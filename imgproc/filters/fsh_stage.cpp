// Line stage of the 3-D lookup-table colour conversion, bound to the P file that
// the colour-conversion plug-in info carries.
#include <cstdlib>
#include <cstring>
#include <new>

#include "imgproc/filters/filter_modules.h"
#include "imgproc/filters/byte_order.h"
#include "imgproc/filters/file_load.h"
#include "imgproc/filters/fsh_stage.h"
#include "imgproc/filters/plugin_data.h"
#include "imgproc/filters/stage_util.h"

namespace dravix::filters {
namespace {

constexpr int32_t kStageFailed = 0x50010000;
// The file starts with 24 bytes whose last four hold the entry count; entries of 24 bytes each
// follow.
constexpr uint64_t kPHeader = 24;
constexpr uint64_t kPEntry = 24;

// Owns handle, work and spread. The holder and table are borrowed: table points into info->data,
// so that data and the function table must outlive the stage.
struct FshStage {
  void*** holder = nullptr;
  void* handle = nullptr;
  const uint8_t* table = nullptr;
  int32_t width = 0, height = 0, bits = 0;
  uint32_t modeWord = 0;
  int32_t channelsIn = 0, channelsOut = 0;
  size_t sampleBytes = 0;
  uint8_t* work = nullptr;     // three input samples per pixel
  uint8_t* spread = nullptr;   // three 16-bit output samples per pixel (one-channel input)
  size_t workSize = 0;
};

// Does not release the conversion handle; callers do that first, while the stage still holds the
// pointer.
void FreeStage(FshStage* s) {
  std::free(s->work);
  std::free(s->spread);
  delete s;
}

// Adds one bit chosen by the type and keeps the bits already in modeWord. Type 4 with mode word
// 0x0001 gives 0x4001, which FindPTable compares with the first 16 bits of each entry.
uint32_t ComposeModeWord(int32_t type, int32_t modeWord) {
  uint32_t w = uint32_t(modeWord);
  if (type == 3 || type == 5) return w | 0x2000;
  if (type == 4 || type == 6) return w | 0x4000;
  return w | 0x8000;
}

}  // namespace

// The first entry for the mode word whose table lies inside the file.
bool FindPTable(const uint8_t* file, size_t size, uint32_t word, int32_t bits, const uint8_t** table, uint16_t* n) {
  if (file == nullptr || size < kPHeader) return false;
  uint64_t count = ReadLE32(file + 20);
  // The sum is done in 64 bits, so a huge entry count cannot wrap round and pass the size test.
  if (count == 0 || kPHeader + kPEntry * count > size) return false;
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* e = file + kPHeader + kPEntry * i;
    if (ReadLE16(e) != (word & 0xFFFF)) continue;
    uint64_t points = ReadLE16(e + 2), offset = ReadLE32(e + 20);
    uint64_t limit = (uint64_t(1) << bits) + 1;
    // The first matching entry decides: if its point count or its range is bad the search fails,
    // and later entries with the same word are not tried.
    if (points < 2 || points > limit) return false;
    // Testing the offset first keeps size - offset from wrapping. A table of 17 points per axis
    // needs 6 * 4913 = 29478 bytes.
    if (offset > size || 6 * points * points * points > size - offset) return false;
    *table = file + offset;
    *n = uint16_t(points);
    return true;
  }
  return false;
}

}  // namespace dravix::filters

using namespace dravix::filters;

// On entry info->data holds the file's path, on success the loaded bytes. Call it before
// ijfshlib_initialize, whose stages keep pointers into those bytes.
extern "C" int32_t startIJFSHLIB(ParamInfo_struct* info) {
  if (info == nullptr) return 0x0400FFFF;
  // The size travels in front of the loaded bytes.
  void* file = nullptr;
  int rc = LoadPluginDataFile(static_cast<const char*>(info->data), &file);
  if (rc != 0) return 0x04000000 | (rc & 0xFFFF);
  // The path is released only after the load has used it; a failed load leaves info->data as it
  // was.
  FreePluginData(info->data);
  info->data = file;
  return 0;
}

extern "C" int32_t ijfshlib_initialize(void** out, const ParamInfo_struct* info, int32_t type, int32_t modeWord,
                                       int32_t width, int32_t height, int32_t bits, int32_t channelsIn,
                                       int32_t channelsOut) {
  if (out == nullptr) return kStageFailed;
  *out = nullptr;
  if (info == nullptr || width <= 0 || bits < 1 || bits > 16) return kStageFailed;
  // A one-channel line has no room for three converted samples per pixel.
  bool shapeOk = (channelsIn == 3 && (channelsOut == 3 || channelsOut == 1)) || (channelsIn == 1 && channelsOut == 1);
  if (!shapeOk) return kStageFailed;
  // Slots 1, 2 and 3 hold allocate, free and execute. All three are checked now, before anything
  // is allocated.
  auto alloc = TableSlot<FSHAllocFn>(info->holder, 1);
  auto release = TableSlot<FSHFreeFn>(info->holder, 2);
  if (alloc == nullptr || release == nullptr || TableSlot<FSHExecFn>(info->holder, 3) == nullptr)
    return kStageFailed;

  auto* s = new (std::nothrow) FshStage;
  if (s == nullptr) return kStageFailed;
  s->holder = info->holder;
  s->width = width;
  s->height = height;
  s->bits = bits;
  s->channelsIn = channelsIn;
  s->channelsOut = channelsOut;
  s->sampleBytes = bits <= 8 ? 1 : 2;
  s->workSize = size_t(width) * 3 * s->sampleBytes;
  s->work = static_cast<uint8_t*>(std::malloc(s->workSize));
  // Converted samples are 16 bits whatever the input depth, hence 6 bytes per pixel.
  if (channelsIn == 1) s->spread = static_cast<uint8_t*>(std::malloc(size_t(width) * 6));
  if (s->work == nullptr || (channelsIn == 1 && s->spread == nullptr)) {
    FreeStage(s);
    return kStageFailed;
  }
  s->modeWord = ComposeModeWord(type, modeWord);
  uint16_t n = 0;
  if (!FindPTable(static_cast<const uint8_t*>(info->data), PluginDataSize(info->data), s->modeWord, bits, &s->table, &n)) {
    FreeStage(s);
    return kStageFailed;
  }
  // 0xF101 selects all three axes and an unsigned 16-bit table. With null grids and the same n
  // everywhere, FSHAlloc builds one set of tables and the other two axes share it.
  const FSHHeader header{0xF101, uint16_t(bits), 3, {n, n, n}, {nullptr, nullptr, nullptr}};
  int32_t rc = alloc(&s->handle, &header);
  if (rc != 0) {
    // A failed allocation can still leave a partly built handle, which has to be released before
    // the stage goes.
    if (s->handle != nullptr) release(&s->handle);
    FreeStage(s);
    return rc;
  }
  *out = s;
  return 0;
}

// Converts one line in place and returns 1 on success. With three input channels the buffer must
// hold 6 bytes per pixel even when one channel is wanted or the input is 8-bit, because all three
// samples are written there first.
extern "C" int32_t ijfshlib_set_and_get_line(void* handle, uint16_t* line) {
  auto* s = static_cast<FshStage*>(handle);
  if (s == nullptr || line == nullptr) return -1;
  auto exec = TableSlot<FSHExecFn>(s->holder, 3);
  if (exec == nullptr) return -1;
  auto* bytes = reinterpret_cast<uint8_t*>(line);
  const void* source = line;
  void* dest = line;
  const size_t w = size_t(s->width), sb = s->sampleBytes;
  if (s->channelsIn == 3) {
    // At 16 bits the samples keep their size and are converted in place; other depths are read
    // from a copy.
    if (s->bits != 16) {
      std::memcpy(s->work, bytes, s->workSize);
      source = s->work;
    }
  } else {
    // Repeats the single sample three times, so a grey value v is looked up as (v, v, v).
    for (size_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) std::memcpy(s->work + (3 * x + c) * sb, bytes + x * sb, sb);
    source = s->work;
    dest = s->spread;
  }
  int32_t rc = exec(&s->handle, source, dest, s->table, s->width, 3, 3);
  if (rc != 0) return rc;
  if (s->channelsOut == 1) {
    auto* from = static_cast<const uint8_t*>(dest);
    // Keeps the first sample of each pixel. Going forward is fine in place because the write
    // position never passes the read position: pixel 2 moves from byte 12 to byte 4.
    for (size_t x = 0; x < w; ++x) std::memmove(bytes + 2 * x, from + 6 * x, 2);
  }
  return 1;
}

extern "C" void ijfshlib_terminate(void** handle) {
  if (handle == nullptr || *handle == nullptr) return;
  auto* s = static_cast<FshStage*>(*handle);
  // Comes before FreeStage, which deletes the structure that holds the handle.
  if (auto release = TableSlot<FSHFreeFn>(s->holder, 2)) release(&s->handle);
  FreeStage(s);
  *handle = nullptr;
}
