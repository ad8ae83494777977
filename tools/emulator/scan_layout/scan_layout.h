// Raw sensor lines as a scanner of a given geometry sends them, built from the
// physical arrangement of its sensor: segments, colour rows and staggered rows.
// Independent of the driver's slot code, so tests and the emulator describe the
// device rather than restate the driver.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace dravix::scan_layout {

enum class Arrangement : uint8_t {
  kPlain,    // one row per colour, line in 1, 2, 4 or 8 interleaved segments
  kTwoRow,   // two staggered pixel rows
  kFourRow,  // four staggered pixel rows
};

struct SensorLayout {
  uint32_t bitsPerPixel = 24;  // 8, 24 or 48 (16-bit samples low byte first)
  bool cis = false;            // contact sensor: the three samples of a pixel are read together
  Arrangement arrangement = Arrangement::kPlain;
  uint8_t divisionMode = 0;    // 0..3
  uint32_t width = 0;          // device pixels per raw line; a multiple of 16
  uint32_t deviceLeft = 0;     // absolute page x of device pixel 0
  // Lines by which the red, green and blue rows see a page line later than the
  // earliest row (8-bit data travel on the green row).
  uint32_t colourDelay[3] = {0, 0, 0};
  uint32_t staggerDistance = 0;     // two-row: lines between the rows
  uint32_t rowDistance[4] = {};     // four-row: lines of rows 1..4
};

// Value of one sample of the page at absolute line y (may be negative: above the
// page) and absolute pixel x, colour c (0 red, 1 green, 2 blue; 1 for gray).
using PageFunction = std::function<uint16_t(int64_t y, int64_t x, int c)>;

// Colour row delays of a CCD for a colour line distance d, the line order (0: red
// row first, 1: blue row first) and the lens lines a and e of the two colour steps.
void ColourDelays(uint32_t d, int order, int a, int e, uint32_t out[3]);

struct Placement {
  uint32_t index;  // pixel position inside the raw line
  uint32_t delay;  // lines by which the pixel's row sees the page later
};

// Where device pixel x (from the device start pixel) lies in a raw line.
Placement PlacePixel(const SensorLayout& layout, uint32_t x);

// Raw line n (counted from the first line the device sends).
std::vector<uint8_t> RawLine(const SensorLayout& layout, int64_t n, const PageFunction& page);

// Writes raw line n into line (bytesPerPixel x width bytes).
void FillRawLine(const SensorLayout& layout, int64_t n, const PageFunction& page, uint8_t* line);

// A whole row of the page: `count` samples of colour c at absolute line y from
// absolute pixel x0. Returns 0, or a token that every row of the same samples shares;
// `held` is the token of what `out` already holds (0: nothing known), and a function
// returning that same token need not write `out` again.
using PageRowFunction =
    std::function<uint64_t(int64_t y, int64_t x0, uint32_t count, int c, uint16_t* out, uint64_t held)>;

// The same raw lines as FillRawLine, built from whole page rows: the placement of every
// pixel is worked out once, and each line asks the page for one row per colour and
// sensor row instead of one call per sample. A line made of the same rows as the line
// before it into the same buffer (every token equal and not 0) is left as it is.
class RowLineWriter {
 public:
  explicit RowLineWriter(const SensorLayout& layout);
  void Fill(int64_t n, const PageRowFunction& page, uint8_t* line);

 private:
  SensorLayout layout_;
  std::vector<uint32_t> index_;     // raw position of device pixel x
  std::vector<uint32_t> source_;    // where pixel x's first sample lies in rows_
  std::vector<uint32_t> delays_;    // the distinct row delays
  std::vector<uint16_t> rows_;      // one page row per delay and colour
  std::vector<uint64_t> held_;  // token of each page row in rows_
  std::vector<uint64_t> tokens_, last_tokens_;
  const uint8_t* last_line_ = nullptr;
};

}  // namespace dravix::scan_layout
