#include "driver/revision/line_linearity.h"

#include <cstdlib>
#include <cstring>

#include "driver/acquisition/linearity_file.h"
#include "driver/core/context.h"

namespace dravix::revision {
namespace {

enum : uint32_t { kPixelBytes = 6 };

const uint16_t* loadedTable(const LLDContext* ctx) {
  const DeviceInfo_struct* d = ctx->device_info;
  if (!d || !d->pLinearityParam) return nullptr;
  return static_cast<const uint16_t*>(d->pLinearityParam->data);
}

}  // namespace

int linearitySet(const SCANPARAMETER* request) {
  if (!request || request->Source != kSourceFilm) return 0;
  return request->FilmType == 1 || request->FilmType == 5 ? 1 : 0;
}

void lnrAdjust48(const uint16_t* table, uint8_t* line, uint32_t length, const SCANPARAMETER* request) {
  if (!table || !line) return;
  const uint16_t* set = table + 3 * kLinearityTableEntries * linearitySet(request);
  const uint32_t pixels = length / kPixelBytes;
  for (uint32_t p = 0; p < pixels; ++p) {
    uint8_t* px = line + p * kPixelBytes;
    uint16_t s[3];
    std::memcpy(s, px, sizeof s);  // the line need not be 2-byte aligned
    for (uint32_t c = 0; c < 3; ++c) s[c] = set[c * kLinearityTableEntries + s[c]];
    std::memcpy(px, s, sizeof s);
  }
}

bool lineTakesLinearity(const LLDContext* ctx) {
  if (!ctx || !ctx->flags || !ctx->scan_param) return false;
  const FlagBlock& f = *ctx->flags;
  if (!f.linearity || f.expand16 || f.infrared) return false;
  return ctx->scan_param->BitsPerPixel == 48 && loadedTable(ctx) != nullptr;
}

void adjustDeviceLineLinearity(LLDContext* ctx, uint8_t* line, uint32_t length) {
  if (!lineTakesLinearity(ctx)) return;
  lnrAdjust48(loadedTable(ctx), line, length, ctx->scan_param);
}

bool ReadLinerityTbl(unsigned short* buffer, unsigned char* path) { return ReadLinerityTbl_RJ14(buffer, path); }

bool ReadLinearityTable(void** data, const char* path, uint32_t* size) {
  if (!data) return false;
  *data = nullptr;
  void* table = std::calloc(kLinearityValues, sizeof(uint16_t));
  if (!table) return false;
  auto* raw_path = reinterpret_cast<unsigned char*>(const_cast<char*>(path));
  if (!ReadLinerityTbl(static_cast<unsigned short*>(table), raw_path)) {
    std::free(table);
    return false;
  }
  *data = table;
  if (size) *size = kLinearityBytes;
  return true;
}

}  // namespace dravix::revision
