// The oldest library's forms of the unsharp-mask and colour-conversion line stages.
#include <cstdlib>
#include <cstring>
#include <new>

#include "imgproc/filters/ausm_stage.h"
#include "imgproc/filters/direct_entries.h"
#include "imgproc/filters/file_load.h"
#include "imgproc/filters/fsh_stage.h"
#include "imgproc/filters/stage_util.h"

namespace dravix::older {
namespace {

constexpr int32_t kFshFailed = 0x50010000;

// A negative field becomes 0; a plain cast would turn -1 into 4294967295.
uint32_t Field(int32_t v) { return v < 0 ? 0u : uint32_t(v); }

// State behind one colour-conversion handle. It owns handle and work; table is borrowed, and
// FreeFsh does not release it.
struct DirectFshStage {
  void* handle = nullptr;
  const uint8_t* table = nullptr;
  int32_t width = 0, height = 0, bits = 0;
  uint32_t modeWord = 0;
  uint8_t* work = nullptr;  // width x bits / 8 x 3 bytes
  size_t workSize = 0;
};

// Also takes a half-built stage: handle is still null when a step before FSHAlloc fails, and free
// accepts a null work buffer.
void FreeFsh(DirectFshStage* s) {
  if (s->handle != nullptr) FSHFree(&s->handle);
  std::free(s->work);
  delete s;
}

}  // namespace

int32_t ausm_initialize(void** out, const AusmGeometry* g, int32_t sourceClass, uint32_t type, int32_t scanKind,
                        int32_t flag, const uint8_t* data, uint32_t size, const char* product) {
  if (out == nullptr) return 0x05000000 | 240;
  *out = nullptr;
  if (g == nullptr) return 0x05000000 | 240;
  filters::AusmStageSetup in;
  in.init = &AusmInit;
  in.end = &AusmEnd;
  in.exec = &AusmExec;
  in.width = Field(g->width);
  in.height = Field(g->height);
  in.bytesPerLine = Field(g->bytesPerLine);
  // The lower of the two resolutions counts: 600 by 300 gives 300.
  in.resolution = Field(g->xResolution < g->yResolution ? g->xResolution : g->yResolution);
  // Out-of-range values become 0 rather than being cut to eight bits, where 257 channels would
  // pass as 1.
  in.channels = uint8_t(g->channels < 0 || g->channels > 255 ? 0 : g->channels);
  in.bits = uint8_t(g->bits < 0 || g->bits > 255 ? 0 : g->bits);
  in.mode.selectorA = (type >= 3 && type <= 7) ? 1 : 0;
  in.mode.selectorB = (scanKind == 0 || scanKind == 1 || scanKind == 3) ? 2 : 0;
  in.mode.selectorC = (type == 3 || type == 5) ? 1 : 0;
  in.mode.sourceClass = uint16_t(sourceClass);
  in.mode.selectorD = flag != 0 ? 1 : 0;
  in.mode.selectorE = 1;
  in.data = data;
  in.size = size;
  in.product = product;
  in.outputRows = 1;
  return filters::OpenAusmStage(out, in);
}

// The leading :: reaches the global function; without it this one would call itself. The outcome
// is read from the handle afterwards.
int32_t ausm_set_line(void* handle, const uint8_t* line) {
  ::ausm_set_line(handle, line);
  return filters::AusmStageStatus(handle);
}

int32_t startIJFSHLIB(PFileRecord* record) {
  if (record == nullptr) return -1;
  void* file = nullptr;
  size_t size = 0;
  // The path may fill the whole array, so its last byte is forced to 0 before it is read as a
  // string.
  record->path[kPFilePathSize - 1] = 0;
  if (filters::LoadWholeFile(record->path, &file, &size) != 0) return -1;
  // Released only after the new load succeeded, so a failed call leaves the previous file and size
  // in place. The old pointer must be null or a malloc'ed block.
  std::free(record->file);
  record->file = static_cast<uint8_t*>(file);
  record->size = size;
  return 0;
}

int32_t ijfshlib_initialize(void** out, const PFileRecord* pfile, int32_t type, int32_t modeWord, int32_t width,
                            int32_t height, int32_t bits) {
  if (out == nullptr) return kFshFailed;
  *out = nullptr;
  if (pfile == nullptr || width <= 0 || bits < 1 || bits > 16) return kFshFailed;
  auto* s = new (std::nothrow) DirectFshStage;
  if (s == nullptr) return kFshFailed;
  s->width = width;
  s->height = height;
  s->bits = bits;
  // Three samples per pixel: 1000 pixels take 3000 bytes at 8 bits and 6000 at 16.
  s->workSize = size_t(width) * size_t(bits) / 8 * 3;
  s->work = static_cast<uint8_t*>(std::malloc(s->workSize ? s->workSize : 1));
  if (s->work == nullptr) {
    FreeFsh(s);
    return kFshFailed;
  }
  uint32_t word = uint32_t(modeWord);
  word |= type == 3 ? 0x2000 : type == 4 ? 0x4000 : 0x8000;
  s->modeWord = word;
  uint16_t n = 0;
  if (!filters::FindPTable(pfile->file, pfile->size, word, bits, &s->table, &n)) {
    FreeFsh(s);
    return kFshFailed;
  }
  const FSHHeader header{0xF101, uint16_t(bits), 3, {n, n, n}, {nullptr, nullptr, nullptr}};
  int32_t rc = FSHAlloc(&s->handle, &header);
  if (rc != 0) {
    FreeFsh(s);
    return rc;
  }
  *out = s;
  return 0;
}

// The line is input and output at once: it is copied to work, which FSHExec reads while its result
// goes over the line. Gives 1 for a converted line and -1 on failure.
int32_t ijfshlib_set_and_get_line(void* handle, uint16_t* line) {
  auto* s = static_cast<DirectFshStage*>(handle);
  if (s == nullptr || line == nullptr) return -1;
  std::memcpy(s->work, line, s->workSize);
  return FSHExec(&s->handle, s->work, line, s->table, s->width, 3, 3) == 0 ? 1 : -1;
}

// Clears the caller's pointer, so a second call does nothing.
void ijfshlib_terminate(void** handle) {
  if (handle == nullptr || *handle == nullptr) return;
  FreeFsh(static_cast<DirectFshStage*>(*handle));
  *handle = nullptr;
}

}  // namespace dravix::older
