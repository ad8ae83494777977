// The page road beyond one page: a feeder run, cancel in mid-page and a following
// page, device errors on the read command, read lengths other than a line, and
// many start and cancel cycles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/e2e/scan/scan_harness.h"
#include "tests/support/process_usage.h"

namespace scan_e2e {
namespace {

using dravix::fixtures::ScannerModel;

uint16_t PageValue(const dravix::emu::PageRequest& page, int64_t y, int64_t x, int c) {
  return static_cast<uint8_t>(y * 29 + x * 13 + c * 71 + page.top);
}

Driver& driver() {
  static Driver d;
  return d;
}

class Road : public ::testing::Test {
 protected:
  void open(bool feeder, uint32_t feederPages = 1, bool feederReportsEmpty = true) {
    model_ = *dravix::fixtures::find_scanner_model(0x2ac3);
    if (feeder) {
      model_.feeder = dravix::fixtures::Feeder::Simplex;
      model_.feeder_ids = {4, 7};
    }
    std::string error;
    ASSERT_TRUE(writeTable(model_, &error)) << error;
    emu_ = std::make_unique<dravix::emu::Emulator>(dravix::emu::emulatorModelOf(model_));
    emu_->install();
    emu_->setLogAnswers(false);
    scanner_ = std::make_unique<ScannerDevice>(*emu_);
    scanner_->script([feeder](ScannerState& s) { s.feeder_present = feeder; });
    dravix::emu::PageDeviceConfig config = dravix::emu::pageConfigOf(model_);
    config.chart = PageValue;
    config.feederPages = feederPages;
    config.feederReportsEmpty = feederReportsEmpty;
    device_ = std::make_unique<dravix::emu::PageDevice>(*emu_, config, scanner_.get());
    Driver& d = driver();
    ASSERT_TRUE(d.ok());
    d.set_tblpath(tableDir().c_str());
    ASSERT_EQ(d.init_driver(&dravix::emu::Emulator::readCallback, &dravix::emu::Emulator::writeCallback), 0);
    ASSERT_EQ(d.init_scanner(0x2ac3, 2, nullptr), 0);
    ability_ = ApiAbilityRecord{};
    ability_.version = 0x101;
    ASSERT_EQ(d.get_ability(&ability_), 0);
    conv_ = static_cast<int32_t>(ability_.conversion_resolution);
  }
  void TearDown() override {
    driver().terminate();
    device_.reset();
    scanner_.reset();
    emu_.reset();
  }
  // A 300 dpi colour page of 0.5 x 0.2 inch; returns set_parameter's result.
  int32_t setPage(int32_t source = 0, int32_t colourMode = 4) {
    uint32_t reserved = 0;
    source_ = source;
    return driver().set_parameter(300, 300, conv_, conv_ / 5, conv_ / 2, conv_ / 5, colourMode, 8, source,
                                  identityGamma().data(), &reserved);
  }
  // Reads `lines` lines and checks them against the page; false on a read failure.
  void readLines(const ScanParametersReport& r, uint32_t lines, bool* ok) {
    *ok = false;
    const dravix::emu::PageRequest page = device_->lastRequest();
    int64_t leftBase = conv_;
    // The feeder centres the page on its width.
    if (source_ == 1 && ability_.feeder.centring == 1) leftBase += (int64_t{ability_.feeder.width} - conv_ / 2) / 2;
    const int64_t top = conv_ / 5 / (conv_ / 300), left = leftBase / (conv_ / 300);
    std::vector<uint8_t> line(r.bytes_per_line);
    for (uint32_t j = 0; j < lines; ++j) {
      ASSERT_EQ(driver().read_scan(line.data(), r.bytes_per_line), 0) << "line " << j;
      for (uint32_t i = 0; i < r.bytes_per_line / 3; ++i) {
        for (int c = 0; c < 3; ++c) {
          ASSERT_EQ(line[3 * i + c], PageValue(page, top + j, left + i, c)) << "line " << j << " pixel " << i;
        }
      }
    }
    *ok = true;
  }
  // Byte 6 (the cancel flag) of the last release command; -1 without one.
  int lastReleaseFlag() const {
    int flag = -1;
    for (const auto& ex : emu_->log()) {
      if (ex.opcode == 0xEF && ex.request.size() > 6) flag = ex.request[6];
    }
    return flag;
  }
  uint32_t statusCategory() {
    uint32_t category = 0;
    driver().get_status(&category);
    return category;
  }

