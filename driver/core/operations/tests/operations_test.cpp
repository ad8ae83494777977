// The scanner operations against the emulated device: frames sent, answers handled,
// errors stored.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "driver/core/operations/frames.h"
#include "driver/core/operations/scan_utilities.h"
#include "driver/core/operations/scanner_operations.h"
#include "driver/core/operations/tests/operation_fixture.h"

namespace {

using dravix::ops::testing::OperationTest;
using Opcodes = std::vector<uint8_t>;

// Runs the scanner operations on the emulated device and compares return values, the frames in the
// emulator's log and the error pair kept in the context. A test typically scripts the device or
// injects a transport fault, calls an operation on ctx_ and then reads back the log, the device
// state or the context fields. State carries over between the calls of one test: the log grows
// until it is cleared, and a stored error can keep a later query from being sent. The order of the
// steps inside a test therefore matters.
std::pair<uint16_t, uint16_t> err(uint16_t category, uint16_t detail) { return {category, detail}; }

// ---- lock and unlock

TEST_F(OperationTest, LockSendsTheLockCodeOfTheMode) {
  // The host's mode and the code on the wire differ: modes 1 and 2 swap, and 0 stays 0.
  const std::pair<uint8_t, uint8_t> cases[] = {{2, 1}, {1, 2}, {0, 0}};
  for (auto [mode, code] : cases) {
    emu_.clearLog();
    ASSERT_EQ(LockScanner(ctx_, mode), 1);
    auto ex = exchangesOf(0xDB);
    ASSERT_EQ(ex.size(), 1u);
    EXPECT_EQ(ex[0].request[3], code);
    EXPECT_EQ(ctx_->flags->lock_mode, mode);
  }
  EXPECT_EQ(LockScanner(ctx_, 3), 0);
  EXPECT_EQ(lastError(), err(151, 81));
  // The refused mode is stored all the same, so lock_mode does not prove that a lock succeeded.
  EXPECT_EQ(ctx_->flags->lock_mode, 3);
}

// This busy answer is not retried. The release 0xEF follows the failed reserve, and its own
// success must not replace the reserve's error (140, 2).
TEST_F(OperationTest, FailedReserveIsReleasedAndKeepsItsError) {
  emu_.busy(1, 0x00);  // (140, 2)
  EXPECT_EQ(LockScanner(ctx_, 2), 0);
  EXPECT_EQ(framedOpcodes(), (Opcodes{0xDB, 0xEF}));
  EXPECT_EQ(lastError(), err(140, 2));
}

// Byte 6 of the release frame carries the cancel flag. The first two rounds show that it is sent
// once; the third sets it before the lock, which has to clear it.
TEST_F(OperationTest, UnlockCarriesTheCancelFlagOnce) {
  ASSERT_EQ(LockScanner(ctx_, 2), 1);
  ctx_->direction->Cancel = 1;
  ASSERT_EQ(UnlockScanner(ctx_), 1);
  ASSERT_EQ(LockScanner(ctx_, 2), 1);
  ASSERT_EQ(UnlockScanner(ctx_), 1);
  auto ex = exchangesOf(0xEF);
  ASSERT_EQ(ex.size(), 2u);
  EXPECT_EQ(ex[0].request[6], 1);
  EXPECT_EQ(ex[1].request[6], 0);  // a later normal end does not see the old cancel
  // A new job never starts with the last job's page-end record.
  ctx_->direction->Cancel = 1;
  ASSERT_EQ(LockScanner(ctx_, 2), 1);
  ASSERT_EQ(UnlockScanner(ctx_), 1);
  EXPECT_EQ(exchangesOf(0xEF).back().request[6], 0);
}

// Here Cancel is left alone, and byte 6 is set from stop_flag_request instead. The unlock consumes
// the request, so it cannot cancel the next job.
TEST_F(OperationTest, StopRequestOfTheSenseLookupReachesTheRelease) {
  ctx_->flags->stop_flag_request = 1;
  ASSERT_EQ(UnlockScanner(ctx_), 1);
  EXPECT_EQ(exchangesOf(0xEF).back().request[6], 1);
  EXPECT_EQ(ctx_->flags->stop_flag_request, 0);
}

TEST_F(OperationTest, FailedReleaseReportsFailure) {
  emu_.busy(1, 0xEE);  // (140, 4)
  EXPECT_EQ(UnlockScanner(ctx_), 0);
  EXPECT_EQ(lastError(), err(140, 4));
}

// In job mode the device must see EndJob even when the release before it fails; otherwise the job
// would stay open on its side.
TEST_F(OperationTest, JobModeWrapsTheLockInAJobAndAlwaysEndsIt) {
  ctx_->job->job_mode = 1;
  ASSERT_EQ(LockScanner(ctx_, 2), 1);
  emu_.busy(1, 0xEE);  // the release fails
  EXPECT_EQ(UnlockScanner(ctx_), 0);
  std::vector<std::string> ops;
  for (const auto& ex : emu_.log()) {
    // Framed commands are logged by their decimal opcode, so the release 0xEF appears as "239"
    // next to names such as "StartJob:".
    ops.push_back(ex.kind == dravix::emu::ExchangeKind::Xml ? ex.operation + ":" + ex.vendor_operation
                                                              : std::to_string(ex.opcode));
  }
  ASSERT_GE(ops.size(), 5u);
  EXPECT_EQ(ops[0], "StartJob:");
  EXPECT_EQ(ops.back(), "EndJob:");
  // The failed release is sent just once; ending the job does not repeat it.
  EXPECT_EQ(std::count(ops.begin(), ops.end(), std::to_string(0xEF)), 1);
  EXPECT_EQ(lastError(), err(140, 4));  // kept over EndJob
  EXPECT_EQ(ctx_->flags->job_started, 0);
}

// ---- lamp

TEST_F(OperationTest, LampCommandsByMode) {
  ASSERT_EQ(SetLamp(ctx_, 8), 1);
  ASSERT_EQ(SetLamp(ctx_, 1), 1);
  auto ex = exchangesOf(0xD5);
  // Byte 3 of 0xD5 is 1 for mode 8 and 0 for mode 1.
  ASSERT_EQ(ex.size(), 2u);
  EXPECT_EQ(ex[0].request[3], 1);
  EXPECT_EQ(ex[1].request[3], 0);
  EXPECT_EQ(SetLamp(ctx_, 0), 0);
  EXPECT_EQ(lastError(), err(151, 81));
  // Mode 1 was stored by the call before, so the 0 here shows that a refused mode still replaces
  // lamp_mode.
  EXPECT_EQ(ctx_->acq.lamp_mode, 0);
}

// With a CIS sensor the mode is not checked against the known ones: even 77 is accepted, and no
// command goes out. Automatic mode still answers 0 with category 166, a decision reported through
// the error pair.
TEST_F(OperationTest, CisSensorHasNoLampToSwitch) {
  ctx_->ability->SensorType = kSensorCIS;
  EXPECT_EQ(SetLamp(ctx_, 77), 1);
  EXPECT_EQ(SetLamp(ctx_, 0xFF), 1);
  EXPECT_EQ(GetLampStatus(ctx_, 1), 1);
  EXPECT_EQ(GetLampStatus(ctx_, 0xFF), 0);
  EXPECT_EQ(lastError().first, 166);
  EXPECT_TRUE(emu_.log().empty());
}

// A return of 0 does not always mean a fault. In mode 0xFF the decision itself comes back as the
// error category, so a caller has to read last_error to learn it.
TEST_F(OperationTest, LampStatusAndAutomaticDecisions) {
  EXPECT_EQ(GetLampStatus(ctx_, 1), 1);
  device_.script([](auto& s) { s.film_lamp_ready = false; });
  EXPECT_EQ(GetLampStatus(ctx_, 4), 0);
  EXPECT_EQ(lastError().first, 164);
  EXPECT_EQ(GetLampStatus(ctx_, 2), 0);
  EXPECT_EQ(lastError(), err(151, 81));

  // The driver decided: the stored judgement is reported.
  ctx_->acq.auto_judgement = 1;
  EXPECT_EQ(GetLampStatus(ctx_, 0xFF), 0);
  EXPECT_EQ(lastError().first, 167);

  // The device decides: 0xDD to start, 0xDE for the result.
  ctx_->device_info->DeviceDecides = 1;
  emu_.busy(1, 0xEE);
  EXPECT_EQ(SetLamp(ctx_, 0xFF), 1);  // a failed 0xDD does not fail the call
  EXPECT_EQ(exchangesOf(0xDD).size(), 1u);
  // Answer 0 means undecided and comes last, so the check after the loop shows that it leaves the
  // judgement stored for answer 2 in place.
  const std::pair<uint8_t, uint16_t> decisions[] = {{1, 166}, {2, 167}, {0, 164}};
  for (auto [answer, category] : decisions) {
    device_.script([answer](auto& s) { s.auto_decision = answer; });
    EXPECT_EQ(GetLampStatus(ctx_, 0xFF), 0);
    EXPECT_EQ(lastError().first, category);
  }
  EXPECT_EQ(ctx_->acq.auto_judgement, 1);  // from the last decided answer
}

// ---- gamma

TEST_F(OperationTest, GammaBlocksAndToneTables) {
  std::vector<uint16_t> table(65536);
  // A falling ramp, so that a wrong index or swapped bytes changes the value: entry 64 holds
  // 65471.
  for (uint32_t k = 0; k < 65536; ++k) table[k] = static_cast<uint16_t>(65535 - k);
  ctx_->flags->tone_tables = 1;
  for (auto& t : ctx_->tone_tables) t = static_cast<uint16_t*>(std::calloc(65536, 2));
  ASSERT_EQ(SetLamp(ctx_, 1), 1);
  // Channels count from 1 while tone_tables counts from 0. The size is in bytes: 0x20000 is 65536
  // entries of two bytes.
  for (uint8_t c = 1; c <= 3; ++c) ASSERT_EQ(SetGamma(ctx_, table.data(), c, 0x20000), 1);
  const auto blocks = device_.state().gamma_blocks;
  ASSERT_EQ(blocks.size(), 3u);
  for (const auto& b : blocks) {
    // 2072 bytes hold 1024 two-byte samples from offset 20, which end at 2068, and four bytes
    // after them.
    ASSERT_EQ(b.size(), 2072u);
    EXPECT_TRUE(dravix::ops::checksumValid(b.data(), 2072, 16));
    for (uint32_t i = 0; i < 1024; ++i) {
      // Samples are spread so that both ends of the table are hit: i = 1 reads entry 64, since
      // 65535 / 1023 is cut to 64, and i = 1023 reads entry 65535.
      const uint16_t expected = table[i * 65535u / 1023u];
      ASSERT_EQ(b[20 + 2 * i] | (b[21 + 2 * i] << 8), expected) << i;
    }
  }
  for (int c = 0; c < 3; ++c) EXPECT_EQ(std::memcmp(ctx_->tone_tables[c], table.data(), 0x20000), 0);
  // The expansion table comes from the degamma hook, whose entry 1 is host entry 257.
  EXPECT_EQ(ctx_->expansion_table[1], table[257]);
}

TEST_F(OperationTest, GammaInFilmModeOnlyCopiesTheToneTable) {
  std::vector<uint16_t> table(65536, 7);
  ctx_->flags->tone_tables = 1;
  for (auto& t : ctx_->tone_tables) t = static_cast<uint16_t*>(std::calloc(65536, 2));
  ASSERT_EQ(SetLamp(ctx_, 4), 1);
  // Drops whatever the lamp call sent, so the empty log below speaks for SetGamma alone.
  emu_.clearLog();
  ASSERT_EQ(SetGamma(ctx_, table.data(), 2, 0x20000), 1);
  ASSERT_EQ(SetGamma(ctx_, table.data(), 0, 0x20000), 1);
  EXPECT_TRUE(emu_.log().empty());
  EXPECT_EQ(ctx_->tone_tables[1][100], 7);
  EXPECT_EQ(ctx_->tone_tables[0][100], 0);  // channel 0 copies nothing
}

// The refusals come before anything is sent: half the table size, a null table and a failing
// degamma hook all leave the log empty. The hook failure has its own detail, 80 instead of 81.
TEST_F(OperationTest, GammaRefusals) {
  std::vector<uint16_t> table(65536, 1);
  ctx_->acq.lamp_mode = 1;
  EXPECT_EQ(SetGamma(ctx_, table.data(), 0, 0x10000), 0);
  EXPECT_EQ(lastError(), err(151, 81));
  EXPECT_EQ(SetGamma(ctx_, nullptr, 0, 0x20000), 0);
  EXPECT_EQ(lastError(), err(151, 81));
  dravix::ops::testing::g_degamma_fails = true;
  EXPECT_EQ(SetGamma(ctx_, table.data(), 0, 0x20000), 0);
  EXPECT_EQ(lastError(), err(151, 80));
  EXPECT_TRUE(emu_.log().empty());
  // Automatic mode counts as a document mode.
  dravix::ops::testing::g_degamma_fails = false;
  ctx_->acq.lamp_mode = 0xFF;
  EXPECT_EQ(SetGamma(ctx_, table.data(), 0, 0x20000), 1);
  EXPECT_EQ(device_.state().gamma_blocks.size(), 1u);
}

// ---- scan parameters

TEST_F(OperationTest, ParameterBlockOfTheReferenceCase) {
  ctx_->acq.lamp_mode = 1;
  SCANPARAMETER p = request();
  ASSERT_EQ(SetScanParameter(ctx_, &p), 1);
  const auto blocks = device_.state().parameter_blocks;
  ASSERT_EQ(blocks.size(), 1u);
  const std::vector<uint8_t>& b = blocks[0];
  ASSERT_EQ(b.size(), 72u);
  // Offset 15 is 0x38 = 56, the bytes after the 16-byte header. Resolutions carry the top bit:
  // 0x812C is 0x8000 + 300. The last byte is the checksum: the payload before it adds up to 879,
  // and 879 + 0x91 = 1024, which is 0 modulo 256.
  const uint8_t expected[72] = {
      0xD8, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x38, 1, 1, 1, 0, 0, 0, 0, 0,
      0x81, 0x2C, 0x81, 0x2C, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 1, 0x30, 0, 0, 1, 0x34,
      8, 24, 0, 0, 0xFF, 0x81, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0,
      0, 0, 0, 0, 0, 0x91};
  for (int i = 0; i < 72; ++i) EXPECT_EQ(b[i], expected[i]) << "offset " << i;
  // Left 320 is pixel 10, aligned down to 8. The two extra pixels make the width 302, rounded up
  // to 304, a multiple of 16.
  EXPECT_EQ(ctx_->acq.sent_left, 8u);
  EXPECT_EQ(ctx_->acq.sent_width, 304u);
  // 300 lines of the page plus 8, twice the ColorLineDistance of 4 in the 300 dpi record.
  EXPECT_EQ(ctx_->acq.sent_height, 308u);
  EXPECT_EQ(ctx_->acq.current_resolution.ColorLineDistance, 4);
}

TEST_F(OperationTest, SeventyFiveDpi48BitIsScannedAtDoubleResolution) {
  SCANPARAMETER p = request(75, 48);
  p.Left = 0;
  ASSERT_EQ(SetScanParameter(ctx_, &p), 1);
  EXPECT_EQ(ctx_->flags->double_resolution, 1);
  EXPECT_NE(ctx_->work_buffers[1], nullptr);
  const auto b = device_.state().parameter_blocks.back();
  EXPECT_EQ(b[24], 0x80);
  EXPECT_EQ(b[25], 150);
  EXPECT_EQ(b[36] << 24 | b[37] << 16 | b[38] << 8 | b[39], 160);  // 2 x 75, rounded to 16
  EXPECT_EQ(ctx_->acq.current_resolution.XResolution, 150);
  // The flag belongs to one page: a 24-bit page at the same resolution must clear it, or its data
  // would be treated as doubled.
  p = request(75, 24);
  ASSERT_EQ(SetScanParameter(ctx_, &p), 1);
  EXPECT_EQ(ctx_->flags->double_resolution, 0);
}

// The 75 x 75 record still exists, so the lookup has to be made for the pair that is really
// scanned, not only for the pair that was asked for.
TEST_F(OperationTest, SeventyFiveDpi48BitWithoutA150RecordIsRefused) {
  // A previous page leaves its record behind; the substituted 150 x 150 pair has none.
  SCANPARAMETER p = request();
  ASSERT_EQ(SetScanParameter(ctx_, &p), 1);
  ctx_->resolutions[1].SourceKey = 1;  // the flatbed 150 x 150 record becomes a feeder one
  emu_.clearLog();
  p = request(75, 48);
  p.Left = 0;
  EXPECT_EQ(SetScanParameter(ctx_, &p), 0);
  EXPECT_EQ(lastError(), err(151, 100));
  EXPECT_TRUE(exchangesOf(0xD8).empty());
}

TEST_F(OperationTest, SubResolutionEntries) {
  // The 150 record offers 300 x 300 for 24 bits: twice the asked pair.
  SubResList_struct* node = static_cast<SubResList_struct*>(std::calloc(1, sizeof(SubResList_struct)));
  node->kind = 24, node->XResolution = 300, node->YResolution = 300;
  // The context keeps the pointer, so the later edits of node act on the same entry without
  // linking it again.
  ctx_->resolutions[1].pSubResList = node;
  SCANPARAMETER p = request(150, 24);
  ASSERT_EQ(SetScanParameter(ctx_, &p), 1);
  EXPECT_EQ(ctx_->flags->double_resolution, 1);
  EXPECT_EQ(ctx_->scan_param->XResolution, 300);
  // Same pair: nothing changes.
  node->XResolution = node->YResolution = 150;
  ASSERT_EQ(SetScanParameter(ctx_, &p), 1);
  EXPECT_EQ(ctx_->flags->double_resolution, 0);
  // Any other pair is refused.
  node->XResolution = node->YResolution = 600;
  // 600 is four times the asked 150; only the same pair or exactly twice is taken.
  EXPECT_EQ(SetScanParameter(ctx_, &p), 0);
  EXPECT_EQ(lastError(), err(151, 0));
}

TEST_F(OperationTest, ParameterCheckRefusesOutsideTheAbilities) {
  // With the check on, a request is compared with the source's abilities: width 200000 exceeds the
  // flatbed's 81600. The plain request at the end shows that the check lets a fitting page
  // through.
  ctx_->extended->parameter_check = 1;
  SCANPARAMETER p = request();
  p.Width = 200000;
  EXPECT_EQ(SetScanParameter(ctx_, &p), 0);
  EXPECT_EQ(lastError(), err(151, 100));
  p = request();
  p.Source = 4;
  EXPECT_EQ(SetScanParameter(ctx_, &p), 0);
  EXPECT_TRUE(exchangesOf(0xD8).empty());
  p = request();
  EXPECT_EQ(SetScanParameter(ctx_, &p), 1);
}

TEST_F(OperationTest, ParameterRefusals) {
  struct Case {
    const char* name;
    // The lambdas capture nothing, so they convert to plain function pointers.
    void (*change)(SCANPARAMETER&);
  };
  const Case cases[] = {
      {"1 bit", [](SCANPARAMETER& p) { p.BitsPerPixel = 1; }},
      {"film type 2", [](SCANPARAMETER& p) { p.Source = 2; p.FilmType = 2; }},
      {"no resolution record", [](SCANPARAMETER& p) { p.XResolution = p.YResolution = 1200; }},
      {"zero resolution", [](SCANPARAMETER& p) { p.XResolution = 0; }},
      {"resolution above the base", [](SCANPARAMETER& p) { p.XResolution = p.YResolution = 19200; }},
  };
  for (const Case& c : cases) {
    SCANPARAMETER p = request();
    c.change(p);
    // Every case expects the same pair, so an error left by the case before would hide a refusal
    // that stored nothing.
    ctx_->last_error.clear();
    EXPECT_EQ(SetScanParameter(ctx_, &p), 0) << c.name;
    EXPECT_EQ(lastError(), err(151, 100)) << c.name;
  }
  EXPECT_TRUE(exchangesOf(0xD8).empty());
}

// The feeder query 0xF3 comes before the parameter block, and its error (105, 0) keeps 0xD8 from
// being sent.
TEST_F(OperationTest, FeederPageChecksTheFeederWhenNotLockedByTheHost) {
  ctx_->flags->lock_mode = 0;
  device_.script([](auto& s) {
    s.feeder_present = true;
    s.feeder_state = 0x01;
  });
  SCANPARAMETER p = request();
  p.Source = 1;
  EXPECT_EQ(SetScanParameter(ctx_, &p), 0);
  EXPECT_EQ(lastError(), err(105, 0));
  EXPECT_EQ(framedOpcodes(), (Opcodes{0xF3}));
  // With the host's lock mode the feeder is the host's business.
  ctx_->flags->lock_mode = 2;
  emu_.clearLog();
  EXPECT_EQ(SetScanParameter(ctx_, &p), 1);
  EXPECT_EQ(framedOpcodes(), (Opcodes{0xD8}));
  // Byte 16 is the source plus one here: 2 for the feeder, 1 for the flatbed in the reference
  // block.
  EXPECT_EQ(device_.state().parameter_blocks.back()[16], 2);
}

TEST_F(OperationTest, LensAdjustAndInfrared) {
  ctx_->device_info->LensAdjust = 1;
  device_.script([](auto& s) { s.lens_id = 2700; });
  OPURecord opu{};
  // Has to run before the scan parameters, since it stores the lens id that they use.
  ASSERT_EQ(GetOPUMode(ctx_, &opu), 1);
  EXPECT_EQ(ctx_->acq.lens_adjust_id, 2700);
  addRecord(0, 1200, 1200, 0);
  // The list was allocated with four entries, so the 600 entry is replaced instead of adding a
  // fifth.
  ctx_->ability->pResolutionList[3] = {1200, 1200};
  SCANPARAMETER p = request(1200);
  p.Left = 0;
  ASSERT_EQ(SetScanParameter(ctx_, &p), 1);
  const auto b = device_.state().parameter_blocks.back();
  // The added record has line distance 0, so nothing is added for the colour lines and the lens
  // adjustment alone takes one line off the 1200.
  EXPECT_EQ(b[40] << 24 | b[41] << 16 | b[42] << 8 | b[43], 1200 - 1);

  ctx_->acq.lamp_mode = 8;
  p = request();
  ASSERT_EQ(SetScanParameter(ctx_, &p), 1);
  EXPECT_EQ(ctx_->flags->infrared, 1);
  const auto ir = device_.state().parameter_blocks.back();
  EXPECT_EQ(ir[44], 8);
  // Infrared scanning sends 48 bits although the page asked for 24.
  EXPECT_EQ(ir[45], 48);
}

// Three busy answers and one good one make four frames, with a wait of 100 ms after each busy
// answer. The virtual clock counts the 300 ms without really sleeping.
TEST_F(OperationTest, BusyAnswersAreRetriedInVirtualTime) {
  emu_.busy(3, 0x21);
  ASSERT_EQ(SetLamp(ctx_, 1), 1);
  EXPECT_EQ(exchangesOf(0xD5).size(), 4u);
  EXPECT_EQ(clock_.sleptMs(), 300u);
}

// ---- status queries

TEST_F(OperationTest, CalibrationStates) {
  uint8_t state = 9;
  device_.script([](auto& s) { s.calibration_script = {4}; });
  // The scripted 4 is a failure, yet state is still written: 2, together with category 150.
  EXPECT_EQ(GetCalibrationStatus(ctx_, &state), 0);
  EXPECT_EQ(state, 2);
  EXPECT_EQ(lastError().first, 150);
  // A pending error is not overwritten by a query.
  EXPECT_EQ(GetCalibrationStatus(ctx_, &state), 0);
  EXPECT_EQ(exchangesOf(0xDA).size(), 1u);
  // Without this the pending error would block the queries below as well.
  ctx_->last_error.clear();
  device_.script([](auto& s) { s.calibration_script = {2}; });
  EXPECT_EQ(GetCalibrationStatus(ctx_, &state), 1);
  EXPECT_EQ(state, 2);
  // The script held a single answer, so this query finds the calibration finished and gives 0.
  EXPECT_EQ(GetCalibrationStatus(ctx_, &state), 1);
  EXPECT_EQ(state, 0);
}

// The code packs category and detail as category * 256 + detail, so (164, 3) reads 41987. Reading
// it clears the stored error, which is why the next call gives 0.
TEST_F(OperationTest, ScannerStatusReportsPendingErrorsOnce) {
  uint16_t code = 1;
  ASSERT_EQ(GetScannerStatus(ctx_, &code), 1);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(emu_.log().empty());  // flatbed: nothing asked
  setLastErrorDetail(ctx_, 164, 3);
  ASSERT_EQ(GetScannerStatus(ctx_, &code), 1);
  EXPECT_EQ(code, (164 << 8) | 3);
  ASSERT_EQ(GetScannerStatus(ctx_, &code), 1);
  EXPECT_EQ(code, 0);
  // A feeder source whose device reports no feeder.
  ctx_->scan_param->Source = 1;
  ASSERT_EQ(GetScannerStatus(ctx_, &code), 1);
  EXPECT_EQ(code, 155 << 8);
  // Unlike the pending error above, an error found by the query itself stays stored after the
  // call.
  EXPECT_EQ(lastError().first, 155);
}

// The record does not copy the device values one to one: substate 2 becomes 0x10 and unit mode 8
// becomes 4. Feeder state 1 still gives a record, while state 2 fails with (103, 0).
TEST_F(OperationTest, OpuRecordFromTheScannerStatus) {
  device_.script([](auto& s) {
    s.feeder_present = true;
    s.feeder_state = 0x01;
    s.feeder_substate = 1;
    s.unit_mode_a = 2;
    s.unit_mode_b = 8;
  });
  OPURecord r{};
  ASSERT_EQ(GetOPUMode(ctx_, &r), 1);
  EXPECT_EQ(r.bytes[1], 1);
  EXPECT_EQ(r.bytes[2], 1);
  EXPECT_EQ(r.bytes[5], 2);
  EXPECT_EQ(r.bytes[6], 4);
  EXPECT_EQ(ctx_->acq.unit_mode_b, 4);
  device_.script([](auto& s) { s.feeder_substate = 2; });
  ASSERT_EQ(GetOPUMode(ctx_, &r), 1);
  EXPECT_EQ(r.bytes[2], 0x10);
  device_.script([](auto& s) { s.feeder_state = 0x02; });
  EXPECT_EQ(GetOPUMode(ctx_, &r), 0);
  EXPECT_EQ(lastError(), err(103, 0));
  // An answer cut to 16 bytes must be refused with its own error instead of being read as a
  // record.
  emu_.shortAnswer(16);
  EXPECT_EQ(GetOPUMode(ctx_, &r), 0);
  EXPECT_EQ(lastError(), err(155, 52));
}

TEST_F(OperationTest, DataStatusAndReadStatus) {
  SCANPARAMETER p = request();
  p.Output16Bit = 1;
  ASSERT_EQ(SetScanParameter(ctx_, &p), 1);
  EXPECT_EQ(ctx_->flags->expand16, 1);
  ReadStatusRecord rs{};
  ASSERT_EQ(GetReadStatus(ctx_, &rs), 1);
  // Expected and delivered lines are both 0 here, and that must not count as a finished page.
  EXPECT_EQ(rs.page_end, 0u);
  EXPECT_EQ(rs.length, 0u);
  device_.script([](auto& s) { s.data_status_value = 0x01020304; });
  uint32_t words[3];
  ASSERT_EQ(GetDataStatus(ctx_, words), 1);
  // The host is told the page it asked for, not the sent area: 300 pixels, not 304, with three
  // channels of two bytes, 1800 bytes a line. Likewise 300 lines, not 308.
  EXPECT_EQ(words[0], 300u * 3 * 2);
  EXPECT_EQ(words[1], 300u);
  EXPECT_EQ(words[2], 0x01020304u);
  // GetDataStatus also sets the line count that GetReadStatus compares with, so the page end
  // depends on this call.
  EXPECT_EQ(ctx_->acq.expected_lines, 300u);
  ctx_->acq.delivered_lines = 300;
  ASSERT_EQ(GetReadStatus(ctx_, &rs), 1);
  EXPECT_EQ(rs.page_end, 1u);
  // A new page starts without the last page's line count.
  ASSERT_EQ(SetScanParameter(ctx_, &p), 1);
  EXPECT_EQ(ctx_->acq.expected_lines, 0u);
}

TEST_F(OperationTest, CropStatus) {
  uint8_t crop = 9;
  device_.script([](auto& s) { s.crop_value = 5; });
  ASSERT_EQ(GetCropStatus(ctx_, &crop), 1);
  EXPECT_EQ(crop, 5);
  device_.script([](auto& s) { s.crop_valid = 0; });
  EXPECT_EQ(GetCropStatus(ctx_, &crop), 0);
  // An invalid answer overwrites the caller's value with 0, so the earlier 5 cannot be taken for a
  // new result.
  EXPECT_EQ(crop, 0);
  EXPECT_EQ(lastError().first, 121);
}

// ---- AG data, buttons, host errors

TEST_F(OperationTest, AGDataRoundTrip) {
  uint16_t values[22];
  for (int i = 0; i < 22; ++i) values[i] = static_cast<uint16_t>(1000 + 37 * i);
  ASSERT_EQ(SetAGData(ctx_, values), 1);
  uint16_t back[22];
  ASSERT_EQ(GetAGData(ctx_, back), 1);
  // Only 21 of the 22 words make the round trip; the last, sent as 1777, comes back as 0.
  for (int i = 0; i < 21; ++i) EXPECT_EQ(back[i], values[i]);
  EXPECT_EQ(back[21], 0);
  emu_.failWrites(1);
  // Filled with a value other than 0 to prove that a failed read clears the whole buffer.
  std::fill(back, back + 22, 0xFFFF);
  EXPECT_EQ(GetAGData(ctx_, back), 0);
  for (uint16_t v : back) EXPECT_EQ(v, 0);
  EXPECT_EQ(lastError(), err(155, 50));
}

TEST_F(OperationTest, PushButtons) {
  uint8_t index[64];
  // The fill pattern shows that action 0 clears all 64 bytes of the index and not just the first
  // ones.
  std::memset(index, 0xAA, sizeof index);
  ASSERT_EQ(ReadPushButton(ctx_, 0, index), 1);
  for (uint8_t b : index) EXPECT_EQ(b, 0);
  device_.script([](auto& s) { s.button_state = 0xFF; });
  ASSERT_EQ(ReadPushButton(ctx_, 1, index), 1);
  EXPECT_EQ(index[0], 0x80);
  EXPECT_EQ(index[3], 4);
  // A button state of 3 is not accepted from the device and gives (155, 51), whereas a bad
  // argument gives (151, 81).
  device_.script([](auto& s) { s.button_state = 3; });
  EXPECT_EQ(ReadPushButton(ctx_, 1, index), 0);
  EXPECT_EQ(lastError(), err(155, 51));
  EXPECT_EQ(ReadPushButton(ctx_, 2, index), 0);
  EXPECT_EQ(lastError(), err(151, 81));
  EXPECT_EQ(ReadPushButton(ctx_, 1, nullptr), 0);
  EXPECT_EQ(lastError(), err(151, 81));
}

// Format 1 replaces the flags, while format 2 adds to them: 0x10 gains bit 0, and bit 1 as well
// once there are buttons, giving 0x13. Format 2 also leaves the second field as the caller set it.
TEST_F(OperationTest, ButtonSetUp) {
  ButtonInfoRecord info{0x10, 9, 9};
  ctx_->format_type = 1;
  ASSERT_EQ(InitialButton(ctx_, &info), 1);
  EXPECT_EQ(info.flags, 3u);
  EXPECT_EQ(info.count, 1);
  EXPECT_EQ(info.second, 0);
  ctx_->format_type = 2;
  ctx_->job->button_count = 0;
  info = {0x10, 9, 7};
  ASSERT_EQ(InitialButton(ctx_, &info), 1);
  EXPECT_EQ(info.flags, 0x11u);
  EXPECT_EQ(info.count, 0);
  EXPECT_EQ(info.second, 7);
  ctx_->job->button_count = 2;
  ASSERT_EQ(InitialButton(ctx_, &info), 1);
  EXPECT_EQ(info.flags, 0x13u);
  EXPECT_EQ(info.count, 2);
  EXPECT_EQ(InitialButton(ctx_, nullptr), 0);
  EXPECT_EQ(lastError(), err(151, 81));
}

TEST_F(OperationTest, HostErrorToDevice) {
  ASSERT_EQ(SetErrorToDevice(ctx_, 2), 1);
  // A copy of the state, so it has to be fetched again after the next call.
  auto s = device_.state();
  EXPECT_EQ(s.last_host_error[1], 1);
  EXPECT_EQ(s.last_host_error[0], 0);
  ASSERT_EQ(SetErrorToDevice(ctx_, 0), 1);
  s = device_.state();
  EXPECT_EQ(s.last_host_error[1], 0);
  for (const auto& ex : exchangesOf(0xDF)) EXPECT_TRUE(ex.checksum_ok);
}

// A sense triple from the device is translated into an error category, here 178, and fails the
// call that met it.
TEST_F(OperationTest, SenseErrorsReachTheContext) {
  emu_.senseError({0x04, 0x60, 0x00});  // lamp failure
  EXPECT_EQ(SetLamp(ctx_, 1), 0);
  EXPECT_EQ(lastError().first, 178);
}

}  // namespace

