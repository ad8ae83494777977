// Two threads sharing one context: every exchange stays one write-and-read pair.
#include <gtest/gtest.h>

#include <thread>

#include "driver/core/tests/test_device.h"
#include "driver/runtime/clock.h"

using dravix::test::Code;
using dravix::test::TestDevice;

namespace {

TEST(Concurrency, CallerAndReaderThreadsInterleaveWholeExchanges) {
  dravix::VirtualClock clock;
  TestDevice dev;
  dev.emulator.senseError({0x0B, 0x00, 0x00}, 50, 0xF3);
  dev.ctx->scan_param->Source = kSourceFeeder;
  std::thread reader([&] {
    // The read thread's own exchanges, each under the I/O mutex.
    for (int i = 0; i < 200; ++i) {
      uint8_t frame[16], answer[8 + 64];
      buildCommandFrame(frame, 0xD4, 64);
      uint32_t n = sizeof answer;
      iom_write_and_read(dev.ctx, frame, sizeof frame, answer, &n, kCmdRead);
    }
  });
  int aborted = 0;
  for (int i = 0; i < 100; ++i) {
    if (dev.framed(0xF3) == Code(111, 0)) ++aborted;
  }
  reader.join();
  EXPECT_EQ(aborted, 50);
  // Each failed command is followed directly by its request sense.
  EXPECT_EQ(dravix::test::expectSenseRightAfterEachError(dev.emulator.log()), 200u);
  EXPECT_EQ(dev.ctx->flags->stop_flag_request.load(), 1);
}

}  // namespace
