// The moire reduction: low-pass filter and decimation in one pass, over one image
// at a time (process-wide kernel, routines and row ring).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "imgproc/filters/filter_modules.h"
#include "imgproc/filters/byte_order.h"
#include "imgproc/filters/alloc_size.h"
#include "imgproc/filters/filter_desc.h"
#include "imgproc/filters/moire_param.h"
#include "imgproc/filters/moire_routines.h"
#include "imgproc/filters/moire_vector.h"

namespace dravix::filters {
namespace {

struct MoireRoutines {
  MoireRoutine edge, inner;
};

template <class F>
MoireRoutines RoutinesFor(bool running) {
  return {MoireEdgeRow<F>, running ? MoireRunningRow<F> : MoireInnerRow<F>};
}

// State carried from band to band. There is a single instance, so images cannot be interleaved: a
// first call that finds its kernel discards the rows kept for the image before it.
struct MoireState {
  FilterKernel kernel{};
  MoireRoutines routines{MoireEdgeRow<Rgb8>, MoireInnerRow<Rgb8>};
  bool started = false;     // an image is in progress
  MoireImage geometry{};    // source of the first call, for the later bands
  uint16_t xFactor = 0, yFactor = 0;
  uint8_t* ring = nullptr;
  // The ring holds image rows ringFirst to ringFirst + ringRows - 1, so their sum is the image row
  // at which the next band begins.
  int64_t ringFirst = 0, ringRows = 0;
  // Input rows covered by the latest call. Start plus count is where the next call resumes, and it
  // stays a multiple of yFactor.
  int64_t progressStart = 0, progressCount = 0;
  MoireVectorInner vector;  // the inner routine of a general kernel, when it applies
};

MoireState gMoire;

// The vector rows go together with the ring because both hold rows of the image being dropped.
void FreeRing() {
  std::free(gMoire.ring);
  gMoire.ring = nullptr;
  gMoire.ringFirst = gMoire.ringRows = 0;
  gMoire.vector.Release();
}

uint32_t BytesPerPixel(const MoireImage& m) { return uint32_t(m.channels) * m.bits / 8; }

// Rounds a row up to the alignment, which must not be 0: 101 pixels of 3 bytes are 303 bytes, or
// 304 at alignment 4.
uint64_t AlignedStride(uint64_t width, uint32_t bpp, uint16_t alignment) {
  uint64_t bytes = width * bpp;
  return (bytes + alignment - 1) / alignment * alignment;
}

// The source checks shared by both entries (16..22, 240 for the alignment).
int32_t CheckSource(const MoireImage& s, const MoppsbFrame& f) {
  if (s.channels != 1 && s.channels != 3) return 16;
  if (s.bits != 8 && s.bits != 16) return 17;
  if (s.width == 0) return 18;
  if (uint64_t(s.stride) < uint64_t(s.width) * BytesPerPixel(s)) return 19;
  if (s.height == 0) return 20;
  if (!ResolutionListed(f, s.xResolution)) return 21;
  if (!ResolutionListed(f, s.yResolution)) return 22;
  if (s.alignment == 0 || s.stride % s.alignment != 0) return kErrState;
  return 0;
}

// All weights 1 and fewer run ends than points: the window sum runs along the row.
bool IsRunningKernel(const FilterKernel& k) {
  // A running step only touches the points that enter and leave: a full 13 x 13 square costs 26
  // loads per channel and column instead of 169.
  return k.weightSum == k.all.count && k.rightEdge.count + k.leftEdge.count < k.all.count;
}

// Kernel of the record that the second list names for these resolutions and factors.
int32_t ChooseKernel(const MoppsbFrame& f, const MoireImage& s, uint16_t xF, uint16_t yF) {
  const uint8_t* item = nullptr;
  for (uint64_t i = 0; i < f.count2; ++i) {
    const uint8_t* it = f.list2 + 16 * i;
    // A 16-byte entry holds the two resolutions, the factors at bytes 8 and 9 and the record index
    // at byte 10. The first match wins.
    if (ReadLE16(it) == s.xResolution && ReadLE16(it + 2) == s.yResolution && it[8] == xF && it[9] == yF) {
      item = it;
      break;
    }
  }
  if (item == nullptr) return 23;
  if (item[10] >= f.count3) return kErrState;
  // A record is 13 rows of 16 bytes, of which the first 13 are weights; byte 16 * 6 + 6 = 102 is
  // the centre.
  const uint8_t* record = f.records + kMoireRecordSize * item[10];
  FilterKernel& k = gMoire.kernel;
  ClearKernel(&k);
  for (int r = 0; r < kMoireSide; ++r)
    for (int c = 0; c < kMoireSide; ++c) SetKernelWeight(&k, c - kMoireReach, r - kMoireReach, record[16 * r + c]);
  ClassifyKernelCells(&k);
  BuildKernelLists(&k);
  if (k.weightSum == 0) return kErrSubBlock;  // nothing to divide by
  bool running = IsRunningKernel(k);
  // The product identifies the format because CheckSource admits only 1 or 3 channels of 8 or 16
  // bits.
  switch (s.channels * s.bits) {
    case 8: gMoire.routines = RoutinesFor<Gray8>(running); break;
    case 16: gMoire.routines = RoutinesFor<Gray16>(running); break;
    case 24: gMoire.routines = RoutinesFor<Rgb8>(running); break;
    case 48: gMoire.routines = RoutinesFor<Rgb16>(running); break;
    default: return kErrState;
  }
  return 0;
}

// Height is left out since bands may differ in it. Stride must match because the kept rows are
// addressed with the current source's stride.
bool SameGeometry(const MoireImage& a, const MoireImage& b) {
  return a.channels == b.channels && a.bits == b.bits && a.width == b.width && a.stride == b.stride &&
         a.xResolution == b.xResolution && a.yResolution == b.yResolution;
}

}  // namespace
}  // namespace dravix::filters

