// The unsharp-mask module: an optional smoothing pass and an optional sharpening
// pass over one image at a time (process-wide state).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "imgproc/filters/abs_diff_table.h"
#include "imgproc/filters/alloc_size.h"
#include "imgproc/filters/ausm_param.h"
#include "imgproc/filters/ausm_routines.h"
#include "imgproc/filters/band_engine.h"
#include "imgproc/filters/copy_band.h"
#include "imgproc/filters/filter_desc.h"

namespace dravix::filters {
namespace {

// The two row routines of one pass for one pixel format; AusmExec hands both to the engine's Run,
// inner first.
struct RoutinePair {
  RowRoutine inner;
  RowRoutine edge;
};

template <class F>
RoutinePair SmoothRoutines() { return {AusmSmoothInnerRow<F>, AusmSmoothRow<F, true>}; }
template <class F>
RoutinePair DiscRoutines() { return {AusmDiscInnerRow<F>, AusmDiscEdgeRow<F>}; }
template <class F>
RoutinePair AxisRoutines() { return {AusmAxisRow<F, false>, AusmAxisRow<F, true>}; }

// Chooses by bits per pixel. 3 x 8 = 24 has no case of its own and lands in default, as does any
// unlisted product, so the format must be checked before this is called.
template <template <class> class Pick>
RoutinePair ByFormat(const FilterImageDesc& d) {
  switch (d.channels * d.bits) {
    case 8: return Pick<Gray8>::get();
    case 16: return Pick<Gray16>::get();
    case 48: return Pick<Rgb16>::get();
    default: return Pick<Rgb8>::get();
  }
}
// Function templates cannot be template template arguments, so these structs wrap them for
// ByFormat.
template <class F> struct PickSmooth { static RoutinePair get() { return SmoothRoutines<F>(); } };
template <class F> struct PickDisc { static RoutinePair get() { return DiscRoutines<F>(); } };
template <class F> struct PickAxis { static RoutinePair get() { return AxisRoutines<F>(); } };

// Bit 0 stands for sharpening and bit 1 for smoothing, so kBoth is 1 + 2.
enum AusmRunMode { kCopy = 0, kSharpenOnly = 1, kSmoothOnly = 2, kBoth = 3 };

// The two contexts hold pointers to the kernels, tables and working rows stored beside them. Those
// must stay in place and allocated for as long as AusmExec can run.
struct AusmState {
  bool initialised = false;
  int mode = kCopy;
  ModuleImage image;
  AusmParam param{};

  FilterKernel smoothRing{};
  BandEngine smoothEngine;
  RoutinePair smoothRoutines{};
  AusmSmoothContext smoothCtx{};

  FilterKernel sharpenMain{}, sharpenSecond{};
  BandEngine sharpenEngine;
  RoutinePair sharpenRoutines{};
  AusmSharpenContext sharpenCtx{};

  // Working rows of the disc routine.
  int32_t* discStep = nullptr;
  uint16_t* discDiffs = nullptr;
  // Working rows of the smoothing routine.
  uint16_t* smoothDiffs = nullptr;
  PackedRowCache smoothPacked;

