// Colour-masking matrices from the 0x10B00 module of a parameter file.
#include <cstring>

#include "dravix_imgproc.h"
#include "imgproc/engine/param_file.h"

namespace {

// Builds a three-row colour matrix of doubles from a product's sub-block in a parameter file. The
// request is checked first, then the best matching entry is chosen, its record is bounds-checked,
// and its integers are divided, optionally normalised and written out with a description. A
// refused request leaves the output size at 0, whereas a failed lookup or a bad record gives an
// identity matrix along with its nonzero code. Callers must therefore look at both the code and
// the size.
constexpr uint32_t kMaxEntries = 20;
constexpr uint32_t kEntriesStart = 16;
constexpr uint32_t kEntrySize = 16;
constexpr int32_t kNoEntry = 83;
// Unlike the other nonzero codes, this one comes with a matrix read from the file.
constexpr int32_t kFallbackEntry = 131;

int32_t CheckRequest(const MaskRequest& r, uint32_t* terms) {
  if (r.kind != 0 && r.kind != 8 && r.kind != 9) return 37;
  switch (r.sourceId) {
    case 0: case 0x1000: case 0x1080: case 0x2000: case 0x3000: case 0x3100: case 0x3200: break;
    default: return 34;
  }
  if (r.unit > 3) return 36;
  if (!((r.matrixKind >= 1 && r.matrixKind <= 5) || r.matrixKind == 15)) return 38;
  switch (r.matrixType) {
    case 771: *terms = 3; break;
    case 772: *terms = 4; break;
    case 777: *terms = 9; break;
    default: return 39;
  }
  switch (r.normalisation) {
    case 0: case 256: case 528: case 544: case 784: case 800: break;
    default: return 40;
  }
  // Three rows of 8-byte doubles take 24 bytes per term, so 3 terms need 72 bytes and 9 need 216.
  if (r.bufferSize < 24 * *terms) return 41;
  return 0;
}

void Identity(const MaskRequest& r, uint32_t terms, MaskResult* res, uint32_t* outSize, double* m) {
  for (uint32_t i = 0; i < 3 * terms; ++i) m[i] = 0.0;
  // The row stride is the number of terms: with 4 terms the ones land at indexes 0, 5 and 10.
  for (uint32_t i = 0; i < 3; ++i) m[i * terms + i] = 1.0;
  std::memset(res, 0, sizeof *res);
  res->matrixType = 771;
  res->rows = 3;
  res->terms = static_cast<uint16_t>(terms);
  res->sourceId = r.sourceId;
  res->unit = r.unit;
  res->normalisation = 256;
  for (double& g : res->gains) g = 1.0;
  *outSize = 3 * terms * 8;
}

// Scales each row so its coefficients (plus an optional offset for negative sums) add
// to one; the offset goes into column 3 of four-term results.
void Normalise(uint16_t norm, uint32_t terms, double c[3][9], double offsetCol[3]) {
  double neg[3], pos[3];
  for (int r = 0; r < 3; ++r) {
    neg[r] = pos[r] = 0.0;
    for (uint32_t k = 0; k < terms; ++k) (c[r][k] < 0 ? neg[r] : pos[r]) += c[r][k];
  }
  // Shared modes use the lowest negative sum and the highest positive sum of the three rows, so
  // the rows get one scale and keep their proportions. The other modes scale each row by itself.
  const bool shared = norm == 544 || norm == 800;
  const bool withOffset = norm == 784 || norm == 800;
  double minNeg = neg[0], maxPos = pos[0];
  for (int r = 1; r < 3; ++r) {
    if (neg[r] < minNeg) minNeg = neg[r];
    if (pos[r] > maxPos) maxPos = pos[r];
  }
  for (int r = 0; r < 3; ++r) {
    double n = shared ? minNeg : neg[r], p = shared ? maxPos : pos[r];
    double offset = (withOffset && n < 0) ? -n : 0.0;
    // For the row 2, -0.5, 0 with an offset, the offset is 0.5 and the scale 1 / 2.5, giving 0.8,
    // -0.2, 0 and an offset of 0.2. Sums near zero take a fixed large scale instead of a division
    // by zero.
    double scale = (offset + p < 0.0000001) ? 10000000.0 : 1.0 / (offset + p);
    for (uint32_t k = 0; k < terms; ++k) c[r][k] *= scale;
    offsetCol[r] = scale * offset;
  }
}

}  // namespace

