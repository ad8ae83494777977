#include "tools/emulator/page_device.h"

#include <algorithm>
#include <cstring>

#include "tools/emulator/wire_fields.h"

namespace dravix::emu {
namespace {

constexpr uint8_t kOpStart = 0xD9;
constexpr uint8_t kOpRead = 0xD4;
constexpr uint8_t kOpParameters = 0xD8;


// Lines by which the lens shifts the second and third colour rows.
void LensLines(bool adjust, int16_t id, uint32_t yRes, int* a, int* e) {
  *a = *e = 0;
  if (!adjust || id == 0 || (id >= 2573 && id <= 2624)) return;
  switch (yRes) {
    case 1200: *e = 1; break;
    case 2400: *a = *e = 1; break;
    case 4800: *a = *e = 2; break;
    case 9600: *a = *e = 4; break;
    default: break;
  }
  if (id > 2624) {
    *a = -*a;
    *e = -*e;
  }
}

}  // namespace

bool DecodeParameterBlock(const std::vector<uint8_t>& b, PageRequest* out) {
  if (b.size() < 72 || b[0] != kOpParameters) return false;
  out->sourceCode = b[16];
  out->xResolution = getBE16(&b[24]) & 0x7FFF;
  out->yResolution = getBE16(&b[26]) & 0x7FFF;
  out->left = getBE32(&b[28]);
  out->top = getBE32(&b[32]);
  out->width = getBE32(&b[36]);
  out->height = getBE32(&b[40]);
  out->bitsPerPixel = b[45];
  return true;
}

bool DecodeWindowBlock(const std::vector<uint8_t>& b, PageRequest* out) {
  if (b.empty() || b[0] != 0xDE) return false;
  // Field offsets of the 64-byte window; the 56-byte one has them 6 bytes earlier.
  int shift = 0;
  if (b.size() == 56) {
    shift = -6;
  } else if (b.size() != 64) {
    return false;
  }
  auto at = [&](int offset) { return &b[static_cast<size_t>(offset + shift)]; };
  out->sourceCode = 1;
  out->xResolution = getBE16(at(20)) & 0x7FFF;
  out->yResolution = getBE16(at(22)) & 0x7FFF;
  out->left = getBE32(at(24));
  out->top = getBE32(at(28));
  out->width = getBE32(at(32));
  out->height = getBE32(at(36));
  out->bitsPerPixel = *at(41);
  return true;
}

PageDevice::PageDevice(Emulator& emulator, PageDeviceConfig config, ScannerDevice* scanner)
    : config_(std::move(config)), rng_(config_.seed), scanner_(scanner) {
  custom_chart_ = static_cast<bool>(config_.chart);
  if (!config_.chart) config_.chart = TestChart;
  emulator.addObserver([this](uint8_t opcode, const std::vector<uint8_t>& request) {
    if (opcode != kOpParameters) return;
    std::lock_guard<std::mutex> lock(mutex_);
    parameter_block_ = request;
  });
  emulator.setHandler(kOpStart, [this](Emulator&, const std::vector<uint8_t>& r) { return start(r); });
  if (config_.olderGeneration >= 4 && config_.olderGeneration <= 6) {
    emulator.setHandler(0xDE, [this, &emulator](Emulator&, const std::vector<uint8_t>& r) {
      startWindow(r);
      return emulator.replyHeader(0x0606);
    });
  }
  emulator.setHandler(kOpRead, [this](Emulator&, const std::vector<uint8_t>& r) { return read(r); });
  emulator.setReadLimiter([this](uint8_t opcode, uint32_t pending, uint32_t buffer) {
    return limitRead(opcode, pending, buffer);
  });
}

uint32_t PageDevice::pagesStarted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pages_started_;
}

uint32_t PageDevice::pagesFinished() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pages_finished_;
}

void PageDevice::holdAt(uint64_t bytes, uint32_t answers) {
  std::lock_guard<std::mutex> lock(mutex_);
  holding_ = answers > 0;
  hold_at_ = bytes;
  hold_left_ = answers;
  held_answers_ = 0;
}

uint32_t PageDevice::heldAnswers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return held_answers_;
}

PageRequest PageDevice::lastRequest() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return page_;
}

