// The per-line linearity on pages read through ReadScan with the earlier revisions'
// policies bound: 48-bit device lines take the table of their set after the tone
// tables; widened, infrared-gray and 8/24-bit lines are left alone, and no line is
// written past its end. Expected samples come from the device's page function and
// the table's own formula.
#include "driver/acquisition/tests/page_fixture.h"
#include "driver/core/profile.h"
#include "driver/revision/line_linearity.h"
#include "driver/revision/policies.h"

namespace dravix::acquisition::page_tests {
namespace {

// Table entries: a different permutation per set and channel.
uint16_t Linear(int set, int c, uint32_t v) {
  // The factor is 1, 5, 9 and so on, thus odd, and an odd factor modulo 65536 never maps two
  // inputs to one output. For set 1, channel 2 and value 10 the result is 10 * 21 + 4099 + 626 =
  // 4935.
  return static_cast<uint16_t>(v * (4 * (3 * set + c) + 1) + 4099 * set + 313 * c);
}

// Converts the left edge from base units into device pixels. The requests here use 32 units per
// pixel at 300 dpi, so a left edge of 1280 is column 40.
int64_t LeftAt(uint32_t left, uint32_t dpi) { return left / (kBase / dpi); }

class LineLinearityPages : public PageOperationsTest {
 protected:
  void SetUp() override {
    PageOperationsTest::SetUp();
    // The binding fills the policies that profile_ points to, so it is done before the profile is
    // installed.
    revision::bindLineLinearity(policies_);
    setDriverProfile(&profile_);
    DeviceInfo_struct* d = ctx_->device_info;
    d->LinearityMask[0] = 0x01 | 0x02 | 0x04 | 0x10;  // the flatbed at every depth
    d->LinearityMask[2] = 0x10;
    d->pLinearityParam = static_cast<ParamInfo_struct*>(std::calloc(1, sizeof(ParamInfo_struct)));
    auto* table = static_cast<uint16_t*>(std::calloc(revision::kLinearityValues, sizeof(uint16_t)));
    for (uint32_t k = 0; k < revision::kLinearityValues; ++k) {
      // The table is laid out by set, then channel, then value, with 65536 entries per channel.
      // Index 327690 is set 1, channel 2, value 10, because (3 * 1 + 2) * 65536 + 10 gives it.
      table[k] = Linear(static_cast<int>(k / (3 * 65536)), static_cast<int>(k / 65536 % 3), k % 65536);
    }
    d->pLinearityParam->data = table;
  }
  void TearDown() override {
    // The base teardown runs while the profile is still set. The profile is a member of this
    // fixture, so it has to be removed before the fixture goes away.
    PageOperationsTest::TearDown();
    setDriverProfile(nullptr);
  }

