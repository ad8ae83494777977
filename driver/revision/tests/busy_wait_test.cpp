// The earlier busy wait and request sense against the emulator: busy reasons, status
// words, short answers, the sense tables of both deliverables, the error store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "driver/core/error_codes.h"
#include "driver/revision/error_store.h"
#include "driver/revision/exchange.h"
#include "driver/revision/tests/earlier_device.h"
#include "driver/runtime/clock.h"

namespace {

using dravix::test::BusyCase;
using dravix::test::EarlierDevice;
using dravix::test::SenseTable;
namespace rev = dravix::revision;

class EarlierBusy : public ::testing::TestWithParam<BusyCase> {};

// Each row gets its own virtual clock and device, so the exchanges and sleeps counted for one row
// cannot leak into the next.
TEST_P(EarlierBusy, OnlyReason21IsRetried) {
  dravix::VirtualClock clock;
  EarlierDevice dev;
  dravix::test::expectBusyCase(GetParam(), dev.emulator, clock, [&] { return dev.command(0xF3); });
}

// The first send goes out with 0 retries made, so the 202nd busy answer meets 201 retries, reaches
// the limit and becomes 140 after 201 sleeps. With 201 busy answers the 202nd send is still
// allowed and is acknowledged. Reasons other than 0x21 end after one exchange without a sleep.
INSTANTIATE_TEST_SUITE_P(Table, EarlierBusy,
                         ::testing::Values(BusyCase{0x21, 202, 140, 202, 201},  // exhausted
                                           BusyCase{0x21, 201, 0, 202, 201},    // the last attempt succeeds
                                           BusyCase{0x21, 2, 0, 3, 2},
                                           BusyCase{0x22, 1, 140, 1, 0},  // not retried in this revision
                                           BusyCase{0x00, 1, 140, 1, 0},
                                           BusyCase{0xEE, 1, 140, 1, 0},
                                           BusyCase{0xFF, 1, 120, 1, 0}));

// Walks one device through answers that get shorter step by step, and ends with exchanges that
// fail outright. The order matters, because the model's minimum length is lowered halfway and
// stays lowered.
TEST(EarlierTransport, StatusWordsAndAnswersShorterThanTheirFields) {
  dravix::VirtualClock clock;
  EarlierDevice dev;
  EXPECT_EQ(dev.command(0xF3), 0);
  // 24 bytes are the 8 in front of the data plus the 16 data bytes that command() asks for by
  // default.
  EXPECT_EQ(dev.last_received, 24u);
  EXPECT_EQ(dev.receive_length_after, 24u);

  // A status word that is neither acknowledge, error nor busy falls to the decoder's default
  // branch, which gives 250.
  dev.emulator.statusWord(0x1234);
  EXPECT_EQ(dev.command(0xF3), 250);

  dev.emulator.shortAnswer(7);  // below the model's minimum of 8
  EXPECT_EQ(dev.command(0xF3), 155);

  // With the model's minimum out of the way, the decoder's own floor of two bytes has to catch the
  // one-byte answer; otherwise a status word would be read past what was received.
  dev.ctx->device_info->MinResponseLength = 0;
  dev.emulator.shortAnswer(1);  // half a status word
  EXPECT_EQ(dev.command(0xF3), 155);
  // Reason 0x21 would normally be retried, but three bytes end before byte 3, so the reason must
  // not be looked at. The result is 155 at once, which the sleep count of 0 confirms.
  dev.emulator.busy(1, 0x21);
  dev.emulator.shortAnswer(3);  // busy without its reason byte
  EXPECT_EQ(dev.command(0xF3), 155);
  EXPECT_EQ(clock.sleepCount(), 0u);

  // A failed write and a failed read give the same number as a short answer, so a caller cannot
  // tell them apart by the number. After the failed read the received count is 0, not the buffer
  // size that was passed in.
  dev.emulator.failWrites(1);
  EXPECT_EQ(dev.command(0xF3), 155);
  dev.emulator.failReads(3);
  EXPECT_EQ(dev.command(0xF3), 155);
  EXPECT_EQ(dev.last_received, 0u);
}

// One sense triple of key, asc and ascq, the source selected while it is reported, and the number
// expected from each of the two tables.
struct SenseCase {
  dravix::emu::Sense sense;
  uint8_t source;
  uint16_t number547;
  uint16_t number514;
};

class EarlierSense : public ::testing::TestWithParam<SenseCase> {};

TEST_P(EarlierSense, NumbersOfBothTables) {
  const SenseCase& c = GetParam();
  dravix::VirtualClock clock;
  for (SenseTable table : {SenseTable::k547, SenseTable::k514}) {
    // The lookup is bound through the profile, which must be installed before the context exists,
    // so each table needs a device of its own rather than a switch on a shared one.
    EarlierDevice dev(table);
    dev.ctx->scan_param->Source = c.source;
    dev.emulator.senseError(c.sense);
    const uint16_t expected = table == SenseTable::k547 ? c.number547 : c.number514;
    EXPECT_EQ(dev.command(0xD8), expected);
    // Two exchanges are expected: the command that got the error answer, then the sense request
    // with opcode 0xFF. The size is asserted before log[1] is read, because a missing sense
    // request would make that index invalid.
    auto log = dev.emulator.log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].opcode, 0xFF);
    EXPECT_EQ(log[1].request.size(), 16u);
    EXPECT_EQ(log[1].request[15], 0x10);
    EXPECT_EQ(dev.ctx->flags->stop_flag_request.load(), 0);  // this revision marks no stop
  }
}

