// Operations and scan parameters of the older driver on emulated devices and on
// synthetic records: what no built-in model reaches included.
#include <cstring>

#include "driver/core/byte_order.h"
#include "driver/older/ring_setup.h"
#include "driver/older/tests/device_fixture.h"
#include "driver/runtime/clock.h"

namespace dravix::older {
namespace {

class OlderOperations : public OlderDeviceTest {};

// A missing pixel is the mean of its neighbours, cut to a whole number: 10 and 13 give 11, 13 and
// 20 give 16. The last pixel has no right neighbour and is repeated.
TEST(OlderLines, StretchAndInfraredGray) {
  const uint8_t half[3] = {10, 13, 20};
  uint8_t out[6] = {};
  strechImageLine(8, 3, half, 6, out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{10, 11, 13, 16, 20, 20}));
  // An odd line: the last half pixel is written once, never past the line.
  uint8_t odd[5] = {};
  strechImageLine(8, 3, half, 5, odd);
  EXPECT_EQ(std::vector<uint8_t>(odd, odd + 5), (std::vector<uint8_t>{10, 11, 13, 16, 20}));
  uint8_t zero[4] = {1, 1, 1, 1};
  // At 16 bits the output is cleared instead of stretched; the ones put there beforehand show that
  // it is really written.
  strechImageLine(16, 2, half, 4, zero);
  EXPECT_EQ(std::vector<uint8_t>(zero, zero + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
  const uint16_t ir[6] = {65535, 65535, 65535, 257, 514, 771};
  uint8_t gray[2] = {};
  // Twelve bytes are two pixels of three 16-bit samples. The second has the mean 514, which is 2
  // in eight bits.
  MakeGrayImageForIR(gray, ir, 12);
  EXPECT_EQ(gray[0], 255);
  EXPECT_EQ(gray[1], 2);
}

TEST_F(OlderOperations, HalfWidthRequestAndItsFilter) {
  open(7, 0x2a63);
  emulator_->clearLog();
  ASSERT_EQ(LockScanner(ctx_, 2), 1);
  SCANPARAMETER_07 r{};
  r.x_resolution = r.y_resolution = 1200;
  r.left = 800;  // 100 pixels at 1200 dpi
  r.width = 8000;
  r.height = 800;
  r.bits = 24;
  ASSERT_EQ(SetScanParameter(ctx_, &r), 1);
  EXPECT_EQ(ctx_->flags[kFlagHalfWidth], 1);
  // Only the horizontal resolution is halved. The block sent to the device has 600 across and
  // still 1200 down.
  EXPECT_EQ(ctx_->current->x_resolution, 600u);
  EXPECT_NE(ctx_->line_filter, nullptr);
  std::vector<uint8_t> block;
  // Keeps the last such request. If none was sent the block stays empty, and the size check stops
  // the test before any byte is read.
  for (const auto& e : emulator_->log())
    if (e.opcode == 0xD8) block = e.request;
  ASSERT_EQ(block.size(), 72u);
  EXPECT_EQ(get_WORD(block.data() + 24), 0x8258);
  EXPECT_EQ(get_WORD(block.data() + 26), 0x84B0);
  EXPECT_EQ(get_DWORD(block.data() + 28), 32u);  // 50 pixels at 600 across, down to 32
  EXPECT_EQ(get_DWORD(block.data() + 36), 544u);  // 18 + 500 up to a multiple of 32

  // A resolution without a record clears the current one: no stale filter.
  r.x_resolution = r.y_resolution = 200;
  ASSERT_EQ(SetScanParameter(ctx_, &r), 1);
  EXPECT_EQ(ctx_->current->filter_rows, 0u);
  EXPECT_EQ(ctx_->line_filter, nullptr);
}

TEST_F(OlderOperations, FeederSourceBecomesOneAndUnsupportedDepthsAreRefused) {
  open(5);
  SCANPARAMETER_07 r{};
  r.x_resolution = r.y_resolution = 300;
  r.width = 9600;
  r.height = 9600;
  r.bits = 24;
  r.source = 3;
  // The call writes to the caller's structure: source 3 comes back as 1, and both sides are
  // remembered in a flag. The structure therefore needs its source set again before it is reused.
  ASSERT_EQ(SetScanParameter(ctx_, &r), 1);
  EXPECT_EQ(r.source, 1);
  EXPECT_EQ(ctx_->flags[kFlagBothSides], 1);
  r.source = 0;
  r.bits = 16;
  EXPECT_EQ(SetScanParameter(ctx_, &r), 0);
  EXPECT_EQ(lastError(ctx_), 151);
}

TEST_F(OlderOperations, FiltersLargerThanSevenBySevenAreRefused) {
  open(7);
  setPage(60, 30);
  static const int32_t weights[64] = {};
  freeResolutionWeights(ctx_->current);
  ctx_->current->filter_rows = 8;
  ctx_->current->filter_columns = 8;
  ctx_->current->weights = nullptr;
  // The record's old weights were released through freeResolutionWeights, so their replacement is
  // heap memory too, not the static array itself.
  auto* copy = static_cast<int32_t*>(std::calloc(64, sizeof(int32_t)));
  std::memcpy(copy, weights, sizeof weights);
  ctx_->current->weights = copy;
  EXPECT_EQ(FLT_Initialize(ctx_), 0);
}

TEST_F(OlderOperations, DataStatusGammaAndLamp) {
  open(7);
  setPage(900, 10);
  tagDataStatus d{};
  ASSERT_EQ(GetDataStatus(ctx_, &d), 1);
  EXPECT_EQ(d.bytes_per_line, 2700u);
  EXPECT_EQ(d.lines, 10u);
  emulator_->clearLog();
  EXPECT_EQ(SetLamp(ctx_, 0), 1);  // contact sensor: nothing sent
  EXPECT_EQ(ctx_->lamp_mode, 0);
  std::vector<uint16_t> table(65536, 7);
  // 0x20000 is the size in bytes of 65536 entries of 16 bits. The 100 passed further down does not
  // match a full table and is refused with 151.
  EXPECT_EQ(SetGamma(ctx_, table.data(), 2, 0x20000), 1);
  EXPECT_TRUE(emulator_->log().empty());  // lamp mode 0: the curve is kept, not sent
  EXPECT_EQ(SetGamma(ctx_, table.data(), 2, 100), 0);
  EXPECT_EQ(lastError(ctx_), 151);
}

TEST_F(OlderOperations, StatusReportsAndClearsTheLastError) {
  open(7);
  Entry_LastError(ctx_, 155);
  uint16_t status = 0;
  ASSERT_EQ(GetScannerStatus(ctx_, &status), 1);
  // The code travels in the high byte: 155 is 0x9B, so the status is 0x9B00. Reporting it clears
  // it, which is why the second call gives 0.
  EXPECT_EQ(status, 0x9B00);
  ASSERT_EQ(GetScannerStatus(ctx_, &status), 1);
  EXPECT_EQ(status, 0);
}

TEST_F(OlderOperations, InitialiseGivesUpAfterNineBusyRounds) {
  open(7);
  dravix::VirtualClock clock;
  // Each round makes 202 attempts with 201 sleeps between them, so nine rounds use up 1818 busy
  // answers and sleep 1809 times. Reason 0x21 has no code of its own, so the driver retries
  // instead of failing at once. The virtual clock keeps the test from really waiting.
  emulator_->busy(9 * 202, 0x21);
  EXPECT_EQ(InitializeScanner(ctx_), 0);
  EXPECT_EQ(lastError(ctx_), 162);
  EXPECT_EQ(clock.sleepCount(), 9u * 201u);
}

// The page is set up but StartScanEx is never called, so there is no read thread to deliver a
// line.
TEST_F(OlderOperations, ReadWithoutAThreadFails) {
  open(7);
  setPage(60, 30);
  std::vector<uint8_t> line(180);
  uint8_t status = 0;
  EXPECT_EQ(ReadScan(ctx_, &status, line.data(), 180), 0);
  EXPECT_NE(lastError(ctx_), 0);
}

TEST_F(OlderOperations, GenerationFiveNotReadyPollsUntilReady) {
  open(5);
  device_->notReadyFor(5);
  setPage(60, 30);
  dravix::VirtualClock clock;
  ASSERT_EQ(StartScanEx(ctx_), 1);
  std::vector<uint8_t> line(180);
  uint8_t status = 0;
  for (int y = 0; y < 30; ++y) ASSERT_EQ(ReadScan(ctx_, &status, line.data(), 180), 1);
  // The log is not cleared after open, so status requests from before the scan count as well;
  // hence a lower bound and not an exact number.
  EXPECT_GE(count(0xF3), 7u);
}

// Synthetic records: a CCD with colour line distance and the ring's lag limits.
TEST_F(OlderOperations, RingInputsOfASyntheticCcdRecord) {
  open(7);
  setPage(60, 30);
  ctx_->ability->sensor_type = 0;
  // The record is changed after setPage, because SetScanParameter is what selects the current
  // record.
  ctx_->current->line_distance = 4;
  const acquisition::RingSetupInputs in = olderRingInputs(ctx_, 1u << 20);
  EXPECT_EQ(in.sensorType, 0u);
  EXPECT_EQ(in.colorLineDistance, 4u);
  EXPECT_EQ(in.fixedAllocation, 1u << 20);
  acquisition::RingBuffer ring;
  ASSERT_TRUE(ring.InitRingBuffer(in));
  EXPECT_EQ(ring.AllocationSize(), 1u << 20);
  // A lag that leaves no room in the fixed ring is refused.
  acquisition::RingBuffer tight;
  // An allocation of exactly the lag has no space left for further lines, so the ring must refuse
  // it.
  EXPECT_FALSE(tight.InitRingBuffer(olderRingInputs(ctx_, ring.Lag())));
}

}  // namespace
}  // namespace dravix::older

namespace dravix::older {
namespace {

class OlderPages : public OlderDeviceTest {
 protected:
  // Reads exactly the page that setPage(60, 30) sets up: 30 lines of 60 pixels at 3 bytes. A
  // failed assertion leaves only this helper, not the test that called it.
  void readPage() {
    std::vector<uint8_t> line(180);
    uint8_t status = 0;
    for (int y = 0; y < 30; ++y) ASSERT_EQ(ReadScan(ctx_, &status, line.data(), 180), 1) << y;
  }
  // Keeps the commands before the first status request, 0xF3, which leaves out the polling and
  // reading after it. The log has to be cleared before the page starts, or commands from discovery
  // and earlier pages would be included.
  std::vector<uint8_t> setUpOpcodes() const {
    std::vector<uint8_t> o = opcodes();
    o.erase(std::find(o.begin(), o.end(), 0xF3), o.end());
    return o;
  }
};

TEST_F(OlderPages, GenerationFourSendsOnlyTheWindowForALaterPage) {
  open(4);
  setPage(60, 30);
  dravix::VirtualClock clock;
  ASSERT_EQ(StartScanEx(ctx_), 1);
  readPage();
  DIRECTIONCONTROL dc{};
  ASSERT_EQ(StopScanEx(ctx_, &dc), 1);
  emulator_->clearLog();
  // Forgets the sleeps of the first page, so the 1000 ms found below can only belong to this one.
  clock.clear();
  // The window of the later page fails once: counted and retried after 1 s.
  emulator_->shortAnswer(1);
  ASSERT_EQ(StartScanEx(ctx_), 1);
  readPage();
  // The window appears twice because the first got the short answer and the second is its retry.
  // No other set-up command is repeated for the later page.
  EXPECT_EQ(setUpOpcodes(), (std::vector<uint8_t>{0xDE, 0xDE}));
  const std::vector<uint32_t> sleeps = clock.sleeps();
  EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), 1000u), sleeps.end());
}

