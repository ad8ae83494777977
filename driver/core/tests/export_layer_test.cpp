// The exported layer's own logic, on a context the test builds and with scripted
// operations in the table: retries, status, version masking, order of calls, gray.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "dravix_driver.h"
#include "driver/core/context.h"
#include "driver/core/error_codes.h"
#include "driver/core/export_state.h"
#include "driver/core/host_io.h"
#include "driver/core/profile.h"
#include "driver/runtime/clock.h"
#include "models/dravixlld595/profile.h"

namespace {

// The scripted device. A test fills in the answers before a call and reads the counters after it.
// There is one global instance because the operation table holds plain function pointers, which
// cannot carry a fixture along.
struct Script {
  std::vector<uint16_t> statuses;  // what GetScannerStatus reports, in turn
  size_t status_calls = 0;
  int calibration_failures = 0;
  int calibrating_answers = 0;
  // The tests set word 0 to the bytes of one device line and word 1 to the number of lines.
  uint32_t data_status[3] = {0, 0, 0};
  std::vector<uint8_t> line;  // what ReadScan delivers
  int reads = 0;
  int lock_calls = 0;
};
Script g;

// Reports 0, no error, once the scripted codes are used up.
int fakeStatus(LLDContext*, uint16_t* code) {
  *code = g.status_calls < g.statuses.size() ? g.statuses[g.status_calls] : 0;
  ++g.status_calls;
  return 1;
}
// Uses up the failures first, leaving *state unwritten, then answers 2 (calibrating) as often as
// scripted, then 0.
int fakeCalibration(LLDContext*, uint8_t* state) {
  if (g.calibration_failures > 0) {
    --g.calibration_failures;
    return 0;
  }
  *state = g.calibrating_answers > 0 ? 2 : 0;
  if (g.calibrating_answers > 0) --g.calibrating_answers;
  return 1;
}
int fakeOk(LLDContext*) { return 1; }
// Serves both the LockScanner and the SetLamp slot, so lock_calls counts the calls of both.
int fakeOkMode(LLDContext*, uint8_t) { ++g.lock_calls; return 1; }
int fakeOpu(LLDContext*, OPURecord* r) { *r = OPURecord{}; return 1; }
int fakeGamma(LLDContext*, const uint16_t*, uint8_t, uint32_t) { return 1; }
int fakeParam(LLDContext*, SCANPARAMETER*) { return 1; }
int fakeDirection(LLDContext*, DIRECTIONCONTROL*) { return 1; }
int fakeData(LLDContext*, uint32_t* w) {
  // Copies all three words, so the caller's array needs room for 12 bytes.
  std::memcpy(w, g.data_status, sizeof g.data_status);
  return 1;
}
int fakeRead(LLDContext*, uint8_t*, uint8_t* buffer, uint32_t length) {
  ++g.reads;
  // Limited by the request and by the scripted line; a longer request leaves the rest of the
  // buffer as it was.
  std::memcpy(buffer, g.line.data(), std::min<size_t>(length, g.line.size()));
  return 1;
}

// Puts the exported layer into the state after a successful init without running one: a real
// context and real signal groups, but scripted operations. Each test starts from a fresh script
// and a fresh export state.
class ExportLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    g = Script{};
    dravix::setDriverProfile(&dravix::lld595::kProfile);
    auto& s = dravix::exportState();
    s = dravix::ExportState{};
    s.handle = newLLDContext();
    allocMemoryLLDC(s.handle);
    signalInit(s.handle);
    // The table is filled first and the scripted slots are put in afterwards; the other way round
    // the real operations would replace them.
    fillOperationTable(&s.ops);
    s.ops.GetScannerStatus = fakeStatus;
    s.ops.GetCalibrationStatus = fakeCalibration;
    s.ops.GetOPUMode = fakeOpu;
    s.ops.LockScanner = fakeOkMode;
    s.ops.SetLamp = fakeOkMode;
    s.ops.SetGamma = fakeGamma;
    s.ops.SetScanParameter = fakeParam;
    s.ops.StartScanEx = fakeDirection;
    s.ops.StopScanEx = fakeDirection;
    s.ops.GetDataStatus = fakeData;
    s.ops.ReadScan = fakeRead;
    s.ops.UnlockScanner = fakeOk;
    s.ability.version = 0x101;
    // GrayFromColourOnCcdSensors and SixteenBitGray rely on this class: it makes the layer compute
    // gray from colour lines.
    s.ability.sensor_class = 1;
    // An A4 flatbed: requests must lie inside it.
    s.handle->ability->pFlatbed_Ex = static_cast<SCAN_INFO*>(std::calloc(1, sizeof(SCAN_INFO)));
    s.handle->ability->pFlatbed_Ex->area[2] = 81600;
    s.handle->ability->pFlatbed_Ex->area[3] = 112256;
  }
  void TearDown() override {
    // Terminate has to succeed after every test of the fixture, even one that started no scan. The
    // profile is removed only afterwards, so the context ends under the profile it was set up
    // with.
    EXPECT_EQ(tolvi_terminate_scanner(), 0);
    dravix::setDriverProfile(nullptr);
  }
  // Records waits in milliseconds for the retry test to compare. As a member it exists before
  // SetUp runs and until TearDown is done.
  dravix::VirtualClock clock;
};