using namespace dravix::filters;

// Fills dest, whose alignment is an input, and returns the byte size of the reduced image. The
// result 0 stands for refused arguments and also for a source smaller than one block.
extern "C" uint32_t MoireCalcDestImage(MoireImage* dest, const MoireImage* source, uint16_t xFactor,
                                       uint16_t yFactor, const uint8_t* data, uint32_t size, const char* product) {
  if (dest == nullptr || source == nullptr) return 0;
  MoppsbFrame f;
  if (FindMoppsb(data, size, product, &f) != 0) return 0;
  if (dest->alignment == 0 || CheckSource(*source, f) != 0) return 0;
  if (xFactor < 1 || xFactor > 8 || yFactor < 1 || yFactor > 8) return 0;
  uint32_t width = source->width / xFactor;
  uint64_t stride = AlignedStride(width, BytesPerPixel(*source), dest->alignment);
  uint32_t height = source->height / yFactor;
  if (stride > UINT32_MAX || stride * height > UINT32_MAX) return 0;
  dest->channels = source->channels;
  dest->bits = source->bits;
  dest->width = width;
  dest->stride = uint32_t(stride);
  dest->height = height;
  dest->xResolution = source->xResolution / xFactor;
  dest->yResolution = source->yResolution / yFactor;
  return uint32_t(stride * height);
}

