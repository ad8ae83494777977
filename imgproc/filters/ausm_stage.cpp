// Line stage of the unsharp mask: one line in, zero or more lines out, reached
// through the unsharp-mask function table.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "imgproc/filters/ausm_stage.h"
#include "imgproc/filters/filter_modules.h"
#include "imgproc/filters/filter_desc.h"
#include "imgproc/filters/stage_util.h"

namespace dravix::filters {
namespace {

// Results share one number space: the module sits in the high bits and a reason in the low 16, so
// a filter code of 215 leaves here as 0x050000D7.
constexpr int32_t kStageModule = 0x05000000;
constexpr int32_t kStageNoMemory = 0x05010000;
constexpr int32_t kStageComplete = 0x05030000;

// Rows wait in output between calls: next indexes the one to hand out and rowsHeld counts those
// left. The first error sticks, kept as the raw filter code and wrapped by StageError only when
// reported.
struct AusmStage {
  uint32_t totalRows = 0;
  uint32_t rowsFed = 0;
  int32_t error = 0;
  uint32_t rowsHeld = 0;
  uint32_t next = 0;
  uint32_t bytesPerLine = 0;
  uint8_t* input = nullptr;   // the caller's line, copied: one line
  uint8_t* output = nullptr;  // output room: outputSize bytes, whole lines
  uint32_t outputSize = 0;
  FilterImageDesc band{};
  FilterImageDesc written{};
  AusmMode mode{};
  AusmEndFn end = nullptr;
  AusmExecFn exec = nullptr;
};

// Works on a half-built stage too, since free accepts null. It does not call end, which is left to
// ausm_terminate.
void FreeStage(AusmStage* s) {
  std::free(s->input);
  std::free(s->output);
  delete s;
}

int32_t StageError(int32_t e) { return kStageModule | (e & 0xFFFF); }

// Runs the filter on one new row, or on none to flush. Output is refilled from its start, so rows
// not yet fetched are lost: drain ausm_get_line before feeding again. The count is cleared first
// so that a failed run leaves nothing to hand out.
void RunBand(AusmStage* s, uint32_t rows) {
  s->band.height = rows;
  s->rowsHeld = 0;
  s->next = 0;
  int32_t rc = s->exec(s->input, s->bytesPerLine, &s->band, s->output, s->outputSize, &s->written);
  if (rc != 0) {
    s->error = rc;
    return;
  }
  s->rowsHeld = s->written.height;
}

}  // namespace
}  // namespace dravix::filters

using namespace dravix::filters;

namespace dravix::filters {

int32_t OpenAusmStage(void** out, const AusmStageSetup& in) {
  if (out == nullptr) return StageError(kErrState);
  *out = nullptr;
  if (in.init == nullptr || in.end == nullptr || in.exec == nullptr) return StageError(kErrState);
  auto* s = new (std::nothrow) AusmStage;
  if (s == nullptr) return kStageNoMemory;
  s->totalRows = in.height;
  s->bytesPerLine = in.bytesPerLine;
  // Multiplied in 64 bits so that an oversized request is refused, not wrapped: 70000 rows of
  // 70000 bytes make 4.9e9, above UINT32_MAX.
  const uint64_t room = uint64_t(in.outputRows ? in.outputRows : 1) * s->bytesPerLine;
  if (s->bytesPerLine == 0 || room > UINT32_MAX) {
    FreeStage(s);
    return StageError(kErrStride);
  }
  s->outputSize = uint32_t(room);
  s->input = static_cast<uint8_t*>(std::calloc(1, s->bytesPerLine));
  s->output = static_cast<uint8_t*>(std::calloc(1, s->outputSize));
  if (s->input == nullptr || s->output == nullptr) {
    FreeStage(s);
    return kStageNoMemory;
  }
  FilterImageDesc& d = s->band;
  d.width = in.width;
  d.stride = s->bytesPerLine;
  d.height = s->totalRows;
  d.xResolution = d.yResolution = in.resolution;
  d.channels = in.channels;
  d.bits = in.bits;
  s->written = d;
  s->mode = in.mode;
  s->end = in.end;
  s->exec = in.exec;

  // The handle is published only after init succeeds, so on failure the caller is left with null
  // and end is not called.
  int32_t rc = in.init(in.data, in.size, in.product, &s->mode, &s->band, &s->written);
  if (rc != 0) {
    FreeStage(s);
    return StageError(rc);
  }
  *out = s;
  return 0;
}

// Gives the number of rows ready to fetch, or a wrapped error; the module bits keep the two apart.
int32_t AusmStageStatus(const void* handle) {
  auto* s = static_cast<const AusmStage*>(handle);
  if (s == nullptr) return StageError(kErrState);
  return s->error != 0 ? StageError(s->error) : int32_t(s->rowsHeld);
}

}  // namespace dravix::filters

