// Zoom module: area averaging to shrink, linear interpolation to grow, separately in x
// and y, in integer arithmetic.
#ifndef DRAVIX_IMGPROC_ZOOM_H
#define DRAVIX_IMGPROC_ZOOM_H

#include <cstdint>
#include <vector>

#include "dravix_imgproc.h"

// Result codes of the zoom module.
inline constexpr int32_t kZoomNoMemory = 769;
inline constexpr int32_t kZoomBadArgument = 1776;
inline constexpr int32_t kZoomDivisorLimit = 1777;
// A broken send or read precondition (a line sent while lines are ready, more lines
// than the source height, a read with none ready): refused, nothing touched.
inline constexpr int32_t kZoomPrecondition = 1778;

struct zoom;

namespace dravix::img {

// Shrinking weights of one output position (CalcReduceParam).
struct ReduceParam {
  int32_t first;
  uint32_t firstWeight;
  int32_t middle;
  uint32_t lastWeight;
};

// Growing weights of one output position (CalcExpandParam): the value is
// w0 x sample[before] + w1 x sample[before + 1], in 16-bit fixed point.
struct ExpandParam {
  int32_t before;
  uint32_t w0;
  uint32_t w1;
};

void CalcReduceParam(std::vector<ReduceParam>& list, int32_t n, int32_t m);
// groups[p]: outputs that become ready once source position p is known.
void CalcExpandParam(std::vector<ExpandParam>& list, std::vector<int32_t>& groups, int32_t n, int32_t m,
                     uint32_t one);

}  // namespace dravix::img

extern "C" {
int32_t kImg_ZoomOpen(zoom** h, int32_t dstWidth, int32_t dstHeight, int32_t srcWidth, int32_t srcHeight,
                      int32_t bpp);
int32_t kImg_ZoomSend(zoom* h, const void* line, int32_t* ready);
int32_t kImg_ZoomRead(zoom* h, void* out, int32_t* left);
int32_t kImg_ZoomRead2(zoom* h, void* out, int32_t stride, int32_t* left);
int32_t kImg_ZoomClose(zoom** h);
void kImg_ZoomWidth(zoom* h, uint32_t* acc, const void* line);
}

// Function-table slot types of the zoom plug-in info.
using ZoomOpenFn = int32_t (*)(zoom**, int32_t, int32_t, int32_t, int32_t, int32_t);
using ZoomSendFn = int32_t (*)(zoom*, const void*, int32_t*);
using ZoomReadFn = int32_t (*)(zoom*, void*, int32_t*);
using ZoomRead2Fn = int32_t (*)(zoom*, void*, int32_t, int32_t*);
using ZoomCloseFn = int32_t (*)(zoom**);

#endif