  // Rows between the two passes of mode 3; never written back into the caller's band.
  uint8_t* between = nullptr;
  // Capacity of between in rows of rowBytes each. It grows on demand and falls back to 0 only in
  // ResetAusm.
  size_t betweenRows = 0;
  size_t rowBytes = 0;
};

AusmState gAusm;

// Runs before a set-up, after a failed one and at the end, so each freed pointer is nulled to make
// a repeat harmless. The contexts keep their old pointers; clearing initialised is what stops
// AusmExec from using them until SetUpPasses fills them again.
void ResetAusm() {
  gAusm.smoothEngine.Release();
  gAusm.sharpenEngine.Release();
  std::free(gAusm.between);
  gAusm.between = nullptr;
  std::free(gAusm.discStep);
  std::free(gAusm.discDiffs);
  gAusm.discStep = nullptr;
  gAusm.discDiffs = nullptr;
  std::free(gAusm.smoothDiffs);
  gAusm.smoothDiffs = nullptr;
  gAusm.smoothPacked.Release();
  gAusm.betweenRows = 0;
  gAusm.initialised = false;
  gAusm.mode = kCopy;
  gAusm.image = ModuleImage{};
}

// Needs rowBytes to be set. When realloc fails, the old buffer and its recorded capacity remain
// valid, and ResetAusm still frees them.
bool EnsureBetweenRows(size_t rows) {
  if (rows <= gAusm.betweenRows) return true;
  void* p = std::realloc(gAusm.between, rows * gAusm.rowBytes);
  if (p == nullptr) return false;
  gAusm.between = static_cast<uint8_t*>(p);
  gAusm.betweenRows = rows;
  return true;
}

// The first selector out of range decides the error code. selectorE is not checked here; it only
// has to match an entry in FindEntry.
int32_t CheckMode(const AusmMode& m) {
  if (m.selectorA > 1) return kErrSelectorA;
  if (m.selectorB > 2) return kErrSelectorB;
  if (m.selectorC > 1) return kErrSelectorC;
  if (m.selectorD > 1) return kErrSelectorD;
  if (!IsKnownSourceClass(m.sourceClass)) return kErrSourceClass;
  return 0;
}

// Expects image, param and mode to be filled in. An error return leaves earlier allocations in the
// state, and the caller has to release them with ResetAusm.
int32_t SetUpPasses() {
  AusmState& s = gAusm;
  const AusmParam& p = s.param;
  const FilterImageDesc& in = s.image.in;
  s.rowBytes = size_t(in.width) * BytesPerPixel(in);
  if (p.smooth.smoothOn) {
    BuildRingKernel(&s.smoothRing, p.smooth.smoothRadius);
    s.smoothRoutines = ByFormat<PickSmooth>(in);
    s.smoothDiffs = AllocArray<uint16_t>(8 * kSmoothDiffRow);
    if (s.smoothDiffs == nullptr) return kErrNoMemory;
    // 8-bit RGB weighs packed pixels; the rows within the ring's reach are kept.
    PackedRowCache* packed = nullptr;
    if (in.channels == 3 && in.bits == 8) {
      // The extra 1 is the row being smoothed: a reach of 3 up and 3 down keeps 7 rows.
      if (!s.smoothPacked.Start(in.width, s.smoothRing.reachUp + s.smoothRing.reachDown + 1)) return kErrNoMemory;
      packed = &s.smoothPacked;
    }
    s.smoothCtx = {&s.smoothRing, s.param.smooth.gain, AbsDiffTable(), s.smoothDiffs, packed};
    if (int32_t rc = s.smoothEngine.Init(in, s.smoothRing)) return rc;
  }
  if (p.sharpen.sharpenOn) {
    double r = p.sharpen.sharpenRadius;
    if (p.sharpen.kernelKind == 0) {
      BuildDiscKernel(&s.sharpenMain, r);
      BuildRingKernel(&s.sharpenSecond, r);
      s.sharpenRoutines = ByFormat<PickDisc>(in);
    } else {
      BuildAxisKernel(&s.sharpenMain, r);
      BuildDiagonalKernel(&s.sharpenSecond, r);
      s.sharpenRoutines = ByFormat<PickAxis>(in);
    }
    // Only the disc routines get these rows; for the axis kernels both pointers stay null from
    // ResetAusm.
    if (p.sharpen.kernelKind == 0) {
      const uint64_t samples = uint64_t(in.width) * in.channels;
      s.discStep = AllocArray<int32_t>(samples);
      s.discDiffs = AllocArray<uint16_t>(samples);
      if (s.discStep == nullptr || s.discDiffs == nullptr) return kErrNoMemory;
    }
    // The row pointers are copied into the context, so the allocations above must come first. The
    // count is raised to at least 1 so that an empty kernel never yields a zero divisor.
    s.sharpenCtx = {&s.sharpenMain, &s.sharpenSecond,
                    {p.sharpen.channel[0].amount, p.sharpen.channel[1].amount, p.sharpen.channel[2].amount},
                    AbsDiffTable(), {s.discStep, s.discDiffs},
                    ExactDivisor::For(uint32_t(std::max(1, s.sharpenMain.all.count)))};
    if (int32_t rc = s.sharpenEngine.Init(in, s.sharpenMain)) return rc;
  }
  // Enough for a band of two rows; AusmExec enlarges the buffer when a taller band arrives.
  if (s.mode == kBoth && !EnsureBetweenRows(2 + size_t(s.smoothRing.reachDown))) return kErrNoMemory;
  return 0;
}

}  // namespace
}  // namespace dravix::filters

using namespace dravix::filters;

