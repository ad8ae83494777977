// libdravixlld595 loaded with dlopen as a front end loads it, with the device
// emulator behind its two callbacks.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dravix_driver.h"
#include "tests/e2e/driver595/driver595_library.h"
#include "tools/emulator/emulator.h"

namespace {

// Loads the driver library afresh for each test and checks its exported functions and variables
// where no model table exists, so no init_scanner call here succeeds. SetUp opens the library and
// installs the emulator, but each test calls init_driver itself, which lets some of them look at
// the driver before it has callbacks. Exported variables such as product_id and p_read are read
// through pointers to see what a call stored, even when it returned -1.
struct Driver : dravix_e2e::Driver595Library {
  void load() {
    std::string error;
    ASSERT_TRUE(open(&error)) << error;
  }
};

class Driver595 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(d.load());
    device.install();
  }
  void TearDown() override {
    // The result is ignored, since a test may already have terminated and this call then returns
    // -1.
    d.terminate();
    dlclose(d.lib);
  }
  Driver d;
  dravix::emu::Emulator device;
};

TEST_F(Driver595, NullCallbacksAreRefused) {
  EXPECT_EQ(d.init_driver(nullptr, dravix::emu::Emulator::writeCallback), -1);
  EXPECT_EQ(d.init_driver(dravix::emu::Emulator::readCallback, nullptr), -1);
  // The second call had a valid read callback, yet it was not stored: a refused pair changes
  // nothing.
  EXPECT_EQ(*d.p_read, nullptr);
  EXPECT_EQ(d.init_driver(dravix::emu::Emulator::readCallback, dravix::emu::Emulator::writeCallback), 0);
  EXPECT_EQ(*d.p_read, dravix::emu::Emulator::readCallback);
  EXPECT_EQ(*d.p_write, dravix::emu::Emulator::writeCallback);
}

TEST_F(Driver595, ProductIdGate) {
  ASSERT_EQ(d.init_driver(dravix::emu::Emulator::readCallback, dravix::emu::Emulator::writeCallback), 0);
  struct {
    int32_t id;
    int32_t speed;
  } cases[] = {{0x1234, 4}, {0x2aae, 2}, {0x2a9f, -1}, {0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(d.init_scanner(c.id, c.speed, nullptr), -1);
    // The id and speed are stored even though the call is refused.
    EXPECT_EQ(*d.product_id, c.id);
    EXPECT_EQ(*d.usb_speed, c.speed);
  }
  // The ids of the table pass the gate; no table file is written here, so discovery fails
  // cleanly, without device traffic.
  for (int32_t id : {0x2ac3, 0x2ac6, 0x2ac9}) {
    FlatbedInfoRecord info{};
    EXPECT_EQ(d.init_scanner(id, -1, &info), -1);
    EXPECT_EQ(*d.product_id, id);
    EXPECT_EQ(*d.usb_speed, -1);
  }
  EXPECT_EQ(device.exchangeCount(), 0u);
  EXPECT_EQ(d.terminate(), 0);  // the open context of the failed init
  // Terminate also zeroes the stored id and speed. With no context left, the next call returns -1.
  EXPECT_EQ(*d.product_id, 0);
  EXPECT_EQ(*d.usb_speed, 0);
  EXPECT_EQ(d.terminate(), -1);
}

TEST_F(Driver595, NothingWorksBeforeTheScannerIsReady) {
  uint32_t value = 7;
  ApiAbilityRecord record{};
  record.version = 0x101;
  EXPECT_EQ(d.get_ability_ver(&value), -1);
  EXPECT_EQ(d.get_ability(&record), -1);
  EXPECT_EQ(d.get_ability(nullptr), -1);
  EXPECT_EQ(d.start_scan(), -1);
  ScanParametersReport report{};
  EXPECT_EQ(d.get_parameters(&report), -1);
  uint8_t buffer[64];
  EXPECT_EQ(d.read_scan(buffer, sizeof buffer), -1);
  EXPECT_EQ(d.read_scan(nullptr, 4), -1);
  EXPECT_EQ(d.set_parameter(300, 300, 0, 0, 100, 100, 5, 8, 0, nullptr, buffer), -1);
  EXPECT_EQ(d.get_calibration_status(&value), -1);
  // The failed call still overwrote the 7 with 0.
  EXPECT_EQ(value, 0u);
  // Cancel and end succeed with nothing to stop, and the refused calls above leave no error
  // category behind.
  EXPECT_EQ(d.do_cancel(), 0);
  EXPECT_EQ(d.end_scan(), 0);
  EXPECT_EQ(d.get_status(&value), 0);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(d.get_status(nullptr), -1);
  EXPECT_EQ(device.exchangeCount(), 0u);
}

TEST_F(Driver595, TablePathIsBounded) {
  EXPECT_EQ(d.set_tblpath(nullptr), -1);
  std::string long_path(2000, 'a');
  // Only null is refused. A path of 2000 characters still returns 0, and no init follows that
  // would look for a table there.
  EXPECT_EQ(d.set_tblpath(long_path.c_str()), 0);
  EXPECT_EQ(d.set_tblpath("/tmp/tables"), 0);
}

TEST_F(Driver595, SenseTableIsExported) {
  const ErrorNumberRow* t = d.sense_table;
  // Counts up to the end row, marked by lun_class 0xFF, so the 24 leaves that row out and t[rows]
  // below is the end row itself.
  int rows = 0;
  while (t[rows].lun_class != 0xFF) ++rows;
  EXPECT_EQ(rows, 24);
  EXPECT_EQ(t[9].sense_key, 0x0B);
  EXPECT_EQ(t[9].category, 110);
  EXPECT_EQ(t[10].lun_class, 1);
  EXPECT_EQ(t[10].asc, 0x3A);
  EXPECT_EQ(t[10].category, 105);
  EXPECT_EQ(t[23].lun_class, 5);
  EXPECT_EQ(t[23].detail, 9u);
  EXPECT_EQ(t[rows].category, -1);
}

TEST_F(Driver595, RepeatedInitWithoutTerminateLeaksNothing) {
  ASSERT_EQ(d.init_driver(dravix::emu::Emulator::readCallback, dravix::emu::Emulator::writeCallback), 0);
  // Speeds run 2, -1, 2 with no terminate between. Each init fails for want of a table, and one
  // terminate afterwards still succeeds.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(d.init_scanner(0x2ac3, i == 1 ? -1 : 2, nullptr), -1);
  EXPECT_EQ(d.terminate(), 0);
}

}  // namespace
