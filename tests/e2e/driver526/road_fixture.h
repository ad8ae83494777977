// The exported road of libdravixlld526 against the emulated older devices: one page
// scanned through the tolvi_* entries, and the page the emulator's chart describes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/e2e/driver526/driver526_library.h"
#include "tools/emulator/older_device.h"

namespace dravix_e2e {

struct PageSpec {
  int32_t product = 0x2a63;
  uint16_t dpi = 300;
  int32_t colour_mode = 1;  // 2: gray
  uint8_t bits = 8;         // per channel
  int32_t left = 4800, top = 4800, width = 1920, height = 960;  // 1/9600 inch
};

struct ScannedPage {
  uint32_t bytes_per_line = 0;
  uint32_t lines = 0;
  std::vector<uint8_t> data;
};

// Sample values of a page at its scan resolution, independent of the driver.
inline uint16_t constantChart(const dravix::emu::PageRequest& page, int64_t, int64_t, int c) {
  static const uint8_t kColour[3] = {200, 100, 50};
  const uint8_t v = page.bitsPerPixel == 8 ? 120 : kColour[c];
  return page.bitsPerPixel == 48 ? static_cast<uint16_t>(v * 257) : v;
}

class Road526 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    ASSERT_TRUE(lib().open(&error)) << error;
  }
  static Driver526Library& lib() {
    static Driver526Library l;
    return l;
  }

  // The emulated device of a product in generation 7, installed behind the callbacks.
  void connect(int32_t product, dravix::emu::PageChart chart = nullptr, bool irregular = true) {
    const dravix::fixtures::OlderModel* m = dravix::fixtures::find_older_model(product);
    ASSERT_NE(m, nullptr);
    model_ = m;
    emulator_ = std::make_unique<dravix::emu::Emulator>(dravix::emu::olderEmulatorModel(*m, 7));
    dravix::emu::PageDeviceConfig config = dravix::emu::olderPageConfig(*m, 7);
    config.chart = chart;
    config.irregular = irregular;
    device_ = std::make_unique<dravix::emu::OlderDevice>(*emulator_, *m, 7, config);
    emulator_->setLogAnswers(false);
    emulator_->install();
    ASSERT_EQ(lib().init_driver(dravix::emu::Emulator::readCallback, dravix::emu::Emulator::writeCallback), 0);
  }

  void TearDown() override {
    if (lib().terminate) lib().terminate();
  }

  static std::vector<uint16_t> identityGamma() {
    std::vector<uint16_t> g(65536);
    for (uint32_t i = 0; i < g.size(); ++i) g[i] = static_cast<uint16_t>(i);
    return g;
  }

  // Sets the page up, starts it and reads every line; false on any failed call.
  bool scan(const PageSpec& p, ScannedPage* out) {
    FlatbedInfoRecord flatbed{};
    if (lib().init_scanner(p.product, 2, &flatbed) != 0) return false;
    const std::vector<uint16_t> gamma = identityGamma();
    int reserved = 0;
    if (lib().set_parameter(p.dpi, p.dpi, p.left, p.top, p.width, p.height, p.colour_mode, p.bits, 0,
                            gamma.data(), &reserved) != 0)
      return false;
    if (lib().start_scan() != 0) return false;
    ScanParametersReport report{};
    if (lib().get_parameters(&report) != 0) return false;
    out->bytes_per_line = report.bytes_per_line;
    out->lines = report.lines;
    out->data.assign(size_t{report.bytes_per_line} * report.lines, 0);
    for (uint32_t y = 0; y < report.lines; ++y) {
      if (lib().read_scan(out->data.data() + size_t{y} * report.bytes_per_line, report.bytes_per_line) != 0)
        return false;
    }
    return lib().do_cancel() == 0;
  }

  const dravix::fixtures::OlderModel* model_ = nullptr;
  std::unique_ptr<dravix::emu::Emulator> emulator_;
  std::unique_ptr<dravix::emu::OlderDevice> device_;
};

}  // namespace dravix_e2e
