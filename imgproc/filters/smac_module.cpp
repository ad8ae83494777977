// The peak-and-valley smoothing module (process-wide state, one image at a time).
#include <cstring>

#include "imgproc/filters/band_engine.h"
#include "imgproc/filters/copy_band.h"
#include "imgproc/filters/filter_desc.h"
#include "imgproc/filters/smac_routines.h"
#include "imgproc/filters/ycc_kernels.h"

namespace dravix::filters {
namespace {

// State shared by the entry points: SmacInit fills it, SmacExec runs each band through it and
// SmacEnd clears it. With strength 0 bands are copied, and the kernel, engine, row routines and
// converters are not prepared.
struct SmacState {
  bool initialised = false;
  uint8_t strength = 0;
  ModuleImage image;
  SmacParam param{};
  FilterKernel kernel{};
  BandEngine engine;
  RowRoutine inner = nullptr, edge = nullptr;
  void (*toYcc)(uint8_t*, uint32_t) = nullptr;
  void (*toRgb)(uint8_t*, uint32_t) = nullptr;
};

SmacState gSmac;

// Leaves param and kernel as they are, because SmacInit fills them again before using them. Also
// undoes a start that failed in the engine.
void ResetSmac() {
  gSmac.engine.Release();
  gSmac.inner = gSmac.edge = nullptr;
  gSmac.initialised = false;
  gSmac.strength = 0;
  gSmac.image = ModuleImage{};
}

template <class F>
void PickRoutines(uint8_t strength) {
  // Any value but 1 selects the strength 2 routine, so this must not be called for strength 0.
  gSmac.inner = strength == 1 ? SmacStrength1Row<F> : SmacStrength2Row<F>;
  gSmac.edge = SmacCopyRow<F>;
  const YccKernels k = BestYccKernels();
  // The converters must match the sample width of F, since the row routines read the converted
  // samples in that format.
  const bool wide = sizeof(typename F::Sample) == 2;
  gSmac.toYcc = wide ? k.toYcc16 : k.toYcc8;
  gSmac.toRgb = wide ? k.toRgb16 : k.toRgb8;
}

}  // namespace
}  // namespace dravix::filters

using namespace dravix::filters;

extern "C" int32_t SmacInit(const uint8_t* data, uint32_t size, const char* product, const SmacMode* mode,
                            const FilterImageDesc* in, const FilterImageDesc* out) {
  // A second start without SmacEnd is refused before anything is touched, so the running image is
  // not disturbed.
  if (gSmac.initialised) return kErrState;
  if (data == nullptr || size == 0) return kErrNoData;
  if (product == nullptr) return kErrProduct;
  if (mode == nullptr || in == nullptr || out == nullptr) return kErrState;
  if (mode->mode > 1) return kErrSelectorB;
  if (!IsKnownSourceClass(mode->sourceClass)) return kErrSourceClass;
  if (int32_t rc = CheckInitImages(in, out)) return rc;

  ResetSmac();
  gSmac.image.Start(*in, *out);
  // Operation 0x100 only reads the parameter bytes, which the const_cast relies on; 0x101 would
  // write to them.
  if (int32_t rc = SmacModuleControl(0x100, &gSmac.param, const_cast<uint8_t*>(data), size, product, mode, in))
    return rc;
  gSmac.strength = gSmac.param.strength;
  if (gSmac.strength != 0) {
    ClearKernel(&gSmac.kernel);
    // The weights cover the pixels the row routine reads: the 3 x 3 square for strength 1, the
    // column of three for strength 2.
    if (gSmac.strength == 1) {
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) SetKernelWeight(&gSmac.kernel, dx, dy, 1);
    } else {
      for (int dy = -1; dy <= 1; ++dy) SetKernelWeight(&gSmac.kernel, 0, dy, 1);
    }
    ClassifyKernelCells(&gSmac.kernel);
    BuildKernelLists(&gSmac.kernel);
    // Strength is forced to 0 for gray images, so only the two RGB formats remain.
    if (in->bits == 16)
      PickRoutines<Rgb16>(gSmac.strength);
    else
      PickRoutines<Rgb8>(gSmac.strength);
    if (int32_t rc = gSmac.engine.Init(gSmac.image.in, gSmac.kernel)) {
      ResetSmac();
      return rc;
    }
  }
  gSmac.initialised = true;
  return 0;
}

extern "C" int32_t SmacExec(uint8_t* source, uint32_t sourceSize, const FilterImageDesc* band, uint8_t* dest,
                            uint32_t destSize, FilterImageDesc* written) {
  SmacState& s = gSmac;
  if (!s.initialised) return kErrState;
  if (int32_t rc = s.image.CheckBand(source, sourceSize, band, dest, destSize, written)) return rc;

  uint32_t rows;
  if (s.strength == 0) {
    rows = CopyBand(source, *band, dest, s.image.out.stride);
  } else {
    // Converts the caller's rows in place, so source no longer holds RGB afterwards.
    for (uint32_t y = 0; y < band->height; ++y) s.toYcc(source + size_t(y) * band->stride, band->width);
    const FilterImageDesc& out = s.image.out;
    // The row count comes from the engine, not from the band height, and just that many rows are
    // turned back to RGB.
    rows = s.engine.Run(source, band->stride, band->height, dest, out.stride, destSize / out.stride, s.inner, s.edge,
                        nullptr);
    for (uint32_t y = 0; y < rows; ++y) s.toRgb(dest + size_t(y) * out.stride, out.width);
  }
  s.image.Finish(*band, rows, written);
  return 0;
}

extern "C" int32_t SmacEnd(void) {
  if (!gSmac.initialised) return kErrState;
  ResetSmac();
  return 0;
}
