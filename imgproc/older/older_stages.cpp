// Tone adjust, colour masking, 8-bit black and white, and the oldest library's forms
// of the shared lookup and resize stages.
#include "imgproc/older/older_stages.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "imgproc/engine/lut_stages.h"
#include "imgproc/engine/resize_stage.h"
#include "imgproc/engine/stage_info.h"
#include "imgproc/engine/zoom.h"
#include "imgproc/older/gamma_lut.h"

namespace dravix::older {
namespace {

// Line stages that rewrite one scan line in place: 16-bit lookup through tables, a nine-term
// colour matrix in fixed point and an 8-bit threshold. For tone and masking, an initialize call
// allocates a handle, a line call handles one row, and a terminate call frees the handle and
// clears the caller's pointer. Those line calls use the handle unchecked, so initialize must have
// returned 0 first. The remaining functions mostly pass fixed arguments on to the shared stages in
// dravix::img.
constexpr size_t kTable = 65536;

}  // namespace
}  // namespace dravix::older

using dravix::older::kColorMaskFixedOne;
using dravix::older::kTable;
using dravix::older::kGammaLutModule;
using dravix::older::kGammaLutNoMemory;

extern "C" {

// Takes ownership of the malloc'd table block whatever the outcome: on failure it is freed here,
// so the caller must not free it again. The fourth parameter is ignored.
DRAVIX_API int32_t tone_adjust_initialize(tone_adjust** h, uint16_t* tables, int32_t width, int32_t, int32_t channels,
                               int32_t count) {
  if (!h) {
    std::free(tables);
    return -128;
  }
  *h = nullptr;
  auto* r = static_cast<tone_adjust*>(std::calloc(1, sizeof(tone_adjust)));
  if (!r || !tables) {
    std::free(r);
    std::free(tables);
    return r ? -128 : kLutNoMemory;
  }
  r->width = width;
  r->channels = channels;
  r->owned = tables;
  r->tables[0] = r->tables[1] = r->tables[2] = tables;
  // Three tables lie back to back, so entry v of the third is tables[131072 + v]. With another
  // count the three pointers share the first table.
  if (count == 3) {
    r->tables[1] = tables + kTable;
    r->tables[2] = tables + 2 * kTable;
  }
  *h = r;
  return 0;
}

// A 16-bit sample cannot index past a table of 65536 entries, so no range check is needed. Channel
// counts other than 3 are handled as one sample per pixel.
DRAVIX_API int32_t tone_adjust_set_and_get_line(tone_adjust* h, void* line) {
  auto* s = static_cast<uint16_t*>(line);
  if (h->channels == 3) {
    const uint16_t *r = h->tables[0], *g = h->tables[1], *b = h->tables[2];
    for (int32_t i = 0; i < h->width; ++i, s += 3) {
      s[0] = r[s[0]];
      s[1] = g[s[1]];
      s[2] = b[s[2]];
    }
  } else {
    const uint16_t* r = h->tables[0];
    for (int32_t i = 0; i < h->width; ++i) s[i] = r[s[i]];
  }
  return 1;
}

DRAVIX_API void tone_adjust_terminate(tone_adjust** h) {
  if (!h || !*h) return;
  // Only the block is freed, because the entries of tables[] point into it.
  std::free((*h)->owned);
  std::free(*h);
  *h = nullptr;
}

}  // extern "C"