TEST_F(OlderPages, GenerationSixNextPageSendsTheSecondPartAlone) {
  open(6);
  setPage(60, 30);
  ASSERT_EQ(StartScanEx(ctx_), 1);
  readPage();
  DIRECTIONCONTROL next{};
  next.bytes[3] = 1;
  ASSERT_EQ(StopScanEx(ctx_, &next), 1);
  emulator_->clearLog();
  ASSERT_EQ(StartScanEx(ctx_), 1);
  readPage();
  EXPECT_EQ(setUpOpcodes(), (std::vector<uint8_t>{0xDE}));
}

TEST_F(OlderPages, GenerationFiveFlatbedPagesTakeTheFullRoad) {
  open(5);
  setPage(60, 30);
  ASSERT_EQ(StartScanEx(ctx_), 1);
  readPage();
  DIRECTIONCONTROL next{};
  next.bytes[3] = 1;
  ASSERT_EQ(StopScanEx(ctx_, &next), 1);
  emulator_->clearLog();
  ASSERT_EQ(StartScanEx(ctx_), 1);
  readPage();
  // The same stop request that leaves generation 6 with the window alone makes generation 5 send
  // its unit, gamma and window commands again.
  EXPECT_EQ(setUpOpcodes(), (std::vector<uint8_t>{0xDB, 0xDD, 0xEE, 0xDE}));
}

}  // namespace
}  // namespace dravix::older

