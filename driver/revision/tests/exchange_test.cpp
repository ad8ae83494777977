// The plain exchange of the earlier revision over a host I/O channel: status words as
// results, short and empty answers, callback failures, the mutex and command records.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cerrno>
#include <vector>

#include "dravix_driver.h"
#include "driver/core/command_record.h"
#include "driver/core/host_io.h"
#include "driver/revision/exchange.h"
#include "driver/runtime/clock.h"
#include "driver/revision/tests/earlier_device.h"
#include "tools/emulator/emulator.h"

namespace {

using dravix::HostIoChannel;
using dravix::emu::Emulator;
namespace rev = dravix::revision;

// Points the process-wide I/O callbacks at an emulator and supplies the mutex. TearDown sets the
// callbacks back to null, so that no later test calls into an emulator that is gone.
class Exchange : public ::testing::Test {
 protected:
  void SetUp() override {
    emulator.install();
    p_iom_read = Emulator::readCallback;
    p_iom_write = Emulator::writeCallback;
    // The callback failure tests count on exactly three read tries: two failures are survived,
    // three are not.
    dravix::setReadRetryCount(3);
    pthread_mutex_init(&mutex, nullptr);
  }
  void TearDown() override {
    pthread_mutex_destroy(&mutex);
    p_iom_read = nullptr;
    p_iom_write = nullptr;
  }
  // One bare frame asking for 16 data bytes; the received count lands in `received`.
  int32_t exchange(const HostIoChannel& io) {
    uint8_t frame[kFrameLength];
    buildCommandFrame(frame, 0xF3, 16);
    // In and out value: the buffer size goes in and the received count comes back, so it must be
    // set again before each call. A whole answer here has 8 + 16 = 24 bytes.
    received = sizeof answer;
    return rev::iom_write_and_read(io, frame, sizeof frame, answer, &received);
  }

  Emulator emulator;
  pthread_mutex_t mutex;
  uint8_t answer[24] = {};
  uint32_t received = 0;
};

// One prepared answer with the result and received count it must give. A cut of 0 already means a
// whole answer, so an empty one is written as 0xFFFFFFFF.
struct AnswerCase {
  const char* name;
  uint16_t status;     // 0: acknowledge
  uint32_t cut;        // answer cut to this many bytes; 0: whole
  int32_t expected;
  uint32_t received;
};

class AnswerTable : public Exchange, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AnswerTable, StatusWordIsTheResult) {
  const AnswerCase& c = GetParam();
  if (c.status) emulator.statusWord(c.status);
  if (c.cut != 0xFFFFFFFFu && c.cut) emulator.shortAnswer(c.cut);
  if (c.cut == 0xFFFFFFFFu) emulator.shortAnswer(0);
  EXPECT_EQ(exchange(dravix::hostChannel(&mutex)), c.expected) << c.name;
  EXPECT_EQ(received, c.received) << c.name;
}

// Two bytes are enough for a status word, so such an answer still reports its status. With one
// byte the result is 155, while an empty answer gives -1, the same value as a failed callback.
INSTANTIATE_TEST_SUITE_P(
    Table, AnswerTable,
    ::testing::Values(AnswerCase{"acknowledged", 0, 0, 0, 24},
                      AnswerCase{"error", 0x1515, 0, 0x1515, 8},
                      AnswerCase{"error of two bytes", 0x1515, 2, 0x1515, 2},
                      AnswerCase{"busy", 0x1414, 0, 0x1414, 8},
                      AnswerCase{"other status", 0x1234, 0, 0x1234, 8},
                      AnswerCase{"acknowledge of two bytes", 0, 2, 0, 2},
                      // One byte holds half a status word: a failed command, not 0x15xx.
                      AnswerCase{"one byte", 0x1515, 1, 155, 1},
                      AnswerCase{"empty", 0, 0xFFFFFFFFu, -1, 0}),
    [](const auto& info) {
      // gtest accepts only letters, digits and underscores in test names, so the blanks of the
      // readable names are replaced.
      std::string n = info.param.name;
      for (char& ch : n) ch = ch == ' ' ? '_' : ch;
      return n;
    });

// At this level a callback failure stays -1 and is not turned into 155; the busy wait reports 155
// for the same failures.
TEST_F(Exchange, CallbackFailuresComeBackAsTheyCame) {
  emulator.failWrites(1);
  EXPECT_EQ(exchange(dravix::hostChannel(&mutex)), -1);
  EXPECT_EQ(received, 0u);
  emulator.failReads(2);  // the third try succeeds
  EXPECT_EQ(exchange(dravix::hostChannel(&mutex)), 0);
  emulator.failReads(3);
  EXPECT_EQ(exchange(dravix::hostChannel(&mutex)), -1);
  EXPECT_EQ(received, 0u);
  emulator.failReads(0);
  HostIoChannel once = dravix::hostChannel(&mutex);
  // Limits this channel to a single read try, so one failure that three tries would have covered
  // now ends the exchange.
  once.read_tries = 1;
  EXPECT_EQ(exchange(once), 0);
  emulator.failReads(1);
  EXPECT_EQ(exchange(once), -1);
}

