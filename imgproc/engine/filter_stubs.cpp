// Stand-ins for the filter modules while they are not built in: every module reports
// that it is not available, and the P file is loaded so a job can be created.
#include <cstdlib>

#include "dravix_filters.h"
#include "imgproc/engine/param_file.h"
#include "imgproc/engine/stage_info.h"

extern "C" {

// Answers each filter's set-up call with a fixed non-zero code and a null handle, so a caller that
// checks either result skips the stage. The terminate calls only clear the handle, because no
// stage here allocates anything. The one working part is startIJFSHLIB, which swaps a file path
// for the contents of that file.
void FillAusmFunctionTable(void**) {}
void FillFshFunctionTable(void**) {}
void FillMoireFunctionTable(void**) {}

int32_t startIJFSHLIB(ParamInfo_struct* info) {
  // On entry info->data is a path in malloc memory; on success it is freed and replaced by the
  // file's bytes, which info then owns. When loading fails, info keeps the path.
  if (!info || !info->data) return 0x0400FF80;
  void* data = nullptr;
  uint32_t size = 0;
  int32_t rc = LoadFileToMemory(static_cast<const char*>(info->data), &data, &size);
  // Only the low 16 bits of rc survive: -128 becomes 0x0400FF80, the same code as for a missing
  // path.
  if (rc != 0) return static_cast<int32_t>(0x04000000u | (static_cast<uint32_t>(rc) & 0xFFFF));
  std::free(info->data);
  info->data = data;
  info->dataSize = size;
  return 0;
}

int32_t ijfshlib_initialize(void** out, const ParamInfo_struct*, int32_t, int32_t, int32_t, int32_t, int32_t,
                            int32_t, int32_t) {
  if (out) *out = nullptr;
  return 0x50010000;
}
int32_t ijfshlib_set_and_get_line(void*, uint16_t*) { return -1; }
void ijfshlib_terminate(void** h) {
  if (h) *h = nullptr;
}

int32_t smSMAC_Initialize(void** out, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                          int32_t, const uint8_t*, uint32_t, const char*) {
  if (out) *out = nullptr;
  return 0x06010000;
}
int32_t SMAC_set_line(void*, uint8_t*) { return 0; }
int32_t SMAC_get_line(void*, uint8_t*) { return 0x06010000; }
void smSMAC_Terminate(void** h) {
  if (h) *h = nullptr;
}

int32_t ausm_initialize(void** out, const ParamInfo_struct*, const StageImageInfo*) {
  if (out) *out = nullptr;
  return 0x05010000;
}
void ausm_set_line(void*, const uint8_t*) {}
int32_t ausm_get_line(void*, uint8_t*) { return 0x05010000; }
void ausm_terminate(void** h) {
  if (h) *h = nullptr;
}

int32_t moire_initialize(void** out, const ParamInfo_struct*, const StageImageInfo*) {
  if (out) *out = nullptr;
  return 0x0D010000;
}
int32_t moire_set_line(void*, const uint8_t*) { return 0x0D010000; }
int32_t moire_get_line(void*, uint8_t*) { return 0x0D010000; }
void moire_terminate(void** h) {
  if (h) *h = nullptr;
}

}  // extern "C"