// The failed calibration query makes the layer fetch the scanner status (152, 42) and keep it. The
// first tolvi_get_status hands out the category alone, without the 42, and clears the kept code.
TEST_F(ExportLayer, StatusReportsTheCategoryOnceAndCalibratingAsZero) {
  g.statuses = {CreateDetailErrorCode(152, 42)};
  g.calibration_failures = 1;
  // The 9 is a value no answer here has, so an output left unwritten would show.
  uint32_t cal = 9, category = 9;
  EXPECT_EQ(tolvi_get_calibration_status(&cal), -1);
  EXPECT_EQ(tolvi_get_status(&category), 0);
  EXPECT_EQ(category, 152u);
  EXPECT_EQ(tolvi_get_status(&category), 0);
  EXPECT_EQ(category, 0u);  // cleared

  // Category 150 means calibrating. It is reported as 0, but the kept code is cleared all the
  // same.
  dravix::exportState().last_status = CreateDetailErrorCode(150, 0);
  EXPECT_EQ(tolvi_get_status(&category), 0);
  EXPECT_EQ(category, 0u);
  EXPECT_EQ(dravix::exportState().last_status, 0);
  EXPECT_EQ(tolvi_get_status(nullptr), -1);
}

TEST_F(ExportLayer, CalibratingRetriesAfterOneSecondWithoutLimit) {
  // One code of category 150 for each of the five failures, since every failed query is followed
  // by a status query.
  g.statuses = std::vector<uint16_t>(5, CreateDetailErrorCode(150, 0));
  g.calibration_failures = 5;
  g.calibrating_answers = 3;
  ASSERT_EQ(tolvi_set_parameter(300, 300, 0, 0, 100, 100, 5, 8, 0, nullptr, &g), 0);
  ScanParametersReport r{};
  g.data_status[0] = 300;
  g.data_status[1] = 10;
  ASSERT_EQ(tolvi_get_parameters(&r), 0);
  // Five failed queries, each retried after 1 s; three "calibrating" answers, 100 ms each.
  EXPECT_EQ(clock.sleeps(), (std::vector<uint32_t>{1000, 1000, 1000, 1000, 1000, 100, 100, 100}));
  // The 300 bytes per line are 100 pixels of three 8-bit samples, and ten such lines make 3000
  // bytes.
  EXPECT_EQ(r.bytes_per_line, 300u);
  EXPECT_EQ(r.line_width, 100u);
  EXPECT_EQ(r.total_bytes, 3000u);
}

// 0x101 and 0x1FF both have 1 above the low byte and are accepted; 0x201 has 2 there and is
// refused. Before ability_valid is set, even the matching version fails.
TEST_F(ExportLayer, AbilityVersionIsCheckedInTheHighBitsOnly) {
  ApiAbilityRecord rec{};
  uint32_t version = 0;
  EXPECT_EQ(tolvi_get_ability_ver(&version), -1);  // not valid yet
  rec.version = 0x101;
  EXPECT_EQ(tolvi_get_ability(&rec), -1);
  dravix::exportState().ability_valid = 1;
  // A marker value: finding 7 in rec shows that the record was really copied.
  dravix::exportState().ability.resolution_count = 7;
  EXPECT_EQ(tolvi_get_ability_ver(&version), 0);
  EXPECT_EQ(version, 0x101u);
  rec.version = 0x1FF;
  EXPECT_EQ(tolvi_get_ability(&rec), 0);
  EXPECT_EQ(rec.resolution_count, 7u);
  rec.version = 0x201;
  EXPECT_EQ(tolvi_get_ability(&rec), -1);
  EXPECT_EQ(tolvi_get_ability(nullptr), -1);
}

