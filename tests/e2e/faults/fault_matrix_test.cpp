// The fault matrix: each device fault injected at each command of a small flatbed
// page, of a feeder page and (XML faults) of a job-mode page. Every case ends with the
// page read whole and right, or with a failure whose category the fault explains;
// after it the driver terminates with no thread left (leaks show under the sanitizer
// build), and a once-only fault leaves the device usable for the next page.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "driver/runtime/clock.h"
#include "tests/e2e/scan/scan_session.h"
#include "tests/support/process_usage.h"

namespace {

using scan_e2e::ScanSession;
namespace emu = dravix::emu;

enum class Fault {
  kFailedWrite,
  kFailedReads,  // every read of the answer fails, one more than the host I/O tries
  kShortAnswer0,
  kShortAnswer4,
  kOversizedAnswer,
  kBusy21Once,
  kBusy21Always,
  kBusy22Once,
  kBusy22Always,
  kBusyOtherOnce,
  kBusyOtherAlways,
  kSenseError,
  kErrorStatusWord,
  kPcScanningOnce,
  kPcScanningAlways,
  kRetryCommandOnce,
  kRetryCommandAlways,
};

constexpr uint32_t kAlways = 1u << 20;
constexpr uint32_t kReadTries = 3;

struct FaultCase {
  const char* name;
  Fault fault;
  bool xml;    // injected at XML commands of a job-mode page
  bool once;   // the device is well again after it
  std::set<uint32_t> categories;  // what a failure may report
};

// What a failure caused by each fault may report: a transfer failure (155, or 145 on
// this model, which is also sold with a network port) or the device's unknown error
// (250) for what breaks the exchange itself; busy (140) for a device that stays busy,
// and 250 for a busy read command, which the read thread does not retry; the sense
// table's category for a sense error (lamp failure).
const std::vector<FaultCase>& Faults() {
  const std::set<uint32_t> transfer{145, 155, 250}, busy{140, 250};
  static const std::vector<FaultCase> faults = {
      {"FailedWrite", Fault::kFailedWrite, false, true, transfer},
      {"FailedReadsPastTheRetries", Fault::kFailedReads, false, true, transfer},
      {"ShortAnswer0", Fault::kShortAnswer0, false, true, transfer},
      {"ShortAnswer4", Fault::kShortAnswer4, false, true, transfer},
      {"OversizedAnswer", Fault::kOversizedAnswer, false, true, transfer},
      {"Busy21Once", Fault::kBusy21Once, false, true, busy},
      {"Busy21Always", Fault::kBusy21Always, false, false, busy},
      {"Busy22Once", Fault::kBusy22Once, false, true, busy},
      {"Busy22Always", Fault::kBusy22Always, false, false, busy},
      {"BusyOtherOnce", Fault::kBusyOtherOnce, false, true, busy},
      {"BusyOtherAlways", Fault::kBusyOtherAlways, false, false, busy},
      {"SenseError", Fault::kSenseError, false, true, {178}},
      {"ErrorStatusWord", Fault::kErrorStatusWord, false, true, {250}},
      {"PCScanningOnce", Fault::kPcScanningOnce, true, true, {}},
      {"PCScanningAlways", Fault::kPcScanningAlways, true, false, {140}},
      {"RetryCommandOnce", Fault::kRetryCommandOnce, true, true, {}},
      {"RetryCommandAlways", Fault::kRetryCommandAlways, true, false, {140}},
  };
  return faults;
}

void Inject(emu::Emulator& e, Fault f) {
  switch (f) {
    case Fault::kFailedWrite: e.failWrites(1); break;
    case Fault::kFailedReads: e.failReads(kReadTries + 1); break;
    case Fault::kShortAnswer0: e.shortAnswer(0); break;
    case Fault::kShortAnswer4: e.shortAnswer(4); break;
    case Fault::kOversizedAnswer: e.oversizedReads(1); break;
    case Fault::kBusy21Once: e.busy(1, 0x21); break;
    case Fault::kBusy21Always: e.busy(kAlways, 0x21); break;
    case Fault::kBusy22Once: e.busy(1, 0x22); break;
    case Fault::kBusy22Always: e.busy(kAlways, 0x22); break;
    case Fault::kBusyOtherOnce: e.busy(1, 0x10); break;
    case Fault::kBusyOtherAlways: e.busy(kAlways, 0x10); break;
    case Fault::kSenseError: e.senseError({0x04, 0x60, 0x00}); break;
    case Fault::kErrorStatusWord: e.statusWord(0x2020); break;
    case Fault::kPcScanningOnce: e.xmlError("PCScanning"); break;
    case Fault::kPcScanningAlways: e.xmlError("PCScanning", kAlways); break;
    case Fault::kRetryCommandOnce: e.xmlError("RetryCommand"); break;
    case Fault::kRetryCommandAlways: e.xmlError("RetryCommand", kAlways); break;
  }
}

// The driver's exported functions, linked into this program.
const dravix_e2e::Driver595Library& InProcessDriver() {
  static const dravix_e2e::Driver595Library api = [] {
    dravix_e2e::Driver595Library a;
    a.init_driver = &tolvi_init_driver;
    a.set_tblpath = &tolvi_set_tblpath;
    a.init_scanner = &tolvi_init_scanner;
    a.get_ability_ver = &tolvi_get_ability_ver;
    a.get_ability = &tolvi_get_ability;
    a.set_parameter = &tolvi_set_parameter;
    a.start_scan = &tolvi_start_scan;
    a.get_parameters = &tolvi_get_parameters;
    a.read_scan = &tolvi_read_scan;
    a.end_scan = &tolvi_end_scan;
    a.do_cancel = &tolvi_do_cancel;
    a.get_status = &tolvi_get_status;
    a.get_calibration_status = &tolvi_get_calibration_status;
    a.terminate = &tolvi_terminate_scanner;
    return a;
  }();
  return api;
}

// Counts the commands the driver writes and injects the fault at one of them.
struct Injector {
  emu::Emulator* device = nullptr;
  bool xml = false;   // count XML commands, else framed ones
  int at = -1;        // command index; -1: none
  int count = 0;
  Fault fault = Fault::kFailedWrite;
};
Injector g_injector;

int32_t InjectingWrite(const uint8_t* buffer, uint32_t length) {
  const bool xml = length > 0 && buffer[0] == '<';
  if (xml == g_injector.xml && g_injector.device) {
    if (g_injector.count == g_injector.at) Inject(*g_injector.device, g_injector.fault);
    ++g_injector.count;
  }
  return emu::Emulator::writeCallback(buffer, length);
}

enum class Page { kFlatbed, kFeeder, kJob };

const char* PageName(Page p) { return p == Page::kFlatbed ? "flatbed" : p == Page::kFeeder ? "feeder" : "job"; }

struct Outcome {
  int32_t result = 0;  // the first failing call's result
  uint32_t category = 0;
  bool imageRight = false;
  int commands = 0;  // commands of the kind counted
  bool nextPageRight = false;
};

// The page's samples as the device's chart draws them, at the page's place on the glass.
bool ImageRight(ScanSession& s, Page page, const std::vector<uint8_t>& image) {
  const ScanParametersReport& r = s.report();
  const int32_t conv = s.conversionResolution();
  int64_t leftBase = conv;
  if (page == Page::kFeeder && s.ability().feeder.centring == 1)
    leftBase += (int64_t{s.ability().feeder.width} - conv / 2) / 2;
  const int64_t top = conv / 5 / (conv / 300), left = leftBase / (conv / 300);
  const emu::PageRequest req = s.device().lastRequest();
  if (image.size() != size_t{r.bytes_per_line} * r.lines) return false;
  for (uint32_t j = 0; j < r.lines; ++j)
    for (uint32_t i = 0; i < r.bytes_per_line / 3; ++i)
      for (int c = 0; c < 3; ++c)
        if (image[size_t{j} * r.bytes_per_line + 3 * i + c] !=
            static_cast<uint8_t>(scan_e2e::SessionPageValue(req, top + j, left + i, c)))
          return false;
  return true;
}

// One page with the fault at command `at` (-1: none), then (when the page failed) a
// cancel and, on request, a second clean page.
Outcome RunCase(Page page, const FaultCase* fc, int at, bool nextPage) {
  Outcome o;
  ScanSession s(&InProcessDriver());
  std::string error;
  const bool feeder = page == Page::kFeeder;
  if (!s.open(feeder, 2, &error, page == Page::kJob, &InjectingWrite)) {
    ADD_FAILURE() << error;
    return o;
  }
  g_injector = Injector{};
  g_injector.device = &s.emulator();
  g_injector.xml = fc && fc->xml;
  g_injector.at = at;
  if (fc) g_injector.fault = fc->fault;
  std::vector<uint8_t> image;
  o.result = s.setPage(feeder ? 1 : 0);
  if (o.result == 0) o.result = s.scan(-1, &image);
  if (o.result == 0) o.result = s.driver().end_scan();
  if (o.result != 0) {
    o.category = s.statusCategory();
    s.driver().do_cancel();
  }
  o.imageRight = o.result == 0 && ImageRight(s, page, image);
  o.commands = g_injector.count;
  if (nextPage) {
    g_injector.at = -1;
    image.clear();
    o.nextPageRight = s.setPage(feeder ? 1 : 0) == 0 && s.scan(-1, &image) == 0 && ImageRight(s, page, image) &&
                      s.driver().end_scan() == 0;
  }
  g_injector = Injector{};
  s.close();
  return o;
}

// Threads of this process once none above `expected` is still on its way out.
size_t ThreadsAfterExit(size_t expected) {
  // A joined thread can stay listed for a moment while the kernel finishes its exit.
  size_t now = dravix_test::ThreadCount();
  for (int wait = 0; wait < 2500 && now > expected; ++wait) {  // up to 5 s on a loaded machine
    usleep(2000);
    now = dravix_test::ThreadCount();
  }
  return now;
}

class FaultMatrix : public ::testing::TestWithParam<Page> {
 protected:
  dravix::VirtualClock clock_;
};

TEST_P(FaultMatrix, EveryFaultAtEveryCommandEndsCleanly) {
  const Page page = GetParam();
  // The page without a fault: how many commands of each kind it sends. Threads are
  // counted after it, when a sanitizer's own helper thread has started.
  const Outcome plain = RunCase(page, nullptr, -1, false);
  ASSERT_EQ(plain.result, 0);
  ASSERT_TRUE(plain.imageRight);
  const size_t threads = ThreadsAfterExit(1);
  int framed = 0, xml = 0;
  {
    FaultCase probe{"probe", Fault::kFailedWrite, true, true, {}};
    xml = RunCase(page, &probe, -1, false).commands;
    framed = plain.commands;
  }
  ASSERT_GT(framed, 5);
  if (page == Page::kJob) {
    ASSERT_GT(xml, 0);
  }
  int cases = 0;
  for (const FaultCase& fc : Faults()) {
    if (fc.xml && page != Page::kJob) continue;
    const int commands = fc.xml ? xml : framed;
    for (int at = 0; at < commands; ++at) {
      SCOPED_TRACE(std::string(PageName(page)) + " page, " + fc.name + " at command " + std::to_string(at));
      const Outcome o = RunCase(page, &fc, at, fc.once);
      ++cases;
      if (o.result == 0) {
        EXPECT_TRUE(o.imageRight) << "a page that succeeded must be the device's page";
      } else {
        EXPECT_TRUE(fc.categories.count(o.category)) << "failure reported with category " << o.category;
      }
      if (fc.once) {
        EXPECT_TRUE(o.nextPageRight) << "the next page after a once-only fault";
      }
      EXPECT_EQ(ThreadsAfterExit(threads), threads) << "a thread was left";
    }
  }
  std::printf("%s page: %d cases (%d framed and %d XML commands)\n", PageName(page), cases, framed, xml);
}

INSTANTIATE_TEST_SUITE_P(Pages, FaultMatrix, ::testing::Values(Page::kFlatbed, Page::kFeeder, Page::kJob),
                         [](const auto& info) { return std::string(PageName(info.param)); });

}  // namespace