scan_layout::SensorLayout PageDevice::layoutOf(const PageRequest& p) const {
  scan_layout::SensorLayout s;
  s.bitsPerPixel = p.bitsPerPixel;
  s.cis = config_.cis;
  s.width = p.width;
  s.deviceLeft = p.left;
  PageGeometry g;
  for (const PageGeometry& r : config_.resolutions) {
    if (r.x == p.xResolution && r.y == p.yResolution) g = r;
  }
  s.divisionMode = g.divisionMode;
  s.arrangement = scan_layout::Arrangement::kPlain;
  if (!s.cis) {
    if (g.stagger2 != 0) {
      s.arrangement = scan_layout::Arrangement::kTwoRow;
      s.staggerDistance = g.stagger2;
    } else if (g.stagger4[0] | g.stagger4[1] | g.stagger4[2] | g.stagger4[3]) {
      s.arrangement = scan_layout::Arrangement::kFourRow;
      for (int i = 0; i < 4; ++i) s.rowDistance[i] = g.stagger4[i];
    }
    const int group = p.sourceCode == 1 ? 0 : p.sourceCode == 2 ? 1 : 2;
    int a = 0, e = 0;
    LensLines(config_.lensAdjust, config_.lensId, p.yResolution, &a, &e);
    scan_layout::ColourDelays(g.colourLineDistance, config_.lineOrder[group] ? 1 : 0, a, e, s.colourDelay);
  }
  return s;
}

std::vector<uint8_t> PageDevice::startWindow(const std::vector<uint8_t>& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (DecodeWindowBlock(request, &page_)) beginPage();
  return {};
}

std::vector<uint8_t> PageDevice::start(const std::vector<uint8_t>&) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<uint8_t> answer = Emulator::statusHeader(0x0606);
  if (!DecodeParameterBlock(parameter_block_, &page_)) return answer;
  beginPage();
  return answer;
}

void PageDevice::beginPage() {
  layout_ = layoutOf(page_);
  rows_.reset();
  chart_rows_.reset();
  if (!custom_chart_) rows_ = std::make_unique<scan_layout::RowLineWriter>(layout_);
  const uint32_t pixelBytes = page_.bitsPerPixel / 8;
  total_bytes_ = uint64_t{page_.width} * page_.height * pixelBytes;
  sent_bytes_ = 0;
  line_.assign(size_t{page_.width} * pixelBytes, 0);
  line_index_ = -1;
  blocks_sent_ = 0;
  active_ = true;
  ++pages_started_;
}

void PageDevice::fillStream(uint8_t* out, uint32_t bytes) {
  const uint64_t lineBytes = line_.size();
  const PageChart& chart = config_.chart;
  const PageRequest page = page_;
  auto sample = [&chart, &page](int64_t y, int64_t x, int c) { return chart(page, page.top + y, x, c); };
  // The test chart is drawn a row at a time; a caller's chart answers sample by sample.
  auto row = [this, &page](int64_t y, int64_t x0, uint32_t count, int c, uint16_t* to, uint64_t held) {
    return chart_rows_.draw(page, page.top + y, x0, count, c, to, held);
  };
  while (bytes > 0) {
    const int64_t n = static_cast<int64_t>(sent_bytes_ / lineBytes);
    const uint64_t at = sent_bytes_ % lineBytes;
    if (n != line_index_) {
      if (rows_) rows_->Fill(n, row, line_.data());
      else scan_layout::FillRawLine(layout_, n, sample, line_.data());
      line_index_ = n;
    }
    const uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(bytes, lineBytes - at));
    std::memcpy(out, line_.data() + at, take);
    out += take;
    bytes -= take;
    sent_bytes_ += take;
  }
}

