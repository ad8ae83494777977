// Resize line stage over the zoom module, reached through a zoom function table, and
// whole-image scaling in memory through it.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dravix_imgproc.h"
#include "imgproc/engine/resize_stage.h"
#include "imgproc/engine/stage_info.h"
#include "imgproc/engine/zoom.h"

struct resize {
  // resize_set_line returns nothing, so the send result waits here until resize_get_line reports
  // it.
  int32_t lastSend;
  zoom* handle;
  // Output lines still to be read: set by the send, replaced by the remaining count after a good
  // read.
  int32_t ready;
  int32_t bpp;
  int32_t srcWidth;
  int32_t dstWidth;
  // Not copied and not freed here: the table must outlive the stage, since closing goes through it
  // too.
  void** table;
};

namespace {

constexpr uint32_t kResizeModule = 0x0F;

int32_t ResizeError(int32_t code) { return StageError(kResizeModule, 0, static_cast<uint32_t>(code)); }

}  // namespace

namespace dravix::img {

int32_t OpenResize(resize** h, void** table, int32_t dstWidth, int32_t dstHeight, int32_t srcWidth,
                   int32_t srcHeight, int32_t channels, int32_t bits) {
  if (!h) return -128;
  *h = nullptr;
  if (!table || !table[1]) return -128;
  // A channel count other than 3 is taken as one channel, and a depth other than 8 as 16 bits: (3,
  // 8) gives 24, (3, 16) gives 48, (1, 16) gives 16.
  const int32_t bpp = channels == 3 ? (bits == 8 ? 24 : 48) : (bits == 8 ? 8 : 16);
  // Zeroed memory means no stored error and no ready lines, so a read before the first send
  // returns 0.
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

void** DirectZoomTable() {
  // Slots are reached by number (1 open, 2 send, 3 read, 5 close), so their order is fixed. The
  // array is static because stages keep the pointer.
  static void* table[kZoomTableWords] = {nullptr,
                                         reinterpret_cast<void*>(&kImg_ZoomOpen),
                                         reinterpret_cast<void*>(&kImg_ZoomSend),
                                         reinterpret_cast<void*>(&kImg_ZoomRead),
                                         reinterpret_cast<void*>(&kImg_ZoomRead2),
                                         reinterpret_cast<void*>(&kImg_ZoomClose)};
  return table;
}

int32_t ScaleFromMemory(void** table, const void* src, void* dst, int32_t bpp, const int32_t srcSize[2],
                        const int32_t dstSize[2]) {
  const int32_t channels = bpp / 8;
  resize* stage = nullptr;
  int32_t rc = OpenResize(&stage, table, dstSize[0], dstSize[1], srcSize[0], srcSize[1], channels, 8);
  if (rc != 0) return rc;
  const size_t srcLine = static_cast<size_t>(srcSize[0]) * channels;
  const size_t dstLine = static_cast<size_t>(dstSize[0]) * channels;
  // One buffer carries lines in both directions and so takes the longer size: 100 to 300 pixels at
  // 24 bpp needs 900 bytes, not 300.
  auto* buffer = static_cast<uint8_t*>(std::malloc(srcLine > dstLine ? srcLine : dstLine));
  if (!buffer) {
    resize_teminate(&stage);
    return StageError(kResizeModule, kStageKindNoMemory, 0);
  }
  const uint8_t* in = static_cast<const uint8_t*>(src);
  uint8_t* out = static_cast<uint8_t*>(dst);
  int32_t written = 0;
  rc = 0;
  // One source line may yield no output line or several, so input and output rows are counted
  // separately. A full destination ends the loop even with source lines left.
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
      // Stops before a surplus line could be copied past the last destination row.
      if (++written >= dstSize[1]) break;
    }
  }
  std::free(buffer);
  resize_teminate(&stage);
  return rc;
}

}  // namespace dravix::img

extern "C" {

DRAVIX_API void resize_set_line(resize* h, const void* line) {
  if (!h) return;
  // Reset first, so that a send that leaves the count alone does not expose the count of the line
  // before.
  h->ready = 0;
  h->lastSend = reinterpret_cast<ZoomSendFn>(h->table[2])(h->handle, line, &h->ready);
}

DRAVIX_API int32_t resize_get_line(resize* h, void* line) {
  if (!h) return -128;
  // The stored error is returned again by each call until another line is set.
  if (h->lastSend != 0) return ResizeError(h->lastSend);
  if (h->ready <= 0) return 0;
  int32_t left = 0;
  int32_t rc = reinterpret_cast<ZoomReadFn>(h->table[3])(h->handle, line, &left);
  if (rc != 0) return ResizeError(rc);
  // A failed read has returned above and leaves the count as it was.
  h->ready = left;
  return 1;
}

DRAVIX_API void resize_teminate(resize** h) {
  if (!h || !*h) return;
  reinterpret_cast<ZoomCloseFn>((*h)->table[5])(&(*h)->handle);
  std::free(*h);
  *h = nullptr;
}

}  // extern "C"
