// Line stage of the smoothing module, called directly by the engine's base chain.
#include <cstdlib>
#include <cstring>
#include <new>

#include "imgproc/filters/filter_modules.h"
#include "imgproc/filters/filter_desc.h"

namespace dravix::filters {
namespace {

constexpr int32_t kStageModule = 0x06000000;
constexpr int32_t kStageNoMemory = 0x06010000;
constexpr int32_t kStageComplete = 0x06030000;
constexpr uint64_t kBufferLines = 100;

// One handle's state. SMAC_set_line fills buffer from its start, and SMAC_get_line hands the rows
// out from readPos while rowsHeld counts down. rowsToCome counts the input lines still expected,
// and error keeps the first failure.
struct SmacStage {
  FilterImageDesc band{};
  FilterImageDesc written{};
  SmacMode mode{};
  uint8_t* buffer = nullptr;
  const uint8_t* readPos = nullptr;
  uint32_t rowsHeld = 0;
  uint32_t bytesPerLine = 0;
  uint32_t rowsToCome = 0;
  int32_t error = 0;
  uint32_t bufferSize = 0;
};

// Keeps the low 16 bits of the code under the module number: 216 becomes 0x060000D8.
int32_t StageError(int32_t e) { return kStageModule | (e & 0xFFFF); }

void FreeStage(SmacStage* s) {
  std::free(s->buffer);
  delete s;
}

}  // namespace
}  // namespace dravix::filters

using namespace dravix::filters;

extern "C" int32_t smSMAC_Initialize(void** out, int32_t mode, int32_t sourceClass, int32_t width, int32_t height,
                                     int32_t channels, int32_t bits, int32_t xResolution, int32_t yResolution,
                                     int32_t bytesPerLine, const uint8_t* data, uint32_t size, const char* product) {
  if (out == nullptr) return StageError(kErrState);
  *out = nullptr;
  if (bytesPerLine <= 0) return StageError(kErrStride);
  if (width < 0 || height < 0 || xResolution < 0 || yResolution < 0) return StageError(kErrWidth);
  auto* s = new (std::nothrow) SmacStage;
  if (s == nullptr) return kStageNoMemory;
  // Multiplied in 64 bits because the size is kept in 32: a line of 42949673 bytes gives
  // 4294967300, which is just too large and is refused.
  uint64_t bufferSize = kBufferLines * uint64_t(bytesPerLine);
  if (bufferSize > UINT32_MAX) {
    FreeStage(s);
    return kStageNoMemory;
  }
  s->bufferSize = uint32_t(bufferSize);
  s->buffer = static_cast<uint8_t*>(std::calloc(1, s->bufferSize));
  if (s->buffer == nullptr) {
    FreeStage(s);
    return kStageNoMemory;
  }
  s->bytesPerLine = uint32_t(bytesPerLine);
  s->band = {uint32_t(width), uint32_t(bytesPerLine), uint32_t(height), uint32_t(xResolution),
             uint32_t(yResolution), uint8_t(channels), uint8_t(bits), 0, 0};
  // A plain narrowing would turn 257 channels into 1, so values outside a byte become 0 instead.
  if (channels < 0 || channels > 255) s->band.channels = 0;
  if (bits < 0 || bits > 255) s->band.bits = 0;
  s->written = s->band;
  // 255 stands for a mode that does not fit a byte; SmacInit refuses it, as it does each mode
  // above 1.
  s->mode.mode = uint8_t(mode < 0 || mode > 255 ? 255 : mode);
  s->mode.sourceClass = uint16_t(sourceClass);
  s->rowsToCome = uint32_t(height);
  // SmacInit must see the full image height; the band shrinks to one row only afterwards. As the
  // module state is process-wide, this fails while another stage is open.
  if (int32_t rc = SmacInit(data, size, product, &s->mode, &s->band, &s->written)) {
    FreeStage(s);
    return StageError(rc);
  }
  s->rowsHeld = 0;
  s->band.height = 1;
  s->written.height = 1;
  s->readPos = s->buffer;
  *out = s;
  return 0;
}

extern "C" int32_t SMAC_set_line(void* handle, uint8_t* line) {
  auto* s = static_cast<SmacStage*>(handle);
  if (s == nullptr) return 0;
  int32_t rc = line == nullptr ? kErrState
                               : SmacExec(line, s->bytesPerLine, &s->band, s->buffer, s->bufferSize, &s->written);
  // Rows not yet fetched are dropped here, so the caller should drain them with SMAC_get_line
  // before giving the next line.
  s->readPos = s->buffer;
  s->rowsHeld = 0;
  if (rc != 0) {
    // A failure shows here only as 0 rows; SMAC_get_line reports the first one from then on.
    if (s->error == 0) s->error = rc;
  } else {
    s->rowsHeld = s->written.height;
  }
  if (s->rowsToCome > 0) --s->rowsToCome;
  return int32_t(s->rowsHeld);
}

extern "C" int32_t SMAC_get_line(void* handle, uint8_t* line) {
  auto* s = static_cast<SmacStage*>(handle);
  if (s == nullptr || line == nullptr) return StageError(kErrState);
  if (s->error != 0) return StageError(s->error);
  if (s->rowsHeld > 0) {
    std::memcpy(line, s->readPos, s->bytesPerLine);
    s->readPos += s->written.stride;
    --s->rowsHeld;
    return 1;
  }
  // 0 without a row asks the caller for more input.
  if (s->rowsToCome != 0) return 0;
  s->band.height = 0;  // a flush: the rows held back come out
  // The output line serves only as a non-null source, since a band of height 0 has no rows to
  // convert. Returning 0 below means rows are now held and the caller should call again.
  SMAC_set_line(s, line);
  if (s->error != 0) return StageError(s->error);
  return s->rowsHeld == 0 ? kStageComplete : 0;
}

extern "C" void smSMAC_Terminate(void** handle) {
  // The handle is cleared at the end, so a repeated call does nothing.
  if (handle == nullptr || *handle == nullptr) return;
  SmacEnd();
  FreeStage(static_cast<SmacStage*>(*handle));
  *handle = nullptr;
}