  ScannerModel model_;
  std::unique_ptr<dravix::emu::Emulator> emu_;
  std::unique_ptr<ScannerDevice> scanner_;
  std::unique_ptr<dravix::emu::PageDevice> device_;
  int32_t conv_ = 0;
  int32_t source_ = 0;
  ApiAbilityRecord ability_{};
};

// How the device tells the host that its feeder ran out with the last page.
struct FeederEnd {
  const char* name;
  bool statusReportsEmpty;  // false: only the read answer's last-page bits say so
};

class FeederRun : public Road, public ::testing::WithParamInterface<FeederEnd> {};

TEST_P(FeederRun, OfThreePagesEndsWithAnEmptyFeeder) {
  open(true, 3, GetParam().statusReportsEmpty);
  Driver& d = driver();
  for (int page = 0; page < 3; ++page) {
    SCOPED_TRACE(page);
    ASSERT_EQ(setPage(1), 0);
    ASSERT_EQ(d.start_scan(), 0);
    ScanParametersReport r{};
    ASSERT_EQ(d.get_parameters(&r), 0);
    bool ok = false;
    readLines(r, r.lines, &ok);
    ASSERT_TRUE(ok);
  }
  EXPECT_EQ(device_->pagesFinished(), 3u);
  // The feeder ran out with the last page: the next page is refused with 2.
  EXPECT_EQ(setPage(1), 2);
  EXPECT_EQ(d.end_scan(), 0);
  EXPECT_EQ(device_->pagesStarted(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Ends, FeederRun,
                         ::testing::Values(FeederEnd{"StatusReportsEmpty", true},
                                           FeederEnd{"OnlyReadAnswerBits", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Road, CancelInTheMiddleOfAFeederRunThenACleanEnd) {
  open(true, 3);
  Driver& d = driver();
  ScanParametersReport r{};
  bool ok = false;
  ASSERT_EQ(setPage(1), 0);
  ASSERT_EQ(d.start_scan(), 0);
  ASSERT_EQ(d.get_parameters(&r), 0);
  readLines(r, r.lines, &ok);
  ASSERT_TRUE(ok);
  // The second page is cancelled after ten lines.
  ASSERT_EQ(setPage(1), 0);
  ASSERT_EQ(d.start_scan(), 0);
  ASSERT_EQ(d.get_parameters(&r), 0);
  readLines(r, 10, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(d.do_cancel(), 0);
  EXPECT_EQ(lastReleaseFlag(), 1);
  EXPECT_EQ(statusCategory(), 0u);
  // The document left in the feeder scans whole, and its normal end carries no cancel.
  ASSERT_EQ(setPage(1), 0);
  ASSERT_EQ(d.start_scan(), 0);
  ASSERT_EQ(d.get_parameters(&r), 0);
  readLines(r, r.lines, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(d.end_scan(), 0);
  EXPECT_EQ(lastReleaseFlag(), 0);
  EXPECT_EQ(statusCategory(), 0u);
  EXPECT_EQ(device_->pagesStarted(), 3u);
}

TEST_F(Road, CancelAfterTenLinesThenAFollowingPage) {
  open(false);
  Driver& d = driver();
  ASSERT_EQ(setPage(), 0);
  ASSERT_EQ(d.start_scan(), 0);
  ScanParametersReport r{};
  ASSERT_EQ(d.get_parameters(&r), 0);
  bool ok = false;
  readLines(r, 10, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(d.do_cancel(), 0);
  // Release command with the cancel flag (byte 6) followed.
  bool released = false;
  for (const auto& ex : emu_->log()) {
    if (ex.opcode == 0xEF) released = ex.request.size() > 6 && ex.request[6] == 1;
  }
  EXPECT_TRUE(released);
  ASSERT_EQ(setPage(), 0);
  ASSERT_EQ(d.start_scan(), 0);
  ASSERT_EQ(d.get_parameters(&r), 0);
  readLines(r, r.lines, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(d.end_scan(), 0);
}

struct ReadFault {
  const char* name;
  bool busy;
  dravix::emu::Sense sense;
  uint32_t category;
};

class ReadFaults : public Road, public ::testing::WithParamInterface<ReadFault> {};

TEST_P(ReadFaults, ReachTheStatusQuery) {
  const ReadFault& f = GetParam();
  open(false);
  Driver& d = driver();
  ASSERT_EQ(setPage(), 0);
  ASSERT_EQ(d.start_scan(), 0);
  ScanParametersReport r{};
  ASSERT_EQ(d.get_parameters(&r), 0);
  // The next framed command is the read thread's first read.
  if (f.busy) {
    emu_->statusWord(0x1414);
  } else {
    emu_->senseError(f.sense);
  }
  std::vector<uint8_t> line(r.bytes_per_line);
  EXPECT_EQ(d.read_scan(line.data(), r.bytes_per_line), -1);
  EXPECT_EQ(statusCategory(), f.category);
  EXPECT_EQ(d.do_cancel(), 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, ReadFaults,
                         ::testing::Values(ReadFault{"Busy", true, {}, 250},
                                           ReadFault{"LampFailure", false, {0x04, 0x60, 0x00}, 178}),
                         [](const auto& info) { return std::string(info.param.name); });

// Read lengths other than the page's line: refused with 151, nothing written. A
// gray page that the sensor scans in colour takes whole gray lines, several a call.
struct LengthCase {
  const char* name;
  int32_t extra;   // bytes added to the line length
  uint32_t times;  // ... after multiplying it by this
  bool gray = false;
};

class ReadLengths : public Road, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(ReadLengths, OtherThanALineAreRefusedWithoutOverrun) {
  const LengthCase& c = GetParam();
  open(false);
  Driver& d = driver();
  ASSERT_EQ(setPage(0, c.gray ? 2 : 4), 0);
  ASSERT_EQ(d.start_scan(), 0);
  ScanParametersReport r{};
  ASSERT_EQ(d.get_parameters(&r), 0);
  const uint32_t length = static_cast<uint32_t>(int64_t{r.bytes_per_line} * c.times + c.extra);
  std::vector<uint8_t> line(std::max(length, r.bytes_per_line) + 16, 0xA5);
  if (c.gray) {
    ASSERT_EQ(d.read_scan(line.data(), length), 0);
    const dravix::emu::PageRequest page = device_->lastRequest();
    const int64_t top = conv_ / 5 / (conv_ / 300), left = conv_ / (conv_ / 300);
    for (uint32_t j = 0; j < c.times; ++j) {
      for (uint32_t i = 0; i < r.bytes_per_line; ++i) {
        uint32_t v[3];
        for (int k = 0; k < 3; ++k) v[k] = PageValue(page, top + j, left + i, k);
        ASSERT_EQ(line[j * r.bytes_per_line + i], (77 * v[0] + 151 * v[1] + 28 * v[2] + 128) >> 8)
            << "line " << j << " pixel " << i;
      }
    }
    for (size_t b = length; b < line.size(); ++b) ASSERT_EQ(line[b], 0xA5) << "byte " << b;
  } else {
    EXPECT_EQ(d.read_scan(line.data(), length), -1);
    EXPECT_EQ(statusCategory(), 151u);
    for (uint8_t b : line) ASSERT_EQ(b, 0xA5);
  }
  EXPECT_EQ(d.do_cancel(), 0);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ReadLengths,
                         ::testing::Values(LengthCase{"ShortByOne", -1, 1}, LengthCase{"LongerByAPixel", 3, 1},
                                           LengthCase{"TwoLines", 0, 2}, LengthCase{"GrayTwoLines", 0, 2, true}),
                         [](const auto& info) { return std::string(info.param.name); });

using dravix_test::ThreadCount;

// Every cycle starts one read thread (still waiting for its first read on even
// cycles) and the cancel joins it: none is left.
TEST_F(Road, TwoHundredStartAndCancelCycles) {
  open(false);
  Driver& d = driver();
  const size_t threads = ThreadCount();
  ASSERT_GT(threads, 0u);
  for (int cycle = 0; cycle < 200; ++cycle) {
    ASSERT_EQ(setPage(), 0) << cycle;
    ASSERT_EQ(d.start_scan(), 0) << cycle;
    if (cycle % 2 == 0) {
      ASSERT_EQ(ThreadCount(), threads + 1) << cycle;
    }
    if (cycle % 2 == 1) {
      ScanParametersReport r{};
      ASSERT_EQ(d.get_parameters(&r), 0);
      std::vector<uint8_t> line(r.bytes_per_line);
      ASSERT_EQ(d.read_scan(line.data(), r.bytes_per_line), 0);
    }
    ASSERT_EQ(d.do_cancel(), 0) << cycle;
  }
  EXPECT_EQ(ThreadCount(), threads);
}

}  // namespace
}  // namespace scan_e2e