// Filters one band. Rows whose lower neighbours have not arrived wait for the next call, and the
// rows they need are kept in the ring. On success dest describes the rows written at destPtr,
// possibly none; on an error it is left as it was.
extern "C" int32_t MoireExecute(MoireImage* dest, uint8_t* destPtr, const MoireImage* source,
                                const uint8_t* sourcePtr, uint16_t xF, uint16_t yF, uint16_t first, uint16_t last,
                                const uint8_t* data, uint32_t size, const char* product) {
  MoireState& m = gMoire;
  MoppsbFrame f;
  if (int32_t rc = FindMoppsb(data, size, product, &f)) return rc;
  if (dest == nullptr || source == nullptr || dest->alignment == 0 || destPtr == nullptr) return kErrState;
  if (int32_t rc = CheckSource(*source, f)) return rc;
  if (sourcePtr == nullptr) return kErrState;
  if (xF < 1 || xF > 8 || yF < 1 || yF > 8) return 32;
  if (first > 1) return 48;
  if (last > 1) return 49;
  if (source->width < xF) return 33;
  // Later bands continue the started image with its geometry.
  if (!first && (!m.started || !SameGeometry(*source, m.geometry) || xF != m.xFactor || yF != m.yFactor))
    return kErrState;
  if (first) {
    // Cleared before anything can fail, so that after a failed first call the later bands are
    // refused.
    m.started = false;
    if (int32_t rc = ChooseKernel(f, *source, xF, yF)) return rc;
    FreeRing();
    // The result can be ignored: without a cache Row returns false and the scalar routine runs. A
    // running kernel relies on the same, as FreeRing has just emptied the cache.
    if (!IsRunningKernel(m.kernel))
      m.vector.Start(m.kernel, source->channels, source->bits, source->width - source->width % xF, xF);
    m.geometry = *source;
    m.xFactor = xF;
    m.yFactor = yF;
    m.progressStart = m.progressCount = 0;
  }
  const FilterKernel& k = m.kernel;
  const uint32_t bpp = BytesPerPixel(*source);
  const int64_t width = source->width - source->width % xF;
  const int64_t bandFirst = first ? 0 : m.ringFirst + m.ringRows;
  const int64_t ringRows = first ? 0 : m.ringRows;
  const int64_t availFirst = bandFirst - ringRows;
  int64_t availEnd = bandFirst + source->height;
  // The last band ends at a multiple of yFactor: an incomplete last block is
  // dropped, even when that cuts into the kept rows.
  if (last) availEnd = availEnd / yF * yF;
  // Trimming can put availEnd before the kept rows: with rows kept from 10 and an end of 15,
  // yFactor 8 gives 8.
  const int64_t availRows = std::max<int64_t>(0, availEnd - availFirst);
  // Rows from here on lack part of their lower neighbourhood. They are postponed, or go to the
  // edge routine in the last band.
  const int64_t lowerLimit = availEnd - std::min<int64_t>(availRows, k.reachDown);
  const int64_t upperLimit = std::min<int64_t>(lowerLimit, availFirst + k.reachUp);

  const int64_t start = first ? 0 : m.progressStart + m.progressCount;
  int64_t count = std::max<int64_t>(0, (last ? availEnd : lowerLimit) - start);
  // Only the top row of each block is computed, so rounding up adds no row beyond the limit. With
  // 32 rows, reachDown 6 and yFactor 4 the limit is 26 and count 28: rows 0 to 24 give 7 output
  // rows, and the next call starts at 28.
  count = (count + yF - 1) / yF * yF;
  m.progressStart = start;
  m.progressCount = count;

  MoireImage outDesc = *dest;
  outDesc.channels = source->channels;
  outDesc.bits = source->bits;
  outDesc.width = uint32_t(width / xF);
  outDesc.stride = uint32_t(AlignedStride(outDesc.width, bpp, dest->alignment));
  outDesc.height = uint32_t(count / yF);
  outDesc.xResolution = source->xResolution / xF;
  outDesc.yResolution = source->yResolution / yF;

  // Maps an image row to the ring or to the band. Null marks a row outside the image or not yet
  // received, which the edge routine skips.
  auto rowAt = [&](int64_t y) -> const uint8_t* {
    if (y < availFirst || y >= availEnd) return nullptr;
    if (y < bandFirst) return m.ring + size_t(y - m.ringFirst) * source->stride;
    return sourcePtr + size_t(y - bandFirst) * source->stride;
  };

  // Both bounds stay on kept columns. For width 1000, xFactor 4 and a reach of 6 on each side,
  // leftEnd is 8 and rightStart 996: column 992 still reads up to 998, while 996 would read past
  // the row.
  int64_t leftEnd = std::min<int64_t>((k.reachLeft + xF - 1) / xF * xF, width);
  int64_t rightStart = leftEnd;
  if (k.reachRight < width - leftEnd) rightStart = leftEnd + (xF - 1 + (width - leftEnd) - k.reachRight) / xF * xF;
  MoireRowView view;
  view.width = int32_t(width);
  view.xFactor = xF;
  for (int64_t y = start; y < start + count; y += yF) {
    for (int dy = -kMoireReach; dy <= kMoireReach; ++dy) view.row[dy + kMoireReach] = rowAt(y + dy);
    uint8_t* out = destPtr + size_t((y - start) / yF) * outDesc.stride;
    if (view.row[kMoireReach] == nullptr) continue;  // never: the centre row is always available
    // Here whole rows of the kernel may be missing, and the inner routines do not test for null
    // rows.
    if (y < upperLimit || y >= lowerLimit) {
      m.routines.edge(k, view, 0, int32_t(width), out);
      continue;
    }
    m.routines.edge(k, view, 0, int32_t(leftEnd), out);
    if (leftEnd < rightStart && !m.vector.Row(y, view, int32_t(leftEnd), int32_t(rightStart), out))
      m.routines.inner(k, view, int32_t(leftEnd), int32_t(rightStart), out);
    m.routines.edge(k, view, int32_t(rightStart), int32_t(width), out);
  }

  if (last) {
    FreeRing();
    m.started = false;
  } else {
    // The next call starts no earlier than availEnd - reachDown and looks reachUp rows further
    // back, so this many rows are enough.
    int64_t n = std::min<int64_t>(availRows, k.reachUp + k.reachDown);
    int64_t firstKept = availEnd - n;
    if (first) {
      m.ring = AllocArray<uint8_t>(uint64_t(k.reachUp + k.reachDown + 4) * uint64_t(source->stride));
      if (m.ring == nullptr) return kErrNoMemory;
    }
    // With a band shorter than the kept rows, some sources lie in the ring itself. Going upwards
    // reads each row before its place is overwritten; ringFirst must keep its old value until the
    // loop ends because rowAt uses it.
    for (int64_t i = 0; i < n; ++i) std::memmove(m.ring + size_t(i) * source->stride, rowAt(firstKept + i), source->stride);
    m.ringFirst = firstKept;
    m.ringRows = n;
    m.started = true;
  }
  *dest = outDesc;
  return 0;
}

// Abandons the image in progress; without one it does nothing and still returns 0.
extern "C" int32_t MoireCancel(void) {
  FreeRing();
  gMoire.started = false;
  return 0;
}
