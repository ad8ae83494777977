// Option calls that fill a job's settings from the driver's ability record.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dravix_imgproc.h"
#include "imgproc/engine/profile.h"
#include "imgproc/engine/tone_curve.h"

namespace {

// Fields of the driver's 564-byte ability record (32-bit words in host order).
constexpr size_t kResolutionCount = 20;
constexpr size_t kXResolutions = 24;
constexpr size_t kYResolutions = 88;
constexpr size_t kBaseResolution = 152;
constexpr size_t kSourceRecords = 160;
constexpr size_t kSourceRecordSize = 92;
// Each list has room for 16 words: 24 + 16 x 4 = 88 is where the Y list begins, and 88 + 64 = 152
// is the base resolution. A larger count would read the next field as a resolution.
constexpr int32_t kMaxResolutions = 16;

int32_t Word(const void* record, size_t offset) {
  int32_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(record) + offset, 4);
  return v;
}

bool FitsInt32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// First listed resolution not below `need`, else the last one.
int32_t PickResolution(const void* ability, size_t list, int32_t count, int32_t need) {
  // The list is taken in its stored order: with 150, 300, 600 a need of 301 gives 600, and so does
  // 1200. The count must be at least 1, or the fallback would read in front of the list.
  for (int32_t i = 0; i < count; ++i) {
    int32_t r = Word(ability, list + 4 * static_cast<size_t>(i));
    if (r >= need) return r;
  }
  return Word(ability, list + 4 * static_cast<size_t>(count - 1));
}

// (a x b + c / 2) / c in 64 bits, truncated toward zero.
int64_t Scale(int64_t a, int64_t b, int64_t c) { return (a * b + c / 2) / c; }

}  // namespace

