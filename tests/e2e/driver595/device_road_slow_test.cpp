// Through the exported functions of libdravixlld595, the waits that take real time: an
// exhausted busy wait (202 attempts, 100 ms apart) and the 1 s calibrating retry.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "tests/e2e/driver595/device_road.h"

namespace {

using namespace dravix_e2e;

TEST_F(DeviceRoad, ExhaustedBusyWaitFailsWithBusy) {
  ASSERT_NO_FATAL_FAILURE(start({}));
  device->busy(202, 0x21, 0xDB);
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(setParameter(), -1);
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(201 * 100));
  const auto log = device->log();
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const emu::Exchange& x) { return x.opcode == 0xDB; }), 202);
  EXPECT_EQ(log.back().opcode, 0xEF);  // the half-made lock is undone
  EXPECT_EQ(status(), 140u);
}

TEST_F(DeviceRoad, CalibratingIsRetriedAndReportedAsZero) {
  ASSERT_NO_FATAL_FAILURE(start({}));
  scanner->script([](emu::ScannerState& s) { s.calibration_script = {4}; });
  uint32_t calibrating = 0;
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(d.get_calibration_status(&calibrating), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(1000));
  EXPECT_EQ(calibrating, 1u);
  EXPECT_EQ(status(), 0u);
}

}  // namespace
