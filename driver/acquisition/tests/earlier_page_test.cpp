// Pages under the earlier revisions' policies: linearity applied line by line to the
// device's 48-bit lines, the feeder check of a page start, and the lamp left to the
// device through the lamp command.
#include <gtest/gtest.h>

#include "driver/acquisition/tests/page_fixture.h"
#include "driver/core/operations/scan_request.h"
#include "driver/core/profile.h"
#include "driver/revision/line_linearity.h"

namespace dravix::acquisition::page_tests {
namespace {

// Set 0 of the test's linearity: a different permutation of the 16-bit range per channel.
uint16_t Linear(int c, uint32_t v) { return static_cast<uint16_t>(v * 5 + 101 * c + 7); }

class EarlierPageTest : public PageOperationsTest {
 protected:
  void SetUp() override {
    PageOperationsTest::SetUp();
    policies_.errors.single_numbers = true;
    policies_.acquisition.line_linearity = revision::lnrAdjust48;
    policies_.operations.earlier_lamp = true;
    setDriverProfile(&profile_);
  }
  void TearDown() override {
    setDriverProfile(nullptr);
    PageOperationsTest::TearDown();
  }
  // The six tables as discovery loads them, set 1 all zero so a wrong set shows.
  void loadLinearity() {
    DeviceInfo_struct* d = ctx_->device_info;
    d->LinearityMask[0] = 0x10 | 0x04;  // 48- and 24-bit flatbed pages
    d->pLinearityParam = static_cast<ParamInfo_struct*>(std::calloc(1, sizeof(ParamInfo_struct)));
    auto* tables = static_cast<uint16_t*>(std::calloc(6 * 65536, sizeof(uint16_t)));
    for (int c = 0; c < 3; ++c) {
      for (uint32_t v = 0; v < 65536; ++v) tables[c * 65536 + v] = Linear(c, v);
    }
    d->pLinearityParam->data = tables;
  }

  DriverPolicies policies_{};
  DriverProfile profile_{"earlier", nullptr, 0, nullptr, &policies_};
};

TEST_F(EarlierPageTest, FortyEightBitLinesTakeTheLinearityOnce) {
  loadLinearity();
  useGeometry(0, {{300, 300, 3}});
  const SCANPARAMETER p = request(300, 48, 1280, 96 * 32, 40 * 32);
  uint32_t bytes = 0, lines = 0;
  startPage(p, &bytes, &lines);
  const emu::PageRequest dev = page_->lastRequest();
  ASSERT_EQ(dev.bitsPerPixel, 48);
  const int64_t left = LeftAt(p.Left, 300);
  // The ring's tone tables first, then the per-line linearity of set 0.
  readAndCompare(bytes, lines, 96, 3, 2, [&](uint32_t j, uint32_t i, uint32_t k) -> uint32_t {
    const int c = static_cast<int>(k);
    return Linear(c, Tone(c, PageValue(dev, dev.top + j, left + i, c)));
  });
  stopPage();
}

TEST_F(EarlierPageTest, WidenedLinesAreLeftAlone) {
  loadLinearity();
  useGeometry(0, {{300, 300, 3}});
  SCANPARAMETER p = request(300, 24, 1280, 96 * 32, 40 * 32);
  p.Output16Bit = 1;
  uint32_t bytes = 0, lines = 0;
  startPage(p, &bytes, &lines);
  const emu::PageRequest dev = page_->lastRequest();
  const int64_t left = LeftAt(p.Left, 300);
  readAndCompare(bytes, lines, 96, 3, 2, [&](uint32_t j, uint32_t i, uint32_t k) -> uint32_t {
    return PageValue(dev, dev.top + j, left + i, static_cast<int>(k)) * 257u;
  });
  stopPage();
}

// With lock mode 0 the start checks the feeder; a failed check fails the start (it
// must not report success with the error stored).
TEST_F(EarlierPageTest, FeederCheckFailureFailsTheStart) {
  useGeometry(1, {{300, 300, 3}});
  scanner_.script([](emu::ScannerState& s) {
    s.feeder_present = true;
    s.feeder_state = 0x02;  // jam
  });
  ctx_->ability->SupportMethod = kMethodFlatbed | kMethodFeeder;
  ASSERT_EQ(LockScanner(ctx_, 0), 1);
  SCANPARAMETER p = request(300, 24, 1280, 96 * 32, 40 * 32);
  p.Source = kSourceFeeder;
  cpScanParam(ctx_->scan_param, &p);
  DIRECTIONCONTROL start{};
  EXPECT_EQ(::StartScanEx(ctx_, &start), 0);
  EXPECT_EQ(lastError(), (std::pair<uint16_t, uint16_t>{103, 0}));
  EXPECT_EQ(ctx_->read_thread, nullptr);
  UnlockScanner(ctx_);
}

struct LampCase {
  uint8_t decision;
  uint16_t stored;
};

class EarlierLampTest : public EarlierPageTest, public ::testing::WithParamInterface<LampCase> {};

// The device decides: the lamp command carries byte 3 = 2 and the lamp status answer
// its decision in byte 9.
TEST_P(EarlierLampTest, DeviceDecidesThroughTheLampCommand) {
  ctx_->device_info->DeviceDecides = 1;
  const uint8_t decision = GetParam().decision;
  scanner_.script([decision](emu::ScannerState& s) { s.auto_decision = decision; });
  ASSERT_EQ(SetLamp(ctx_, 0xFF), 1);
  uint8_t lamp = 0;
  scanner_.script([&lamp](emu::ScannerState& s) { lamp = s.lamp; });
  EXPECT_EQ(lamp, 2);
  EXPECT_EQ(GetLampStatus(ctx_, 0xFF), 0);
  EXPECT_EQ(lastError().first, GetParam().stored);
  for (const emu::Exchange& e : emu_.log()) EXPECT_TRUE(e.opcode != 0xDD && e.opcode != 0xDE) << int(e.opcode);
}

INSTANTIATE_TEST_SUITE_P(Decisions, EarlierLampTest,
                         ::testing::Values(LampCase{1, 166}, LampCase{2, 167}, LampCase{3, 164}, LampCase{9, 250}));

TEST_F(EarlierPageTest, LampStatusModeTwelveIsNotServed) {
  EXPECT_EQ(GetLampStatus(ctx_, 12), 0);
  EXPECT_EQ(lastError().first, 250);
}

}  // namespace
}  // namespace dravix::acquisition::page_tests
