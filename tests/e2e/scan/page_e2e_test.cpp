// Whole pages through the exported driver against the emulated scanner: every line
// must be exactly the page the device saw, a known function of absolute page
// coordinates, whatever the sensor arrangement and however the device cut its blocks.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/e2e/scan/page_expectation.h"
#include "tests/e2e/scan/scan_harness.h"

namespace scan_e2e {
namespace {

using dravix::fixtures::ResolutionGeometry;
using dravix::fixtures::ScannerModel;
using dravix::fixtures::Sensor;

// One parameter row. kCases fills it by position, so a new field belongs at the end, with a
// default that leaves existing rows unchanged.
struct PageCase {
  const char* name;
  Sensor sensor;
  bool colour;
  int bits;       // output bits per channel: 8 or 16
  int32_t id;     // resolution id
  int32_t dpi;
  int32_t d = 0;  // colour line distance
  int32_t stagger2 = 0;
  int32_t rows[4] = {0, 0, 0, 0};
  int32_t segments = 1;
  bool blueFirst = false;
  int16_t lens = 0;
  bool filter = false;
  int32_t leftMils = 1000;  // area in 1/1000 inch
  int32_t widthMils = 500;
  int32_t topMils = 200;
  int32_t heightMils = 200;
};

// Works on a copy of the 0x2ac3 fixture and patches only the resolution whose id matches the case.
// An id the fixture lacks would pass silently with the geometry unpatched.
ScannerModel ModelOf(const PageCase& c) {
  ScannerModel m = *dravix::fixtures::find_scanner_model(0x2ac3);
  m.sensor = c.sensor;
  for (ResolutionGeometry& g : m.resolutions) {
    if (g.id != c.id) continue;
    // A CIS case gets no colour line distance, whatever d says.
    g.color_line_distance = c.sensor == Sensor::CIS ? 0 : c.d;
    g.stagger2 = c.stagger2;
    for (int i = 0; i < 4; ++i) g.stagger4[i] = c.rows[i];
    g.segments = c.segments;
    g.filter = c.filter;
  }
  m.blue_row_first = c.blueFirst;
  return m;
}

// One loaded driver for the whole program, as a front end keeps it.
Driver& driver() {
  // Built on first use and shared by every case, so each case must terminate the driver before the
  // next one initialises it.
  static Driver d;
  return d;
}

class PageE2E : public ::testing::TestWithParam<PageCase> {};

// Found by googletest through argument lookup, so failures show the case name instead of raw
// bytes.
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

TEST_P(PageE2E, EveryLineAsTheDeviceSawIt) {
  const PageCase& c = GetParam();
  Driver& drv = driver();
  ASSERT_TRUE(drv.ok());
  const ScannerModel model = ModelOf(c);
  std::string error;
  // The table must be on disk before the driver is pointed at its folder below.
  ASSERT_TRUE(writeTable(model, &error)) << error;

  dravix::emu::Emulator emu(dravix::emu::emulatorModelOf(model));
  emu.install();
  emu.setLogAnswers(false);
  ScannerDevice scanner(emu);
  // The scanner state and the page config take the same lens value, so the driver and the emulated
  // optics agree on it.
  scanner.script([&c](ScannerState& s) { s.lens_id = static_cast<uint16_t>(c.lens); });
  dravix::emu::PageDeviceConfig config = dravix::emu::pageConfigOf(model, c.lens);
  config.chart = PageValue;
  config.seed = 7;
  dravix::emu::PageDevice device(emu, config);

  drv.set_tblpath(tableDir().c_str());
  ASSERT_EQ(drv.init_driver(&dravix::emu::Emulator::readCallback, &dravix::emu::Emulator::writeCallback), 0);
  ASSERT_EQ(drv.init_scanner(0x2ac3, 2, nullptr), 0);
  ApiAbilityRecord ability{};
  ability.version = 0x101;
  ASSERT_EQ(drv.get_ability(&ability), 0);
  const int32_t conv = static_cast<int32_t>(ability.conversion_resolution);
  ASSERT_GT(conv, 0);
  // Thousandths of an inch to the driver's base units. The product is formed in 64 bits before
  // dividing; if conv were 1200, 1000 mils would give 1200 units.
  auto base = [conv](int32_t mils) { return static_cast<int32_t>(int64_t{mils} * conv / 1000); };

  uint32_t reserved = 0;
  const int32_t left = base(c.leftMils), top = base(c.topMils), width = base(c.widthMils),
                height = base(c.heightMils);
  ASSERT_EQ(drv.set_parameter(c.dpi, c.dpi, left, top, width, height, c.colour ? 4 : 2, c.bits, 0,
                              identityGamma().data(), &reserved),
            0);
  ASSERT_EQ(drv.start_scan(), 0);
  ScanParametersReport report{};
  ASSERT_EQ(drv.get_parameters(&report), 0);

  // Base units per output pixel. With conv 1200 and 300 dpi it is 4, so a left edge of 1200 units
  // is pixel 300.
  const int32_t unit = conv / c.dpi;
  Expectation want;
  // Valid only after start_scan. The request's depth selects the formula PageValue uses for the
  // expected samples.
  want.page = device.lastRequest();
  want.top = top / unit;
  want.left = left / unit;
  want.width = static_cast<uint32_t>(width / unit);
  want.lines = static_cast<uint32_t>(height / unit);
  want.colour = c.colour;
  want.wide = c.bits == 16;
  // Gray from a CCD is expected as the weighted sum of three colours, while gray from a CIS is
  // expected to equal channel 1 alone.
  want.grayFromColour = !c.colour && c.sensor == Sensor::CCD;
  want.filter = c.filter;
  const uint32_t samples = c.colour ? 3 : 1, sampleBytes = c.bits == 16 ? 2 : 1;
  ASSERT_EQ(report.lines, want.lines);
  ASSERT_EQ(report.bytes_per_line, want.width * samples * sampleBytes);

  // Eight spare bytes follow the line; the first one is checked after each read to catch an
  // overrun.
  std::vector<uint8_t> line(report.bytes_per_line + 8, 0xA5);
  for (uint32_t j = 0; j < want.lines; ++j) {
    ASSERT_EQ(drv.read_scan(line.data(), report.bytes_per_line), 0) << "line " << j;
    ASSERT_EQ(line[report.bytes_per_line], 0xA5) << "wrote past the line";
    ASSERT_TRUE(lineMatches(line.data(), want, j, samples, sampleBytes));
  }
  // After the page end every line is padding.
  ASSERT_EQ(drv.read_scan(line.data(), report.bytes_per_line), 0);
  // Padding is white, and the extra read still succeeds.
  for (uint32_t b = 0; b < report.bytes_per_line; ++b) ASSERT_EQ(line[b], 0xFF) << "byte " << b;
  EXPECT_EQ(drv.end_scan(), 0);
  EXPECT_EQ(drv.terminate(), 0);
  EXPECT_EQ(device.pagesFinished(), 1u);
}

constexpr int32_t k150 = 4, k300 = 7, k600 = 9, k1200 = 11;

const PageCase kCases[] = {
    {"CisColour300", Sensor::CIS, true, 8, k300, 300},
    {"CisGray300", Sensor::CIS, false, 8, k300, 300},
    {"CisColour16", Sensor::CIS, true, 16, k300, 300},
    {"CisGray16", Sensor::CIS, false, 16, k300, 300},
    {"CisTwoSegments", Sensor::CIS, true, 8, k600, 600, 0, 0, {}, 2},
    {"CcdColourOrder0", Sensor::CCD, true, 8, k300, 300, 3},
    {"CcdColourOrder1", Sensor::CCD, true, 8, k300, 300, 3, 0, {}, 1, true},
    {"CcdGrayFromColour", Sensor::CCD, false, 8, k300, 300, 3},
    {"CcdGrayFromColour16", Sensor::CCD, false, 16, k300, 300, 3},
    {"CcdColour16", Sensor::CCD, true, 16, k150, 150, 2},
    {"CcdFourSegments", Sensor::CCD, true, 8, k600, 600, 6, 0, {}, 4},
    {"CcdEightSegments", Sensor::CCD, true, 8, k600, 600, 6, 0, {}, 8},
    {"CcdTwoRowStagger", Sensor::CCD, true, 8, k600, 600, 6, 2},
    {"CcdTwoRowTwoSegments", Sensor::CCD, true, 8, k600, 600, 6, 2, {}, 2},
    {"CcdTwoRowFourSegments", Sensor::CCD, true, 8, k600, 600, 6, 2, {}, 4},
    {"CcdFourRowStagger", Sensor::CCD, true, 8, k600, 600, 6, 0, {1, 2, 3, 4}},
    {"CcdFourRowFourSegments", Sensor::CCD, true, 8, k600, 600, 6, 0, {2, 4, 6, 8}, 4},
    {"CcdLensPositive", Sensor::CCD, true, 8, k1200, 1200, 12, 0, {}, 1, false, 2500, false, 1000, 250, 200, 60},
    {"CcdLensNegative", Sensor::CCD, true, 8, k1200, 1200, 12, 0, {}, 1, false, 2700, false, 1000, 250, 200, 60},
    {"CcdLensNeutral", Sensor::CCD, true, 8, k1200, 1200, 12, 0, {}, 1, false, 2600, false, 1000, 250, 200, 60},
    {"CcdFiltered", Sensor::CCD, true, 8, k300, 300, 3, 0, {}, 1, false, 0, true},
    {"CisFilteredGray", Sensor::CIS, false, 8, k300, 300, 0, 0, {}, 1, false, 0, true},
};

// The case name becomes part of the test name, so names must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Pages, PageE2E, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace scan_e2e
