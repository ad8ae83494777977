// The earlier drivers' own cases through their exported names: tables they must read,
// pages they must refuse, linearity only where the samples are the device's 48-bit
// ones, and the button record cleared whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "tests/e2e/deliverables/deliverables.h"
#include "tests/e2e/scan/page_expectation.h"
#include "tests/e2e/scan/scan_harness.h"
#include "tools/fixtures/linearity_writer/linearity_writer.h"

namespace deliverables_e2e {
namespace {

using dravix::fixtures::ScannerModel;

constexpr int32_t k300 = 7;

// A driver on an emulated model with one page request; the table is written from the
// model as given.
struct Rig {
  Library& drv;
  ScannerModel model;
  dravix::emu::Emulator emu;
  scan_e2e::ScannerDevice scanner;
  dravix::emu::PageDevice device;

  Rig(const char* deliverable, const ScannerModel& m)
      : drv(library(deliverable)),
        model(m),
        emu(dravix::emu::emulatorModelOf(model)),
        scanner(emu),
        device(emu, pageConfig(model)) {
    emu.install();
    emu.setLogAnswers(false);
  }
  ~Rig() { drv.terminate(); }

  static dravix::emu::PageDeviceConfig pageConfig(const ScannerModel& m) {
    dravix::emu::PageDeviceConfig c = dravix::emu::pageConfigOf(m, 0);
    c.chart = scan_e2e::PageValue;
    return c;
  }
  int32_t init() {
    if (!drv.lib) return -2;
    std::string error;
    if (!scan_e2e::writeTable(model, &error)) return -2;
    drv.set_tblpath(scan_e2e::tableDir().c_str());
    if (drv.init_driver(&dravix::emu::Emulator::readCallback, &dravix::emu::Emulator::writeCallback) != 0) return -2;
    return drv.init_scanner(model.product_id, 2, nullptr);
  }
  uint32_t status() {
    uint32_t c = 0;
    drv.get_status(&c);
    return c;
  }
};

ScannerModel modelOf(int32_t id) { return *dravix::fixtures::find_scanner_model(id); }

// The working directory for the duration of a test: parameter files are named by the
// tables without a directory.
struct InDirectory {
  std::filesystem::path before = std::filesystem::current_path();
  explicit InDirectory(const std::string& dir) { std::filesystem::current_path(dir); }
  ~InDirectory() { std::filesystem::current_path(before); }
};

struct Subject {
  const char* deliverable;
  int32_t id;
};

class EarlierCcd : public ::testing::TestWithParam<Subject> {};

// Without four-row readers such a record would be read as plain lines: refused with
// 151 before the scan parameters are sent.
TEST_P(EarlierCcd, FourRowRecordRefused) {
  if (!built(GetParam().deliverable)) GTEST_SKIP();
  ScannerModel m = modelOf(GetParam().id);
  for (auto& g : m.resolutions) {
    if (g.id != k300) continue;
    g.stagger2 = 0;
    g.stagger4[0] = 1, g.stagger4[1] = 2, g.stagger4[2] = 3, g.stagger4[3] = 4;
  }
  Rig rig(GetParam().deliverable, m);
  ASSERT_EQ(rig.init(), 0);
  uint32_t reserved = 0;
  EXPECT_EQ(rig.drv.set_parameter(300, 300, 9600, 9600, 2400, 320, 4, 8, 0, scan_e2e::identityGamma().data(),
                                  &reserved),
            -1);
  EXPECT_EQ(rig.status(), 151u);
  for (const dravix::emu::Exchange& e : rig.emu.log()) EXPECT_NE(e.opcode, 0xD8) << "scan parameters were sent";
  rig.drv.end_scan();
}

INSTANTIATE_TEST_SUITE_P(Models, EarlierCcd,
                         ::testing::Values(Subject{"dravixlld568", 0x2ab7}, Subject{"dravixlld547", 0x2a9f},
                                           Subject{"dravixlld514", 0x2a96}),
                         [](const ::testing::TestParamInfo<Subject>& info) {
                           return std::string(info.param.deliverable);
                         });

class EarlierLinearity : public ::testing::TestWithParam<Subject> {};

// A model with linearity on 24- and 48-bit flatbed pages: a 16-bit colour page is
// scanned as 24-bit device lines widened by the driver, which are not the device's
// 48-bit samples, so the page comes out as the device saw it.
TEST_P(EarlierLinearity, OnlyDevice48BitLinesTakeIt) {
  if (!built(GetParam().deliverable)) GTEST_SKIP();
  ScannerModel m = modelOf(GetParam().id);
  m.linearity_file = "linearity-raw.bin";
  const std::string dir = scan_e2e::tableDir();
  ASSERT_TRUE(dravix::fixtures::WriteRawLinearityFile(dir + "/" + m.linearity_file,
                                                      dravix::fixtures::RawLinearitySet(0),
                                                      dravix::fixtures::RawLinearitySet(1)));
  Rig rig(GetParam().deliverable, m);  // the library is loaded before the directory changes
  InDirectory in(dir);
  ASSERT_EQ(rig.init(), 0);
  ApiAbilityRecord ability{};
  ability.version = 0x101;
  ASSERT_EQ(rig.drv.get_ability(&ability), 0);
  const int32_t conv = static_cast<int32_t>(ability.conversion_resolution), unit = conv / 300;
  const int32_t left = conv, top = conv / 5, width = conv / 4, height = conv / 20;
  uint32_t reserved = 0;
  ASSERT_EQ(rig.drv.set_parameter(300, 300, left, top, width, height, 4, 16, 0, scan_e2e::identityGamma().data(),
                                  &reserved),
            0);
  ASSERT_EQ(rig.drv.start_scan(), 0);
  ScanParametersReport report{};
  ASSERT_EQ(rig.drv.get_parameters(&report), 0);
  scan_e2e::Expectation want;
  want.page = rig.device.lastRequest();
  want.top = top / unit, want.left = left / unit;
  want.width = static_cast<uint32_t>(width / unit), want.lines = static_cast<uint32_t>(height / unit);
  want.wide = true;
  std::vector<uint8_t> line(report.bytes_per_line);
  for (uint32_t j = 0; j < want.lines; ++j) {
    int32_t r = -1;
    for (int t = 0; t < 1000 && (r = rig.drv.read_scan(line.data(), report.bytes_per_line)) != 0; ++t) {
      ASSERT_EQ(rig.status(), 148u);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(r, 0) << "line " << j;
    ASSERT_TRUE(scan_e2e::lineMatches(line.data(), want, j, 3, 2));
  }
  EXPECT_EQ(rig.drv.end_scan(), 0);
}

// A raw linearity file shorter than its six tables is refused when the model is opened.
TEST_P(EarlierLinearity, ShortFileRefusedAtDiscovery) {
  if (!built(GetParam().deliverable)) GTEST_SKIP();
  ScannerModel m = modelOf(GetParam().id);
  m.linearity_file = "linearity-short.bin";
  const std::string dir = scan_e2e::tableDir();
  ASSERT_TRUE(dravix::fixtures::WriteRawLinearityFile(dir + "/" + m.linearity_file,
                                                      dravix::fixtures::RawLinearitySet(0),
                                                      dravix::fixtures::RawLinearitySet(1), 6 * 65536 - 1));
  Rig rig(GetParam().deliverable, m);
  InDirectory in(dir);
  EXPECT_EQ(rig.init(), -1);
}

INSTANTIATE_TEST_SUITE_P(Models, EarlierLinearity,
                         ::testing::Values(Subject{"dravixlld568", 0x2aae}, Subject{"dravixlld547", 0x2aa5},
                                           Subject{"dravixlld514", 0x2a8a}),
                         [](const ::testing::TestParamInfo<Subject>& info) {
                           return std::string(info.param.deliverable);
                         });

// 547 reads format-1 items only: a format-2 table still opens and scans.
TEST(EarlierTables, Format2TableOn547) {
  if (!built("dravixlld547")) GTEST_SKIP();
  ScannerModel m = modelOf(0x2aa2);
  m.format_type = 2;
  Rig rig("dravixlld547", m);
  ASSERT_EQ(rig.init(), 0);
  uint32_t reserved = 0;
  EXPECT_EQ(rig.drv.set_parameter(300, 300, 9600, 9600, 2400, 320, 4, 8, 0, scan_e2e::identityGamma().data(),
                                  &reserved),
            0);
  rig.drv.end_scan();
}

// 514 does not read the model name text when it opens the table: a CCD model's table
// without it opens (its ability takes the name from main text 88).
TEST(EarlierTables, NoModelNameTextOn514) {
  if (!built("dravixlld514")) GTEST_SKIP();
  ScannerModel m = modelOf(0x2a96);
  m.model_name_text = false;
  Rig rig("dravixlld514", m);
  EXPECT_EQ(rig.init(), 0);
}

// Terminate in the middle of a page: the read thread is cancelled and joined and the
// page's buffers freed before the context goes (no wait for a page end that a host
// which stopped reading never brings); the model opens again afterwards.
TEST(EarlierTerminate, MidPageEndsTheReadThread) {
  for (const DeliverableIds& d : allDeliverables()) {
    if (!built(d.name)) continue;
    SCOPED_TRACE(d.name);
    Rig rig(d.name, modelOf(d.ids.front()));
    ASSERT_EQ(rig.init(), 0);
    uint32_t reserved = 0;
    ASSERT_EQ(rig.drv.set_parameter(300, 300, 0, 0, 9600, 9600, 4, 8, 0, scan_e2e::identityGamma().data(),
                                    &reserved),
              0);
    ASSERT_EQ(rig.drv.start_scan(), 0);
    ScanParametersReport report{};
    ASSERT_EQ(rig.drv.get_parameters(&report), 0);
    std::vector<uint8_t> line(report.bytes_per_line);
    int32_t r = -1;
    for (int t = 0; t < 1000 && (r = rig.drv.read_scan(line.data(), report.bytes_per_line)) != 0; ++t) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(r, 0);
    EXPECT_EQ(rig.drv.terminate(), 0);
    EXPECT_EQ(rig.init(), 0);
  }
}

// The button record is cleared whole (64 bytes) whatever the call then finds.
TEST(EarlierButtons, ReadPushButtonClearsTheWholeRecord) {
  for (const DeliverableIds& d : allDeliverables()) {
    if (!built(d.name)) continue;
    Library& drv = library(d.name);
    ASSERT_TRUE(drv.lib) << drv.error;
    auto read = reinterpret_cast<int (*)(void*, uint8_t, uint8_t*)>(dlsym(drv.lib, "ReadPushButton"));
    ASSERT_NE(read, nullptr) << d.name;
    uint8_t record[64];
    std::memset(record, 0xAA, sizeof record);
    EXPECT_EQ(read(nullptr, 1, record), 0);
    for (uint8_t b : record) ASSERT_EQ(b, 0) << d.name;
  }
}

}  // namespace
}  // namespace deliverables_e2e