namespace {

// Shared with the hook, which is a plain function and cannot reach the fixture. The test that
// counts calls resets it first.
uint16_t g_linearity_calls = 0;

// Adds one to every tone-table entry, standing in for the linearity composition.
uint16_t addOne(LLDContext* ctx) {
  ++g_linearity_calls;
  for (auto* t : ctx->tone_tables) {
    for (uint32_t i = 0; i < 65536; ++i) t[i] = static_cast<uint16_t>(t[i] + 1);
  }
  return 0;
}

// Returns the feeder's error code to the unlock, with 0 for none; the missing-paper error 105 is
// passed over.
uint16_t feederCheckWhileConfirming(LLDContext* ctx) { return ADFStatusCheck_Without_NoPaperError(ctx); }

TEST_F(OperationTest, LinearityIsComposedFromTheHostTablesOnEveryPage) {
  hooks_.acquisition.adjustLinearity = addOne;
  g_linearity_calls = 0;
  ctx_->device_info->LinearityMask[0] = 0x04;  // flatbed, 24 bits
  ctx_->flags->tone_tables = 1;
  for (auto& t : ctx_->tone_tables) t = static_cast<uint16_t*>(std::calloc(65536, 2));
  std::vector<uint16_t> table(65536);
  for (uint32_t k = 0; k < 65536; ++k) table[k] = static_cast<uint16_t>(k / 2);
  ctx_->acq.lamp_mode = 1;
  for (uint8_t c = 1; c <= 3; ++c) ASSERT_EQ(SetGamma(ctx_, table.data(), c, 0x20000), 1);
  SCANPARAMETER p = request();
  ASSERT_EQ(SetScanParameter(ctx_, &p), 1);
  ASSERT_EQ(SetScanParameter(ctx_, &p), 1);  // a second page of the job
  EXPECT_EQ(g_linearity_calls, 2);
  for (int c = 0; c < 3; ++c) {
    // Entry 1000 holds 1000 / 2 = 500, and one composition makes it 501. Composing the second page
    // from the first page's result would give 502.
    EXPECT_EQ(ctx_->tone_tables[c][1000], 501) << c;  // composed once, not twice
  }
}

TEST_F(OperationTest, FeederCheckWhileTheUnlockHoldsTheSequence) {
  // The thread confirmation runs a feeder status command while the unlock holds the
  // sequence mutex: no self-deadlock, and the feeder error fails the unlock.
  hooks_.acquisition.confirmThreadEnd = feederCheckWhileConfirming;
  ctx_->scan_param->Source = 1;
  device_.script([](auto& s) {
    s.feeder_present = true;
    s.feeder_state = 0x02;
  });
  EXPECT_EQ(UnlockScanner(ctx_), 0);
  EXPECT_EQ(framedOpcodes(), (Opcodes{0xEF, 0xF3}));
  EXPECT_EQ(lastError(), err(103, 0));
  // A transport failure of the check is stored for the caller to find.
  emu_.failWrites(1);
  // The unlock's feeder error is still stored; clearing it makes sure that the pair read next
  // comes from the failed write.
  ctx_->last_error.clear();
  EXPECT_NE(ADFStatusCheck_With_NoPaperError(ctx_), 0);
  EXPECT_EQ(lastError(), err(155, 50));
  device_.script([](auto& s) {
    s.feeder_state = 0x01;
    s.feeder_substate = 1;
  });
  // The same feeder state gives 105 from this check and 0 from the other one, which also leaves
  // last_error empty.
  EXPECT_EQ(ADFStatusCheck_With_NoPaperError(ctx_), 105);
  ctx_->last_error.clear();
  EXPECT_EQ(ADFStatusCheck_Without_NoPaperError(ctx_), 0);
  EXPECT_EQ(lastError(), err(0, 0));
}

TEST_F(OperationTest, FeederErrorAtTheUnlockInJobModeStillEndsTheJob) {
  hooks_.acquisition.confirmThreadEnd = feederCheckWhileConfirming;
  ctx_->job->job_mode = 1;
  ctx_->scan_param->Source = 1;
  ASSERT_EQ(LockScanner(ctx_, 2), 1);
  // The feeder fault is set after the lock, so it can only show up in the check made during the
  // unlock.
  device_.script([](auto& s) {
    s.feeder_present = true;
    s.feeder_state = 0x02;
  });
  // Leaves only the unlock's traffic in the log, so the counts below cover the release, the feeder
  // query and the end of the job.
  emu_.clearLog();
  EXPECT_EQ(UnlockScanner(ctx_), 0);
  std::vector<std::string> ops;
  for (const auto& ex : emu_.log()) {
    ops.push_back(ex.kind == dravix::emu::ExchangeKind::Xml ? ex.operation + ":" + ex.vendor_operation
                                                              : std::to_string(ex.opcode));
  }
  ASSERT_GE(ops.size(), 3u);
  EXPECT_EQ(ops.back(), "EndJob:");
  EXPECT_EQ(std::count(ops.begin(), ops.end(), std::to_string(0xEF)), 1);
  EXPECT_EQ(std::count(ops.begin(), ops.end(), std::to_string(0xF3)), 1);
  EXPECT_EQ(lastError(), err(103, 0));  // the feeder error is kept over EndJob
  EXPECT_EQ(ctx_->flags->job_started, 0);
}

}  // namespace
