/*
 * Checks image descriptors and returns the error number of the first rule broken, or 0.
 * CheckFilterImageDesc tests one descriptor by itself, and CheckInitImages adds the height and the
 * match between input and output. CheckBand tests a band against the stored image and the rows
 * already taken.
 */
#include "imgproc/filters/filter_desc.h"

// Height is not tested here: CheckBand accepts a band of height 0, while CheckInitImages refuses
// an image of height 0.
extern "C" int32_t CheckFilterImageDesc(const FilterImageDesc* d) {
  using namespace dravix::filters;
  if (d == nullptr) return kErrState;
  if (d->width == 0) return kErrWidth;
  if (d->xResolution == 0) return kErrXResolution;
  if (d->yResolution == 0) return kErrYResolution;
  if (d->xResolution != d->yResolution) return kErrUnequalResolution;
  if (d->channels != 1 && d->channels != 3) return kErrChannels;
  if (d->bits != 8 && d->bits != 16) return kErrBits;
  // The product is formed in 64 bits so that a huge width cannot wrap. 100 pixels of three 16-bit
  // channels need a stride of at least 600.
  if (uint64_t(d->stride) < uint64_t(d->width) * BytesPerPixel(*d)) return kErrStride;
  return 0;
}

namespace dravix::filters {

namespace {

// Input and output may have different strides, so these are not compared.
int32_t CompareInOut(const FilterImageDesc& in, const FilterImageDesc& out) {
  if (in.width != out.width) return kErrWidth;
  if (in.height != out.height) return kErrHeight;
  if (in.xResolution != out.xResolution) return kErrXResolution;
  if (in.yResolution != out.yResolution) return kErrYResolution;
  if (in.channels != out.channels) return kErrChannels;
  if (in.bits != out.bits) return kErrBits;
  return 0;
}

// A band must keep the geometry of the image it belongs to.
int32_t CheckBandAgainstImage(const FilterImageDesc& band, const FilterImageDesc& image) {
  if (band.width != image.width) return kErrWidth;
  if (band.channels != image.channels) return kErrChannels;
  if (band.bits != image.bits) return kErrBits;
  if (band.stride != image.stride) return kErrStride;
  return 0;
}

}  // namespace

int32_t CheckInitImages(const FilterImageDesc* in, const FilterImageDesc* out) {
  if (int32_t rc = CheckFilterImageDesc(in)) return rc;
  if (in->height == 0) return kErrHeight;
  if (int32_t rc = CheckFilterImageDesc(out)) return rc;
  if (out->height == 0) return kErrHeight;
  return CompareInOut(*in, *out);
}

int32_t ModuleImage::CheckBand(const uint8_t* source, uint32_t sourceSize, const FilterImageDesc* band,
                               const uint8_t* dest, uint32_t destSize, const FilterImageDesc* written) const {
  if (source == nullptr || dest == nullptr || band == nullptr || written == nullptr) return kErrState;
  if (int32_t rc = CheckFilterImageDesc(band)) return rc;
  if (band->height > in.height) return kErrHeight;
  if (int32_t rc = CheckBandAgainstImage(*band, in)) return rc;
  // Summed in 64 bits so it cannot wrap: with 90 of 100 rows taken, a band of 20 gives kErrHeight.
  if (uint64_t(rowsTaken) + band->height > in.height) return kErrHeight;
  // The output is measured with the image's output stride, and a band of height 0 still needs room
  // for one row.
  if (!BuffersHoldBand(sourceSize, destSize, *band, out.stride)) return kErrBufferSize;
  return 0;
}

}  // namespace dravix::filters