std::vector<uint8_t> PageDevice::read(const std::vector<uint8_t>& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint32_t h = config_.minResponseLength;
  const bool gen4 = config_.olderGeneration == 4;
  const uint32_t head = gen4 ? 6 : h + 8 < 16 ? 16 : h + 8;
  uint32_t asked = request.size() >= 16 ? getBE32(&request[12]) : 0;
  if (gen4) {
    // A 24-bit request size; the answer's 16-bit length bounds the block.
    asked = request.size() >= 10 ? (uint32_t{request[6]} << 16) | (uint32_t{request[7]} << 8) | request[8] : 0;
    asked = std::min<uint32_t>(asked, 0xFFFF);
  }
  // The older devices count their read header in the size asked for.
  if (config_.olderGeneration != 0) {
    const uint32_t read_header = gen4 ? 4 : 8;
    asked = asked > read_header ? asked - read_header : 0;
  }
  std::vector<uint8_t> answer(head, 0);
  answer[0] = answer[1] = 0x06;
  const bool lastPage = page_.feeder() && feeder_pages_done_ + 1 >= config_.feederPages;
  const uint8_t lastBits = lastPage ? 0x38 : 0x28;
  if (!active_) {
    answer[h] = lastBits;  // nothing more on this page
    return answer;
  }
  const uint64_t remaining = total_bytes_ - sent_bytes_;
  uint32_t data = static_cast<uint32_t>(std::min<uint64_t>(remaining, asked));
  uint32_t padding = 0;
  if (config_.irregular && asked > 0) {
    std::uniform_int_distribution<uint32_t> pct(0, 99);
    const uint32_t roll = pct(rng_);
    if (roll < 8 && remaining > 0) {
      data = 0;
    } else if (roll < 40) {
      data = std::min<uint32_t>(data, std::uniform_int_distribution<uint32_t>(1, std::max(1u, asked / 2))(rng_));
    } else {
      data = std::min<uint32_t>(data, std::uniform_int_distribution<uint32_t>(std::max(1u, asked / 2), asked)(rng_));
    }
    if (config_.olderGeneration == 0 && pct(rng_) < 20 && asked > data) {
      padding = std::uniform_int_distribution<uint32_t>(1, std::min<uint32_t>(255, asked - data))(rng_);
    }
    split_next_ = pct(rng_) < 25;
  }
  if (holding_ && sent_bytes_ + data > hold_at_) {
    if (sent_bytes_ < hold_at_) {
      data = static_cast<uint32_t>(hold_at_ - sent_bytes_);
    } else {
      data = 0;
      padding = 0;
      ++held_answers_;
      if (--hold_left_ == 0) holding_ = false;
    }
  }
  const uint64_t after = remaining - data;
  uint8_t bits = 0;
  if (after == 0) {
    bits = lastBits;
  } else if (after <= uint64_t{config_.announceBlocks} * std::max(1u, asked / 2)) {
    bits = 0x20;
  }
  answer[h] = bits;
  const uint32_t L = data + padding;
  if (gen4) {
    putBE16(&answer[4], static_cast<uint16_t>(L));
  } else {
    if (config_.olderGeneration == 0) answer[10] = static_cast<uint8_t>(padding);
    putBE32(&answer[12], L);
  }
  answer.resize(head + L, 0xEE);
  fillStream(answer.data() + head, data);
  ++blocks_sent_;
  if (after == 0) {
    active_ = false;
    ++pages_finished_;
    if (page_.feeder()) {
      ++feeder_pages_done_;
      if (lastPage && scanner_ && config_.feederReportsEmpty) scanner_->feederEmptied();
    }
  }
  return answer;
}

uint32_t PageDevice::limitRead(uint8_t opcode, uint32_t pending, uint32_t buffer) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (opcode != kOpRead || !split_next_ || pending < 2) return buffer;
  const uint32_t h = config_.minResponseLength;
  // Never less than the minimum response on the first read; any part later.
  const uint32_t low = std::min<uint32_t>(pending, std::max<uint32_t>(1, h));
  split_next_ = std::uniform_int_distribution<uint32_t>(0, 1)(rng_) == 1;
  return std::uniform_int_distribution<uint32_t>(low, pending)(rng_);
}

