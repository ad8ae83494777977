// Every product of libdravixlld526 at every listed resolution, gray and colour 8-bit
// and colour 16-bit, exact against the emulated page.
#include <cstring>

#include "tests/e2e/driver526/road_fixture.h"

namespace dravix_e2e {
namespace {

struct Mode {
  int32_t colour_mode;
  uint8_t bits;
  uint8_t device_bits;  // bits per pixel of the page
};
const Mode kModes[] = {{2, 8, 8}, {1, 8, 24}, {1, 16, 48}};

uint32_t pixels(int32_t units, uint16_t dpi) { return static_cast<uint32_t>(units / (9600 / dpi)); }

// The expected sample of output pixel x, line y, channel c.
uint16_t expectedSample(const PageSpec& p, const Mode& m, bool plain, uint32_t y, uint32_t x, int c) {
  dravix::emu::PageRequest page;
  page.xResolution = p.dpi;
  page.yResolution = p.dpi;
  page.bitsPerPixel = m.device_bits;
  if (!plain) return constantChart(page, 0, 0, c);
  return dravix::emu::TestChart(page, pixels(p.top, p.dpi) + y, pixels(p.left, p.dpi) + x, c);
}

void expectPage(const PageSpec& p, const Mode& m, bool plain, const ScannedPage& page) {
  const uint32_t width = pixels(p.width, p.dpi);
  const uint32_t channels = m.device_bits == 8 ? 1 : 3;
  const uint32_t sample_bytes = m.device_bits == 48 ? 2 : 1;
  ASSERT_EQ(page.bytes_per_line, width * channels * sample_bytes);
  ASSERT_EQ(page.lines, pixels(p.height, p.dpi));
  if (plain) {
    // The area must show something that a misplaced pixel or channel would change.
    bool varied = false;
    for (size_t i = 1; i < page.data.size() && !varied; ++i) varied = page.data[i] != page.data[0];
    EXPECT_TRUE(varied) << "the chart is uniform over the area";
  }
  uint32_t wrong = 0;
  for (uint32_t y = 0; y < page.lines && wrong < 5; ++y) {
    for (uint32_t x = 0; x < width && wrong < 5; ++x) {
      for (uint32_t c = 0; c < channels; ++c) {
        const uint8_t* s = page.data.data() + size_t{y} * page.bytes_per_line + (x * channels + c) * sample_bytes;
        const uint16_t got = sample_bytes == 2 ? static_cast<uint16_t>(s[0] | (s[1] << 8)) : s[0];
        const uint16_t want = expectedSample(p, m, plain, y, x, static_cast<int>(c));
        if (got != want) {
          ADD_FAILURE() << "line " << y << " pixel " << x << " channel " << c << ": " << got << " != " << want;
          ++wrong;
        }
      }
    }
  }
}

TEST_F(Road526, EveryProductResolutionAndModeScansExactly) {
  for (const dravix::fixtures::OlderModel& m : dravix::fixtures::older_models()) {
    for (const dravix::fixtures::OlderResolution& r : m.resolutions) {
      for (const Mode& mode : kModes) {
        SCOPED_TRACE(testing::Message() << std::hex << m.product_id << std::dec << " " << r.dpi << " dpi, "
                                        << int(mode.device_bits) << " bits");
        // Filtered and stretched lines are checked on a page of one colour, which
        // both leave as it is; plain ones on the test chart.
        const bool plain = !r.half_width && r.filter_rows == 0;
        PageSpec p;
        p.product = m.product_id;
        p.dpi = r.dpi;
        p.colour_mode = mode.colour_mode;
        p.bits = mode.bits;
        // Colour across a bar boundary (1.1375 in), gray across fine vertical lines.
        if (mode.colour_mode == 2) {
          p.left = 19200;
          p.top = 38400;
        } else {
          p.left = 9600;
          p.top = 9600;
        }
        if (r.dpi >= 4800) p.height = 240;
        connect(m.product_id, plain ? dravix::emu::PageChart(nullptr) : dravix::emu::PageChart(constantChart));
        ScannedPage page;
        ASSERT_TRUE(scan(p, &page));
        expectPage(p, mode, plain, page);
        lib().terminate();
      }
    }
  }
}

TEST_F(Road526, OddWidthGrayAt1200OnTheSecondModel) {
  connect(0x2a6c, constantChart);
  PageSpec p;
  p.product = 0x2a6c;
  p.dpi = 1200;
  p.colour_mode = 2;
  p.width = 8 * 241;  // 241 pixels
  ScannedPage page;
  ASSERT_TRUE(scan(p, &page));
  expectPage(p, kModes[0], false, page);
}

TEST_F(Road526, StretchedLinesOfAnOddWidth) {
  // 0x2a63 scans 1200 dpi at 600 across and doubles each line; 241 pixels asked.
  connect(0x2a63, constantChart);
  PageSpec p;
  p.dpi = 1200;
  p.width = 8 * 241;
  ScannedPage page;
  ASSERT_TRUE(scan(p, &page));
  expectPage(p, kModes[1], false, page);
}

}  // namespace
}  // namespace dravix_e2e

