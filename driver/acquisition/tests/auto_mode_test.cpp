// The automatic lamp mode when the driver decides: SetLamp runs a 75 dpi preview
// through the page road against the emulated scanner, and GetLampStatus then
// reports document (166) or film (167). The previews are synthetic pages: a film
// holder is dark all round with one bright window along the middle row.
#include <cmath>

#include "driver/acquisition/tests/page_fixture.h"

namespace dravix::acquisition::page_tests {
namespace {

constexpr uint8_t kAutomatic = 0xFF;

// Device value that the preview's 2.2 expansion turns into roughly `target` of the
// judgement image.
uint16_t DeviceLevel(double target) {
  return static_cast<uint16_t>(std::lround(255.0 * std::pow(target / 255.0, 1.0 / 2.2)));
}

// A film holder seen from above: dark, with a window of middle brightness from x0 to
// x1 (inclusive) on the lines of the middle measurement row.
emu::PageChart FilmHolder(int64_t x0, int64_t x1) {
  return [x0, x1](const emu::PageRequest&, int64_t y, int64_t x, int) -> uint16_t {
    const bool window = y >= 36 && y < 50 && x >= x0 && x <= x1;
    return window ? DeviceLevel(120) : 0;
  };
}

uint16_t WhitePaper(const emu::PageRequest&, int64_t, int64_t, int) { return 255; }

struct AutoCase {
  const char* name;
  emu::PageChart chart;
  uint16_t category;  // what GetLampStatus reports afterwards
  uint8_t judgement;  // 1 film, 0 document
};

class AutoModeTest : public PageOperationsTest, public ::testing::WithParamInterface<AutoCase> {
 protected:
  void SetUp() override {
    PageOperationsTest::SetUp();
    ctx_->device_info->LampWait = 1;
    ctx_->device_info->CalibrationPollWait = 1;
  }
};

TEST_P(AutoModeTest, PreviewDecidesFilmOrDocument) {
  const AutoCase& c = GetParam();
  useGeometry(0, {{75, 75, 1}}, c.chart);
  // The lamp warms up and the device calibrates before the preview's lines.
  scanner_.script([](emu::ScannerState& s) {
    s.lamp_warming_queries = 3;
    s.calibration_script = {2, 2};
  });
  ASSERT_EQ(SetLamp(ctx_, kAutomatic), 1) << lastError().first << "," << lastError().second;
  EXPECT_EQ(ctx_->acq.auto_judgement, c.judgement);
  EXPECT_EQ(GetLampStatus(ctx_, kAutomatic), 0);
  EXPECT_EQ(lastError().first, c.category);

  const emu::ScannerState s = scanner_.state();
  EXPECT_EQ(s.lamp, 0) << "document lamp";
  EXPECT_EQ(s.gamma_blocks.size(), 3u);
  ASSERT_EQ(s.parameter_blocks.size(), 1u);
  const emu::PageRequest dev = page_->lastRequest();
  EXPECT_EQ(dev.xResolution, 75);
  EXPECT_EQ(page_->pagesFinished(), 1u);
  EXPECT_TRUE(s.reserved) << "locked again after the preview";
  EXPECT_EQ(ctx_->read_thread, nullptr);
  EXPECT_NE(ctx_->acq.judgement, nullptr);

  // A second decision replaces the first judgement.
  setLastErrorDetail(ctx_, 0, 0);
  ASSERT_EQ(SetLamp(ctx_, kAutomatic), 1);
  EXPECT_EQ(ctx_->acq.auto_judgement, c.judgement);
}

const AutoCase kAutoCases[] = {
    {"FilmWindow", FilmHolder(190, 299), 167, 1},
    {"WhiteDocument", WhitePaper, 166, 0},
    {"WindowTooWide", FilmHolder(180, 309), 166, 0},
    {"AllDark", FilmHolder(0, -1), 166, 0},
};

INSTANTIATE_TEST_SUITE_P(Previews, AutoModeTest, ::testing::ValuesIn(kAutoCases),
                         [](const ::testing::TestParamInfo<AutoCase>& info) { return std::string(info.param.name); });

// A failing device step fails the lamp selection with that step's error.
TEST_F(PageOperationsTest, AutomaticModeReportsAFailedPreviewStep) {
  useGeometry(0, {{75, 75, 1}});
  emu_.senseError({0x05, 0x24, 0x00}, 1, 0xD8);
  EXPECT_EQ(SetLamp(ctx_, 0xFF), 0);
  EXPECT_NE(lastError().first, 0);
  EXPECT_EQ(page_->pagesStarted(), 0u);
}

}  // namespace
}  // namespace dravix::acquisition::page_tests
