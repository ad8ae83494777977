/*
 * Turns base-resolution units into pixels, picks the resolution record for a page, queries the
 * feeder and converts image lines for other driver code. The conversions and predicates only read
 * their arguments, while the feeder check leaves its failures in the context's last error. A
 * resolution record owns its filter matrix and its list of sub-resolutions. setResDependParam
 * completes a deep copy before it releases the destination's old allocations, so the destination
 * must start zeroed or hold pointers it owns. The line conversions keep no state between calls.
 */
#include "driver/core/operations/scan_utilities.h"

#include <cstdlib>
#include <cstring>

#include "driver/core/command_record.h"
#include "driver/core/error_codes.h"
#include "driver/core/operations/frames.h"
#include "driver/core/transport.h"

namespace {

uint32_t conversionBase(const LLDContext* ctx) {
  return ctx && ctx->ability ? ctx->ability->ConversionResolution : 0;
}

// Maps the request's source to the SourceKey under which the records are filed: film goes to 5 for
// FilmType 0 or 4 and to 2 otherwise, both duplex sources share key 1, and any other source is its
// own key.
uint8_t resolutionKey(const SCANPARAMETER* p) {
  switch (p->Source) {
    case kSourceFilm: return (p->FilmType == 0 || p->FilmType == 4) ? 5 : 2;
    case kSourceFeederDuplex:
    case kSourceFeederDuplex2: return 1;
    default: return p->Source;
  }
}

void freeList(SubResList_struct* node) {
  while (node) {
    SubResList_struct* next = node->next;
    std::free(node);
    node = next;
  }
}

// Copies src into dst (which holds nothing of its own yet); false when memory fails,
// leaving dst without allocations.
bool copyRecord(ResolutionInfo_struct* dst, const ResolutionInfo_struct* src, bool with_list) {
  ResolutionInfo_struct r{};
  r.SourceKey = src->SourceKey;
  r.XResolution = src->XResolution;
  r.YResolution = src->YResolution;
  r.SideMultiple = src->SideMultiple;
  r.ColorLineDistance = src->ColorLineDistance;
  r.StaggerDistance2 = src->StaggerDistance2;
  std::memcpy(r.StaggerDistance4, src->StaggerDistance4, sizeof r.StaggerDistance4);
  r.DivisionMode = src->DivisionMode;
  r.FilterRows = src->FilterRows;
  r.FilterColumns = src->FilterColumns;
  // Negative dimensions count as 0 before the widening; cast directly they would become huge
  // sizes. A 1 x 1 filter gives one cell, so it keeps its dimensions but gets no matrix.
  const uint64_t cells = uint64_t(src->FilterRows > 0 ? src->FilterRows : 0) *
                         uint64_t(src->FilterColumns > 0 ? src->FilterColumns : 0);
  if (cells > 1) {
    if (!src->pFilterMatrix) {
      // Dimensions without weights: no filter.
      r.FilterRows = 0;
      r.FilterColumns = 0;
    } else {
      r.pFilterMatrix = static_cast<int32_t*>(std::malloc(cells * sizeof(int32_t)));
      if (!r.pFilterMatrix) return false;
      std::memcpy(r.pFilterMatrix, src->pFilterMatrix, cells * sizeof(int32_t));
    }
  }
  if (with_list) {
    // Each node goes in at the head, so the copy holds the entries in reverse: a, b, c becomes c,
    // b, a.
    for (const SubResList_struct* n = src->pSubResList; n; n = n->next) {
      SubResList_struct* head = addSubRes(n->kind, n->XResolution, n->YResolution, r.pSubResList);
      if (!head) {
        freeList(r.pSubResList);
        std::free(r.pFilterMatrix);
        return false;
      }
      r.pSubResList = head;
    }
  }
  *dst = r;
  return true;
}

// Returns 0 without any exchange unless the working request's source is a feeder. With
// report_empty false an empty feeder counts as success, while a jam or another decoded failure is
// still stored and returned.
uint16_t feederStatusCheck(LLDContext* ctx, bool report_empty) {
  if (!ctx->scan_param || !ADFOrNot(ctx->scan_param->Source)) return 0;
  CommandRecord* rec = newCommandRecord(ctx, kCmdScannerStatus, dravix::ops::kFrameBytes,
                                        dravix::ops::kScannerStatusAnswerBytes);
  if (!rec) {
    setLastErrorDetail(ctx, dravix::kCatNoMemory, 42);
    return CreateDetailErrorCode(dravix::kCatNoMemory, 42);
  }
  dravix::ops::encodeFrame(rec->send, dravix::ops::kOpScannerStatus, 0x10);
  uint16_t result = start_command_sequence_with_busy_wait(ctx, rec);
  if (result) {
    // The callers find the transport's error in the context.
    dravix::storeErrorCode(ctx, result);
    deleteCommandRecord(rec);
    return result;
  }
  result = dravix::ops::decodeFeederStatus(rec->receive, rec->received_count);
  deleteCommandRecord(rec);
  if (result == dravix::kCatNoFeederDocument && !report_empty) result = 0;
  if (result) setLastErrorDetail(ctx, result, 0);
  return result;
}

}  // namespace

