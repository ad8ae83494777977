// The resize stage and whole-image scaling as the newer image libraries export them:
// the zoom module is reached through a zoom plug-in info.
#include "dravix_imgproc.h"
#include "imgproc/engine/resize_stage.h"
#include "imgproc/engine/stage_info.h"
#include "imgproc/engine/zoom.h"

extern "C" {

// With a valid h, *h is cleared before the other checks, so a refused call leaves a null handle.
// holder is followed once to reach the function table, which is why both it and what it points at
// are tested.
DRAVIX_API int32_t resize_initialze(resize** h, ParamInfo_struct* zoomInfo, int32_t dstWidth, int32_t dstHeight,
                                    int32_t srcWidth, int32_t srcHeight, int32_t channels, int32_t bits) {
  if (!h) return -128;
  *h = nullptr;
  if (!zoomInfo || !zoomInfo->holder || !*zoomInfo->holder) return -128;
  return dravix::img::OpenResize(h, *zoomInfo->holder, dstWidth, dstHeight, srcWidth, srcHeight, channels, bits);
}

DRAVIX_API int32_t resize_initialze2(resize** h, ParamInfo_struct* zoomInfo, const StageImageInfo* in) {
  if (!h) return -128;
  *h = nullptr;
  if (!in) return -128;
  // An input without an output size gives -1, kept apart from the -128 of null arguments.
  if (in->outputSizeFlag != 1 || !in->outputSize) return -1;
  // The range 1..0x7FFFFFFF is tested in 64 bits before the casts below; a width of 0x80000000
  // would turn negative as int32_t.
  const auto fits = [](int64_t v) { return v > 0 && v <= 0x7FFFFFFF; };
  if (!fits(in->width) || !fits(in->height) || !fits(in->outputSize->width) || !fits(in->outputSize->height))
    return StageError(0x0F, 0, kZoomBadArgument);
  return resize_initialze(h, zoomInfo, static_cast<int32_t>(in->outputSize->width),
                          static_cast<int32_t>(in->outputSize->height), static_cast<int32_t>(in->width),
                          static_cast<int32_t>(in->height), static_cast<int32_t>(in->channels),
                          static_cast<int32_t>(in->bits));
}

DRAVIX_API int32_t VrexImgScaleFromMemory(const void* src, void* dst, int32_t bpp, const int32_t srcSize[2],
                                          const int32_t dstSize[2]) {
  if (!src || !dst || !srcSize || !dstSize) return -128;
  // ScaleFromMemory takes bpp / 8 as its channel count, so 8 gives one channel and 24 gives three.
  if (bpp != 8 && bpp != 24) return StageError(0x0F, 0, kZoomBadArgument);
  ParamInfo_struct info{};
  if (VrexOpenPluginInfo(&info, 0, nullptr) != 0) return StageError(0x0F, kStageKindNoMemory, 0);
  // The result is held in rc because the plug-in info has to stay open while its table is in use
  // and be closed on failure too.
  int32_t rc = dravix::img::ScaleFromMemory(*info.holder, src, dst, bpp, srcSize, dstSize);
  VrexClosePluginInfo(&info);
  return rc;
}

}  // extern "C"
