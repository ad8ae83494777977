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
  while (bytes > 0) {
    const int64_t n = static_cast<int64_t>(sent_bytes_ / lineBytes);
    const uint64_t at = sent_bytes_ % lineBytes;
    if (n != line_index_) {
      scan_layout::FillRawLine(layout_, n, sample, line_.data());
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

uint8_t TestChart8(double x, double y, int c) {
  // A frame of 0.1 inch all round the glass.
  if (x < 0.1 || y < 0.1 || x > 8.4 || y > 11.6) return 0;
  static const uint8_t kBars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                      {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
  if (y < 2.0) {  // colour bars
    const int bar = std::min(7, static_cast<int>((x - 0.1) / 1.0375));
    return kBars[bar][c];
  }
  if (y < 3.5) {  // eleven gray steps from white to black
    const int step = std::min(10, static_cast<int>((x - 0.1) / (8.3 / 11)));
    return static_cast<uint8_t>(255 - step * 255 / 10);
  }
  if (y < 6.0) {  // vertical lines, finer to the right: 1/10 to 1/80 inch apart
    const double pitch = x < 2.1 ? 0.1 : x < 4.2 ? 0.05 : x < 6.3 ? 0.025 : 0.0125;
    const double phase = x / pitch - static_cast<int64_t>(x / pitch);
    return phase < 0.5 ? 0 : 255;
  }
  if (y < 8.5) {  // horizontal lines, finer to the right
    const double pitch = x < 2.1 ? 0.1 : x < 4.2 ? 0.05 : x < 6.3 ? 0.025 : 0.0125;
    const double phase = y / pitch - static_cast<int64_t>(y / pitch);
    return phase < 0.5 ? 0 : 255;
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
    const int band = static_cast<int>((x - 0.1) / (8.3 / 3));
    return c == band ? ramp : 255;
  }
  return 255;
}

uint16_t TestChart(const PageRequest& page, int64_t y, int64_t x, int c) {
  const double xi = page.xResolution ? static_cast<double>(x) / page.xResolution : 0;
  const double yi = page.yResolution ? static_cast<double>(y) / page.yResolution : 0;
  uint8_t v = y < 0 ? 128 : TestChart8(xi, yi, c);
  if (page.bitsPerPixel == 8) {
    // The gray sensor row sees the luminance of the colours.
    const uint32_t r = TestChart8(xi, yi, 0), g = TestChart8(xi, yi, 1), b = TestChart8(xi, yi, 2);
    v = y < 0 ? 128 : static_cast<uint8_t>((r * 77 + g * 150 + b * 29) >> 8);
  }
  return page.bitsPerPixel == 48 ? static_cast<uint16_t>(v * 257) : v;
}

}  // namespace dravix::emu
