// The unsharp-mask line stage opened from explicit geometry and module entry points,
// for the initialise forms of each library.
#pragma once

#include <cstdint>

#include "dravix_filters.h"

namespace dravix::filters {

struct AusmStageSetup {
  AusmInitFn init = nullptr;
  AusmEndFn end = nullptr;
  AusmExecFn exec = nullptr;
  uint32_t width = 0, height = 0, bytesPerLine = 0, resolution = 0;
  uint8_t channels = 0, bits = 0;
  AusmMode mode{};
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  const char* product = nullptr;
  // Rows of output room offered per call: each call and each flush writes at most
  // this many rows.
  uint32_t outputRows = 2;
};

// 0, 0x05010000 or 0x05000000 | module error; *out cleared first.
int32_t OpenAusmStage(void** out, const AusmStageSetup& in);
// The stored error as a stage error, else the rows written by the last band.
int32_t AusmStageStatus(const void* handle);

}  // namespace dravix::filters