// The number can depend on the source as well as on the triple: 0B/00/00 gives 110 for source 0
// but 111 for sources 1 and 3. A triple without a deciding row, or with a row that has no number,
// ends as 250. The two number columns differ in the first row alone.
INSTANTIATE_TEST_SUITE_P(
    Table, EarlierSense,
    ::testing::Values(SenseCase{{0x03, 0x3A, 0x81}, 0, 104, 250},  // the row 514 lacks
                      SenseCase{{0x02, 0x04, 0x03}, 0, 104, 104},
                      SenseCase{{0x03, 0x3A, 0x00}, 1, 105, 105},
                      SenseCase{{0x03, 0x3A, 0x80}, 0, 118, 118},  // row 19 before row 31
                      SenseCase{{0x03, 0x3A, 0x82}, 0, 9, 9},
                      SenseCase{{0x03, 0x3B, 0x05}, 0, 103, 103},
                      SenseCase{{0x04, 0x60, 0x00}, 0, 178, 178},
                      SenseCase{{0x04, 0x80, 0x05}, 0, 179, 179},
                      SenseCase{{0x04, 0x80, 0x06}, 0, 250, 250},  // no row in this revision
                      SenseCase{{0x05, 0x20, 0x00}, 0, 250, 250},  // row without number
                      SenseCase{{0x05, 0x26, 0x00}, 0, 151, 151},
                      SenseCase{{0x0B, 0x21, 0x00}, 0, 152, 152},
                      SenseCase{{0x0B, 0x00, 0x00}, 0, 110, 110},
                      SenseCase{{0x0B, 0x00, 0x00}, 1, 111, 111},
                      SenseCase{{0x0B, 0x00, 0x00}, 3, 111, 111},
                      SenseCase{{0x0B, 0x14, 0x00}, 0, 250, 250},  // LUN classes above 1
                      // An error answer with "no error" sense data is still a failure.
                      SenseCase{{0x00, 0x00, 0x00}, 0, 250, 250}));

// The error answer is intact here and the sense answer is cut, so the 155 has to come from the
// length check on the sense data and not from the one on the command.
TEST(EarlierTransport, SenseAnswersShorterThanTheirFieldsAreRefused) {
  dravix::VirtualClock clock;
  EarlierDevice dev;
  // The error and both cuts are set up again in each round, since the command uses them up. The
  // first cut of 8 bytes applies to the error answer and the second to the sense answer that
  // follows it.
  for (uint32_t cut : {21u, 10u, 1u, 0u}) {
    dev.emulator.senseError({0x03, 0x3A, 0x00});
    dev.emulator.shortAnswer(8);    // the error answer itself stays whole
    dev.emulator.shortAnswer(cut);  // the sense answer lacks its last fields
    EXPECT_EQ(dev.command(0xD8), 155) << cut;
  }
}

