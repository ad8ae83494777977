// The exchange of the older devices against the emulator: busy reasons and retries
// per generation, error information with its flags, short replies.
#include <algorithm>

#include "driver/older/commands.h"
#include "driver/older/tests/device_fixture.h"
#include "driver/older/transport.h"
#include "driver/runtime/clock.h"

namespace dravix::older {
namespace {

class OlderTransport : public OlderDeviceTest, public ::testing::WithParamInterface<uint8_t> {};

uint16_t statusQuery(LLDContext_07* ctx) {
  CommandRecord* r = newCommand(Command::GetScannerStatus, ctx->generation);
  const uint16_t e = start_command_sequence_with_busy_wait(ctx, r);
  deleteCommandRecord(r);
  return e;
}

TEST_P(OlderTransport, BusyReasonsOfTheGeneration) {
  const uint8_t g = GetParam();
  open(g);
  struct Case {
    uint8_t reason;
    uint16_t gen5, gen67;
  } cases[] = {{0x01, 112, 112}, {0x11, 113, 113}, {0x18, 114, 114}, {0x28, 115, 0}, {0x41, 116, 116}, {0x42, 117, 0}};
  for (const Case& c : cases) {
    dravix::VirtualClock clock;
    emulator_->busy(1, c.reason);
    const uint16_t want = g == 4 ? 0 : g == 5 ? c.gen5 : c.gen67;
    EXPECT_EQ(statusQuery(ctx_), want) << int(c.reason);
    // A retried reason costs one 100 ms sleep.
    EXPECT_EQ(clock.sleepCount(), want ? 0u : 1u);
  }
}

TEST_P(OlderTransport, BusyTooLongAfter202Attempts) {
  open(GetParam());
  dravix::VirtualClock clock;
  emulator_->busy(202, 0x21);
  emulator_->clearLog();
  EXPECT_EQ(statusQuery(ctx_), 162);
  EXPECT_EQ(count(0xF3), 202u);
  EXPECT_EQ(clock.sleepCount(), 201u);
  EXPECT_EQ(clock.sleptMs(), 20100u);
}

TEST_P(OlderTransport, ErrorInformationWithItsFlags) {
  const uint8_t g = GetParam();
  open(g);
  struct Case {
    dravix::emu::Sense sense;
    uint16_t gen4, later;
  } cases[] = {
      {{0x03, 0x3A, 0x00, 0x00}, 105, 105},
      {{0x03, 0x3A, 0x00, 0x20}, 250, 250},  // ILI set: no row
      {{0x04, 0x60, 0x00, 0x00}, 250, 178},
      {{0x04, 0x80, 0x04, 0x00}, 178, 250},
      {{0x0B, 0x00, 0x00, 0x00}, 110, 110},
      {{0x00, 0x00, 0x00, 0x00}, 250, 250},  // "no error" cannot answer a negative reply
  };
  for (const Case& c : cases) {
    emulator_->senseError(c.sense);
    EXPECT_EQ(statusQuery(ctx_), g == 4 ? c.gen4 : c.later) << int(c.sense.key) << " " << int(c.sense.asc);
  }
  // The error information follows its negative reply directly.
  const std::vector<uint8_t> o = opcodes();
  for (size_t i = 0; i + 1 < o.size(); ++i)
    if (o[i] == 0xF3 && o[i + 1] != 0xFF) ADD_FAILURE() << "no error information after a status " << i;
}

TEST_P(OlderTransport, ShortRepliesFail) {
  const uint8_t g = GetParam();
  open(g);
  emulator_->shortAnswer(1);
  EXPECT_EQ(statusQuery(ctx_), 155);
  // Acknowledged, but shorter than the status data the decoders read.
  emulator_->shortAnswer(g == 4 ? 2 : 8);
  EXPECT_EQ(statusQuery(ctx_), 155);
  // A busy reply of header length is valid.
  dravix::VirtualClock clock;
  emulator_->busy(1, 0x21);
  EXPECT_EQ(statusQuery(ctx_), 0);
  // A short error information reply.
  emulator_->senseError({0x03, 0x3A, 0x00});
  emulator_->shortAnswer(g == 4 ? 2 : 8, 2);
  EXPECT_EQ(statusQuery(ctx_), 155);
}

INSTANTIATE_TEST_SUITE_P(Generation, OlderTransport, ::testing::Values(4, 5, 6, 7),
                         [](const ::testing::TestParamInfo<uint8_t>& info) {
                           return "Generation" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace dravix::older