namespace dravix::older {
namespace {

class OlderTwoRow : public OlderDeviceTest {
 protected:
  // A synthetic two-row CCD record of division mode `mode` at pixel phase `phase`.
  bool ring(uint8_t generation, uint32_t mode, uint32_t phase, acquisition::RingBuffer* r) {
    open(generation);
    setPage(60, 30);
    ctx_->ability->sensor_type = 0;
    ctx_->current->two_row_distance = 2;
    ctx_->current->division_mode = mode;
    // The phase is counted back from pixel 300, so phase 3 puts the left edge at 297.
    ctx_->device_left = 300 - phase;
    ctx_->device_width = 128;
    return setUpOlderRing(*r, ctx_);
  }
};

TEST_F(OlderTwoRow, GenerationsFourToSixChooseTheArrangementBySegmentPhase) {
  // Mode 0, phase 0: generation 7 puts even device pixels (the first slot) on the later
  // row; generation 5's even segment phase takes the odd-phase arrangement instead.
  acquisition::RingBuffer g7, g5;
  ASSERT_TRUE(ring(7, 0, 0, &g7));
  // Releases the first context before open replaces it. The ring in g7 is a local of the test and
  // keeps its layout for the comparison.
  TearDown();
  ASSERT_TRUE(ring(5, 0, 0, &g5));
  // The rows are two lines apart, so the offsets differ by two raw lines. Slot 0 is later in g7
  // and slot 1 later in g5 by the same amount, which shows the rows swapped and not merely
  // shifted.
  const int64_t t = 2 * static_cast<int64_t>(g7.RawLineBytes());
  EXPECT_EQ(g7.SlotOffset(0, 0) - g5.SlotOffset(0, 0), t);
  EXPECT_EQ(g5.SlotOffset(1, 0) - g7.SlotOffset(1, 0), t);
}

TEST_F(OlderTwoRow, ModeTwoRowsOnlyForTheArrangementsOwnPhases) {
  struct Case {
    uint8_t generation;
    uint32_t phase;
    bool accepted;
  } cases[] = {{5, 3, true}, {5, 4, true}, {4, 2, false}, {7, 2, true}, {6, 1, true}, {6, 5, false}};
  for (const Case& c : cases) {
    acquisition::RingBuffer r;
    EXPECT_EQ(ring(c.generation, 2, c.phase, &r), c.accepted) << int(c.generation) << " " << c.phase;
    // The error is read before TearDown, which ends the context that holds it.
    if (!c.accepted) EXPECT_EQ(lastError(ctx_), 151);
    TearDown();
  }
}

}  // namespace
}  // namespace dravix::older