extern "C" int32_t ausm_initialize(void** out, const ParamInfo_struct* info, const StageImageInfo* image) {
  if (out == nullptr) return StageError(kErrState);
  *out = nullptr;
  if (info == nullptr || image == nullptr) return StageError(kErrState);
  AusmStageSetup in;
  in.init = TableSlot<AusmInitFn>(info->holder, 1);
  in.end = TableSlot<AusmEndFn>(info->holder, 2);
  in.exec = TableSlot<AusmExecFn>(info->holder, 3);
  in.width = FieldU32(image->width);
  in.height = FieldU32(image->height);
  in.bytesPerLine = FieldU32(image->bytesPerLine);
  // The lower resolution serves both axes: 300 by 600 is treated as 300.
  in.resolution = FieldU32(std::min(image->xResolution, image->yResolution));
  // Clamped before narrowing, as a plain cast would turn 258 into a plausible 2 instead of 255.
  in.channels = uint8_t(std::clamp<int64_t>(image->channels, 0, 255));
  in.bits = uint8_t(std::clamp<int64_t>(image->bits, 0, 255));
  uint32_t third = uint32_t(image->reserved[2]);
  // Values 3 and 5 set both selectorA and selectorC; 4, 6 and 7 set selectorA alone.
  in.mode.selectorA = (third >= 3 && third <= 7) ? 1 : 0;
  int32_t sc = image->scanClass;
  in.mode.selectorB = (sc == 0 || sc == 1 || sc == 3) ? 2 : 0;
  in.mode.selectorC = (third == 3 || third == 5) ? 1 : 0;
  in.mode.sourceClass = uint16_t(image->reserved[1]);
  in.mode.selectorD = image->reductionFactor != 0 ? 1 : 0;
  in.mode.selectorE = 1;
  in.data = image->paramData;
  in.size = image->paramSize;
  in.product = image->product;
  return OpenAusmStage(out, in);
}

// The line must hold bytesPerLine bytes. After an error further lines are ignored, and the failure
// shows up in ausm_get_line or AusmStageStatus.
extern "C" void ausm_set_line(void* handle, const uint8_t* line) {
  auto* s = static_cast<AusmStage*>(handle);
  if (s == nullptr || s->error != 0) return;
  if (line == nullptr) {
    s->error = kErrState;
    return;
  }
  std::memcpy(s->input, line, s->bytesPerLine);
  RunBand(s, 1);
  ++s->rowsFed;
}

// Returns 1 with a line copied, 0 when more input is needed, kStageComplete at the end, else an
// error. Once all rows are fed, each call that finds nothing held flushes again; if a flush yields
// two rows, two calls return 1 and the next one flushes once more.
extern "C" int32_t ausm_get_line(void* handle, uint8_t* line) {
  auto* s = static_cast<AusmStage*>(handle);
  if (s == nullptr || line == nullptr) return StageError(kErrState);
  if (s->error != 0) return StageError(s->error);
  if (s->rowsHeld == 0) {
    if (s->rowsFed < s->totalRows) return 0;
    RunBand(s, 0);  // flush the rows still held back
    if (s->error != 0) return StageError(s->error);
    if (s->rowsHeld == 0) return kStageComplete;
  }
  // Rows lie written.stride apart, but bytesPerLine bytes are copied, so the caller's buffer needs
  // that much room.
  std::memcpy(line, s->output + size_t(s->next) * s->written.stride, s->bytesPerLine);
  --s->rowsHeld;
  ++s->next;
  return 1;
}

// Calls end before the buffers go, and clears the handle so that a second call does nothing.
extern "C" void ausm_terminate(void** handle) {
  if (handle == nullptr || *handle == nullptr) return;
  auto* s = static_cast<AusmStage*>(*handle);
  s->end();
  FreeStage(s);
  *handle = nullptr;
}
