#include "imgproc/filters/filter_desc.h"

extern "C" int32_t CheckFilterImageDesc(const FilterImageDesc* d) {
  using namespace dravix::filters;
  if (d == nullptr) return kErrState;
  if (d->width == 0) return kErrWidth;
  if (d->xResolution == 0) return kErrXResolution;
  if (d->yResolution == 0) return kErrYResolution;
  if (d->xResolution != d->yResolution) return kErrUnequalResolution;
  if (d->channels != 1 && d->channels != 3) return kErrChannels;
  if (d->bits != 8 && d->bits != 16) return kErrBits;
  if (uint64_t(d->stride) < uint64_t(d->width) * BytesPerPixel(*d)) return kErrStride;
  return 0;
}

namespace dravix::filters {

int32_t CompareInOut(const FilterImageDesc& in, const FilterImageDesc& out) {
  if (in.width != out.width) return kErrWidth;
  if (in.height != out.height) return kErrHeight;
  if (in.xResolution != out.xResolution) return kErrXResolution;
  if (in.yResolution != out.yResolution) return kErrYResolution;
  if (in.channels != out.channels) return kErrChannels;
  if (in.bits != out.bits) return kErrBits;
  return 0;
}

int32_t CheckBandAgainstImage(const FilterImageDesc& band, const FilterImageDesc& image) {
  if (band.width != image.width) return kErrWidth;
  if (band.channels != image.channels) return kErrChannels;
  if (band.bits != image.bits) return kErrBits;
  if (band.stride != image.stride) return kErrStride;
  return 0;
}

}  // namespace dravix::filters
