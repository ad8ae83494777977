#include "tools/emulator/scan_layout/scan_layout.h"

namespace dravix::scan_layout {
namespace {

// Four-row sensor read in four or eight segments: within each cycle of 16 pixels,
// pixel k goes to block blockOf[k] of the eight W/8 blocks (as the left or right
// pixel of a pair) and lies on row rowOf[k].
constexpr uint8_t kBlockOf[16] = {4, 0, 4, 0, 5, 1, 5, 1, 6, 2, 6, 2, 7, 3, 7, 3};
constexpr uint8_t kOddOf[16] = {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1};
constexpr uint8_t kRowOf[16] = {3, 4, 2, 1, 3, 4, 2, 1, 3, 4, 2, 1, 3, 4, 2, 1};

}  // namespace

void ColourDelays(uint32_t d, int order, int a, int e, uint32_t out[3]) {
  // Order 0: red row first, green d + e lines behind it, blue d + a behind green.
  // Order 1: the same walk from blue.
  const int first = 0, second = static_cast<int>(d) + (order == 0 ? e : a);
  const int third = second + static_cast<int>(d) + (order == 0 ? a : e);
  out[order == 0 ? 0 : 2] = static_cast<uint32_t>(first);
  out[1] = static_cast<uint32_t>(second);
  out[order == 0 ? 2 : 0] = static_cast<uint32_t>(third);
}

Placement PlacePixel(const SensorLayout& s, uint32_t x) {
  const uint32_t w = s.width;
  switch (s.arrangement) {
    case Arrangement::kPlain: {
      const uint32_t n = 1u << s.divisionMode;
      return {(x % n) * (w / n) + x / n, 0};
    }
    case Arrangement::kTwoRow: {
      const uint32_t t = s.staggerDistance;
      switch (s.divisionMode) {
        case 0:  // even pixels on the later row
          return {x, x % 2 == 0 ? t : 0};
        case 1: {  // two segments; even positions of a segment on the later row
          const uint32_t position = x / 2;
          return {(x % 2) * (w / 2) + position, position % 2 == 0 ? t : 0};
        }
        default: {  // four segments, pixels in pairs
          const uint32_t segment = (x / 2) % 4, position = 2 * (x / 8) + x % 2;
          return {segment * (w / 4) + position, x % 2 == 0 ? t : 0};
        }
      }
    }
    case Arrangement::kFourRow: {
      switch (s.divisionMode) {
        case 0:
          return {x, s.rowDistance[x % 4]};
        case 1: {  // two segments alternating in groups of four pixels
          const uint32_t segment = (x / 4) % 2, position = 4 * (x / 8) + x % 4;
          const uint32_t row = segment == 0 ? x % 4 : 0;
          return {segment * (w / 2) + position, s.rowDistance[row]};
        }
        default: {
          const uint32_t cycle = x / 16, k = x % 16;
          return {kBlockOf[k] * (w / 8) + 2 * cycle + kOddOf[k], s.rowDistance[kRowOf[k] - 1]};
        }
      }
    }
  }
  return {x, 0};
}

void FillRawLine(const SensorLayout& s, int64_t n, const PageFunction& page, uint8_t* line) {
  const uint32_t samples = s.bitsPerPixel == 8 ? 1 : 3;
  const uint32_t sampleBytes = s.bitsPerPixel == 48 ? 2 : 1;
  const uint32_t pixelBytes = samples * sampleBytes;
  for (uint32_t x = 0; x < s.width; ++x) {
    const Placement p = s.cis ? Placement{PlacePixel(s, x).index, 0} : PlacePixel(s, x);
    for (uint32_t c = 0; c < samples; ++c) {
      const int colour = samples == 1 ? 1 : static_cast<int>(c);
      const uint32_t colourDelay = s.cis ? 0 : s.colourDelay[colour];
      const int64_t y = n - p.delay - colourDelay;
      const uint16_t v = page(y, static_cast<int64_t>(s.deviceLeft) + x, colour);
      uint8_t* at = line + static_cast<size_t>(p.index) * pixelBytes + c * sampleBytes;
      at[0] = static_cast<uint8_t>(v);
      if (sampleBytes == 2) at[1] = static_cast<uint8_t>(v >> 8);
    }
  }
}

RowLineWriter::RowLineWriter(const SensorLayout& s) : layout_(s), index_(s.width), source_(s.width) {
  for (uint32_t x = 0; x < s.width; ++x) {
    const Placement p = PlacePixel(s, x);
    const uint32_t delay = s.cis ? 0 : p.delay;
    size_t k = 0;
    while (k < delays_.size() && delays_[k] != delay) ++k;
    if (k == delays_.size()) delays_.push_back(delay);
    index_[x] = p.index;
    source_[x] = static_cast<uint32_t>(k * 3 * s.width + x);
  }
  rows_.resize(delays_.size() * 3 * size_t{s.width});
  held_.assign(delays_.size() * 3, 0);
}

namespace {

// Pixel x of the raw line from the page rows: its samples from the rows of its sensor
// row, written low byte first.
template <uint32_t Samples, uint32_t SampleBytes>
void PlaceRows(const uint32_t* index, const uint32_t* source, const uint16_t* rows, size_t w, uint8_t* line) {
  for (size_t x = 0; x < w; ++x) {
    uint8_t* at = line + static_cast<size_t>(index[x]) * (Samples * SampleBytes);
    const uint16_t* from = rows + source[x];
    for (uint32_t c = 0; c < Samples; ++c) {
      const uint16_t v = from[c * w];
      at[c * SampleBytes] = static_cast<uint8_t>(v);
      if constexpr (SampleBytes == 2) at[c * SampleBytes + 1] = static_cast<uint8_t>(v >> 8);
    }
  }
}

}  // namespace

void RowLineWriter::Fill(int64_t n, const PageRowFunction& page, uint8_t* line) {
  const SensorLayout& s = layout_;
  const uint32_t samples = s.bitsPerPixel == 8 ? 1 : 3;
  const size_t w = s.width;
  tokens_.clear();
  bool repeated = line == last_line_;
  for (size_t k = 0; k < delays_.size(); ++k)
    for (uint32_t c = 0; c < samples; ++c) {
      const int colour = samples == 1 ? 1 : static_cast<int>(c);
      const uint32_t colourDelay = s.cis ? 0 : s.colourDelay[colour];
      const int64_t y = n - delays_[k] - colourDelay;
      const uint64_t token = page(y, s.deviceLeft, s.width, colour, &rows_[(k * 3 + c) * w], held_[k * 3 + c]);
      held_[k * 3 + c] = token;
      repeated = repeated && token != 0 && tokens_.size() < last_tokens_.size() && last_tokens_[tokens_.size()] == token;
      tokens_.push_back(token);
    }
  std::swap(tokens_, last_tokens_);
  last_line_ = line;
  if (repeated) return;
  if (s.bitsPerPixel == 8) PlaceRows<1, 1>(index_.data(), source_.data(), rows_.data(), w, line);
  else if (s.bitsPerPixel == 48) PlaceRows<3, 2>(index_.data(), source_.data(), rows_.data(), w, line);
  else PlaceRows<3, 1>(index_.data(), source_.data(), rows_.data(), w, line);
}

std::vector<uint8_t> RawLine(const SensorLayout& s, int64_t n, const PageFunction& page) {
  const uint32_t pixelBytes = s.bitsPerPixel / 8;
  std::vector<uint8_t> line(static_cast<size_t>(s.width) * pixelBytes, 0);
  FillRawLine(s, n, page, line.data());
  return line;
}

}  // namespace dravix::scan_layout