// Calls the sense request directly, without a failed command in front of it, and checks that
// missing arguments give 151 instead of a crash.
TEST(EarlierTransport, GetNgErrorOnItsOwn) {
  dravix::VirtualClock clock;
  EarlierDevice dev;
  dev.emulator.senseError({0x03, 0x3B, 0x05});
  EXPECT_EQ(dev.command(0xF3, 0), 103);
  // The device keeps no sense after it was read: 0/00/00 then.
  EXPECT_EQ(rev::Get_NG_Error(dev.ctx), 250);
  EXPECT_EQ(rev::Get_NG_Error(nullptr), 151);
  EXPECT_EQ(rev::Get_NG_Error_Without_Mutex(nullptr), 151);
  EXPECT_EQ(rev::start_command_sequence_with_busy_wait(nullptr, nullptr), 151);
  // A context whose I/O mutex was never created sends nothing.
  LLDContext* bare = newLLDContext();
  ASSERT_NE(bare, nullptr);
  CommandRecord* rec = newCommandRecord(bare, kCmdScannerStatus, kFrameLength, 24);
  // The count is taken before the two refused calls, so an unchanged value proves that neither of
  // them reached the device.
  const size_t before = dev.emulator.exchangeCount();
  EXPECT_EQ(rev::start_command_sequence_with_busy_wait(bare, rec), 151);
  EXPECT_EQ(rev::Get_NG_Error(bare), 151);
  EXPECT_EQ(dev.emulator.exchangeCount(), before);
  // The record was made for this context, so it is released first and the context after it.
  deleteCommandRecord(rec);
  freeMemoryLLDC(bare);
}

// Two threads share the device: one sends plain exchanges while the other runs commands of which
// half fail. If the mutex were released between an error answer and its sense request, an exchange
// of the reader could land between the two, and the log would show it.
TEST(EarlierTransport, SenseFollowsTheErrorAnswerInTheSameMutexHold) {
  dravix::VirtualClock clock;
  EarlierDevice dev;
  // The 50 errors are tied to opcode 0xF3, so the reader's 0xD4 exchanges do not use them up and
  // the count of 50 below stays exact.
  dev.emulator.senseError({0x0B, 0x00, 0x00}, 50, 0xF3);
  // With the feeder as source, this sense triple gives 111, the number counted in the loop below.
  dev.ctx->scan_param->Source = kSourceFeeder;
  std::thread reader([&] {
    // A read thread's own exchanges, each under the I/O mutex.
    for (int i = 0; i < 200; ++i) {
      uint8_t frame[16], answer[8 + 64];
      buildCommandFrame(frame, 0xD4, 64);
      // The length goes in as the buffer size and comes back as the received count, so it is set
      // again for each exchange.
      uint32_t n = sizeof answer;
      rev::iom_write_and_read(dev.ctx, frame, sizeof frame, answer, &n);
    }
  });
  int aborted = 0;
  for (int i = 0; i < 100; ++i) {
    if (dev.command(0xF3) == 111) ++aborted;
  }
  // The reader uses dev, so it must have ended before the log is evaluated and before the device
  // is destroyed.
  reader.join();
  EXPECT_EQ(aborted, 50);
  EXPECT_EQ(dravix::test::expectSenseRightAfterEachError(dev.emulator.log()), 200u);
}