namespace dravix_e2e {
namespace {

TEST_F(Road526, EntriesOfTheExportedLayer) {
  connect(0x2a6c);
  FlatbedInfoRecord flatbed{};
  EXPECT_EQ(lib().init_scanner(0x2a64, 2, &flatbed), -1);
  EXPECT_EQ(*lib().product_id, 0x2a64);
  ASSERT_EQ(lib().init_scanner(0x2a6c, 2, &flatbed), 0);
  EXPECT_EQ(flatbed.conversion_resolution, 9600u);
  EXPECT_EQ(flatbed.highest_x_resolution, 4800u);
  EXPECT_EQ(flatbed.x_count, 7u);
  uint32_t version = 0;
  ASSERT_EQ(lib().get_ability_ver(&version), 0);
  EXPECT_EQ(version, 0x100u);
  for (uint32_t v : {0x100u, 0x1FFu, 0x101u}) {
    ApiAbilityRecord r{};
    r.version = v;
    EXPECT_EQ(lib().get_ability(&r), 0) << v;
    EXPECT_EQ(r.sensor_class, 2u);
    EXPECT_EQ(r.resolution_count, 7u);
    EXPECT_EQ(r.flatbed.present, 1u);
    EXPECT_EQ(r.feeder.present, 0u);
    EXPECT_EQ(r.feeder_duplex.present, 0u);
  }
  for (uint32_t v : {0x200u, 0x001u}) {
    ApiAbilityRecord r{};
    r.version = v;
    EXPECT_EQ(lib().get_ability(&r), -1) << v;
  }
  // A second page set up without a cancel between is refused at once.
  const std::vector<uint16_t> gamma = identityGamma();
  int reserved = 0;
  ASSERT_EQ(lib().set_parameter(300, 300, 0, 0, 960, 960, 1, 8, 0, gamma.data(), &reserved), 0);
  const size_t exchanges = emulator_->exchangeCount();
  EXPECT_EQ(lib().set_parameter(300, 300, 0, 0, 960, 960, 1, 8, 0, gamma.data(), &reserved), -1);
  EXPECT_EQ(emulator_->exchangeCount(), exchanges);
  // Reading before the scan starts fails; the status says why and is cleared.
  std::vector<uint8_t> line(90);
  EXPECT_EQ(lib().read_scan(line.data(), 90), -1);
  uint32_t category = 0;
  ASSERT_EQ(lib().get_status(&category), 0);
  EXPECT_EQ(category, 155u);
  ASSERT_EQ(lib().get_status(&category), 0);
  EXPECT_EQ(category, 0u);
  EXPECT_EQ(lib().do_cancel(), 0);
}

TEST_F(Road526, MidPageCancelAndANewPage) {
  connect(0x2a6f);
  FlatbedInfoRecord flatbed{};
  ASSERT_EQ(lib().init_scanner(0x2a6f, 2, &flatbed), 0);
  const std::vector<uint16_t> gamma = identityGamma();
  int reserved = 0;
  for (int page = 0; page < 3; ++page) {
    ASSERT_EQ(lib().set_parameter(600, 600, 0, 0, 81664, 112256, 1, 8, 0, gamma.data(), &reserved), 0);
    ASSERT_EQ(lib().start_scan(), 0);
    ScanParametersReport report{};
    ASSERT_EQ(lib().get_parameters(&report), 0);
    std::vector<uint8_t> line(report.bytes_per_line);
    for (int y = 0; y < 10; ++y) ASSERT_EQ(lib().read_scan(line.data(), report.bytes_per_line), 0);
    ASSERT_EQ(lib().do_cancel(), 0);
  }
}

}  // namespace
}  // namespace dravix_e2e
