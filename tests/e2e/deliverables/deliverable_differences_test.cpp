// What differs between the driver deliverables, seen through the exported road: the
// category a host reads for one device answer, and the commands a page sends.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/e2e/deliverables/deliverables.h"
#include "tests/e2e/scan/scan_harness.h"

namespace deliverables_e2e {
namespace {

// One flatbed model of each deliverable.
struct Subject {
  const char* deliverable;
  int32_t product_id;
};
constexpr Subject kSubjects[] = {
    {"dravixlld595", 0x2ac3}, {"dravixlld568", 0x2aae}, {"dravixlld547", 0x2aa5}, {"dravixlld514", 0x2a8a}};

constexpr int kNone = -2;  // the answer does not fail the call

// A driver initialised on its model, with the emulator behind its callbacks.
struct Session {
  Library& drv;
  dravix::fixtures::ScannerModel model;
  dravix::emu::Emulator emu;
  scan_e2e::ScannerDevice scanner;
  ApiAbilityRecord ability{};
  bool ready = false;

  explicit Session(const Subject& s, bool feeder = false, bool job_mode = false)
      : drv(library(s.deliverable)),
        model(modelFor(s.product_id, job_mode)),
        emu(dravix::emu::emulatorModelOf(model)),
        scanner(emu) {
    std::string error;
    if (!drv.lib || !scan_e2e::writeTable(model, &error)) return;
    emu.install();
    scanner.script([feeder](scan_e2e::ScannerState& st) { st.feeder_present = feeder; });
    drv.set_tblpath(scan_e2e::tableDir().c_str());
    ability.version = 0x101;
    ready = drv.init_driver(&dravix::emu::Emulator::readCallback, &dravix::emu::Emulator::writeCallback) == 0 &&
            drv.init_scanner(s.product_id, 2, nullptr) == 0 && drv.get_ability(&ability) == 0;
  }
  ~Session() { drv.terminate(); }

  // The default model, or its XML job-mode form (a format-2 table).
  static dravix::fixtures::ScannerModel modelFor(int32_t id, bool job_mode) {
    dravix::fixtures::ScannerModel m = *dravix::fixtures::find_scanner_model(id);
    if (job_mode) m.format_type = 2, m.xml_job_mode = true;
    return m;
  }

