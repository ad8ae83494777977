// The command sequence against the emulator: status words, busy waits, sense data,
// host callback failures.
#include <gtest/gtest.h>

#include "driver/core/byte_order.h"
#include "driver/core/tests/test_device.h"
#include "driver/runtime/clock.h"

using dravix::test::BusyCase;
using dravix::test::Code;
using dravix::test::TestDevice;

namespace {

// framed() asks for 16 data bytes behind an 8-byte header, so both the received count and the
// restored receive length have to be 24. One exchange and no sleep show that an acknowledge ends
// the sequence at once.
TEST(Transport, AcknowledgedCommandSucceedsAndRestoresReceiveLength) {
  dravix::VirtualClock clock;
  TestDevice dev;
  EXPECT_EQ(dev.framed(0xF3), 0);
  EXPECT_EQ(dev.last_received, 24u);
  EXPECT_EQ(dev.receive_length_after, 24u);
  ASSERT_EQ(dev.emulator.exchangeCount(), 1u);
  EXPECT_EQ(dev.emulator.log()[0].opcode, 0xF3);
  EXPECT_EQ(clock.sleepCount(), 0u);
}

class BusyReasons : public ::testing::TestWithParam<BusyCase> {};

// The virtual clock has to exist before the command runs: it records the sleeps that are counted,
// and an exhausted case would otherwise take twenty seconds.
TEST_P(BusyReasons, FollowTheBusyTable) {
  dravix::VirtualClock clock;
  TestDevice dev;
  dravix::test::expectBusyCase(GetParam(), dev.emulator, clock, [&] { return dev.framed(0xF3); });
}

// Each row gives the reason byte, how often the device answers busy, the result, the exchanges and
// the sleeps. Only 0x21 and 0x22 are waited out: three busy answers cost 4 exchanges and 3 sleeps.
// Every other reason here ends the command on its first answer, with its own detail code and no
// sleep.
INSTANTIATE_TEST_SUITE_P(
    Table, BusyReasons,
    ::testing::Values(BusyCase{0x21, 202, Code(140, 3), 202, 201},  // exhausted: 202 attempts
                      BusyCase{0x22, 202, Code(140, 5), 202, 201},
                      BusyCase{0x21, 201, 0, 202, 201},  // the last attempt succeeds
                      BusyCase{0x21, 3, 0, 4, 3},
                      BusyCase{0x00, 1, Code(140, 2), 1, 0},
                      BusyCase{0xEE, 1, Code(140, 4), 1, 0},
                      BusyCase{0xFF, 1, Code(120, 0), 1, 0},
                      BusyCase{0x42, 1, Code(140, 1), 1, 0}));

TEST(Transport, UnknownStatusWordAndShortAnswers) {
  dravix::VirtualClock clock;
  TestDevice dev;
  dev.emulator.statusWord(0x1234);
  EXPECT_EQ(dev.framed(0xF3), Code(250, 20));

  // Shorter than the model's minimum: refused even though the status is acknowledge.
  dev.emulator.shortAnswer(7);
  EXPECT_EQ(dev.framed(0xF3), Code(155, 52));

  // A busy answer without its reason byte.
  dev.emulator.busy(1, 0x21);
  dev.emulator.shortAnswer(3);
  // Lowered so that a 3-byte answer passes the length check and reaches the busy handling. With
  // the model's own minimum, which already refused 7 bytes, the same code would come from the
  // earlier check and prove nothing about the reason byte.
  dev.ctx->device_info->MinResponseLength = 2;
  EXPECT_EQ(dev.framed(0xF3), Code(155, 52));
  EXPECT_EQ(clock.sleepCount(), 0u);
}

// The sense bytes are the sense key, ASC and ASCQ in that order. source is put into the scan
// parameters before the command, and stop_flag is the value the context's stop request must have
// afterwards.
struct SenseCase {
  dravix::emu::Sense sense;
  uint8_t source;
  uint16_t expected;
  uint8_t stop_flag;
};

class SenseErrors : public ::testing::TestWithParam<SenseCase> {};

TEST_P(SenseErrors, MapThroughErrorNumberTable) {
  const SenseCase& c = GetParam();
  dravix::VirtualClock clock;
  TestDevice dev;
  // Has to be set before the command, because the mapping of an abort depends on it: sources 1 and
  // 3 give 111 and raise the stop flag, sources 0 and 4 give 110 and leave it alone.
  dev.ctx->scan_param->Source = c.source;
  dev.emulator.senseError(c.sense);
  EXPECT_EQ(dev.framed(0xD8, kCmdScanParameter), c.expected);
  auto log = dev.emulator.log();
  // An error answer costs exactly one more exchange, the request sense (opcode 0xFF), and the
  // command itself is not sent again.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].opcode, 0xFF);
  EXPECT_EQ(log[1].request[15], 0x10);
  EXPECT_EQ(dev.ctx->flags->stop_flag_request.load(), c.stop_flag);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SenseErrors,
    ::testing::Values(SenseCase{{0x03, 0x3A, 0x00}, 1, Code(105, 0), 0},
                      SenseCase{{0x0B, 0x00, 0x00}, 1, Code(111, 0), 1},  // feeder abort
                      SenseCase{{0x0B, 0x00, 0x00}, 3, Code(111, 0), 1},
                      SenseCase{{0x0B, 0x00, 0x00}, 0, Code(110, 0), 0},  // flatbed keeps 110
                      SenseCase{{0x0B, 0x00, 0x00}, 4, Code(110, 0), 0},
                      SenseCase{{0x05, 0x26, 0x90}, 0, Code(155, 4), 0},
                      SenseCase{{0x04, 0x80, 0x06}, 0, Code(190, 0), 0},
                      SenseCase{{0x0B, 0x14, 0x00}, 0, Code(250, 1), 0},  // rows never matched
                      SenseCase{{0x00, 0x00, 0x00}, 0, Code(250, 2), 0},
                      SenseCase{{0x07, 0x01, 0x02}, 0, Code(250, 1), 0}));

TEST(Transport, ShortSenseAnswerIsRefused) {
  dravix::VirtualClock clock;
  TestDevice dev;
  dev.emulator.senseError({0x03, 0x3A, 0x00});
  dev.emulator.shortAnswer(8);   // the framed answer itself
  // Behind the 8-byte header, ASCQ is byte 13 of the sense data, at index 21. An answer of 21
  // bytes ends at index 20, just before it.
  dev.emulator.shortAnswer(21);  // the sense answer lacks ASCQ
  EXPECT_EQ(dev.framed(0xD8, kCmdScanParameter), Code(155, 52));
}

TEST(Transport, ReadCallbackIsRetriedThreeTimesOnUsbOnceOnNetwork) {
  dravix::VirtualClock clock;
  TestDevice dev;
  // Two failures leave the third try to succeed; three use up the count that TestDevice sets. With
  // a count of 1, a single failure is already final.
  dev.emulator.failReads(2);
  EXPECT_EQ(dev.framed(0xF3), 0);
  dev.emulator.failReads(3);
  EXPECT_EQ(dev.framed(0xF3), Code(155, 50));
  dravix::setReadRetryCount(1);
  dev.emulator.failReads(1);
  EXPECT_EQ(dev.framed(0xF3), Code(155, 50));
  dev.emulator.failReads(0);
  dravix::setReadRetryCount(3);
  EXPECT_EQ(dev.framed(0xF3), 0);  // the answer left pending is read now
}

TEST(Transport, FailedWriteAndOversizedReadCountAreTransferFailures) {
  dravix::VirtualClock clock;
  TestDevice dev;
  // One failed write is enough to fail the command, so writes are not repeated the way reads are.
  dev.emulator.failWrites(1);
  EXPECT_EQ(dev.framed(0xF3), Code(155, 50));
  // Three oversized counts are scripted to match the read retry count, so that no later try can
  // succeed.
  dev.emulator.oversizedReads(3);
  EXPECT_EQ(dev.framed(0xF3), Code(155, 50));
}

TEST(Transport, LastErrorVariantStoresTheResult) {
  dravix::VirtualClock clock;
  TestDevice dev;
  CommandRecord* rec = newCommandRecord(dev.ctx, kCmdScannerStatus, kFrameLength, 24);
  buildCommandFrame(rec->send, 0xF3, 16);
  dev.emulator.busy(1, 0x00);
  // This variant returns 1 for success and 0 for failure, the reverse of the plain sequence, where
  // 0 means no error. The code itself goes into the context, and the later success overwrites it
  // with 0.
  EXPECT_EQ(start_command_sequence_with_busy_wait_and_LastError(dev.ctx, rec), 0);
  EXPECT_EQ(dravix::lastErrorCode(dev.ctx), Code(140, 2));
  EXPECT_EQ(start_command_sequence_with_busy_wait_and_LastError(dev.ctx, rec), 1);
  EXPECT_EQ(dravix::lastErrorCode(dev.ctx), 0);
  deleteCommandRecord(rec);
}

TEST(Transport, ChecksumCoversBytesFromTheHeaderLength) {
  dravix::VirtualClock clock;
  TestDevice dev;
  uint8_t block[24] = {};
  for (int i = 0; i < 24; ++i) block[i] = static_cast<uint8_t>(i * 7 + 1);
  set_checksum(dev.ctx, block, sizeof block);
  uint8_t sum = 0;
  // The bytes from 16 on must add up to 0 modulo 256. Bytes 16 to 22 hold 113, 120 and so on up to
  // 155, which sum to 938, or 170 modulo 256, so the last byte has to become 86.
  for (int i = 16; i < 24; ++i) sum = static_cast<uint8_t>(sum + block[i]);
  EXPECT_EQ(sum, 0);
  uint8_t tiny[17] = {};
  tiny[16] = 0x55;
  set_checksum(dev.ctx, tiny, sizeof tiny);  // header + 1 >= length
  EXPECT_EQ(tiny[16], 0);

  // The emulator checks the checksum of a frame with its block.
  CommandRecord* rec = newCommandRecord(dev.ctx, kCmdScanParameter, 24, 8);
  buildCommandFrame(rec->send, 0xD8, 8);
  rec->send[20] = 9;
  // Has to follow the last change to the block, since the sum covers byte 20 as well.
  set_checksum(dev.ctx, rec->send, 24);
  EXPECT_EQ(start_command_sequence_with_busy_wait(dev.ctx, rec), 0);
  // Flipping one bit moves the sum away from 0, and the refusal comes back as category 151.
  rec->send[23] ^= 1;
  EXPECT_EQ(start_command_sequence_with_busy_wait(dev.ctx, rec), Code(151, 1));
  deleteCommandRecord(rec);
}

TEST(ByteOrder, AllFieldsAreBigEndian) {
  uint8_t b[4] = {};
  set_DWORD(b, 0x01020304u);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[3], 4);
  EXPECT_EQ(get_DWORD(b), 0x01020304u);
  // Despite its name, this pair also stores the high byte first, so it can be mixed with get_WORD.
  set_Intel_WORD(b, 0xA1B2);
  EXPECT_EQ(b[0], 0xA1);
  EXPECT_EQ(get_WORD(b), 0xA1B2);
  EXPECT_EQ(get_Intel_WORD(b), 0xA1B2);
}

}  // namespace