// The LastError variant returns 1 for success and 0 for failure, and leaves the number in the
// context, where the category holds it and the detail stays 0.
TEST(EarlierErrorStore, LastErrorVariantStoresSingleNumbers) {
  dravix::VirtualClock clock;
  EarlierDevice dev;
  CommandRecord* rec = newCommandRecord(dev.ctx, kCmdScannerStatus, kFrameLength, 24);
  buildCommandFrame(rec->send, 0xF3, 16);
  dev.emulator.senseError({0x03, 0x3A, 0x00});
  EXPECT_EQ(rev::start_command_sequence_with_busy_wait_and_LastError(dev.ctx, rec), 0);
  EXPECT_EQ(dev.ctx->last_error.category(), 105);
  EXPECT_EQ(dev.ctx->last_error.detail(), 0);
  uint16_t reported = rev::lastErrorNumber(dev.ctx);
  // Changes the number in place to the two-byte code form with the number in the high byte: 105
  // becomes 105 * 256 = 26880, and GetHighByte brings back 105.
  rev::SetErrorCode(&reported);
  EXPECT_EQ(reported, 105 << 8);
  EXPECT_EQ(GetHighByte(reported), 105);
  // The error was set for a single answer, so the same record now succeeds, and that success
  // resets the stored number to 0.
  EXPECT_EQ(rev::start_command_sequence_with_busy_wait_and_LastError(dev.ctx, rec), 1);
  EXPECT_EQ(rev::lastErrorNumber(dev.ctx), 0);
  EXPECT_EQ(rev::start_command_sequence_with_busy_wait_and_LastError(nullptr, rec), 0);
  deleteCommandRecord(rec);
}

struct RemapCase {
  uint16_t number;
  uint8_t kind;          // device kind byte
  uint8_t port_types;    // SupportPortType
  uint32_t carriage;     // SUPPORT word 8
  uint8_t sensor;        // SensorType
  uint16_t stored;
};

class EarlierRemap : public ::testing::TestWithParam<RemapCase> {};

// Builds the model from four values in the context and stores one number. The return value is 0 in
// each row, even for number 0, so it says nothing about whether a remap took place.
TEST_P(EarlierRemap, SetLastErrorRemapsByModel) {
  const RemapCase& c = GetParam();
  dravix::VirtualClock clock;
  EarlierDevice dev;
  // The kind byte of the table lives in LensAdjust.
  dev.ctx->device_info->LensAdjust = c.kind;
  dev.ctx->ability->SupportPortType = c.port_types;
  dev.ctx->ability->SensorType = c.sensor;
  // The context frees the support block with the ability record.
  dev.ctx->ability->pSupport = static_cast<SUPPORT*>(std::calloc(1, sizeof(SUPPORT)));
  dev.ctx->ability->pSupport->CarriageLock = c.carriage;
  EXPECT_EQ(rev::setLastError(dev.ctx, c.number), 0);
  EXPECT_EQ(rev::lastErrorNumber(dev.ctx), c.stored);
  EXPECT_EQ(dev.ctx->last_error.detail(), 0);
}

// The same number can end differently by model. For example, 178 becomes 147 with kind 0 even
// though the carriage word is set; with kind 1 it becomes 143 for that carriage word and 144 for
// sensor type 3. Likewise 155 turns into 145 or 146 by port type bit 0x08 or 0x10, and stays 155
// with bit 0x01.
INSTANTIATE_TEST_SUITE_P(Table, EarlierRemap,
                         ::testing::Values(RemapCase{190, 0, 0, 0, 0, 190},  // no 190 -> 191 here
                                           RemapCase{190, 1, 0, 0, 0, 190},
                                           RemapCase{120, 0, 0, 0, 0, 141},
                                           RemapCase{120, 1, 0, 0, 0, 120},
                                           RemapCase{155, 1, 0x08, 0, 0, 145},
                                           RemapCase{155, 1, 0x10, 1, 0, 146},
                                           RemapCase{155, 1, 0x01, 0, 0, 155},
                                           RemapCase{178, 1, 0, 0, 3, 144},
                                           RemapCase{178, 1, 0, 1, 0, 143},
                                           RemapCase{178, 0, 0, 1, 0, 147},
                                           RemapCase{179, 1, 0, 0, 0, 189},
                                           RemapCase{250, 0, 0, 0, 0, 250},
                                           RemapCase{0, 0, 0, 0, 0, 0}));

// Without a context the stored number reads as 0, the same value as for no error, so a caller
// cannot use it to notice the missing context.
TEST(EarlierErrorStore, NullContextStoresNothing) {
  EXPECT_EQ(rev::setLastError(nullptr, 155), 0);
  EXPECT_EQ(rev::lastErrorNumber(nullptr), 0);
  rev::SetErrorCode(nullptr);
}