extern "C" DRAVIX_API int32_t GetColorMaskingMatrix(const char* product, const MaskRequest* req,
                                                    MaskResult* res, uint32_t* outSize, double* matrix,
                                                    uint32_t fileSize, const void* file) {
  // Cleared before the checks, so each early refusal reports no output.
  if (outSize) *outSize = 0;
  if (!product || !req || !res || !outSize || !matrix) return -128;
  uint32_t terms = 0;
  int32_t rc = CheckRequest(*req, &terms);
  if (rc) return rc;

  uint32_t entryPos = 0, subSize = 0, subOffset = 0;
  rc = SeekImageProcessingSubParameterBlock(kModuleColorMasking, product, static_cast<int16_t>(req->sourceId),
                                            fileSize, file, &entryPos, &subSize, &subOffset);
  if (rc) {
    Identity(*req, terms, res, outSize, matrix);
    return rc;
  }
  const uint8_t* sub = static_cast<const uint8_t*>(file) + subOffset;
  if (subSize < kEntriesStart) {
    Identity(*req, terms, res, outSize, matrix);
    return kParamBlockOutside;
  }
  const uint8_t wantedSet = req->matrixType == 777 ? '9' : '3';
  const uint8_t unitClass = (req->unit >= 1 && req->unit <= 3) ? static_cast<uint8_t>(req->unit) : 0;
  // The count comes from the file and is cut to 20 and to what fits: a 64-byte sub-block has room
  // for (64 - 16) / 16 = 3 entries.
  uint32_t count = Get32i(sub + 12);
  if (count > kMaxEntries) count = kMaxEntries;
  // Only entries that lie inside the sub-block are looked at.
  uint32_t fit = (subSize - kEntriesStart) / kEntrySize;
  if (count > fit) count = fit;

  const uint8_t* exact = nullptr;
  // Second choices in order: same unit with set '3', unit 0 with the wanted set, unit 0 with set
  // '3'. Within a rank the first entry in the file wins, and an exact match ends the search.
  const uint8_t* pref[3] = {nullptr, nullptr, nullptr};
  for (uint32_t i = 0; i < count && !exact; ++i) {
    const uint8_t* e = sub + kEntriesStart + i * kEntrySize;
    if (e[0] != req->matrixKind) continue;
    if (e[1] == unitClass && e[2] == wantedSet) exact = e;
    else if (e[1] == unitClass && e[2] == '3' && !pref[0]) pref[0] = e;
    else if (e[1] == 0 && e[2] == wantedSet && !pref[1]) pref[1] = e;
    else if (e[1] == 0 && e[2] == '3' && !pref[2]) pref[2] = e;
  }
  int32_t result = 0;
  const uint8_t* chosen = exact;
  if (!chosen) {
    const uint8_t* best = pref[0] ? pref[0] : pref[1] ? pref[1] : pref[2];
    // Kind 0 accepts an exact match only. Kinds 8 and 9 take the best second choice, and kind 9
    // also reports it through the return code.
    if (req->kind == 0 || !best) {
      Identity(*req, terms, res, outSize, matrix);
      return kNoEntry;
    }
    chosen = best;
    if (req->kind == 9) result = kFallbackEntry;
  }
  const uint8_t set = chosen[2];
  const uint32_t readTerms = (set == '9' && req->matrixType != 771) ? 9 : 3;
  const bool extra = Get32i(sub) == 1;
  // Held in 64 bits so that a huge offset from the file cannot wrap round and pass the bounds
  // check.
  const uint64_t dataOffset = Get32i(chosen + 12);
  // The third row starts at 120, so 3 terms end at 132 and 9 at 156. The extra gains reach to 188
  // + 4 = 192.
  const uint64_t need = extra ? 192 : 40 + 80 + 4 * uint64_t{readTerms};
  if (dataOffset + need > subSize) {
    Identity(*req, terms, res, outSize, matrix);
    return kParamBlockOutside;
  }
  const uint8_t* rec = sub + dataOffset;
  const uint16_t recType = Get16i(rec + 16);
  if ((set == '9' && recType != 777) || (set != '9' && recType != 771)) {
    Identity(*req, terms, res, outSize, matrix);
    return kParamBlockOutside;
  }
  // A zero divisor counts as 1. With 1024, a stored 1100 becomes about 1.074.
  uint32_t divisorRaw = Get32i(rec + 32);
  const double divisor = divisorRaw ? static_cast<double>(divisorRaw) : 1.0;

  double c[3][9] = {};
  // A three-term record can serve a wider request; the terms it lacks stay zero.
  const uint32_t keep = readTerms < terms ? readTerms : terms;
  for (int r = 0; r < 3; ++r)
    for (uint32_t k = 0; k < keep; ++k)
      c[r][k] = static_cast<int32_t>(Get32i(rec + 40 + 40 * r + 4 * k)) / divisor;

  uint16_t norm = req->normalisation;
  // Requests of three or four terms lose the offset variant here, so only nine-term requests go on
  // to the offset modes.
  if (terms <= 4 && norm == 784) norm = 528;
  if (terms <= 4 && norm == 800) norm = 544;
  uint32_t outTerms = terms;
  uint16_t outType = req->matrixType;
  double offsetCol[3] = {0, 0, 0};
  const bool normalised = norm == 528 || norm == 544 || norm == 784 || norm == 800;
  if (normalised) {
    Normalise(norm, keep, c, offsetCol);
    if (norm == 784 || norm == 800) {
      // Offset modes shrink a nine-term request to four columns, the last one holding the offset,
      // so the row stride changes as well.
      outTerms = 4;
      outType = 772;
    }
  }
  // Clears the requested size, which is never smaller than the size written.
  for (uint32_t i = 0; i < 3 * terms; ++i) matrix[i] = 0.0;
  for (int r = 0; r < 3; ++r) {
    for (uint32_t k = 0; k < outTerms && k < keep; ++k) matrix[r * outTerms + k] = c[r][k];
    // The offset column exists only in four-term results.
    if (normalised && outTerms == 4) matrix[r * outTerms + 3] = offsetCol[r];
  }
  std::memset(res, 0, sizeof *res);
  res->matrixType = outType;
  res->rows = 3;
  res->terms = static_cast<uint16_t>(outTerms);
  res->sourceId = req->sourceId;
  res->unit = req->unit;
  res->normalisation = norm;
  for (int i = 0; i < 3; ++i) res->values[i] = Get16i(rec + 18 + 2 * i);
  // These record offsets are read only when extra is set, the case in which 192 bytes were
  // checked; otherwise each gain is 1024 / divisor.
  static const uint32_t kExtra[6] = {164, 168, 172, 180, 184, 188};
  for (int i = 0; i < 6; ++i)
    res->gains[i] = extra ? static_cast<int32_t>(Get32i(rec + kExtra[i])) / divisor : 1024.0 / divisor;
  *outSize = 3 * outTerms * 8;
  return result;
}
