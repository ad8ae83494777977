/*
 * Judges from a small 8-bit grey preview whether film lies on the glass. AutoPreviewImageSize
 * gives the dimensions, SetImageInfo must then succeed to allocate the image, and the SetImage
 * methods or FillJudgementImage fill it line by line. judgeFilmOrBook then tests the mean
 * brightness of nine areas and the width of the bright window across the middle row. All steps
 * share the one image buffer, and giving new dimensions discards its contents.
 */
#include "driver/acquisition/auto_scan.h"

#include <cstdlib>
#include <cstring>

namespace dravix::acquisition {
namespace {

// Areas in units of 1/64 pixel, rounded down on use.
constexpr uint32_t kX64[9] = {7181, 16630, 26079, 10961, 16630, 21354, 7181, 16630, 26079};
constexpr uint32_t kY64[9] = {567, 567, 567, 2646, 2646, 2646, 4724, 4724, 4724};
// 14 by 4 pixels after rounding.
constexpr uint32_t kWidth64 = 945, kHeight64 = 283;
// Inclusive bounds on an area's mean: the centre must lie within 80 to 180, the eight around it at
// 50 or below.
constexpr uint8_t kUpper[9] = {50, 50, 50, 50, 180, 50, 50, 50, 50};
constexpr uint8_t kLower[9] = {0, 0, 0, 0, 80, 0, 0, 0, 0};

}  // namespace

// The casts drop the fractions, leaving a step of 2 pixels and an accepted window of 94 to 124
// pixels.
AutoScanHandler::AutoScanHandler()
    : step_(static_cast<uint32_t>(2.953125)),
      window_threshold_(40),
      smallest_window_(static_cast<uint32_t>(94.75)),
      largest_window_(static_cast<uint32_t>(124.28125)) {
  for (int i = 0; i < kAreas; ++i) {
    areas_[i] = {kX64[i] / 64, kY64[i] / 64, kWidth64 / 64, kHeight64 / 64};
    upper_[i] = kUpper[i];
    lower_[i] = kLower[i];
  }
}

AutoScanHandler::~AutoScanHandler() { std::free(image_); }

uint32_t AutoScanHandler::SetImageInfo(unsigned long width, unsigned long height) {
  // The old image goes first, so a refused size or failed allocation leaves an empty 0 x 0 image
  // rather than a stale one.
  std::free(image_);
  image_ = nullptr;
  width_ = height_ = 0;
  if (width == 0 || height == 0 || width > 0x10000 || height > 0x10000) return 0;
  // Zeroed, so lines that are never filled read as black.
  image_ = static_cast<uint8_t*>(std::calloc(width * height, 1));
  if (image_ == nullptr) return 0;
  width_ = static_cast<uint32_t>(width);
  height_ = static_cast<uint32_t>(height);
  return 1;
}

uint32_t AutoScanHandler::SetImage(const unsigned char* line, unsigned long y) {
  if (line == nullptr || image_ == nullptr || y >= height_) return 0;
  std::memcpy(image_ + y * width_, line, width_);
  return 1;
}

uint32_t AutoScanHandler::SetImage24bitTo8bit(const unsigned char* line, unsigned long y) {
  if (line == nullptr || image_ == nullptr || y >= height_) return 0;
  uint8_t* row = image_ + y * width_;
  // Takes the middle byte of each triple as the grey value: pixel 10 comes from byte 31.
  for (uint32_t x = 0; x < width_; ++x) row[x] = line[3 * x + 1];
  return 1;
}

// A line shorter than the image leaves the rest of the row unchanged and still returns 1.
uint32_t AutoScanHandler::SetImage48bitTo8bit(unsigned int, unsigned int bytes,
                                              const unsigned short* line, unsigned long y) {
  if (line == nullptr || image_ == nullptr || y >= height_) return 0;
  const unsigned int lineBytes = width_ * 6;  // never more pixels than the image line holds
  MakeGlayImageForIR(0, bytes < lineBytes ? bytes : lineBytes, line, image_ + y * width_);
  return 1;
}

uint32_t AutoScanHandler::MakeGlayImageForIR(unsigned int, unsigned int bytes,
                                             const unsigned short* samples, unsigned char* out) {
  if (bytes < 2 || samples == nullptr || out == nullptr) return 0;
  const uint32_t count = bytes / 2;
  uint32_t j = 0;
  // One output pixel for each triple whose second sample is present: 12 bytes are 6 samples and
  // give 2 pixels.
  for (uint32_t k = 0; k + 1 < count; k += 3) {
    uint16_t middle;
    std::memcpy(&middle, samples + k + 1, 2);
    // Scales 0..65535 to 0..255, rounding down: 32768 becomes 127. The largest product, 65535 *
    // 255, fits 32 bits.
    out[j++] = static_cast<unsigned char>(static_cast<uint32_t>(middle) * 255 / 65535);
  }
  return j;
}

// Points outside the image count as 0, so an area reaching past the edge gets darker instead of
// reading beyond the buffer.
uint8_t AutoScanHandler::getPointImage(unsigned long x, unsigned long y) const {
  if (image_ == nullptr || x >= width_ || y >= height_) return 0;
  return image_[y * width_ + x];
}

uint8_t AutoScanHandler::getjudgeAreaValue(unsigned short area) const {
  if (area >= kAreas) return 0;
  const Area& a = areas_[area];
  if (a.width == 0 || a.height == 0) return 0;
  uint32_t sum = 0;
  for (uint32_t j = 0; j < a.height; ++j)
    for (uint32_t i = 0; i < a.width; ++i) sum += getPointImage(a.x + i, a.y + j);
  return static_cast<uint8_t>(sum / (a.width * a.height));
}

// True means the area fails. The bounds themselves pass: for the centre 80 and 180 are accepted,
// 79 and 181 are not.
bool AutoScanHandler::getjudgeValue(unsigned short area, unsigned short* upper,
                                    unsigned short* lower) const {
  if (area >= kAreas) return false;
  if (upper != nullptr) *upper = upper_[area];
  if (lower != nullptr) *lower = lower_[area];
  const uint8_t v = getjudgeAreaValue(area);
  return v > upper_[area] || v < lower_[area];
}

uint32_t AutoScanHandler::measurementFilmWindow() const {
  const Area& from = areas_[3];
  const Area& to = areas_[5];
  // With the constructor's values the strip runs from x = 171 to the right end of area 5, 176
  // pixels, which makes 88 cells of 2 x 2.
  const uint32_t x0 = from.x, span = to.x + to.width - x0, n = span / step_;
  uint32_t profile[128] = {};
  for (uint32_t k = 0; k < n && k < 128; ++k) {
    uint32_t sum = 0;
    for (uint32_t j = 0; j < step_; ++j)
      for (uint32_t i = 0; i < step_; ++i) sum += getPointImage(x0 + k * step_ + i, from.y + j);
    profile[k] = sum / (step_ * step_);
  }
  int64_t rising = -1, falling = -1;
  for (uint32_t k = 0; k + 1 < n; ++k) {
    if (rising < 0 && profile[k] <= window_threshold_ && profile[k + 1] > window_threshold_) rising = k;
    if (falling < 0 && profile[k] > window_threshold_ && profile[k + 1] <= window_threshold_) falling = k;
  }
  // With the first rise at cell 20 and the first fall at 70 the width is 100 pixels. A strip
  // already bright at its start has rising at -1, so it is measured from the first cell. No fall,
  // or a fall before the rise, gives 0.
  return falling > rising ? static_cast<uint32_t>((falling - rising) * step_) : 0;
}

// True means not film, which autoModeSequence's judgement stores as 0. One failing area settles
// it, and a window of 0 fails as too narrow.
bool AutoScanHandler::judgeFilmOrBook() const {
  for (unsigned short area = 0; area < kAreas; ++area) {
    unsigned short upper = 0, lower = 0;
    if (getjudgeValue(area, &upper, &lower)) return true;
  }
  const uint32_t window = measurementFilmWindow();
  return window < smallest_window_ || window > largest_window_;
}

void AutoPreviewImageSize(uint32_t o, uint32_t* width, uint32_t* height) {
  if (o == 0) {
    *width = *height = 0;
    return;
  }
  // Rounds down twice, first to pixels at resolution o, then to 75 dpi. For o = 600 that is 5104 x
  // 637, then 638 x 79.
  const uint64_t w = 81664ull * o / 9600, h = 10204ull * o / 9600;
  *width = static_cast<uint32_t>(w * 75 / o);
  *height = static_cast<uint32_t>(h * 75 / o);
}

uint32_t FillJudgementImage(AutoScanHandler& handler, const uint8_t* buffer, size_t bufferBytes,
                            bool output16Bit) {
  if (buffer == nullptr) return 0;
  const size_t lineBytes = static_cast<size_t>(handler.Width()) * (output16Bit ? 6 : 3);
  uint32_t y = 0;
  // Only whole lines are taken, and the loop ends with the image or the buffer, whichever is
  // shorter. The return value is the number of lines filled.
  for (; y < handler.Height() && (y + 1) * lineBytes <= bufferBytes; ++y) {
    const uint8_t* line = buffer + y * lineBytes;
    if (output16Bit) {
      unsigned short samples[3 * 1024];
      // Copy per chunk so the samples are aligned whatever the buffer's alignment.
      const uint32_t width = handler.Width();
      uint8_t* row = handler.Get_ImagePtr() + static_cast<size_t>(y) * width;
      for (uint32_t x = 0; x < width; x += 1024) {
        // The last chunk takes the remainder: a width of 2500 goes as 1024, 1024 and 452 pixels.
        const uint32_t n = width - x < 1024 ? width - x : 1024;
        std::memcpy(samples, line + 6 * static_cast<size_t>(x), 6 * n);
        AutoScanHandler::MakeGlayImageForIR(0, 6 * n, samples, row + x);
      }
    } else {
      handler.SetImage24bitTo8bit(line, y);
    }
  }
  return y;
}

}  // namespace dravix::acquisition
