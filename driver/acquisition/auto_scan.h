// Automatic film-or-document judgement over an 8-bit preview of a strip at the top
// of the glass: nine measurement areas and the width of one bright window decide
// whether a film holder lies on the flatbed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dravix::acquisition {

class AutoScanHandler {
 public:
  AutoScanHandler();
  virtual ~AutoScanHandler();
  AutoScanHandler(const AutoScanHandler&) = delete;
  AutoScanHandler& operator=(const AutoScanHandler&) = delete;

  // Stores the size and allocates a zeroed image; 0 when it cannot be allocated.
  uint32_t SetImageInfo(unsigned long width, unsigned long height);
  // Image line y from 8-bit, 24-bit (middle sample) or 48-bit (middle sample) pixels;
  // 0 for a line outside the image.
  uint32_t SetImage(const unsigned char* line, unsigned long y);
  uint32_t SetImage24bitTo8bit(const unsigned char* line, unsigned long y);
  uint32_t SetImage48bitTo8bit(unsigned int unused, unsigned int bytes, const unsigned short* line,
                               unsigned long y);
  // out[j] := floor(middle sample of pixel j / 65535 x 255) for the whole pixels of
  // bytes; returns the count.
  static uint32_t MakeGlayImageForIR(unsigned int unused, unsigned int bytes,
                                     const unsigned short* samples, unsigned char* out);

  uint8_t getPointImage(unsigned long x, unsigned long y) const;
  uint8_t* Get_ImagePtr() const { return image_; }
  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }

  uint8_t getjudgeAreaValue(unsigned short area) const;
  bool getjudgeValue(unsigned short area, unsigned short* upper, unsigned short* lower) const;
  uint32_t measurementFilmWindow() const;
  // True for a document, false for a film holder.
  bool judgeFilmOrBook() const;

  static constexpr int kAreas = 9;

 private:
  struct Area {
    uint32_t x, y, width, height;
  };
  uint32_t step_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  Area areas_[kAreas];
  uint8_t upper_[kAreas];
  uint8_t lower_[kAreas];
  uint8_t* image_ = nullptr;
  uint32_t window_threshold_;
  uint32_t smallest_window_;
  uint32_t largest_window_;
};

class AutoScanHandler_Wrap : public AutoScanHandler {
 public:
  AutoScanHandler_Wrap() = default;
  ~AutoScanHandler_Wrap() override = default;
  void WriteWinLLDLOG() {}
};

// Size of the judgement image for the device's optical resolution (638 x 79 for
// every optical resolution from 600 to 9600); 0 x 0 for resolution 0.
void AutoPreviewImageSize(uint32_t opticalResolution, uint32_t* width, uint32_t* height);

// Fills the judgement image from the preview lines in buffer (width x 6 bytes per
// line with 16-bit output, else width x 3), reading only within bufferBytes.
// Returns the number of lines set.
uint32_t FillJudgementImage(AutoScanHandler& handler, const uint8_t* buffer, size_t bufferBytes,
                            bool output16Bit);

}  // namespace dravix::acquisition