uint32_t CalDWORDToScanResFromBaseRes(const LLDContext* ctx, uint32_t value, uint32_t resolution) {
  return dravix::ops::scanResFromBase(value, conversionBase(ctx), resolution);
}

uint32_t conv_unit_pixel(const LLDContext* ctx, uint32_t value, uint32_t resolution) {
  return dravix::ops::scanResFromBase(value, conversionBase(ctx), resolution);
}

uint32_t LLD_CalOriginalWidth_PXL(const LLDContext* ctx) {
  if (!ctx || !ctx->scan_param) return 0;
  uint32_t w = CalDWORDToScanResFromBaseRes(ctx, ctx->scan_param->Width, ctx->scan_param->XResolution);
  if (ctx->flags && ctx->flags->odd_width) ++w;
  return w;
}

uint32_t CalMaxRequestSize(const LLDContext* ctx) {
  if (!ctx || !ctx->device_info || !ctx->ability) return 0;
  const DeviceInfo_struct* d = ctx->device_info;
  switch (ctx->ability->PortType) {
    case 2: return d->ReadRequestSize2;
    case 4: return d->ReadRequestSize4;
    case 8: return d->ReadRequestSize8;
    case 16: return d->ReadRequestSize16;
    default: return d->ReadRequestSize;
  }
}

// The first record with this key and x decides; its YResolution is not compared, and a
// SideMultiple other than 1 answers 0.
int sideMultiple(const LLDContext* ctx, uint8_t source_key, uint16_t x, uint16_t y) {
  if (!ctx || x != y || !ctx->resolutions) return 0;
  for (uint32_t i = 0; i < ctx->resolution_count; ++i) {
    const ResolutionInfo_struct& r = ctx->resolutions[i];
    if (r.SourceKey == source_key && r.XResolution == x) return r.SideMultiple == 1 ? 1 : 0;
  }
  return 0;
}

int cmp150x150to75x75orNot(uint8_t source, uint16_t x, uint16_t y, uint8_t bits) {
  return source == 0 && x == 75 && y == 75 && bits == 48 ? 1 : 0;
}

int substituteScanOrNot(const ResolutionInfo_struct*) { return 1; }

int jrOrNot(uint8_t scan_mode) { return scan_mode != 0 ? 1 : 0; }

// The 64-bit product cannot overflow. A 1 x 1 filter answers 0 and a 1 x 2 filter 1, the same
// threshold at which copyRecord copies a matrix.
int jgyOrNot(const ResolutionInfo_struct* r) {
  if (!r || r->FilterRows <= 0 || r->FilterColumns <= 0) return 0;
  return uint64_t(r->FilterRows) * uint64_t(r->FilterColumns) >= 2 ? 1 : 0;
}

SubResList_struct* addSubRes(uint8_t kind, uint16_t x, uint16_t y, SubResList_struct* next) {
  auto* node = static_cast<SubResList_struct*>(std::calloc(1, sizeof(SubResList_struct)));
  if (!node) return nullptr;
  node->kind = kind;
  node->XResolution = x;
  node->YResolution = y;
  node->next = next;
  return node;
}

void clearResDependParam(ResolutionInfo_struct* record) {
  if (!record) return;
  std::free(record->pFilterMatrix);
  freeList(record->pSubResList);
  *record = ResolutionInfo_struct{};
}

int setResDependParam(ResolutionInfo_struct* destination, const ResolutionInfo_struct* records, uint32_t count,
                      const SCANPARAMETER* p, bool* found) {
  if (found) *found = false;
  if (!destination || !p || !records || count == 0) return 1;
  const uint8_t key = resolutionKey(p);
  const ResolutionInfo_struct* match = nullptr;
  bool side_substitute = false;
  for (uint32_t i = 0; i < count && !match; ++i) {
    const ResolutionInfo_struct& r = records[i];
    if (r.SourceKey == key && r.XResolution == p->XResolution && r.YResolution == p->YResolution) match = &r;
  }
  // Without an exact record, a request whose y is twice its x may borrow the square record of the
  // higher resolution if its SideMultiple is 1: 300 x 600 takes 600 x 600. The 2u makes the
  // product 32-bit unsigned, so x = 40000 gives 80000 and does not wrap into a match.
  if (!match && p->YResolution == 2u * p->XResolution) {
    for (uint32_t i = 0; i < count && !match; ++i) {
      const ResolutionInfo_struct& r = records[i];
      if (r.SourceKey == key && r.XResolution == p->YResolution && r.YResolution == p->YResolution &&
          r.SideMultiple == 1) {
        match = &r;
        side_substitute = true;
      }
    }
  }
  // The destination keeps its former contents here, so a caller that needs to know must pass
  // `found`.
  if (!match) return 1;
  ResolutionInfo_struct copy{};
  // A borrowed record is copied without its sub-resolution list and with SideMultiple cleared. The
  // copy is complete before the destination is released, so a memory failure leaves the
  // destination intact.
  if (!copyRecord(&copy, match, !side_substitute)) return 0;
  if (side_substitute) copy.SideMultiple = 0;
  clearResDependParam(destination);
  *destination = copy;
  if (found) *found = true;
  return 1;
}