namespace dravix::older {

int32_t MaskCoefficient(double v) {
  const double scaled = std::trunc(v * kColorMaskFixedOne);
  // NaN fails both comparisons below and would reach the cast, where converting it is undefined;
  // the clamps keep out-of-range values from it likewise.
  if (std::isnan(scaled)) return 0;
  if (scaled <= -2147483648.0) return INT32_MIN;
  if (scaled >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(scaled);
}

}  // namespace dravix::older

extern "C" {

DRAVIX_API int32_t rgbmask_initialize(rgbmask** h, int32_t sourceIndex, const void* file, uint32_t fileSize,
                           const char* product, int32_t pixels) {
  if (!h) return kGammaLutModule | 240;
  *h = nullptr;
  auto* r = static_cast<rgbmask*>(std::calloc(1, sizeof(rgbmask)));
  if (!r) return kGammaLutNoMemory;
  const MaskRequest req{8, dravix::older::GetImageSourceType(sourceIndex), 0, 1, 777, 0, 216};
  MaskResult res{};
  uint32_t size = 0;
  double matrix[27] = {};
  int32_t rc = GetColorMaskingMatrix(product, &req, &res, &size, matrix, fileSize, file);
  if (rc != 0) {
    std::free(r);
    // The low 16 bits of the loader's code are joined to the module word, so 211 comes back as
    // kGammaLutModule | 211.
    return kGammaLutModule | (rc & 0xFFFF);
  }
  // The matrix is stored by output: output 1, term 3 comes from matrix[12].
  for (int o = 0; o < 3; ++o)
    for (int k = 0; k < 9; ++k) r->coefficients[o][k] = dravix::older::MaskCoefficient(matrix[9 * o + k]);
  r->pixels = pixels;
  *h = r;
  return 0;
}

DRAVIX_API int32_t rgbmask_set_and_get_line(rgbmask* h, void* line) {
  auto* s = static_cast<uint16_t*>(line);
  for (int32_t i = 0; i < h->pixels; ++i, s += 3) {
    // Unsigned 32 bits are needed: 65535 x 65535 is 4294836225, which overflows a signed int. The
    // copies also keep outputs already written from feeding the later rows.
    const uint32_t r = s[0], g = s[1], b = s[2];
    // The term order must match the coefficient columns: samples, squares, cross products.
    // Dividing by 65535 brings each product back to 0..65535.
    const int64_t terms[9] = {r, g, b, r * r / 65535, g * g / 65535, b * b / 65535,
                              r * g / 65535, g * b / 65535, r * b / 65535};
    for (int o = 0; o < 3; ++o) {
      // Nine products of up to 2^31 x 2^16 each: summed in 64 bits.
      int64_t sum = 0;
      for (int k = 0; k < 9; ++k) sum += int64_t{h->coefficients[o][k]} * terms[k];
      // 0x20000000 is 65536 x 8192, so a sum below it shifts down to at most 65535. Larger sums
      // saturate and negative ones become 0.
      s[o] = sum < 0 ? 0 : sum < 0x20000000 ? static_cast<uint16_t>(sum >> 13) : 0xFFFF;
    }
  }
  return 1;
}

DRAVIX_API void rgbmask_terminate(rgbmask** h) {
  if (!h || !*h) return;
  std::free(*h);
  *h = nullptr;
}

// The threshold is inclusive: at 128, a sample of 128 turns white and 127 black. With three
// channels the first sample alone decides for the pixel.
DRAVIX_API void smLineConvertBW(uint8_t* line, int32_t count, int32_t threshold, int32_t channels) {
  if (!line) return;
  if (channels == 3) {
    for (int32_t i = 0; i < count; ++i, line += 3) line[0] = line[1] = line[2] = line[0] >= threshold ? 255 : 0;
  } else {
    for (int32_t i = 0; i < count; ++i) line[i] = line[i] >= threshold ? 255 : 0;
  }
}

DRAVIX_API int32_t degammma_initialize(degamma** h, double gamma, int32_t width, int32_t channels) {
  return dravix::img::NewDegammaStage(h, gamma, width, 0, channels, true);
}

}  // extern "C"

namespace dravix::older {

int32_t blackwhite_initialize(blackwhite** h, int32_t width, int32_t channels, int32_t threshold) {
  if (int32_t rc = img::NewSmallStage(h, width, 0, channels)) return rc;
  (*h)->threshold = threshold;
  return 0;
}

int32_t BlackWhiteLine(blackwhite* h, void* line) {
  smLineConvertBW(static_cast<uint8_t*>(line), h->width, h->threshold, h->channels);
  return 1;
}

int32_t conv16to8_initialize(conv16to8** h, int32_t width, int32_t channels) {
  return img::NewSmallStage(h, width, 0, channels);
}

int32_t UserGammaStage(user_gamma** h, uint16_t* tables, int32_t width, int32_t height, int32_t channels,
                       int32_t count) {
  return img::NewUserGammaStage(h, tables, width, height, channels, count, false);
}

int32_t resize_initialze(resize** h, int32_t dstWidth, int32_t dstHeight, int32_t srcWidth, int32_t srcHeight,
                         int32_t channels, int32_t bits) {
  return img::OpenResize(h, img::DirectZoomTable(), dstWidth, dstHeight, srcWidth, srcHeight, channels, bits);
}

int32_t VrexImgScaleFromMemory(const void* src, void* dst, int32_t bpp, const int32_t srcSize[2],
                               const int32_t dstSize[2]) {
  // Both size arrays are read further on, so they are checked along with the pixel pointers before
  // the depth is looked at.
  if (!src || !dst || !srcSize || !dstSize) return -128;
  if (bpp != 8 && bpp != 24) return StageError(0x0F, 0, kZoomBadArgument);
  return img::ScaleFromMemory(img::DirectZoomTable(), src, dst, bpp, srcSize, dstSize);
}

}  // namespace dravix::older
