// libdravixlld595 opened with dlopen and initialised from a model table written from
// the fixture models, the emulated scanner behind its callbacks. Shared by the tests of
// what the host sees of the device's answers.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dravix_driver.h"
#include "tests/e2e/driver595/driver595_library.h"
#include "tools/emulator/emulator.h"
#include "tools/emulator/scanner_device.h"
#include "tools/fixtures/models/model_tables.h"
#include "tools/fixtures/table_writer/temp_dir.h"

namespace dravix_e2e {

namespace fx = dravix::fixtures;
namespace emu = dravix::emu;

// Puts one scanner model behind the driver in two matching forms: a table file for the driver to
// read and a description for the emulator to answer from. start() builds both from one RoadSetup,
// so header length, minimum response and job mode agree, then initialises the driver. Tests script
// faults on device or scanner, issue calls through d, and compare status() and trace(). Before
// start() runs, device and scanner are null.
constexpr int32_t kInch = 9600;

// Tests fill this by position, so field order matters: {0x2ac3, -1, false} sets pid, speed and
// network and leaves job_mode false.
struct RoadSetup {
  int32_t pid = 0x2ac3;
  int32_t speed = 4;
  bool network = true;   // the model is also sold with a network port
  bool job_mode = false;
};

class DeviceRoad : public ::testing::Test {
 protected:
  // Tests also call this between cases. terminate must come before dlclose, because it points into
  // the library.
  void TearDown() override {
    if (d.terminate) d.terminate();
    if (d.lib) dlclose(d.lib);
  }

  // A failed ASSERT only leaves this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
  void start(const RoadSetup& setup) {
    const fx::ScannerModel* found = fx::find_scanner_model(setup.pid);
    ASSERT_NE(found, nullptr);
    fx::ScannerModel model = *found;
    model.network = setup.network;
    model.xml_job_mode = setup.job_mode;
    tables.put(fx::table_file_name(setup.pid), fx::table_bytes(fx::table_description(model)));
    emu::ModelDescription m;
    m.product_id = static_cast<uint16_t>(setup.pid);
    m.cmd_header_length = model.cmd_header_length;
    m.min_response_length = model.min_response_length;
    m.job_mode = setup.job_mode;
    device = std::make_unique<emu::Emulator>(m);
    scanner = std::make_unique<emu::ScannerDevice>(*device);
    device->install();
    std::string error;
    ASSERT_TRUE(d.open(&error)) << error;
    ASSERT_EQ(d.set_tblpath(tables.c_str()), 0);
    ASSERT_EQ(d.init_driver(emu::Emulator::readCallback, emu::Emulator::writeCallback), 0);
    ASSERT_EQ(d.init_scanner(setup.pid, setup.speed, nullptr), 0);
    // Initialising sends nothing, so a test's exchange counts start at zero.
    ASSERT_EQ(device->exchangeCount(), 0u);
  }

  int32_t setParameter(int32_t source = 0, int32_t width = 2 * kInch, int32_t height = kInch) {
    return d.set_parameter(300, 300, 0, 0, width, height, 5, 8, source, gamma.data(), &reserved);
  }
  uint32_t status() {
    // The odd start value shows up if the driver reports success without writing a category.
    uint32_t c = 0xDEAD;
    EXPECT_EQ(d.get_status(&c), 0);
    return c;
  }
  std::vector<std::string> trace() const {
    std::vector<std::string> out;
    for (const auto& x : device->log()) {
      if (x.kind == emu::ExchangeKind::Xml) {
        out.push_back(x.operation + (x.vendor_operation.empty() ? "" : ":" + x.vendor_operation) + "[" + x.job_id + "]");
      } else {
        char b[8];
        std::snprintf(b, sizeof b, "%02X", x.opcode);
        out.push_back(b);
      }
    }
    return out;
  }

  // A straight host gamma curve.
  std::vector<uint16_t> gamma = [] {
    std::vector<uint16_t> g(65536);
    // A 16-bit k would wrap at 65535 and never end the loop.
    for (uint32_t k = 0; k < g.size(); ++k) g[k] = static_cast<uint16_t>(k);
    return g;
  }();
  uint32_t reserved = 0;
  fx::TempDir tables;
  std::unique_ptr<emu::Emulator> device;
  std::unique_ptr<emu::ScannerDevice> scanner;
  Driver595Library d;
};

using Trace = std::vector<std::string>;

}  // namespace dravix_e2e