// Calls the core functions, not those of the revision namespace. The profile routes them to this
// revision's transport, and the results come back as codes: the busy number 140 is returned as 140
// * 256 = 35840.
TEST(EarlierPolicies, CoreTransportRunsThisRevisionAsCodes) {
  dravix::VirtualClock clock;
  EarlierDevice dev(SenseTable::k514);
  CommandRecord* rec = newCommandRecord(dev.ctx, kCmdScannerStatus, kFrameLength, 24);
  buildCommandFrame(rec->send, 0xF3, 16);
  dev.emulator.busy(1, 0x22);
  EXPECT_EQ(start_command_sequence_with_busy_wait(dev.ctx, rec), 140 << 8);
  EXPECT_EQ(dev.emulator.exchangeCount(), 1u);
  dev.emulator.senseError({0x03, 0x3A, 0x81});
  EXPECT_EQ(start_command_sequence_with_busy_wait_and_LastError(dev.ctx, rec), 0);
  EXPECT_EQ(dev.ctx->last_error.category(), 250);  // the row 514 lacks
  EXPECT_EQ(dev.ctx->last_error.detail(), 0);
  dev.emulator.senseError({0x0B, 0x21, 0x00});
  EXPECT_EQ(start_command_sequence_with_busy_wait(dev.ctx, rec), 152 << 8);
  // The sense data of the previous error was already fetched by the command that failed, so both
  // direct requests find nothing and give 250.
  EXPECT_EQ(Get_NG_Error(dev.ctx), 250 << 8);  // nothing pending: 0/00/00
  EXPECT_EQ(Get_NG_Error_Without_Mutex(dev.ctx), 250 << 8);
  deleteCommandRecord(rec);
}

// Compares the tables row by row. They differ by a single row, number 20 of the 547 table, so a
// row inserted or moved in one of them has to be matched in the other or the index shift below
// breaks.
TEST(EarlierSenseTables, RowsOfBothDeliverables) {
  const auto& t547 = rev::kErrorNumberTable547;
  const auto& t514 = rev::kErrorNumberTable514;
  // The lookup receives a bare pointer without a length, so the closing row with class 0xFF is
  // what marks the end of the table.
  EXPECT_EQ(t547.back().lun_class, 0xFF);
  EXPECT_EQ(t547.back().message, nullptr);
  EXPECT_EQ(t514.back().lun_class, 0xFF);
  EXPECT_EQ(t547[20].sense_key, 3);
  EXPECT_EQ(t547[20].ascq, 0x81);
  EXPECT_EQ(t547[20].number, 104);
  // Stops one row before the end, because the closing row has a null message and would fail the
  // string comparison.
  for (size_t i = 0; i + 1 < t547.size(); ++i) {
    EXPECT_STREQ(t547[i].message, "") << i;
    EXPECT_EQ(t547[i].flags[0], 0) << i;
    EXPECT_EQ(t547[i].flags[1], i == 1 || i == 41 ? 1 : 0) << i;
    if (i != 20) {
      // Rows after 20 sit one place earlier in the 514 table: row 41 of the 547 table is compared
      // with row 40 there.
      const rev::SenseNumberRow& r = t514[i < 20 ? i : i - 1];
      EXPECT_EQ(r.lun_class, t547[i].lun_class) << i;
      EXPECT_EQ(r.sense_key, t547[i].sense_key) << i;
      EXPECT_EQ(r.asc, t547[i].asc) << i;
      EXPECT_EQ(r.ascq, t547[i].ascq) << i;
      EXPECT_EQ(r.number, t547[i].number) << i;
    }
  }
  // Row 0 maps "no error" sense to 0 in the table itself; rows 31 and 32 never decide.
  EXPECT_EQ(rev::lookupSenseNumber(t547.data(), 0, 0, 0), 0);
  // The lookup takes rows in table order, so the earlier row 19 decides this triple. A triple
  // without a deciding row and a null table both give 250.
  EXPECT_EQ(rev::lookupSenseNumber(t547.data(), 3, 0x3A, 0x80), 118);
  EXPECT_EQ(rev::lookupSenseNumber(t547.data(), 4, 0x80, 0x04), 250);
  EXPECT_EQ(rev::lookupSenseNumber(nullptr, 3, 0x3A, 0x80), 250);
}

}  // namespace
