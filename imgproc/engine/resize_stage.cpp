// Resize line stage over the zoom plug-in, and whole-image scaling in memory.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dravix_imgproc.h"
#include "imgproc/engine/stage_info.h"
#include "imgproc/engine/zoom.h"

struct resize {
  int32_t lastSend;
  zoom* handle;
  int32_t ready;
  int32_t bpp;
  int32_t srcWidth;
  int32_t dstWidth;
  void** table;
};

namespace {

constexpr uint32_t kResizeModule = 0x0F;

int32_t ResizeError(int32_t code) { return StageError(kResizeModule, 0, static_cast<uint32_t>(code)); }

}  // namespace

extern "C" {

DRAVIX_API int32_t resize_initialze(resize** h, ParamInfo_struct* zoomInfo, int32_t dstWidth, int32_t dstHeight,
                                    int32_t srcWidth, int32_t srcHeight, int32_t channels, int32_t bits) {
  if (!h) return -128;
  *h = nullptr;
  if (!zoomInfo || !zoomInfo->holder || !*zoomInfo->holder) return -128;
  void** table = *zoomInfo->holder;
  if (!table[1]) return -128;
  const int32_t bpp = channels == 3 ? (bits == 8 ? 24 : 48) : (bits == 8 ? 8 : 16);
  auto* r = static_cast<resize*>(std::calloc(1, sizeof(resize)));
  if (!r) return StageError(kResizeModule, kStageKindNoMemory, 0);
  int32_t rc = reinterpret_cast<ZoomOpenFn>(table[1])(&r->handle, dstWidth, dstHeight, srcWidth, srcHeight, bpp);
  if (rc != 0) {
    std::free(r);
    return ResizeError(rc);
  }
  r->bpp = bpp;
  r->srcWidth = srcWidth;
  r->dstWidth = dstWidth;
  r->table = table;
  *h = r;
  return 0;
}

DRAVIX_API int32_t resize_initialze2(resize** h, ParamInfo_struct* zoomInfo, const StageImageInfo* in) {
  if (!h) return -128;
  *h = nullptr;
  if (!in) return -128;
  if (in->outputSizeFlag != 1 || !in->outputSize) return -1;
  const auto fits = [](int64_t v) { return v > 0 && v <= 0x7FFFFFFF; };
  if (!fits(in->width) || !fits(in->height) || !fits(in->outputSize->width) || !fits(in->outputSize->height))
    return ResizeError(kZoomBadArgument);
  return resize_initialze(h, zoomInfo, static_cast<int32_t>(in->outputSize->width),
                          static_cast<int32_t>(in->outputSize->height), static_cast<int32_t>(in->width),
                          static_cast<int32_t>(in->height), static_cast<int32_t>(in->channels),
                          static_cast<int32_t>(in->bits));
}

DRAVIX_API void resize_set_line(resize* h, const void* line) {
  if (!h) return;
  h->ready = 0;
  h->lastSend = reinterpret_cast<ZoomSendFn>(h->table[2])(h->handle, line, &h->ready);
}

DRAVIX_API int32_t resize_get_line(resize* h, void* line) {
  if (!h) return -128;
  if (h->lastSend != 0) return ResizeError(h->lastSend);
  if (h->ready <= 0) return 0;
  int32_t left = 0;
  int32_t rc = reinterpret_cast<ZoomReadFn>(h->table[3])(h->handle, line, &left);
  if (rc != 0) return ResizeError(rc);
  h->ready = left;
  return 1;
}

DRAVIX_API void resize_teminate(resize** h) {
  if (!h || !*h) return;
  reinterpret_cast<ZoomCloseFn>((*h)->table[5])(&(*h)->handle);
  std::free(*h);
  *h = nullptr;
}

DRAVIX_API int32_t VrexImgScaleFromMemory(const void* src, void* dst, int32_t bpp, const int32_t srcSize[2],
                                          const int32_t dstSize[2]) {
  if (!src || !dst || !srcSize || !dstSize) return -128;
  if (bpp != 8 && bpp != 24) return ResizeError(kZoomBadArgument);
  const int32_t channels = bpp / 8;
  ParamInfo_struct info{};
  if (VrexOpenPluginInfo(&info, 0, nullptr) != 0) return StageError(kResizeModule, kStageKindNoMemory, 0);
  resize* stage = nullptr;
  int32_t rc = resize_initialze(&stage, &info, dstSize[0], dstSize[1], srcSize[0], srcSize[1], channels, 8);
  if (rc != 0) {
    VrexClosePluginInfo(&info);
    return rc;
  }
  const size_t srcLine = static_cast<size_t>(srcSize[0]) * channels;
  const size_t dstLine = static_cast<size_t>(dstSize[0]) * channels;
  auto* buffer = static_cast<uint8_t*>(std::malloc(srcLine > dstLine ? srcLine : dstLine));
  if (!buffer) {
    resize_teminate(&stage);
    VrexClosePluginInfo(&info);
    return StageError(kResizeModule, kStageKindNoMemory, 0);
  }
  const uint8_t* in = static_cast<const uint8_t*>(src);
  uint8_t* out = static_cast<uint8_t*>(dst);
  int32_t written = 0;
  rc = 0;
  for (int32_t y = 0; y < srcSize[1] && written < dstSize[1] && rc == 0; ++y) {
    std::memcpy(buffer, in + static_cast<size_t>(y) * srcLine, srcLine);
    resize_set_line(stage, buffer);
    for (;;) {
      int32_t r = resize_get_line(stage, buffer);
      if (r == 0) break;
      if (r != 1) {
        rc = r;
        break;
      }
      std::memcpy(out + static_cast<size_t>(written) * dstLine, buffer, dstLine);
      if (++written >= dstSize[1]) break;
    }
  }
  std::free(buffer);
  resize_teminate(&stage);
  VrexClosePluginInfo(&info);
  return rc;
}

}  // extern "C"
