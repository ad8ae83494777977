// A device context wired to the emulator, with the earlier revision's sense table.
#ifndef DRAVIX_REVISION_TESTS_EARLIER_DEVICE_H
#define DRAVIX_REVISION_TESTS_EARLIER_DEVICE_H

#include "driver/core/tests/test_device.h"
#include "driver/revision/busy_wait.h"
#include "driver/revision/sense_numbers.h"

namespace dravix::test {

struct EarlierDevice : TestDevice {
  explicit EarlierDevice(const revision::SenseNumberRow* table = revision::kErrorNumberTable547.data()) {
    revision::setSenseTable(table);
  }
  ~EarlierDevice() { revision::setSenseTable(nullptr); }

  // One framed command through the earlier busy wait (a bare frame asking for `want`
  // data bytes).
  uint16_t command(uint8_t opcode, uint32_t want = 16) {
    CommandRecord* rec = newCommandRecord(ctx, kCmdScannerStatus, kFrameLength, 8 + want);
    buildCommandFrame(rec->send, opcode, want);
    const uint16_t e = revision::start_command_sequence_with_busy_wait(ctx, rec);
    last_received = rec->received_count;
    receive_length_after = rec->receive_length;
    deleteCommandRecord(rec);
    return e;
  }
};

}  // namespace dravix::test

#endif