// The arguments are checked before anything is sent, as the exchange count of 0 at the end shows.
TEST_F(Exchange, ChannelWithoutMutexOrBufferFails) {
  EXPECT_EQ(exchange(dravix::hostChannel(nullptr)), 155);
  uint32_t n = 4;
  EXPECT_EQ(rev::iom_write_and_read(dravix::hostChannel(&mutex), answer, 16, nullptr, &n), 155);
  EXPECT_EQ(rev::iom_write_and_read(dravix::hostChannel(&mutex), answer, 16, answer, nullptr), 155);
  EXPECT_EQ(emulator.exchangeCount(), 0u);
}

TEST_F(Exchange, PairRunsUnderTheChannelMutexOnly) {
  int held = 0, seen = 0;
  emulator.addObserver([&](uint8_t, const std::vector<uint8_t>&) {
    ++seen;
    // pthread_mutex_trylock returns EBUSY at once even when the calling thread itself holds the
    // mutex, so the observer can probe it from inside the exchange without blocking.
    if (pthread_mutex_trylock(&mutex) == EBUSY) {
      ++held;
    } else {
      // The probe took a free mutex and has to give it back, or the next exchange would wait on it
      // without end.
      pthread_mutex_unlock(&mutex);
    }
  });
  EXPECT_EQ(exchange(dravix::hostChannel(&mutex)), 0);
  // Checked before the second exchange, because there the test itself holds the mutex and the
  // observer would count that as well.
  EXPECT_EQ(held, 1);
  // A caller that holds the mutex already exchanges without taking it again.
  pthread_mutex_lock(&mutex);
  uint8_t frame[kFrameLength];
  buildCommandFrame(frame, 0xF3, 16);
  received = sizeof answer;
  EXPECT_EQ(rev::iom_write_and_read_without_mutex(dravix::hostChannel(&mutex), frame, sizeof frame, answer,
                                                  &received),
            0);
  pthread_mutex_unlock(&mutex);
  EXPECT_EQ(seen, 2);
}

// A record as another driver builds it: the same four buffer members, its own context.
struct OtherRecord {
  uint8_t* send;
  uint32_t send_length;
  uint8_t* receive;
  uint32_t receive_length;
  const char* name;
  void* ctx;
};

// This record type has no member for a received count, so the count replaces receive_length: 64
// goes in and 8 + 4 = 12 comes back.
TEST_F(Exchange, CommandSequenceOnAnyRecordType) {
  uint8_t frame[kFrameLength];
  buildCommandFrame(frame, 0xF3, 4);
  uint8_t reply[64] = {};
  OtherRecord rec{frame, sizeof frame, reply, sizeof reply, "[MFP Command] Get Scanner Status", nullptr};
  EXPECT_EQ(rev::start_command_sequence(dravix::hostChannel(&mutex), &rec), 0);
  EXPECT_EQ(rec.receive_length, 12u);
  emulator.statusWord(0x1515);
  // The first call left 12 here, so the full buffer size is restored before the record is used
  // again.
  rec.receive_length = sizeof reply;
  EXPECT_EQ(rev::start_command_sequence(dravix::hostChannel(&mutex), &rec), 0x1515);
  // The cast names the record type, which a plain nullptr would not tell the compiler.
  EXPECT_EQ(rev::start_command_sequence(dravix::hostChannel(&mutex), static_cast<OtherRecord*>(nullptr)), 155);
}

// A driver record has received_count for the result, so receive_length keeps the requested 40
// although 8 + 8 = 16 bytes arrived.
TEST(ExchangeOnContext, DriverRecordKeepsItsRequestedLength) {
  dravix::VirtualClock clock;
  dravix::test::EarlierDevice dev;
  CommandRecord* rec = newCommandRecord(dev.ctx, kCmdScannerStatus, kFrameLength, 40);
  buildCommandFrame(rec->send, 0xF3, 8);
  EXPECT_EQ(rev::start_command_sequence(dev.ctx, rec), 0);
  EXPECT_EQ(rec->received_count, 16u);
  EXPECT_EQ(rec->receive_length, 40u);
  dev.emulator.busy(1, 0x21);
  // The busy status is handed back raw, with no sleep and no second send; retrying is the job of
  // the busy wait.
  EXPECT_EQ(rev::start_command_sequence(dev.ctx, rec), 0x1414);  // no busy handling here
  EXPECT_EQ(clock.sleepCount(), 0u);
  deleteCommandRecord(rec);
}

}  // namespace