  int32_t setPage(int32_t source = 0) {
    uint32_t reserved = 0;
    // A feeder page takes the feeder's whole area (the models with a parameter check
    // refuse a smaller one).
    if (source) {
      return drv.set_parameter(300, 300, 0, 0, static_cast<int32_t>(ability.feeder.width),
                               static_cast<int32_t>(ability.feeder.height), 4, 8, source,
                               scan_e2e::identityGamma().data(), &reserved);
    }
    return drv.set_parameter(300, 300, 1200, 1200, 2400, 2400, 4, 8, source, scan_e2e::identityGamma().data(),
                             &reserved);
  }
  int32_t setFlatbedPage() { return setPage(0); }
  // A set-parameter result: success for kNone, else -1 with the category the host reads;
  // the page is ended either way.
  void expectPageResult(int32_t result, int category) {
    uint32_t got = 0;
    drv.get_status(&got);
    if (category == kNone) {
      EXPECT_EQ(result, 0);
    } else {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(static_cast<int>(got), category);
    }
    drv.end_scan();
  }
  // The opcodes of the framed commands sent so far, as "d0 d7 ..".
  std::string commands() const {
    std::string out;
    for (const dravix::emu::Exchange& e : emu.log()) {
      char b[8];
      std::snprintf(b, sizeof b, "%s%02x", out.empty() ? "" : " ", e.opcode);
      out += e.kind == dravix::emu::ExchangeKind::Framed ? b : " " + e.operation;
    }
    return out;
  }
};


// The models here support a network port (155 is remapped to 145); the CCD model of
// 595 adjusts its lens (120 and 190 stay), the CIS models do not (141, 191).
struct AnswerCase {
  const char* name;
  void (*script)(dravix::emu::Emulator& emu);
  int categories[4];  // 595, 568, 547, 514
};

void scriptSense(dravix::emu::Emulator& emu, uint8_t key, uint8_t asc, uint8_t ascq) {
  emu.senseError({key, asc, ascq}, 1);
}

const AnswerCase kAnswers[] = {
    {"Sense2_04_03", [](dravix::emu::Emulator& e) { scriptSense(e, 0x2, 0x04, 0x03); }, {250, 250, 104, 104}},
    {"Sense3_3A_81", [](dravix::emu::Emulator& e) { scriptSense(e, 0x3, 0x3A, 0x81); }, {104, 104, 104, 250}},
    {"Sense4_80_06", [](dravix::emu::Emulator& e) { scriptSense(e, 0x4, 0x80, 0x06); }, {190, 191, 250, 250}},
    {"Sense5_20_00", [](dravix::emu::Emulator& e) { scriptSense(e, 0x5, 0x20, 0x00); }, {145, 145, 250, 250}},
    {"SenseB_21_80", [](dravix::emu::Emulator& e) { scriptSense(e, 0xB, 0x21, 0x80); }, {145, 145, 250, 250}},
    {"Sense0_00_00", [](dravix::emu::Emulator& e) { scriptSense(e, 0x0, 0x00, 0x00); }, {250, 250, 250, 250}},
    {"Busy22Once", [](dravix::emu::Emulator& e) { e.busy(1, 0x22); }, {kNone, 140, 140, 140}},
    {"Busy21Once", [](dravix::emu::Emulator& e) { e.busy(1, 0x21); }, {kNone, kNone, kNone, kNone}},
    {"BusyFF", [](dravix::emu::Emulator& e) { e.busy(1, 0xFF); }, {120, 141, 141, 141}},
    {"StatusWord4242", [](dravix::emu::Emulator& e) { e.statusWord(0x4242); }, {250, 250, 250, 250}},
};

class AnswerCategory : public ::testing::TestWithParam<AnswerCase> {};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

TEST_P(AnswerCategory, PerDeliverable) {
  const AnswerCase& c = GetParam();
  for (size_t i = 0; i < std::size(kSubjects); ++i) {
    if (!built(kSubjects[i].deliverable)) continue;
    SCOPED_TRACE(kSubjects[i].deliverable);
    Session s(kSubjects[i]);
    ASSERT_TRUE(s.ready);
    c.script(s.emu);
    s.expectPageResult(s.setFlatbedPage(), c.categories[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, AnswerCategory, ::testing::ValuesIn(kAnswers),
                         [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

// Job answers of an XML job-mode model: 568 knows no "RetryCommand" and retries only
// "PCScanning".
struct JobAnswerCase {
  const char* detail;
  int categories[2];  // 595, 568
};

const JobAnswerCase kJobAnswers[] = {
    {"PCScanning", {kNone, kNone}},
    {"DeviceBusy", {140, 140}},
    {"RetryCommand", {kNone, 250}},
};

TEST(JobAnswerCategory, PerDeliverable) {
  const Subject subjects[] = {{"dravixlld595", 0x2ac3}, {"dravixlld568", 0x2aae}};
  for (const JobAnswerCase& c : kJobAnswers) {
    for (size_t i = 0; i < std::size(subjects); ++i) {
      if (!built(subjects[i].deliverable)) continue;
      SCOPED_TRACE(std::string(subjects[i].deliverable) + " " + c.detail);
      Session s(subjects[i], false, true);
      ASSERT_TRUE(s.ready);
      s.emu.xmlError(c.detail, 1);
      const int32_t r = s.setFlatbedPage();
      ASSERT_NE(s.commands().find("StartJob"), std::string::npos) << "no job was started";
      s.expectPageResult(r, c.categories[i]);
    }
  }
}

// A feeder model of each deliverable.
constexpr Subject kFeederSubjects[] = {
    {"dravixlld595", 0x2ac6}, {"dravixlld568", 0x2ab1}, {"dravixlld547", 0x2aa2}, {"dravixlld514", 0x2a90}};

struct OrderCase {
  const char* name;
  int32_t source;  // 0 flatbed, 1 feeder
  int pages;       // set-parameter calls without an end between them
  const char* commands[4];  // 595, 568, 547, 514: the framed commands, then the results
};

// db reserve, f3 scanner status (OPU mode, feeder check), d5 lamp (CCD models only),
// ee gamma, d8 scan parameter, ef release. 547 locks before its first OPU query and
// asks twice on a feeder's first page; 514 locks on every call (a second page without
// an end is refused) and asks once; 568 checks the feeder after the release, 547/514
// send the status command there and check a feeder after it.
const OrderCase kOrders[] = {
    {"FlatbedTwoPages",
     0,
     2,
     {"db f3 d5 ee ee ee d8 f3 d8 ef =0 =0", "db f3 ee ee ee d8 f3 d8 ef =0 =0",
      "db f3 ee ee ee d8 f3 d8 ef f3 =0 =0", "db f3 ee ee ee d8 ef f3 =0 =-1"}},
    {"FeederTwoPages",
     1,
     2,
     {"f3 db f3 ee ee ee d8 f3 d8 ef =0 =0", "f3 db f3 ee ee ee d8 f3 d8 ef f3 =0 =0",
      "db f3 f3 ee ee ee d8 f3 d8 ef f3 f3 =0 =0", "db f3 ee ee ee d8 ef f3 f3 =0 =-1"}},
};

class PageCommandOrder : public ::testing::TestWithParam<OrderCase> {};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

TEST_P(PageCommandOrder, PerDeliverable) {
  const OrderCase& c = GetParam();
  for (size_t i = 0; i < std::size(kSubjects); ++i) {
    const Subject& subject = c.source == 0 ? kSubjects[i] : kFeederSubjects[i];
    if (!built(subject.deliverable)) continue;
    SCOPED_TRACE(subject.deliverable);
    Session s(subject, c.source != 0);
    ASSERT_TRUE(s.ready);
    s.emu.clearLog();
    std::string results;
    for (int p = 0; p < c.pages; ++p) {
      results += " =" + std::to_string(s.setPage(c.source));
      uint32_t category = 0;
      s.drv.get_status(&category);
      if (category) results += "/" + std::to_string(category);
    }
    s.drv.end_scan();
    EXPECT_EQ(s.commands() + results, c.commands[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(Orders, PageCommandOrder, ::testing::ValuesIn(kOrders),
                         [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace deliverables_e2e