uint16_t ADFStatusCheck_With_NoPaperError(LLDContext* ctx) { return ctx ? feederStatusCheck(ctx, true) : 0; }

uint16_t ADFStatusCheck_Without_NoPaperError(LLDContext* ctx) { return ctx ? feederStatusCheck(ctx, false) : 0; }

// 768 is 3 x 256: the division averages the three samples and keeps the high byte, so full white,
// 3 x 65535 = 196605, gives 255. Bytes after the last whole pixel are ignored.
uint32_t MakeGrayImageForIR(uint8_t* destination, const uint8_t* source, uint32_t length) {
  const uint32_t pixels = length / 6;
  for (uint32_t i = 0; i < pixels; ++i) {
    uint16_t s[3];
    std::memcpy(s, source + 6 * i, sizeof s);
    destination[i] = static_cast<uint8_t>((uint32_t{s[0]} + s[1] + s[2]) / 768u);
  }
  return pixels;
}

// `length` is the size of the output line: with 12 bytes, two pixels are written, each source line
// has 24 bytes and the lower one starts at offset 24.
int ImageCompression(const uint8_t* source, uint32_t length, uint8_t* destination, uint8_t bits) {
  if (bits != 48) return 0;
  const uint32_t pixels = length / 6;
  const uint8_t* below = source + 2ull * length;
  for (uint32_t j = 0; j < pixels; ++j) {
    for (uint32_t c = 0; c < 3; ++c) {
      // Whole 16-bit samples are averaged, so no carry is lost between their bytes.
      uint16_t a, b, e, f;
      std::memcpy(&a, source + 12ull * j + 2 * c, 2);
      std::memcpy(&b, source + 12ull * j + 6 + 2 * c, 2);
      std::memcpy(&e, below + 12ull * j + 2 * c, 2);
      std::memcpy(&f, below + 12ull * j + 6 + 2 * c, 2);
      const uint16_t mean = static_cast<uint16_t>((uint32_t{a} + b + e + f) >> 2);
      std::memcpy(destination + 6ull * j + 2 * c, &mean, 2);
    }
  }
  return 1;
}

int strechImageLine(uint8_t bits, uint32_t length, const uint8_t* source, uint32_t output_length,
                    uint8_t* destination) {
  std::memset(destination, 0, output_length);
  uint32_t samples, sample_bytes, pixels;
  switch (bits) {
    case 48: samples = 3, sample_bytes = 2, pixels = length / 6; break;
    case 24: samples = 3, sample_bytes = 1, pixels = length / 3; break;
    case 8: samples = 1, sample_bytes = 1, pixels = length; break;
    case 16:
      // At this depth the pixel count follows from the output, four bytes for each source pixel,
      // and is then held to what the source contains.
      samples = 1, sample_bytes = 2, pixels = output_length / 4;
      if (pixels > length / 2) pixels = length / 2;
      break;
    // Another depth also returns 1, with the output left all zero.
    default: return 1;
  }
  const uint32_t pixel_bytes = samples * sample_bytes;
  auto sample = [&](uint32_t pixel, uint32_t c) -> uint32_t {
    const uint8_t* p = source + uint64_t{pixel} * pixel_bytes + c * sample_bytes;
    if (sample_bytes == 1) return *p;
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  };
  auto put = [&](uint64_t out_pixel, uint32_t c, uint32_t v) {
    const uint64_t at = out_pixel * pixel_bytes + c * sample_bytes;
    if (at + sample_bytes > output_length) return;  // never past the caller's length
    if (sample_bytes == 1) {
      destination[at] = static_cast<uint8_t>(v);
    } else {
      const uint16_t w = static_cast<uint16_t>(v);
      std::memcpy(destination + at, &w, 2);
    }
  };
  for (uint32_t i = 0; i < pixels; ++i) {
    const uint32_t next = i + 1 < pixels ? i + 1 : i;
    for (uint32_t c = 0; c < samples; ++c) {
      const uint32_t v = sample(i, c);
      put(2ull * i, c, v);
      put(2ull * i + 1, c, next == i ? v : (v + sample(next, c)) / 2);
    }
  }
  return 1;
}