TEST_F(ExportLayer, CallsOutOfOrderFail) {
  uint8_t buffer[16];
  ScanParametersReport r{};
  EXPECT_EQ(tolvi_start_scan(), -1);
  EXPECT_EQ(tolvi_get_parameters(&r), -1);
  EXPECT_EQ(tolvi_read_scan(buffer, sizeof buffer), -1);
  // The refused read must not have reached the device operation.
  EXPECT_EQ(g.reads, 0);
  EXPECT_EQ(tolvi_do_cancel(), 0);  // nothing started or locked: no operation
  EXPECT_EQ(g.lock_calls, 0);
  EXPECT_EQ(tolvi_set_parameter(300, 300, 0, 0, 100, 100, 5, 8, 3, nullptr, &g), -1);  // bad source
  // The last argument must not be null; &g serves the other calls merely as some valid pointer.
  EXPECT_EQ(tolvi_set_parameter(300, 300, 0, 0, 100, 100, 5, 8, 0, nullptr, nullptr), -1);
  SetParameterOptions bad{2, 0};
  EXPECT_EQ(tolvi_set_parameter_ex(300, 300, 0, 0, 100, 100, 5, 8, 0, nullptr, &g, &bad), -1);
}

TEST_F(ExportLayer, GrayFromColourOnCcdSensors) {
  ASSERT_EQ(tolvi_set_parameter(300, 300, 0, 0, 100, 100, 2, 8, 0, nullptr, &g), 0);
  // Six bytes are two RGB pixels, so one device line becomes two gray bytes, and four lines make 8
  // bytes in total.
  g.data_status[0] = 6;  // two colour pixels per device line
  g.data_status[1] = 4;
  ScanParametersReport r{};
  ASSERT_EQ(tolvi_get_parameters(&r), 0);
  EXPECT_EQ(r.bytes_per_line, 2u);
  EXPECT_EQ(r.total_bytes, 8u);
  g.line = {255, 0, 0, 10, 20, 30};
  // Five bytes hold two gray lines of 2 bytes. The fifth is preset to 0xAA to show that the
  // remainder is not written.
  uint8_t out[5] = {1, 1, 1, 1, 0xAA};
  ASSERT_EQ(tolvi_read_scan(out, 5), 0);  // two whole gray lines fit
  EXPECT_EQ(g.reads, 2);
  // The weights 77, 151 and 28 add up to 256, so adding 128 and shifting by 8 divides with
  // rounding. Pure red gives 19763 >> 8 = 77, and the pixel (10, 20, 30) gives 4758 >> 8 = 18.
  const uint8_t red = static_cast<uint8_t>((77 * 255 + 128) >> 8);
  const uint8_t mix = static_cast<uint8_t>((77 * 10 + 151 * 20 + 28 * 30 + 128) >> 8);
  EXPECT_EQ(out[0], red);
  EXPECT_EQ(out[1], mix);
  EXPECT_EQ(out[2], red);
  EXPECT_EQ(out[3], mix);
  EXPECT_EQ(out[4], 0xAA);
  g.reads = 0;
  ASSERT_EQ(tolvi_read_scan(out, 1), 0);  // less than one gray line: nothing read
  EXPECT_EQ(g.reads, 0);
}

TEST_F(ExportLayer, SixteenBitGray) {
  ASSERT_EQ(tolvi_set_parameter(300, 300, 0, 0, 100, 100, 2, 16, 0, nullptr, &g), 0);
  g.data_status[0] = 6;  // one pixel of three 16-bit samples
  g.data_status[1] = 1;
  ScanParametersReport r{};
  ASSERT_EQ(tolvi_get_parameters(&r), 0);
  const uint16_t rgb[3] = {65535, 65535, 65535};
  g.line.assign(reinterpret_cast<const uint8_t*>(rgb), reinterpret_cast<const uint8_t*>(rgb) + 6);
  uint16_t out = 0;
  ASSERT_EQ(tolvi_read_scan(reinterpret_cast<uint8_t*>(&out), 2), 0);
  // White has to stay white: (256 * 65535 + 128) >> 8 is 65535 again. The sum needs 32 bits, so a
  // 16-bit intermediate would lose it.
  EXPECT_EQ(out, (256u * 65535u + 128u) >> 8);
}

