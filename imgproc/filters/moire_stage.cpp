// Line stage of the moire reduction, reached through the moire function table.
#include <cstdlib>
#include <cstring>
#include <new>

#include "imgproc/filters/filter_modules.h"
#include "imgproc/filters/filter_desc.h"
#include "imgproc/filters/stage_util.h"

namespace dravix::filters {
namespace {

// Combined with an error code in the low bits of a result.
constexpr int32_t kStageModule = 0x0D000000;
constexpr int32_t kStageNoMemory = 0x0D010000;
constexpr uint64_t kSpareRows = 20;

// One open stage. The buffer holds the output of the latest call that produced rows; written is
// the number of those rows and held how many are still to be fetched.
struct MoireStage {
  int32_t error = 0;
  MoireExecArgs exec{};
  MoireCalcArgs calc{};
  uint8_t* buffer = nullptr;
  size_t bufferSize = 0;
  uint32_t linesFed = 0;
  uint32_t totalLines = 0;
  uint32_t held = 0;
  uint32_t written = 0;
  void*** holder = nullptr;
};

}  // namespace
}  // namespace dravix::filters

using namespace dravix::filters;

// Sets up a stage that feeds the table's execute function one line at a time. Slots 1 and 2 of the
// table must be filled; on failure the handle stays null.
extern "C" int32_t moire_initialize(void** out, const ParamInfo_struct* info, const StageImageInfo* image) {
  if (out == nullptr) return kStageModule | kErrState;
  *out = nullptr;
  if (info == nullptr || image == nullptr) return kStageModule | kErrState;
  auto calc = TableSlot<MoireCalcFn>(info->holder, 1);
  if (calc == nullptr || TableSlot<MoireExecFn>(info->holder, 2) == nullptr) return kStageModule | kErrState;
  auto* s = new (std::nothrow) MoireStage;
  if (s == nullptr) return kStageNoMemory;
  s->holder = info->holder;
  MoireImage src{};
  src.channels = FieldU16(image->channels);
  src.bits = FieldU16(image->bits);
  src.width = FieldU32(image->width);
  src.stride = FieldU32(image->bytesPerLine);
  // A height of one block makes the calculation return the size of a single output row; the spare
  // rows are added to that.
  src.height = FieldU32(image->reductionFactor);
  src.xResolution = FieldU32(image->xResolution);
  src.yResolution = FieldU32(image->yResolution);
  src.alignment = 1;
  const uint16_t factor = FieldU16(image->reductionFactor);
  s->calc = {src, src, factor, factor, image->paramData, image->paramSize, image->product};
  uint32_t size = calc(&s->calc);
  s->bufferSize = size_t(size) + kSpareRows * s->calc.dest.stride;
  // At least one byte is requested, so a null result can only mean that memory ran out.
  s->buffer = static_cast<uint8_t*>(std::calloc(1, s->bufferSize == 0 ? 1 : s->bufferSize));
  if (s->buffer == nullptr) {
    delete s;
    return kStageNoMemory;
  }
  MoireExecArgs& e = s->exec;
  e.dest = s->calc.dest;
  e.destPtr = s->buffer;
  e.source = src;
  e.source.height = 1;
  e.sourcePtr = nullptr;
  e.xFactor = e.yFactor = factor;
  e.first = 1;
  e.last = 0;
  e.data = image->paramData;
  e.size = image->paramSize;
  e.product = image->product;
  s->totalLines = FieldU32(image->height);
  *out = s;
  return 0;
}

// Returns the number of output rows now ready, 0 while the module is still collecting lines, or an
// error code. Output is written from the start of the buffer each time, so ready rows have to be
// fetched before the next line is set.
extern "C" int32_t moire_set_line(void* handle, const uint8_t* line) {
  auto* s = static_cast<MoireStage*>(handle);
  if (s == nullptr) return kStageModule | kErrState;
  auto exec = TableSlot<MoireExecFn>(s->holder, 2);
  if (exec == nullptr || line == nullptr) return s->error = kErrState;
  if (s->linesFed + 1 == s->totalLines) s->exec.last = 1;
  ++s->linesFed;
  // Lines of an incomplete last block are dropped; they are not shown to the
  // module before the last call, where they would still count as neighbours.
  const uint32_t factor = s->exec.yFactor;
  if (!s->exec.last && factor > 0 && s->linesFed > s->totalLines / factor * factor) return 0;
  s->exec.sourcePtr = line;
  // The call overwrites the description with what it produced, often a height of 0, while
  // moire_get_line needs the planned stride.
  MoireImage dest = s->exec.dest;
  int32_t rc = exec(&s->exec);
  if (rc != 0) {
    s->error = rc & 0xFF;
    s->exec.dest = dest;
    return rc;
  }
  s->exec.first = 0;
  uint32_t rows = s->exec.dest.height;
  if (rows > 0) s->written = s->held = rows;
  s->exec.dest = dest;  // the next call again offers the whole buffer
  return int32_t(rows);
}

// Hands out the held rows in order, returning 1 for each and 0 when none is left. An error stored
// by moire_set_line is reported from then on.
extern "C" int32_t moire_get_line(void* handle, uint8_t* line) {
  auto* s = static_cast<MoireStage*>(handle);
  if (s == nullptr || line == nullptr) return kStageModule | kErrState;
  if (s->error != 0) return kStageModule | (s->error & 0xFFFF);
  if (s->held == 0) return 0;
  // With 3 rows written and 2 held, this is row 1.
  std::memcpy(line, s->buffer + size_t(s->written - s->held) * s->exec.dest.stride, s->exec.dest.stride);
  --s->held;
  return 1;
}

extern "C" void moire_terminate(void** handle) {
  if (handle == nullptr || *handle == nullptr) return;
  auto* s = static_cast<MoireStage*>(*handle);
  // An unfinished image still occupies the module's process-wide state, which only a last call or
  // a cancel releases.
  if (s->linesFed < s->totalLines || s->exec.last == 0) {
    if (auto cancel = TableSlot<MoireCancelFn>(s->holder, 3)) cancel();
  }
  std::free(s->buffer);
  delete s;
  *handle = nullptr;
}