extern "C" int32_t AusmInit(const uint8_t* data, uint32_t size, const char* product,
                            const AusmMode* mode, const FilterImageDesc* in,
                            const FilterImageDesc* out) {
  // A second start without AusmEnd is refused, and the image in progress keeps its state.
  if (gAusm.initialised) return kErrState;
  if (data == nullptr || size == 0) return kErrNoData;
  if (product == nullptr) return kErrProduct;
  if (mode == nullptr || in == nullptr || out == nullptr) return kErrState;
  if (int32_t rc = CheckMode(*mode)) return rc;
  if (int32_t rc = CheckInitImages(in, out)) return rc;

  ResetAusm();
  gAusm.image.Start(*in, *out);
  // LoadEntry skips the curve when its number is out of range, so zeroing keeps values of an
  // earlier image from lingering there.
  std::memset(&gAusm.param, 0, sizeof(gAusm.param));
  // Op 1 loads from data into param. The cast is needed because the same function also stores into
  // data, under op 0.
  if (int32_t rc = AusmParamAccess(&gAusm.param, in, mode, product, const_cast<uint8_t*>(data), size, 1))
    return rc;
  bool smooth = gAusm.param.smooth.smoothOn != 0, sharpen = gAusm.param.sharpen.sharpenOn != 0;
  gAusm.mode = smooth ? (sharpen ? kBoth : kSmoothOnly) : (sharpen ? kSharpenOnly : kCopy);
  // Set-up may stop half way, for instance with the smoothing rows allocated and the sharpening
  // rows refused, so everything is released before the error is returned.
  if (int32_t rc = SetUpPasses()) {
    ResetAusm();
    return rc;
  }
  // Set last, so AusmExec and AusmEnd refuse to work after any failed start.
  gAusm.initialised = true;
  return 0;
}

// Takes the next band of the image and runs the passes chosen at init. The row count reported
// through Finish is what the last pass returned, not the band height.
extern "C" int32_t AusmExec(uint8_t* source, uint32_t sourceSize, const FilterImageDesc* band,
                            uint8_t* dest, uint32_t destSize, FilterImageDesc* written) {
  AusmState& s = gAusm;
  if (!s.initialised) return kErrState;
  if (int32_t rc = s.image.CheckBand(source, sourceSize, band, dest, destSize, written)) return rc;

  const uint32_t outStride = s.image.out.stride;
  // Whole rows that fit in dest; a partial row at its end is not used.
  const uint32_t destRows = destSize / outStride;
  uint32_t rows = 0;
  switch (s.mode) {
    case kCopy:
      rows = CopyBand(source, *band, dest, outStride);
      break;
    case kSharpenOnly:
      rows = s.sharpenEngine.Run(source, band->stride, band->height, dest, outStride, destRows,
                                 s.sharpenRoutines.inner, s.sharpenRoutines.edge, &s.sharpenCtx);
      break;
    case kSmoothOnly:
      rows = s.smoothEngine.Run(source, band->stride, band->height, dest, outStride, destRows,
                                s.smoothRoutines.inner, s.smoothRoutines.edge, &s.smoothCtx);
      break;
    default: {
      // Row limit for the smoothing pass: band height plus reachDown, but no more than dest can
      // take. With 16 band rows and reachDown 3, destRows 40 gives 19 and destRows 10 gives 10.
      size_t most = std::min<size_t>(destRows, size_t(band->height) + s.smoothRing.reachDown);
      if (!EnsureBetweenRows(most)) return kErrNoMemory;
      uint32_t mid = s.smoothEngine.Run(source, band->stride, band->height, s.between, s.rowBytes,
                                        uint32_t(most), s.smoothRoutines.inner, s.smoothRoutines.edge,
                                        &s.smoothCtx);
      // The second pass sees the smoothed rows as its band, so its height is mid, and its stride
      // is rowBytes because these rows carry no padding.
      rows = s.sharpenEngine.Run(s.between, s.rowBytes, mid, dest, outStride, destRows,
                                 s.sharpenRoutines.inner, s.sharpenRoutines.edge, &s.sharpenCtx);
      break;
    }
  }
  s.image.Finish(*band, rows, written);
  return 0;
}

// Calling it twice returns kErrState the second time, as the reset clears initialised.
extern "C" int32_t AusmEnd(void) {
  if (!gAusm.initialised) return kErrState;
  ResetAusm();
  return 0;
}
