// Every product id of every driver deliverable initialises from its own model table
// and scans flatbed pages (colour and gray, 8 and 16 bits) exactly on the emulator.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/e2e/deliverables/deliverables.h"
#include "tests/e2e/scan/page_expectation.h"
#include "tests/e2e/scan/scan_harness.h"

namespace deliverables_e2e {
namespace {

using dravix::fixtures::ScannerModel;
using dravix::fixtures::Sensor;

// Builds one test per combination of deliverable, product id, colour mode and bit depth, then runs
// a flatbed page through the exported calls against an emulated scanner. Each case writes the
// model's table, initialises the driver, sets and starts a page, and compares every line with
// values computed from the device's request and the same chart. The loaded library is shared
// between cases, so a case ends its page and terminates the driver when it finishes. A last test
// offers each driver the ids of the others and expects a refusal.
struct ScanCase {
  std::string deliverable;
  int32_t product_id;
  bool colour;
  int bits;
};

// The cases cover all deliverables, built or not, because the list is made before a test can skip:
// 15 ids with two colour modes and two depths give 60 cases.
std::vector<ScanCase> scanCases() {
  std::vector<ScanCase> cases;
  for (const DeliverableIds& d : allDeliverables()) {
    for (int32_t id : d.ids) {
      for (bool colour : {true, false}) {
        for (int bits : {8, 16}) cases.push_back({d.name, id, colour, bits});
      }
    }
  }
  return cases;
}

// A front end's read: the earlier revisions leave the "no data yet" (148) of a page's
// first read to the host, which reads again.
// Returns 0, or the failing category.
int32_t readLine(Library& drv, uint8_t* line, uint32_t bytes) {
  uint32_t category = 0;
  // Only 148 is retried, with 5 ms between reads, so a page that never delivers data gives up
  // after about five seconds and returns 148. Another category ends the loop at once.
  for (int tries = 0; tries < 1000; ++tries) {
    if (drv.read_scan(line, bytes) == 0) return 0;
    drv.get_status(&category);
    if (category != 148) return static_cast<int32_t>(category);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return static_cast<int32_t>(category);
}

class DeliverableScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(DeliverableScan, FlatbedPageExactly) {
  const ScanCase& c = GetParam();
  // The skip comes before library(), so a deliverable outside the build is not opened.
  if (!built(c.deliverable)) GTEST_SKIP() << c.deliverable << " is not part of this build";
  Library& drv = library(c.deliverable);
  ASSERT_TRUE(drv.lib) << drv.error;
  const ScannerModel* found = dravix::fixtures::find_scanner_model(c.product_id);
  ASSERT_NE(found, nullptr);
  const ScannerModel model = *found;
  std::string error;
  ASSERT_TRUE(scan_e2e::writeTable(model, &error)) << error;

  dravix::emu::Emulator emu(dravix::emu::emulatorModelOf(model));
  emu.install();
  emu.setLogAnswers(false);
  scan_e2e::ScannerDevice scanner(emu);
  dravix::emu::PageDeviceConfig config = dravix::emu::pageConfigOf(model, 0);
  config.chart = scan_e2e::PageValue;
  config.seed = 3;
  dravix::emu::PageDevice device(emu, config);

  drv.set_tblpath(scan_e2e::tableDir().c_str());
  ASSERT_EQ(drv.init_driver(&dravix::emu::Emulator::readCallback, &dravix::emu::Emulator::writeCallback), 0);
  ASSERT_EQ(drv.init_scanner(c.product_id, 2, nullptr), 0);
  ApiAbilityRecord ability{};
  ability.version = 0x101;
  ASSERT_EQ(drv.get_ability(&ability), 0);
  const int32_t conv = static_cast<int32_t>(ability.conversion_resolution);
  ASSERT_GT(conv, 0);
  // Positions are in conversion units, and unit is how many of them make one pixel at 300 dpi.
  // With a conversion resolution of 1200, unit is 4, and the width of 300 and height of 120 become
  // 75 pixels by 30 lines.
  const int32_t dpi = 300, unit = conv / dpi;
  const int32_t left = conv, top = conv / 5, width = conv / 4, height = conv / 10;

  uint32_t reserved = 0;
  ASSERT_EQ(drv.set_parameter(dpi, dpi, left, top, width, height, c.colour ? 4 : 2, c.bits, 0,
                              scan_e2e::identityGamma().data(), &reserved),
            0);
  ASSERT_EQ(drv.start_scan(), 0);
  ScanParametersReport report{};
  ASSERT_EQ(drv.get_parameters(&report), 0);

  scan_e2e::Expectation want;
  // The request is read after start_scan, once the driver has sent the page to the device.
  want.page = device.lastRequest();
  want.top = top / unit;
  want.left = left / unit;
  want.width = static_cast<uint32_t>(width / unit);
  want.lines = static_cast<uint32_t>(height / unit);
  want.colour = c.colour;
  want.wide = c.bits == 16;
  // Set only for a gray page on a CCD model.
  want.grayFromColour = !c.colour && model.sensor == Sensor::CCD;
  const uint32_t samples = c.colour ? 3 : 1, sampleBytes = c.bits == 16 ? 2 : 1;
  ASSERT_EQ(report.lines, want.lines);
  // A 75-pixel colour line at 16 bits takes 75 * 3 * 2 = 450 bytes.
  ASSERT_EQ(report.bytes_per_line, want.width * samples * sampleBytes);

  // The extra bytes past the line hold a known pattern, and the first of them is checked after
  // each read to catch an overrun.
  std::vector<uint8_t> line(report.bytes_per_line + 8, 0xA5);
  for (uint32_t j = 0; j < want.lines; ++j) {
    ASSERT_EQ(readLine(drv, line.data(), report.bytes_per_line), 0) << "line " << j;
    ASSERT_EQ(line[report.bytes_per_line], 0xA5) << "wrote past the line";
    ASSERT_TRUE(scan_e2e::lineMatches(line.data(), want, j, samples, sampleBytes));
  }
  EXPECT_EQ(drv.end_scan(), 0);
  EXPECT_EQ(drv.terminate(), 0);
  EXPECT_EQ(device.pagesFinished(), 1u);
}

INSTANTIATE_TEST_SUITE_P(AllIds, DeliverableScan, ::testing::ValuesIn(scanCases()),
                         [](const ::testing::TestParamInfo<ScanCase>& info) {
                           // Four hex digits and the terminator fit in the buffer, giving names
                           // such as dravixlld595_2ac3_colour8; the id, mode and depth keep them
                           // unique, as gtest requires.
                           char id[8];
                           std::snprintf(id, sizeof id, "%04x", static_cast<unsigned>(info.param.product_id));
                           return info.param.deliverable + "_" + id + (info.param.colour ? "_colour" : "_gray") +
                                  std::to_string(info.param.bits);
                         });

// Each deliverable initialises only the ids of its own table.
TEST(DeliverableIds, EachAcceptsOnlyItsOwn) {
  for (const DeliverableIds& d : allDeliverables()) {
    if (!built(d.name)) continue;
    Library& drv = library(d.name);
    ASSERT_TRUE(drv.lib) << drv.error;
    for (const DeliverableIds& other : allDeliverables()) {
      // A driver's own ids are left out, since it would accept them.
      if (other.name == d.name) continue;
      for (int32_t id : other.ids) EXPECT_EQ(drv.init_scanner(id, 2, nullptr), -1) << d.name << " " << id;
    }
    drv.terminate();
  }
}

}  // namespace
}  // namespace deliverables_e2e