  DriverPolicies policies_{};
  DriverProfile profile_{"earlier", nullptr, 0, nullptr, &policies_};
};

TEST_F(LineLinearityPages, FortyEightBitLinesTakeSetZeroAfterTheToneTables) {
  useGeometry(0, {{300, 300, 3}});
  const SCANPARAMETER p = request(300, 48, 1280, 96 * 32, 30 * 32);
  uint32_t bytes = 0, lines = 0;
  startPage(p, &bytes, &lines);
  // Confirms that linearity is switched on for this page; without it, the tests that expect
  // unchanged lines would pass for the wrong reason.
  ASSERT_EQ(ctx_->flags->linearity, 1);
  const emu::PageRequest dev = page_->lastRequest();
  const int64_t left = LeftAt(p.Left, 300);
  readAndCompare(bytes, lines, 96, 3, 2, [&](uint32_t j, uint32_t i, uint32_t k) -> uint32_t {
    const int c = static_cast<int>(k);
    // The order of the nesting is the point: the tone table is applied first and its result is the
    // index into the linearity table. Swapped, the samples would differ.
    return Linear(0, c, Tone(c, PageValue(dev, dev.top + j, left + i, c)));
  });
  stopPage();
}

TEST_F(LineLinearityPages, WidenedLinesAreLeftAlone) {
  useGeometry(0, {{300, 300, 2}});
  SCANPARAMETER p = request(300, 24, 1280, 64 * 32, 20 * 32);
  p.Output16Bit = 1;
  uint32_t bytes = 0, lines = 0;
  startPage(p, &bytes, &lines);
  ASSERT_EQ(ctx_->flags->linearity, 1);
  ASSERT_EQ(ctx_->flags->expand16, 1);
  const emu::PageRequest dev = page_->lastRequest();
  const int64_t left = LeftAt(p.Left, 300);
  readAndCompare(bytes, lines, 64, 3, 2, [&](uint32_t j, uint32_t i, uint32_t k) -> uint32_t {
    // Multiplying by 257 repeats the byte in both halves of the sample, so 0xAB becomes 0xABAB.
    // Neither tone nor linearity appears in the expected value, although the linearity flag is
    // set.
    return 257u * PageValue(dev, dev.top + j, left + i, static_cast<int>(k));
  });
  stopPage();
}

TEST_F(LineLinearityPages, EightAndTwentyFourBitLinesAreLeftAlone) {
  useGeometry(0, {{300, 300, 2}});
  for (uint8_t bits : {uint8_t{24}, uint8_t{8}}) {
    const SCANPARAMETER p = request(300, bits, 1280, 64 * 32, 12 * 32);
    uint32_t bytes = 0, lines = 0;
    startPage(p, &bytes, &lines);
    ASSERT_EQ(ctx_->flags->linearity, 1);
    const emu::PageRequest dev = page_->lastRequest();
    const int64_t left = LeftAt(p.Left, 300);
    const uint32_t samples = bits / 8;
    readAndCompare(bytes, lines, 64, samples, 1, [&](uint32_t j, uint32_t i, uint32_t k) -> uint32_t {
      // A gray line carries a single sample per pixel, which is compared with channel 1 of the
      // device's page.
      return PageValue(dev, dev.top + j, left + i, samples == 1 ? 1 : static_cast<int>(k));
    });
    stopPage();
  }
}

// The device sends 48-bit lines but the host line is gray with one byte per pixel. A 48-bit pass
// over 90 pixels would touch 90 * 6 = 540 bytes where the gray samples take 90.
TEST_F(LineLinearityPages, InfraredGrayIsLeftAloneAndStaysInsideItsLine) {
  useGeometry(0, {{300, 300, 2}});
  ASSERT_EQ(SetLamp(ctx_, 8), 1);
  const SCANPARAMETER p = request(300, 8, 1280, 90 * 32, 20 * 32);
  uint32_t bytes = 0, lines = 0;
  startPage(p, &bytes, &lines);
  ASSERT_EQ(ctx_->flags->infrared, 1);
  ASSERT_EQ(ctx_->flags->linearity, 1);
  ASSERT_EQ(ctx_->scan_param->BitsPerPixel, 48);  // the device sends 48 bits, the host gets gray
  const emu::PageRequest dev = page_->lastRequest();
  const int64_t left = LeftAt(p.Left, 300);
  readAndCompare(bytes, lines, 90, 1, 1, [&](uint32_t j, uint32_t i, uint32_t) -> uint32_t {
    uint32_t sum = 0;
    for (int c = 0; c < 3; ++c) sum += Tone(c, PageValue(dev, dev.top + j, left + i, c));
    // 768 is 3 * 256: the mean of three channels, reduced from 16 to 8 bits. Three samples of
    // 32768 add up to 98304 and give 128.
    return sum / 768;
  });
  stopPage();
}

TEST_F(LineLinearityPages, NoTableLoadedLeavesTheLines) {
  // Only the values are released and the parameter record stays, so the page code meets a record
  // whose data is gone. The samples must then come out with the tone tables applied and nothing
  // more.
  Deallocate_Memory(&ctx_->device_info->pLinearityParam->data);
  useGeometry(0, {{300, 300, 3}});
  const SCANPARAMETER p = request(300, 48, 1280, 64 * 32, 12 * 32);
  uint32_t bytes = 0, lines = 0;
  startPage(p, &bytes, &lines);
  const emu::PageRequest dev = page_->lastRequest();
  const int64_t left = LeftAt(p.Left, 300);
  readAndCompare(bytes, lines, 64, 3, 2, [&](uint32_t j, uint32_t i, uint32_t k) -> uint32_t {
    const int c = static_cast<int>(k);
    return Tone(c, PageValue(dev, dev.top + j, left + i, c));
  });
  stopPage();
}

}  // namespace
}  // namespace dravix::acquisition::page_tests