TEST(ExportInit, GateNetworkPortAndRepeatedInit) {
  dravix::VirtualClock clock;
  dravix::setDriverProfile(&dravix::lld595::kProfile);
  auto& s = dravix::exportState();
  // The profile has no row for this id, so init fails before it makes a context. The global
  // product id has been set by then, as the next checks show.
  EXPECT_EQ(tolvi_init_scanner(0x2aae, 3, nullptr), -1);  // another deliverable's id
  EXPECT_EQ(s.handle, nullptr);
  EXPECT_EQ(iom_product_id, 0x2aae);

  // No table file is written here: discovery fails cleanly and leaves its
  // context for terminate.
  EXPECT_EQ(tolvi_init_scanner(0x2ac6, -1, nullptr), -1);
  ASSERT_NE(s.handle, nullptr);
  // Port -1 selects the network, whereas port 2 further down gives USB.
  EXPECT_STREQ(s.handle->port_name, "NET");
  EXPECT_EQ(s.handle->flags->network_port.load(), 1);
  EXPECT_EQ(s.handle->last_error.category(), 252);

  // Init again without terminate: the old context is ended first.
  EXPECT_EQ(tolvi_init_scanner(0x2ac9, 2, nullptr), -1);
  ASSERT_NE(s.handle, nullptr);
  EXPECT_STREQ(s.handle->port_name, "USB");
  EXPECT_EQ(dravix::readRetryCount(), 3);
  // A failed init still leaves a context behind, so the first terminate succeeds and only the
  // second finds nothing.
  EXPECT_EQ(tolvi_terminate_scanner(), 0);
  EXPECT_EQ(tolvi_terminate_scanner(), -1);  // nothing left to end
  dravix::setDriverProfile(nullptr);
}

TEST(ExportInit, SlotCallsBeforeInitFail) {
  // Starts from an empty state, whatever earlier tests left in it.
  dravix::exportState() = dravix::ExportState{};
  uint32_t v = 0;
  uint8_t b[4];
  EXPECT_EQ(tolvi_start_scan(), -1);
  EXPECT_EQ(tolvi_read_scan(b, 4), -1);
  EXPECT_EQ(tolvi_get_calibration_status(&v), -1);
  EXPECT_EQ(tolvi_set_parameter(300, 300, 0, 0, 1, 1, 5, 8, 0, nullptr, b), -1);
  // Ending a scan that never began is no error, unlike the other calls here.
  EXPECT_EQ(tolvi_end_scan(), 0);
  EXPECT_EQ(tolvi_terminate_scanner(), -1);
}

TEST(AbilityRecord, CondensedFromTheAbility) {
  SUPPORT support{};
  support.SilentMode = 1;
  support.ManualCalibration = 2;
  ResolutionPair list[] = {{75, 75}, {150, 150}, {300, 300}, {600, 600}, {1200, 1200}};
  SCAN_INFO flatbed{{0, 0, 81600, 112256}, 2, 4, 1, 0, 0x0D, 0, 0, {0}};
  SCAN_INFO feeder{{0, 0, 81664, 134400}, 1, 3, 0, 1, 0x05, 0, 0, {0}};
  SCANNERABILITYXP a{};
  a.SensorType = kSensorCIS;
  a.SupportMethod = 0x0B;
  a.pSupport = &support;
  a.ResolutionCount = 5;
  a.pResolutionList = list;
  a.ConversionResolution = 9600;
  a.MaximumResolution = 1200;
  a.MaxWaitTime_Calibration = 30;
  a.pFlatbed = &flatbed;
  a.pADF = &feeder;
  ApiAbilityRecord r{};
  ASSERT_TRUE(dravix::condenseAbility(a, &r));
  EXPECT_EQ(r.version, 0x101u);
  EXPECT_EQ(r.sensor_class, 2u);
  // 0x0B is binary 1011; only its two low bits reach the condensed record.
  EXPECT_EQ(r.support_method, 3u);
  EXPECT_EQ(r.resolution_count, 5u);
  EXPECT_EQ(r.x_resolutions[4], 1200u);
  EXPECT_EQ(r.flatbed.present, 1u);
  EXPECT_EQ(r.flatbed.height, 112256u);
  EXPECT_EQ(r.feeder.centring, 1u);
  EXPECT_EQ(r.feeder_duplex.present, 0u);
  EXPECT_EQ(r.silent_mode, 1u);
  // The ability holds 2, but the record reports a plain yes or no.
  EXPECT_EQ(r.manual_calibration, 1u);
  FlatbedInfoRecord f{};
  ASSERT_TRUE(dravix::fillFlatbedInfo(a, &f));
  EXPECT_EQ(f.second_x_resolution, 150u);
  EXPECT_EQ(f.highest_x_resolution, 1200u);
  EXPECT_EQ(f.lowest_y_resolution, 150u);
  // The list entries from 150 to 1200 are reported, four in all; 75 lies below the flatbed's
  // range.
  EXPECT_EQ(f.x_count, 4u);
  EXPECT_EQ(f.y_resolutions[3], 1200u);
  flatbed.HighestResIndex = 9;  // beyond the list: no list, no read past it
  ASSERT_TRUE(dravix::fillFlatbedInfo(a, &f));
  EXPECT_EQ(f.x_count, 0u);
  // An unknown sensor type fails the whole conversion.
  a.SensorType = 7;
  EXPECT_FALSE(dravix::condenseAbility(a, &r));
}

}  // namespace
