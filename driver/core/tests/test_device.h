// A device context built by a test (no model tables needed) wired to an emulator.
#ifndef DRAVIX_CORE_TESTS_TEST_DEVICE_H
#define DRAVIX_CORE_TESTS_TEST_DEVICE_H

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "dravix_driver.h"
#include "driver/core/command_record.h"
#include "driver/core/context.h"
#include "driver/core/error_codes.h"
#include "driver/core/host_io.h"
#include "driver/core/operations.h"
#include "driver/core/transport.h"
#include "driver/runtime/clock.h"
#include "tools/emulator/emulator.h"

namespace dravix::test {

struct TestDevice {
  explicit TestDevice(emu::ModelDescription model = {}) : emulator(model) {
    emulator.install();
    tolvi_init_driver(emu::Emulator::readCallback, emu::Emulator::writeCallback);
    setReadRetryCount(3);
    ctx = newLLDContext();
    allocMemoryLLDC(ctx);
    signalInit(ctx);
    ctx->device_info->CmdHeaderLength = model.cmd_header_length;
    ctx->device_info->MinResponseLength = model.min_response_length;
    ctx->device_info->LensAdjust = 1;
    ctx->job->job_mode = model.job_mode ? 1 : 0;
  }
  ~TestDevice() {
    LLDContext* handle = ctx;
    TerminateScanner(&handle);
  }

  // Runs one framed command (a bare frame asking for `want` data bytes).
  uint16_t framed(uint8_t opcode, uint16_t id = kCmdScannerStatus, uint32_t want = 16) {
    CommandRecord* rec = newCommandRecord(ctx, id, kFrameLength, 8 + want);
    buildCommandFrame(rec->send, opcode, want);
    uint16_t e = start_command_sequence_with_busy_wait(ctx, rec);
    last_received = rec->received_count;
    receive_length_after = rec->receive_length;
    deleteCommandRecord(rec);
    return e;
  }

  emu::Emulator emulator;
  LLDContext* ctx = nullptr;
  uint32_t last_received = 0;
  uint32_t receive_length_after = 0;
};

inline uint16_t Code(uint16_t category, uint16_t detail) { return CreateDetailErrorCode(category, detail); }

// A busy script and what a command sequence makes of it.
struct BusyCase {
  uint8_t reason;
  uint32_t busy_times;
  uint16_t expected;
  size_t exchanges;
  size_t sleeps;
};

// Scripts the case on the device and checks the command's result, its exchanges and
// its sleeps of 100 ms.
template <class Command>
void expectBusyCase(const BusyCase& c, emu::Emulator& device, const VirtualClock& clock, Command command) {
  device.busy(c.busy_times, c.reason);
  EXPECT_EQ(command(), c.expected);
  EXPECT_EQ(device.exchangeCount(), c.exchanges);
  EXPECT_EQ(clock.sleepCount(), c.sleeps);
  for (uint32_t ms : clock.sleeps()) EXPECT_EQ(ms, 100u);
}

// Checks that every error answer the calling thread received is followed directly by
// its request sense in the log; returns how many exchanges other threads made.
inline size_t expectSenseRightAfterEachError(const std::vector<emu::Exchange>& log) {
  const std::thread::id caller = std::this_thread::get_id();
  size_t others = 0;
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i].thread != caller) {
      ++others;
      continue;
    }
    if (log[i].opcode != 0xFF && log[i].answer.size() >= 2 && log[i].answer[0] == 0x15) {
      if (i + 1 >= log.size()) {
        ADD_FAILURE() << "no request sense after exchange " << i;
      } else {
        EXPECT_EQ(log[i + 1].opcode, 0xFF) << "exchange " << i;
      }
    }
  }
  return others;
}

}  // namespace dravix::test

#endif
