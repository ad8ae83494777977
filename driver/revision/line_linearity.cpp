/*
 * Corrects 48-bit scan lines by replacing each sample with its entry in a per-channel table, from
 * one of two table sets chosen by the page's source and film type.
 */
#include "driver/revision/line_linearity.h"

#include <cstring>

#include "driver/acquisition/linearity_file.h"
#include "driver/core/scan_records.h"

namespace dravix::revision {
namespace {

enum : uint32_t { kPixelBytes = 6 };

}  // namespace

int linearitySet(const SCANPARAMETER* request) {
  if (!request || request->Source != kSourceFilm) return 0;
  return request->FilmType == 1 || request->FilmType == 5 ? 1 : 0;
}

void lnrAdjust48(const uint16_t* table, uint8_t* line, uint32_t length, const SCANPARAMETER* request) {
  if (!table || !line) return;
  // Set 1 starts after three whole tables, at entry 196608.
  const uint16_t* set = table + 3 * kLinearityTableEntries * linearitySet(request);
  const uint32_t pixels = length / kPixelBytes;
  for (uint32_t p = 0; p < pixels; ++p) {
    uint8_t* px = line + p * kPixelBytes;
    uint16_t s[3];
    std::memcpy(s, px, sizeof s);  // the line need not be 2-byte aligned
    // A 16-bit sample is at most 65535, so the index stays inside its channel's table.
    for (uint32_t c = 0; c < 3; ++c) s[c] = set[c * kLinearityTableEntries + s[c]];
    std::memcpy(px, s, sizeof s);
  }
}

bool ReadLinerityTbl(unsigned short* buffer, unsigned char* path) { return ReadLinerityTbl_RJ14(buffer, path); }

}  // namespace dravix::revision
