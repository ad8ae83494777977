// Pages that the exported road never asks for, read through the internal scanner
// operations against the emulated scanner: 48-bit data through the tone tables,
// double resolution, half width, infrared and simple-read pages. Every expected
// sample comes from the device's page function (and, for the simple read, from the
// raw-line generator), never from the driver's own code.
#include <algorithm>

#include "driver/acquisition/tests/page_fixture.h"
#include "tools/emulator/scan_layout/scan_layout.h"

namespace dravix::acquisition::page_tests {
namespace {

using namespace std::chrono_literals;

TEST_F(PageOperationsTest, FlatbedFortyEightBitGoesThroughTheToneTables) {
  useGeometry(0, {{300, 300, 3}});
  const SCANPARAMETER p = request(300, 48, 1280, 96 * 32, 40 * 32);
  uint32_t bytes = 0, lines = 0;
  startPage(p, &bytes, &lines);
  const emu::PageRequest dev = page_->lastRequest();
  ASSERT_EQ(dev.bitsPerPixel, 48);
  const int64_t left = LeftAt(p.Left, 300);
  readAndCompare(bytes, lines, 96, 3, 2, [&](uint32_t j, uint32_t i, uint32_t k) -> uint32_t {
    const int c = static_cast<int>(k);
    return Tone(c, PageValue(dev, dev.top + j, left + i, c));
  });
  stopPage();
}

TEST_F(PageOperationsTest, FeederFortyEightBitIsNotToned) {
  scanner_.script([](emu::ScannerState& s) { s.feeder_present = true; });
  useGeometry(1, {{300, 300, 2}});
  SCANPARAMETER p = request(300, 48, 640, 64 * 32, 24 * 32);
  p.Source = kSourceFeeder;
  uint32_t bytes = 0, lines = 0;
  startPage(p, &bytes, &lines);
  const emu::PageRequest dev = page_->lastRequest();
  ASSERT_TRUE(dev.feeder());
  const int64_t left = LeftAt(p.Left, 300);
  readAndCompare(bytes, lines, 64, 3, 2, [&](uint32_t j, uint32_t i, uint32_t k) -> uint32_t {
    return PageValue(dev, dev.top + j, left + i, static_cast<int>(k));
  });
  stopPage();
}

// 75 x 75 at 48 bits is scanned at 150 x 150 and reduced 2 x 2. The device stops
// once exactly one device line can be made, so a read takes the first line of a
// pair and then finds no data: it must wait for the second instead of reporting
// "no data yet" and losing the first.
TEST_F(PageOperationsTest, DoubleResolutionAveragesTwoByTwoAndLosesNoLine) {
  useGeometry(0, {{75, 75, 1}, {150, 150, 2}});
  const SCANPARAMETER p = request(75, 48, 1280, 40 * 128, 12 * 128);
  uint32_t bytes = 0, lines = 0;
  startPage(p, &bytes, &lines);
  const emu::PageRequest dev = page_->lastRequest();
  ASSERT_EQ(dev.xResolution, 150);
  ASSERT_EQ(lines, 12u);
  const uint64_t rawLine = uint64_t{dev.width} * 6;
  page_->holdAt((2 * 2 + 1) * rawLine, 200);

  std::vector<uint8_t> first(bytes + 16, 0xA5);
  uint8_t status = 0;
  if (!::ReadScan(ctx_, &status, first.data(), bytes)) {
    ASSERT_EQ(lastError().first, 148);
    setLastErrorDetail(ctx_, 0, 0);
    for (int i = 0; i < 5000 && page_->heldAnswers() == 0; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_GT(page_->heldAnswers(), 0u);
    ASSERT_TRUE(readLine(first.data(), bytes)) << lastError().first;
  }
  const int64_t left = LeftAt(p.Left, 150);
  auto want = [&](uint32_t j, uint32_t i, uint32_t k) -> uint32_t {
    const int c = static_cast<int>(k);
    uint32_t sum = 0;
    for (int dy = 0; dy < 2; ++dy) {
      for (int dx = 0; dx < 2; ++dx) sum += Tone(c, PageValue(dev, dev.top + 2 * j + dy, left + 2 * i + dx, c));
    }
    return sum >> 2;
  };
  for (uint32_t i = 0; i < 40; ++i) {
    for (uint32_t k = 0; k < 3; ++k) {
      ASSERT_EQ(Sample16(first.data() + 6 * i + 2 * k), want(0, i, k)) << "first line, pixel " << i;
    }
  }
  ASSERT_EQ(first[bytes], 0xA5);
  // The rest of the page, as the lines after the first.
  std::vector<uint8_t> line(bytes + 16, 0xA5);
  for (uint32_t j = 1; j < lines; ++j) {
    ASSERT_TRUE(readLine(line.data(), bytes)) << "line " << j;
    ASSERT_EQ(line[bytes], 0xA5);
    for (uint32_t i = 0; i < 40; ++i) {
      for (uint32_t k = 0; k < 3; ++k) {
        ASSERT_EQ(Sample16(line.data() + 6 * i + 2 * k), want(j, i, k)) << "line " << j << " pixel " << i;
      }
    }
  }
  stopPage();
}

struct HalfWidthCase {
  const char* name;
  uint8_t bits;
  bool output16;
  uint32_t pixels;  // output width at 600 dpi
};

class HalfWidthTest : public PageOperationsTest, public ::testing::WithParamInterface<HalfWidthCase> {};

// A record with the side-multiple flag: the device scans half the x resolution and
// the driver doubles every line, each new pixel the mean of its neighbours.
TEST_P(HalfWidthTest, LinesAreStretchedFromHalfTheResolution) {
  const HalfWidthCase& c = GetParam();
  useGeometry(0, {{600, 600, 4, 1}});
  SCANPARAMETER p = request(600, c.bits, 2560, c.pixels * 16, 16 * 16);
  p.Output16Bit = c.output16 ? 1 : 0;
  uint32_t bytes = 0, lines = 0;
  startPage(p, &bytes, &lines);
  const emu::PageRequest dev = page_->lastRequest();
  ASSERT_EQ(dev.xResolution, 300);
  ASSERT_EQ(dev.yResolution, 600);
  const int64_t left = LeftAt(p.Left, 300);
  const uint32_t devicePixels = (c.pixels + 1) / 2;
  const uint32_t samples = c.bits == 8 ? 1 : 3;
  const uint32_t scale = c.output16 ? 257 : 1;
  auto device = [&](uint32_t j, uint32_t i, int colour) {
    return PageValue(dev, dev.top + j, left + i, colour) * scale;
  };
  readAndCompare(bytes, lines, c.pixels, samples, c.output16 ? 2 : 1,
                 [&](uint32_t j, uint32_t k, uint32_t s) -> uint32_t {
                   const int colour = samples == 1 ? 1 : static_cast<int>(s);
                   const uint32_t i = k / 2;
                   if (k % 2 == 0 || i + 1 >= devicePixels) return device(j, i, colour);
                   return (device(j, i, colour) + device(j, i + 1, colour)) / 2;
                 });
  stopPage();
}

const HalfWidthCase kHalfWidthCases[] = {
    {"ColourEven", 24, false, 96},
    {"ColourOdd", 24, false, 101},
    {"GrayOdd", 8, false, 77},
    {"Colour16Odd", 24, true, 57},
};

INSTANTIATE_TEST_SUITE_P(Pages, HalfWidthTest, ::testing::ValuesIn(kHalfWidthCases),
                         [](const ::testing::TestParamInfo<HalfWidthCase>& info) { return std::string(info.param.name); });

// Pages whose read path works in buffers of one line: the half-width stretch and
// the double-resolution pair of a substitute resolution.
enum class LinePath { HalfWidth, Substitute };

struct CallerLengthCase {
  const char* name;
  LinePath path;
  int32_t extra;    // bytes added to the page's line length
  uint32_t times;   // ... after multiplying it by this
};

class CallerLengthTest : public PageOperationsTest, public ::testing::WithParamInterface<CallerLengthCase> {};

// Any length but the page's line is refused with (151, 81) before a byte is read or
// written; the page then reads whole with the right length.
TEST_P(CallerLengthTest, OnlyThePagesLineLengthIsServed) {
  const CallerLengthCase& c = GetParam();
  SCANPARAMETER p{};
  if (c.path == LinePath::HalfWidth) {
    useGeometry(0, {{600, 600, 4, 1}});
    p = request(600, 24, 2560, 101 * 16, 16 * 16);
  } else {
    useSubstitute(24);
    p = request(75, 24, 1280, 40 * 128, 6 * 128);
    p.Output16Bit = 1;
  }
  uint32_t bytes = 0, lines = 0;
  startPage(p, &bytes, &lines);
  ASSERT_EQ(c.path == LinePath::HalfWidth ? ctx_->flags->half_width : ctx_->flags->double_resolution, 1);
  const uint32_t length = static_cast<uint32_t>(int64_t{bytes} * c.times + c.extra);
  std::vector<uint8_t> buffer(std::max(length, bytes) + 16, 0xA5);
  uint8_t status = 0;
  EXPECT_EQ(::ReadScan(ctx_, &status, buffer.data(), length), 0);
  EXPECT_EQ(lastError(), std::make_pair(uint16_t{151}, uint16_t{81}));
  for (size_t b = 0; b < buffer.size(); ++b) ASSERT_EQ(buffer[b], 0xA5) << "byte " << b;
  setLastErrorDetail(ctx_, 0, 0);
  for (uint32_t j = 0; j < lines; ++j) {
    ASSERT_TRUE(readLine(buffer.data(), bytes)) << "line " << j << " error " << lastError().first;
    ASSERT_EQ(buffer[bytes], 0xA5) << "wrote past the line";
  }
  stopPage();
}

const CallerLengthCase kCallerLengthCases[] = {
    {"HalfWidthShortByOne", LinePath::HalfWidth, -1, 1},
    {"HalfWidthLongerByAPixel", LinePath::HalfWidth, 3, 1},
    {"HalfWidthTwoLines", LinePath::HalfWidth, 0, 2},
    {"SubstituteLongerByAPixel", LinePath::Substitute, 6, 1},
    {"SubstituteTwoLines", LinePath::Substitute, 0, 2},
    {"SubstituteFourLines", LinePath::Substitute, 0, 4},
};

INSTANTIATE_TEST_SUITE_P(Pages, CallerLengthTest, ::testing::ValuesIn(kCallerLengthCases),
                         [](const ::testing::TestParamInfo<CallerLengthCase>& info) {
                           return std::string(info.param.name);
                         });

// The infrared lamp mode makes the device send 48-bit lines; the host gets one
// gray byte per pixel, the toned samples' sum / 768.
TEST_F(PageOperationsTest, InfraredGivesGrayFromFortyEightBitData) {
  useGeometry(0, {{300, 300, 2}});
  ASSERT_EQ(SetLamp(ctx_, 8), 1);
  EXPECT_EQ(scanner_.state().lamp, 1);
  const SCANPARAMETER p = request(300, 8, 1280, 90 * 32, 20 * 32);
  uint32_t bytes = 0, lines = 0;
  startPage(p, &bytes, &lines);
  const emu::PageRequest dev = page_->lastRequest();
  ASSERT_EQ(dev.bitsPerPixel, 48);
  const int64_t left = LeftAt(p.Left, 300);
  readAndCompare(bytes, lines, 90, 1, 1, [&](uint32_t j, uint32_t i, uint32_t) -> uint32_t {
    uint32_t sum = 0;
    for (int c = 0; c < 3; ++c) sum += Tone(c, PageValue(dev, dev.top + j, left + i, c));
    return sum / 768;
  });
  stopPage();
}

// A simple-read page hands out the raw bytes as the device sent them, in chunks of
// the caller's length, the last one shorter and flagged.
TEST_F(PageOperationsTest, SimpleReadHandsOutTheRawStream) {
  useGeometry(0, {{300, 300, 2}});
  SCANPARAMETER p = request(300, 24, 1000, 70 * 32, 30 * 32);
  p.ScanMode = 1;
  uint32_t bytes = 0, lines = 0;
  startPage(p, &bytes, &lines);
  const emu::PageRequest dev = page_->lastRequest();
  const scan_layout::SensorLayout layout = page_->layoutOf(dev);
  std::vector<uint8_t> want;
  const scan_layout::PageFunction f = [&dev](int64_t y, int64_t x, int c) {
    return PageValue(dev, dev.top + y, x, c);
  };
  for (uint32_t n = 0; n < dev.height; ++n) {
    const std::vector<uint8_t> raw = scan_layout::RawLine(layout, n, f);
    want.insert(want.end(), raw.begin(), raw.end());
  }
  ASSERT_GT(want.size(), 3u * 2000);

  constexpr uint32_t kChunk = 2000;
  std::vector<uint8_t> got, chunk(kChunk + 16, 0xA5);
  ReadStatusRecord status{};
  for (int calls = 0; calls < 1000 && !status.page_end; ++calls) {
    ASSERT_TRUE(readLine(chunk.data(), kChunk)) << lastError().first;
    ASSERT_EQ(GetReadStatus(ctx_, &status), 1);
    ASSERT_LE(status.length, kChunk);
    ASSERT_EQ(chunk[kChunk], 0xA5);
    if (!status.page_end) {
      ASSERT_EQ(status.length, kChunk);
    }
    got.insert(got.end(), chunk.begin(), chunk.begin() + status.length);
  }
  ASSERT_EQ(status.page_end, 1u);
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
  stopPage();
}

// A table's substitute resolution can double a page of 8 or 24 bits that the host
// also wants widened to 16 bits. Both device lines of a pair are widened in the
// double-resolution buffer: reading the page must stay inside it and the caller's
// line, and end with the page-end padding.
TEST_F(PageOperationsTest, DoubleResolutionOfWidenedLinesStaysInItsBuffers) {
  useSubstitute(24);
  SCANPARAMETER p = request(75, 24, 1280, 40 * 128, 6 * 128);
  p.Output16Bit = 1;
  uint32_t bytes = 0, lines = 0;
  startPage(p, &bytes, &lines);
  ASSERT_EQ(ctx_->flags->double_resolution, 1);
  ASSERT_EQ(ctx_->flags->expand16, 1);
  ASSERT_EQ(page_->lastRequest().xResolution, 150);
  ASSERT_EQ(bytes, 40u * 3 * 2);
  const emu::PageRequest dev = page_->lastRequest();
  const int64_t left = LeftAt(p.Left, 150);
  // Each output sample: the mean of the 2 x 2 widened device samples it covers.
  auto want = [&](uint32_t j, uint32_t i, int c) -> uint32_t {
    uint32_t sum = 0;
    for (int dy = 0; dy < 2; ++dy)
      for (int dx = 0; dx < 2; ++dx) sum += 257u * PageValue(dev, dev.top + 2 * j + dy, left + 2 * i + dx, c);
    return sum >> 2;
  };
  std::vector<uint8_t> line(bytes + 16, 0xA5);
  for (uint32_t j = 0; j < lines; ++j) {
    ASSERT_TRUE(readLine(line.data(), bytes)) << "line " << j << " error " << lastError().first;
    ASSERT_EQ(line[bytes], 0xA5) << "wrote past the line";
    for (uint32_t i = 0; i < 40; ++i)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(Sample16(line.data() + 6 * i + 2 * c), want(j, i, c)) << "line " << j << " pixel " << i;
  }
  ASSERT_TRUE(readLine(line.data(), bytes));
  for (uint32_t b = 0; b < bytes; ++b) ASSERT_EQ(line[b], 0xFF) << "byte " << b;
  stopPage();
}

// Double resolution of 8-bit gray: the averaging serves no such depth, so the read
// fails instead of handing out a line it never filled.
TEST_F(PageOperationsTest, DoubleResolutionOfUnservedDepthFails) {
  useSubstitute(8);
  SCANPARAMETER p = request(75, 8, 1280, 40 * 128, 6 * 128);
  uint32_t bytes = 0, lines = 0;
  startPage(p, &bytes, &lines);
  ASSERT_EQ(ctx_->flags->double_resolution, 1);
  std::vector<uint8_t> line(bytes + 16, 0xA5);
  EXPECT_FALSE(readLine(line.data(), bytes));
  EXPECT_EQ(lastError().first, 151);
  setLastErrorDetail(ctx_, 0, 0);
  stopPage();
}

}  // namespace
}  // namespace dravix::acquisition::page_tests
