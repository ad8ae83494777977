// Read threads under cancellation: start and cancel at once, cancel with a full ring,
// status queries while the thread waits, terminate without a cancel, thread errors.
#include <chrono>
#include <thread>

#include "driver/older/commands.h"
#include "driver/older/tests/device_fixture.h"
#include "driver/runtime/clock.h"

namespace dravix::older {
namespace {

class OlderThreads : public OlderDeviceTest, public ::testing::WithParamInterface<uint8_t> {};

// Small rings keep many cycles cheap; a block of the device is at most 1 MiB.
constexpr uint32_t kSmallRing = 3u << 20;

TEST_P(OlderThreads, StartAndCancelAtOnceManyTimes) {
  open(GetParam());
  setRingAllocation(kSmallRing);
  setPage(200, 100);
  dravix::VirtualClock clock;
  for (int i = 0; i < 200; ++i) {
    emulator_->clearLog();
    ASSERT_EQ(StartScanEx(ctx_), 1) << i;
    DIRECTIONCONTROL dc{};
    ASSERT_EQ(StopScanEx(ctx_, &dc), 1);
    UnlockScanner(ctx_);
    EXPECT_EQ(ctx_->read_thread, nullptr);
    // Exactly one Stop per page, whoever sent it.
    EXPECT_EQ(count(0xEF), 1u) << i;
    Entry_LastError(ctx_, 0);
  }
}

TEST_P(OlderThreads, CancelWithAFullRing) {
  const uint8_t g = GetParam();
  open(g);
  setRingAllocation(kSmallRing);
  setPage(2000, 700);  // 4.2 MB: more than the ring holds
  dravix::VirtualClock clock;
  ASSERT_EQ(StartScanEx(ctx_), 1);
  std::vector<uint8_t> line(6000);
  uint8_t status = 0;
  ASSERT_EQ(ReadScan(ctx_, &status, line.data(), 6000), 1) << lastError(ctx_) << " " << int(status);
  // The thread fills the ring and waits for room; commands still get through.
  for (int i = 0; i < 200 && ctx_->read_thread->delivered() < (2u << 20); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  uint8_t calibrating = 9;
  EXPECT_EQ(GetCalibrationStatus(ctx_, &calibrating), 1);
  EXPECT_EQ(calibrating, 0);
  emulator_->clearLog();
  DIRECTIONCONTROL dc{};
  StopScanEx(ctx_, &dc);
  UnlockScanner(ctx_);
  EXPECT_EQ(ctx_->read_thread, nullptr);
  EXPECT_EQ(count(0xEF), 1u);
}

TEST_P(OlderThreads, TerminateWithoutCancel) {
  open(GetParam());
  setRingAllocation(kSmallRing);
  setPage(2000, 700);
  dravix::VirtualClock clock;
  ASSERT_EQ(StartScanEx(ctx_), 1);
  std::vector<uint8_t> line(6000);
  uint8_t status = 0;
  ASSERT_EQ(ReadScan(ctx_, &status, line.data(), 6000), 1) << lastError(ctx_) << " " << int(status);
  EXPECT_EQ(TerminateScanner(&ctx_), 1);
  EXPECT_EQ(ctx_, nullptr);
}

TEST_P(OlderThreads, AWholePageThenWhiteLines) {
  open(GetParam());
  setPage(60, 30);
  ASSERT_EQ(StartScanEx(ctx_), 1);
  std::vector<uint8_t> line(180);
  uint8_t status = 0;
  for (int y = 0; y < 30; ++y) ASSERT_EQ(ReadScan(ctx_, &status, line.data(), 180), 1) << y;
  ASSERT_EQ(ReadScan(ctx_, &status, line.data(), 180), 1);
  EXPECT_EQ(std::count(line.begin(), line.end(), 0xFF), 180);
  // Only whole lines of the page.
  EXPECT_EQ(ReadScan(ctx_, &status, line.data(), 90), 0);
  EXPECT_EQ(lastError(ctx_), 151);
}

TEST_P(OlderThreads, ABusyReadEndsTheThreadWith162) {
  open(GetParam());
  setPage(60, 30);
  emulator_->busy(1, 0x21, 0xD4);
  ASSERT_EQ(StartScanEx(ctx_), 1);
  std::vector<uint8_t> line(180);
  uint8_t status = 0;
  EXPECT_EQ(ReadScan(ctx_, &status, line.data(), 180), 0);
  EXPECT_EQ(status, 162);
  Entry_LastError(ctx_, 0);
  EXPECT_EQ(confirm_thread_end(ctx_), 162);
  EXPECT_EQ(ctx_->read_thread, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Generation, OlderThreads, ::testing::Values(4, 5, 6, 7),
                         [](const ::testing::TestParamInfo<uint8_t>& info) {
                           return "Generation" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace dravix::older
