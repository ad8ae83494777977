// The busy wait and the calibration retry in real time.
#include <gtest/gtest.h>

#include <chrono>

#include "driver/core/error_codes.h"
#include "driver/core/export_state.h"
#include "driver/core/tests/test_device.h"

using dravix::test::Code;
using dravix::test::TestDevice;

namespace {

// No VirtualClock is created here, so the waits pass in real time.
TEST(RealTime, ExhaustedBusyWaitTakesTwentySeconds) {
  TestDevice dev;
  dev.emulator.busy(202, 0x21);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(dev.framed(0xF3), Code(140, 3));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(dev.emulator.exchangeCount(), 202u);
  // 202 busy answers have 201 gaps between them and no wait follows the last one, so the lower
  // bound is 201 * 100 = 20100 ms.
  EXPECT_GE(elapsed, std::chrono::milliseconds(201 * 100));
}

int g_calls = 0;
int calibratingOnce(LLDContext*, uint8_t* state) {
  *state = 0;
  // Fails on the first call and succeeds from then on, so the single call the test makes has to go
  // through the retry path.
  return g_calls++ > 0 ? 1 : 0;
}
int reportCalibrating(LLDContext*, uint16_t* code) {
  *code = CreateDetailErrorCode(150, 0);
  return 1;
}

TEST(RealTime, CalibratingRetryWaitsOneSecond) {
  auto& s = dravix::exportState();
  s = dravix::ExportState{};
  TestDevice dev;
  s.handle = dev.ctx;
  s.ops.GetScannerStatus = reportCalibrating;
  s.ops.GetCalibrationStatus = calibratingOnce;
  uint32_t calibrating = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(tolvi_get_calibration_status(&calibrating), 0);
  EXPECT_EQ(calibrating, 1u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  // Cleared before dev goes out of scope, so the exported state keeps no pointer to the context
  // that its destructor ends.
  s = dravix::ExportState{};
}

}  // namespace
