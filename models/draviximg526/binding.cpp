// libdraviximg526: the C names of the older chain and of its forms of the shared
// stages.
#define DRAVIX_IMG526_FORMS
#include "dravix_imgproc526.h"
#include "imgproc/older/older_work.h"

namespace older = dravix::older;

namespace {

// Both names stand for one object: the cast converts and checks nothing, and null stays null. A
// handle passed to these functions must therefore come from this library's VrexImgProcWorkInit,
// since older::Work is the layout every call behind it works on.
older::Work* AsWork(ProcWork* w) { return reinterpret_cast<older::Work*>(w); }

}  // namespace

extern "C" {

DRAVIX_API int32_t VrexImgProcWorkInit(const ProcSettings* settings, ProcWork** out) {
  // The caller's own pointer variable is passed on under the other type, so an address that
  // WorkInit stores through it lands directly in the caller's handle.
  return older::WorkInit(settings, reinterpret_cast<older::Work**>(out));
}
DRAVIX_API int32_t VrexImgProcModInit(ProcWork* w) { return older::ModInit(AsWork(w)); }
DRAVIX_API int32_t VrexImgProcCorrectSetBase(const void* lines, ProcWork* w) {
  return older::CorrectSetBase(lines, AsWork(w));
}
DRAVIX_API int32_t VrexImgProcCorrectSetFull(const void* line, ProcWork* w) {
  return older::CorrectSetFull(line, AsWork(w));
}
DRAVIX_API int32_t VrexImgProcCorrectSetCrop(const void* line, ProcWork* w) {
  return older::CorrectSetCrop(line, AsWork(w));
}
DRAVIX_API int32_t VrexImgProcCorrectGet(void** line, ProcWork* w) { return older::CorrectGet(line, AsWork(w)); }
DRAVIX_API void VrexImgProcCorrectComplete(ProcWork* w) { older::CorrectComplete(AsWork(w)); }
DRAVIX_API void VrexImgProcTerminate(ProcWork* w) { older::Terminate(AsWork(w)); }
DRAVIX_API int32_t VrexImgProcGetHistogram(uint32_t* hist16, uint32_t* hist8, ProcWork* w) {
  return older::GetHistogram(hist16, hist8, AsWork(w));
}
DRAVIX_API OriginalRGBData* VrexImgProcOriginalDataPGet(ProcWork* w) { return older::OriginalDataGet(AsWork(w)); }
// Takes the address of the caller's pointer and no work handle, so the record is released apart
// from the job it was obtained from.
DRAVIX_API void VrexImgProcOriginalDataPDispose(OriginalRGBData** data) { older::OriginalDataDispose(data); }
DRAVIX_API int32_t VrexImgProcGetOriginalRGB(OriginalRGBData* d, int32_t x, int32_t y, int32_t* r, int32_t* g,
                                             int32_t* b) {
  return older::GetOriginalRGB(d, x, y, r, g, b);
}
DRAVIX_API int32_t VrexImgScaleFromMemory(const void* src, void* dst, int32_t bpp, const int32_t srcSize[2],
                                          const int32_t dstSize[2]) {
  // The older:: qualifier is essential: without it the name would find this exported function and
  // the call would recurse without end. The [2] in the parameters is not enforced by the language,
  // so both size arrays must really hold two values.
  return older::VrexImgScaleFromMemory(src, dst, bpp, srcSize, dstSize);
}

DRAVIX_API int32_t conv16to8_initialize(conv16to8** h, int32_t width, int32_t channels) {
  return older::conv16to8_initialize(h, width, channels);
}
DRAVIX_API int32_t blackwhite_initialize(blackwhite** h, int32_t width, int32_t channels, int32_t threshold) {
  return older::blackwhite_initialize(h, width, channels, threshold);
}
DRAVIX_API int32_t blackwhite_set_and_get_line(blackwhite* h, void* line) {
  return older::BlackWhiteLine(h, line);
}
// The spelling is the exported symbol that hosts link against, so changing it would break them.
DRAVIX_API int32_t resize_initialze(resize** h, int32_t dstWidth, int32_t dstHeight, int32_t srcWidth,
                                    int32_t srcHeight, int32_t channels, int32_t bits) {
  return older::resize_initialze(h, dstWidth, dstHeight, srcWidth, srcHeight, channels, bits);
}
DRAVIX_API int32_t user_gamma_initialize(user_gamma** h, uint16_t* tables, int32_t width, int32_t height,
                                         int32_t channels, int32_t count) {
  return older::UserGammaStage(h, tables, width, height, channels, count);
}

}  // extern "C"