extern "C" {

DRAVIX_API int32_t VrexParamSetOptionColor(ProcSettings* s) {
  if (!s) return 0;
  return (s->scanKind == 0 && (s->colorMode == 2 || s->colorMode == 3)) ? 1 : 0;
}

DRAVIX_API int32_t VrexParamSetOptionResolution(ProcSettings* s, const void* ability) {
  if (!s || !ability) return -128;
  const int32_t count = Word(ability, kResolutionCount);
  if (count < 1 || count > kMaxResolutions) return -128;
  if (s->areaWidth <= 0 || s->areaHeight <= 0) return -128;
  // Adding 0.99 before the truncation rounds fractions from about 0.01 upward: a target of 1001
  // over an area of 1000 at 600 gives 600.6, then 601.59, then 601. An exact 600 stays 600.
  const double nx = static_cast<double>(s->targetWidth) / s->areaWidth * s->outResolution + 0.99;
  const double ny = static_cast<double>(s->targetHeight) / s->areaHeight * s->outResolution + 0.99;
  // Converting a double outside the int32_t range is undefined, so the range is tested first. The
  // negated form refuses a NaN as well.
  if (!(nx > -2147483648.0 && nx < 2147483648.0 && ny > -2147483648.0 && ny < 2147483648.0)) return -128;
  const int32_t needX = static_cast<int32_t>(nx);
  const int32_t needY = static_cast<int32_t>(ny);
  s->scanResX = needX;
  s->scanResY = needY;
  // The more demanding axis decides for both, but each axis then picks from its own list, so the
  // two results can still differ.
  int32_t need = needX > needY ? needX : needY;
  if (s->scanKind == 0 && s->colorMode == 1 && need <= 75) need = 150;
  s->scanResX = PickResolution(ability, kXResolutions, count, need);
  s->scanResY = PickResolution(ability, kYResolutions, count, need);
  // This comes after the list lookup because it replaces both picks. It tests the need, not the
  // resolution that was picked.
  if (dravix::img::ActiveProfile().moireResolutionRule && s->moireReduction == 1 && s->scanKind == 0 &&
      need <= 600)
    s->scanResX = s->scanResY = 600;
  return 0;
}

DRAVIX_API int32_t VrexParamSetOptionScanArea(ProcSettings* s, const void* ability) {
  if (!s || !ability) return -128;
  if (s->source < 0 || s->source > 2) return -128;
  const size_t src = kSourceRecords + kSourceRecordSize * static_cast<size_t>(s->source);
  const int32_t present = Word(ability, src);
  const int64_t maxW = Word(ability, src + 4), maxH = Word(ability, src + 8);
  const int64_t base = Word(ability, kBaseResolution);
  const int64_t xr = s->scanResX, yr = s->scanResY, out = s->outResolution;
  // The scan resolutions must already be set, as VrexParamSetOptionResolution does; they and the
  // base serve as divisors in Scale.
  if (xr <= 0 || yr <= 0 || base <= 0) return -128;
  int64_t w = s->scanAreaWidth, h = s->scanAreaHeight, oh = s->scanOffsetH, ov = s->scanOffsetV;
  if (s->scanKind == 0) {
    if (out <= 0) return -128;
    // Converts from output to scan resolution, rounding halves up: 1001 at 600 becomes (300 x 1001
    // + 300) / 600 = 501 at 300.
    w = Scale(xr, s->areaWidth, out);
    h = Scale(yr, s->areaHeight, out);
    oh = Scale(xr, s->offsetH, out);
    ov = Scale(yr, s->offsetV, out);
  } else if (s->scanKind == 1) {
    w = Scale(xr, maxW, base);
    h = Scale(yr, maxH, base);
    oh = ov = 0;
  }
  // Tested before the first store, so an overflow leaves the settings as they were. The limit test
  // below runs after the stores, so its failure leaves the new values in place.
  if (!FitsInt32(w) || !FitsInt32(h) || !FitsInt32(oh) || !FitsInt32(ov)) return -128;
  s->scanAreaWidth = static_cast<int32_t>(w);
  s->scanAreaHeight = static_cast<int32_t>(h);
  s->scanOffsetH = static_cast<int32_t>(oh);
  s->scanOffsetV = static_cast<int32_t>(ov);
  // The far edge is taken back to base units, in which the maxima are given: 1200 at 300 with a
  // base of 600 is 2400.
  if (present == 1 && Scale(oh + w, base, xr) <= maxW && Scale(ov + h, base, yr) <= maxH) return 0;
  std::fprintf(stderr,
               "[VrexParamSetOptionScanArea]Size setting is wrong. Size: %d x %d, Offset: %d(H), %d(V).\n",
               s->areaWidth, s->areaHeight, s->offsetH, s->offsetV);
  return -128;
}

DRAVIX_API int32_t VrexParamSetOptionGammaTable(ProcSettings* s) {
  if (!s) return 0;
  const bool older = dravix::img::ActiveProfile().olderGammaTable;
  double gamma = 2.2;
  if (older) {
    if (s->scanKind == 0 && s->colorMode == 0 && s->gammaMode == 2) gamma = s->userGamma;
    if (s->scanKind == 0 && ((s->colorMode == 2 && s->gammaMode == 2) || s->colorMode == 3)) gamma = 1.0;
  } else if (s->scanKind == 0 && s->gammaMode == 2) {
    gamma = s->userGamma;
  }
  s->effectiveGamma = gamma;
  uint16_t* t = nullptr;
  // A user gamma that is not a positive finite number has no power curve: identity.
  if ((older || gamma != 1.0) && gamma > 0.0 && std::isfinite(gamma))
    t = dravix::img::CreateGamma(gamma, 65536, 65536, 0, 1);
  // The pointer is also null when CreateGamma returns null or when the newer profile has a gamma
  // of exactly 1.0. The identity table then stands in, and the call still returns 0.
  if (t) {
    std::memcpy(s->gammaTable, t, sizeof s->gammaTable);
    std::free(t);
  } else {
    for (int i = 0; i < 65536; ++i) s->gammaTable[i] = static_cast<uint16_t>(i);
  }
  return 0;
}

}  // extern "C"