namespace {

// The chart's horizontal bands; everything that depends on the line alone is chosen
// once per row.
enum class ChartBand { kFrame, kBars, kSteps, kVerticalLines, kHorizontalLines, kTarget };

ChartBand BandOf(double y) {
  if (y < 0.1 || y > 11.6) return ChartBand::kFrame;
  if (y < 2.0) return ChartBand::kBars;
  if (y < 3.5) return ChartBand::kSteps;
  if (y < 6.0) return ChartBand::kVerticalLines;
  if (y < 8.5) return ChartBand::kHorizontalLines;
  return ChartBand::kTarget;
}

inline uint8_t ChartValue(ChartBand band, double x, double y, int c) {
  // A frame of 0.1 inch all round the glass.
  if (band == ChartBand::kFrame || x < 0.1 || x > 8.4) return 0;
  static const uint8_t kBars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                      {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
  switch (band) {
    case ChartBand::kBars: {  // colour bars
      const int bar = std::min(7, static_cast<int>((x - 0.1) / 1.0375));
      return kBars[bar][c];
    }
    case ChartBand::kSteps: {  // eleven gray steps from white to black
      const int step = std::min(10, static_cast<int>((x - 0.1) / (8.3 / 11)));
      return static_cast<uint8_t>(255 - step * 255 / 10);
    }
    case ChartBand::kVerticalLines: {  // vertical lines, finer to the right: 1/10 to 1/80 inch apart
      const double pitch = x < 2.1 ? 0.1 : x < 4.2 ? 0.05 : x < 6.3 ? 0.025 : 0.0125;
      const double phase = x / pitch - static_cast<int64_t>(x / pitch);
      return phase < 0.5 ? 0 : 255;
    }
    case ChartBand::kHorizontalLines: {  // horizontal lines, finer to the right
      const double pitch = x < 2.1 ? 0.1 : x < 4.2 ? 0.05 : x < 6.3 ? 0.025 : 0.0125;
      const double phase = y / pitch - static_cast<int64_t>(y / pitch);
      return phase < 0.5 ? 0 : 255;
    }
    default: break;
  }
  // Registration target: thin red, green and blue crosses on white, which show
  // coloured fringes when the colour rows are not brought together.
  const double cx = 4.25, cy = 10.0;
  const double dx = x - cx, dy = y - cy;
  const bool onCross = (dx > -0.01 && dx < 0.01 && dy > -1.2 && dy < 1.2) ||
                       (dy > -0.01 && dy < 0.01 && dx > -3.5 && dx < 3.5);
  const bool onDiagonal = (dx - dy > -0.015 && dx - dy < 0.015 && dy > -1.2 && dy < 1.2);
  if (onCross || onDiagonal) return 0;
  // A gradient ramp per colour along the bottom.
  if (y > 11.2) {
    const uint8_t ramp = static_cast<uint8_t>(std::min(255.0, (x - 0.1) / 8.3 * 255.0));
    const int band3 = static_cast<int>((x - 0.1) / (8.3 / 3));
    return c == band3 ? ramp : 255;
  }
  return 255;
}

// One sample as the device's sensor row sees it: the colour, or for 8-bit data the
// luminance of the colours; 128 above the page; 16-bit samples widened.
inline uint16_t ChartSample(const PageRequest& page, ChartBand band, double xi, double yi, bool above, int c) {
  uint8_t v = above ? 128 : ChartValue(band, xi, yi, c);
  if (page.bitsPerPixel == 8) {
    const uint32_t r = ChartValue(band, xi, yi, 0), g = ChartValue(band, xi, yi, 1), b = ChartValue(band, xi, yi, 2);
    v = above ? 128 : static_cast<uint8_t>((r * 77 + g * 150 + b * 29) >> 8);
  }
  return page.bitsPerPixel == 48 ? static_cast<uint16_t>(v * 257) : v;
}

double Inches(int64_t v, uint16_t resolution) { return resolution ? static_cast<double>(v) / resolution : 0; }

}  // namespace

uint8_t TestChart8(double x, double y, int c) { return ChartValue(BandOf(y), x, y, c); }

uint16_t TestChart(const PageRequest& page, int64_t y, int64_t x, int c) {
  const double yi = Inches(y, page.yResolution);
  return ChartSample(page, BandOf(yi), Inches(x, page.xResolution), yi, y < 0, c);
}

namespace {

// Fills out[0..count) by runs: key(i) never falls along the row and the chart's value
// depends on the key alone, so a run ends where the key changes; its end is found by
// doubling the step, then halving it.
template <class Key, class Value>
void DrawRuns(uint32_t count, const Key& key, const Value& value, uint16_t* out) {
  uint32_t i = 0;
  while (i < count) {
    const int64_t k = key(i);
    uint32_t lo = i, hi = i + 1;
    uint64_t step = 1;
    while (hi < count && key(hi) == k) {
      lo = hi;
      step *= 2;
      hi = static_cast<uint32_t>(std::min<uint64_t>(count, i + step));
    }
    while (hi - lo > 1) {
      const uint32_t mid = lo + (hi - lo) / 2;
      if (key(mid) == k) lo = mid;
      else hi = mid;
    }
    std::fill(out + i, out + hi, value(i));
    i = hi;
  }
}

}  // namespace

void TestChartRow(const PageRequest& page, int64_t y, int64_t x0, uint32_t count, int c, uint16_t* out) {
  const double yi = Inches(y, page.yResolution);
  const ChartBand band = BandOf(yi);
  if (y < 0 || band == ChartBand::kFrame) {
    // Above the page, or the frame's top and bottom: one value all along.
    std::fill(out, out + count, ChartSample(page, band, 0, yi, y < 0, c));
    return;
  }
  auto inches = [&](uint32_t i) { return Inches(x0 + int64_t{i}, page.xResolution); };
  auto value = [&](uint32_t i) { return ChartSample(page, band, inches(i), yi, false, c); };
  // Every part of a key below is a step function of x that never falls (the chart's
  // own expressions, which rounding keeps monotonic), weighted so the sum cannot fall.
  auto frame = [](double x) -> int64_t { return x < 0.1 ? 0 : x > 8.4 ? 2 : 1; };
  auto region = [](double x) -> int64_t { return x < 2.1 ? 0 : x < 4.2 ? 1 : x < 6.3 ? 2 : 3; };
  switch (band) {
    case ChartBand::kBars:
      DrawRuns(count, [&](uint32_t i) {
        const double x = inches(i);
        return frame(x) * 1000 + static_cast<int64_t>((x - 0.1) / 1.0375);
      }, value, out);
      return;
    case ChartBand::kSteps:
      DrawRuns(count, [&](uint32_t i) {
        const double x = inches(i);
        return frame(x) * 1000 + static_cast<int64_t>((x - 0.1) / (8.3 / 11));
      }, value, out);
      return;
    case ChartBand::kVerticalLines:
      DrawRuns(count, [&](uint32_t i) {
        const double x = inches(i);
        const double pitch = x < 2.1 ? 0.1 : x < 4.2 ? 0.05 : x < 6.3 ? 0.025 : 0.0125;
        const int64_t whole = static_cast<int64_t>(x / pitch);
        const int64_t half = (x / pitch - whole) < 0.5 ? 0 : 1;
        return frame(x) * 10000000 + region(x) * 100000 + 2 * whole + half;
      }, value, out);
      return;
    case ChartBand::kHorizontalLines:
      DrawRuns(count, [&](uint32_t i) {
        const double x = inches(i);
        return frame(x) * 10 + region(x);
      }, value, out);
      return;
    default: {
      // The target: the crossings of its lines' edges, then the ramp's colour third
      // and level along the bottom.
      const double dy = yi - 10.0;
      const bool ramp = yi > 11.2;
      DrawRuns(count, [&](uint32_t i) {
        const double x = inches(i), dx = x - 4.25, e = dx - dy;
        const int64_t edges = (x < 0.1 ? 0 : 1) + (x > 8.4 ? 1 : 0) + (dx > -0.01 ? 1 : 0) + (dx < 0.01 ? 0 : 1) +
                              (dx > -3.5 ? 1 : 0) + (dx < 3.5 ? 0 : 1) + (e > -0.015 ? 1 : 0) + (e < 0.015 ? 0 : 1);
        int64_t level = 0;
        if (ramp && x >= 0.1) {
          level = static_cast<int64_t>((x - 0.1) / (8.3 / 3)) * 1024 +
                  static_cast<uint8_t>(std::min(255.0, (x - 0.1) / 8.3 * 255.0));
        }
        return edges * (int64_t{1} << 20) + level;
      }, value, out);
      return;
    }
  }
}

void TestChartRows::reset() {
  kept_.clear();
  count_ = 0;
}

uint64_t TestChartRows::draw(const PageRequest& page, int64_t y, int64_t x0, uint32_t count, int c, uint16_t* out,
                             uint64_t held) {
  const double yi = Inches(y, page.yResolution);
  const ChartBand band = BandOf(yi);
  // What the row depends on besides x, as a token; 0 for a row of its own.
  uint64_t token = 0;
  if (y < 0) {
    token = 1;
  } else {
    switch (band) {
      case ChartBand::kFrame: token = 2; break;
      case ChartBand::kBars: token = 3; break;
      case ChartBand::kSteps: token = 4; break;
      case ChartBand::kVerticalLines: token = 5; break;
      case ChartBand::kHorizontalLines: {
        // Dark or light in each of the four pitches.
        uint64_t bits = 0;
        const double pitches[4] = {0.1, 0.05, 0.025, 0.0125};
        for (int r = 0; r < 4; ++r) {
          const double phase = yi / pitches[r] - static_cast<int64_t>(yi / pitches[r]);
          bits |= uint64_t(phase < 0.5 ? 1 : 0) << r;
        }
        token = 16 + bits;
        break;
      }
      default: {
        // Away from the crosses the target's rows are white, or the ramp along the bottom.
        const double dy = yi - 10.0;
        if (!(dy > -1.2 && dy < 1.2)) token = yi > 11.2 ? 7 : 6;
        break;
      }
    }
  }
  if (token == 0 || c < 0 || c > 2) {
    TestChartRow(page, y, x0, count, c, out);
    return 0;
  }
  token = token * 4 + uint64_t(c) + 1;
  if (x0 != x0_ || count != count_) {
    kept_.clear();
    x0_ = x0;
    count_ = count;
  }
  std::vector<uint16_t>& row = kept_[token];
  if (row.empty()) {
    row.resize(count);
    TestChartRow(page, y, x0, count, c, row.data());
  }
  if (held != token) std::copy(row.begin(), row.end(), out);
  return token;
}

}  // namespace dravix::emu
