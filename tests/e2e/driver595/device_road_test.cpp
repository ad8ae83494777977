// Through the exported functions of libdravixlld595 on a model initialised from its
// table: what the host sees of the device's busy, status, sense and job answers;
// init repeated without terminate.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "tests/e2e/driver595/device_road.h"

namespace {

using namespace dravix_e2e;

// One fault scripted on the first page's commands, what set-parameter returns, the
// category tolvi_get_status then reports, and how many exchanges the page took.
struct FaultCase {
  const char* name;
  RoadSetup setup;
  std::function<void(emu::Emulator&)> script;
  int32_t result;
  uint32_t category;
  size_t exchanges;  // 0: not checked; a failed lock is undone with a release
};

TEST_F(DeviceRoad, DeviceAnswersReachTheHost) {
  const FaultCase cases[] = {
      // Busy 0x21 and 0x22 are waited out (100 ms each); the page goes on.
      {"busy 0x21 thrice", {}, [](emu::Emulator& e) { e.busy(3, 0x21, 0xDB); }, 0, 0, 3 + 7},
      {"busy 0x22 twice", {}, [](emu::Emulator& e) { e.busy(2, 0x22, 0xD8); }, 0, 0, 2 + 7},
      {"busy 0x00", {}, [](emu::Emulator& e) { e.busy(1, 0x00, 0xDB); }, -1, 140, 2},
      {"busy 0xEE", {}, [](emu::Emulator& e) { e.busy(1, 0xEE, 0xDB); }, -1, 140, 2},
      {"busy 0x42", {}, [](emu::Emulator& e) { e.busy(1, 0x42, 0xDB); }, -1, 140, 2},
      // Reason 0xFF is 120; the lens-less CIS model reports it as 141.
      {"busy 0xFF CCD", {}, [](emu::Emulator& e) { e.busy(1, 0xFF, 0xDB); }, -1, 120, 2},
      {"busy 0xFF CIS", {0x2ac6}, [](emu::Emulator& e) { e.busy(1, 0xFF, 0xDB); }, -1, 141, 2},
      {"unknown status word", {}, [](emu::Emulator& e) { e.statusWord(0x1234, 1, 0xDB); }, -1, 250, 2},
      // A short answer is 155; a model with a network port reports it as 145.
      {"short answer", {0x2ac3, 4, false}, [](emu::Emulator& e) { e.shortAnswer(7); }, -1, 155, 2},
      {"short answer, network model", {}, [](emu::Emulator& e) { e.shortAnswer(7); }, -1, 145, 2},
      // Sense data through the error table: the command, then request sense.
      {"sense 151", {}, [](emu::Emulator& e) { e.senseError({0x05, 0x26, 0x00}, 1, 0xDB); }, -1, 151, 3},
      {"sense 110 on the flatbed", {}, [](emu::Emulator& e) { e.senseError({0x0B, 0x00, 0x00}, 1, 0xD8); }, -1, 110,
       0},
      // The read callback is retried three times on USB, once on the network.
      {"two failed reads, USB", {}, [](emu::Emulator& e) { e.failReads(2); }, 0, 0, 7},
      {"one failed read, network", {0x2ac3, -1, false}, [](emu::Emulator& e) { e.failReads(1); }, -1, 155, 2},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    d = {};
    ASSERT_NO_FATAL_FAILURE(start(c.setup));
    c.script(*device);
    EXPECT_EQ(setParameter(), c.result);
    EXPECT_EQ(status(), c.category);
    EXPECT_EQ(status(), 0u);  // cleared by the first query
    if (c.exchanges) {
      EXPECT_EQ(device->exchangeCount(), c.exchanges) << ::testing::PrintToString(trace());
    }
  }
}

// Requests that no model can scan: refused with 151 before the device hears of them,
// whether or not the model has the parameter check. The bed of 0x2ac3 is 81600 x
// 112256 units (the extended flatbed adds 1920 lines); 0x2ac9 has a centring feeder.
struct BoundsCase {
  const char* name;
  int32_t pid;
  int32_t source;
  int32_t x_res, y_res, left, top, width, height;
  int32_t result;
};

TEST_F(DeviceRoad, RequestsOutsideTheSourceNeverReachTheDevice) {
  constexpr int32_t kMax = 2147483647, kMin = -kMax - 1;
  const BoundsCase cases[] = {
      {"whole extended bed", 0x2ac3, 0, 300, 300, 0, 0, 81600, 112256 + 1920, 0},
      {"width of a million units", 0x2ac3, 0, 300, 300, 0, 0, 1000000, kInch, -1},
      {"largest width", 0x2ac3, 0, 300, 300, 0, 0, kMax, kInch, -1},
      {"largest height", 0x2ac3, 0, 300, 300, 0, 0, kInch, kMax, -1},
      {"past the right edge", 0x2ac3, 0, 300, 300, 81600 - kInch + 1, 0, kInch, kInch, -1},
      {"past the bottom", 0x2ac3, 0, 300, 300, 0, 112256 + 1920, kInch, 1, -1},
      {"starts outside", 0x2ac3, 0, 300, 300, kMax, kMax, kInch, kInch, -1},
      {"negative left", 0x2ac3, 0, 300, 300, -kInch, 0, 2 * kInch, kInch, -1},
      {"negative width", 0x2ac3, 0, 300, 300, kInch, 0, -kInch, kInch, -1},
      {"negative height", 0x2ac3, 0, 300, 300, 0, kInch, kInch, kMin, -1},
      {"resolution that wraps to 300", 0x2ac3, 0, 65836, 300, 0, 0, kInch, kInch, -1},
      {"resolution 0", 0x2ac3, 0, 300, 0, 0, 0, kInch, kInch, -1},
      {"negative resolution", 0x2ac3, 0, -300, 300, 0, 0, kInch, kInch, -1},
      {"feeder, smallest width", 0x2ac9, 1, 300, 300, 0, 0, kMin, kInch, -1},
      {"feeder, largest width", 0x2ac9, 1, 300, 300, 0, 0, kMax, kInch, -1},
      {"feeder both sides, largest left", 0x2ac9, 2, 300, 300, kMax, 0, kInch, kInch, -1},
  };
  for (const BoundsCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    d = {};
    ASSERT_NO_FATAL_FAILURE(start({c.pid}));
    scanner->script([](emu::ScannerState& s) { s.feeder_present = true; });
    EXPECT_EQ(d.set_parameter(c.x_res, c.y_res, c.left, c.top, c.width, c.height, 5, 8, c.source, gamma.data(),
                              &reserved),
              c.result);
    if (c.result != 0) {
      EXPECT_EQ(status(), 151u);
      EXPECT_EQ(device->exchangeCount(), 0u) << ::testing::PrintToString(trace());
    } else {
      EXPECT_EQ(trace().back(), "D8");
    }
    EXPECT_EQ(d.end_scan(), 0);
  }
}

TEST_F(DeviceRoad, FeederAbortIsReportedAsStoppedAndStopsTheRelease) {
  ASSERT_NO_FATAL_FAILURE(start({0x2ac9}));
  scanner->script([](emu::ScannerState& s) { s.feeder_present = true; });
  device->senseError({0x0B, 0x00, 0x00}, 1, 0xD8);
  EXPECT_EQ(setParameter(1, 8 * kInch, 6 * kInch), -1);
  EXPECT_EQ(status(), 111u);
  // The stop flag the abort set goes out with the release.
  device->clearLog();
  ASSERT_EQ(d.end_scan(), 0);
  ASSERT_EQ(trace(), (Trace{"EF"}));
  EXPECT_EQ(device->log()[0].request[6], 1);
  EXPECT_EQ(scanner->state().last_stop_flag, 1);
}

TEST_F(DeviceRoad, AbilityVersionIsCheckedInTheHighBitsOnly) {
  ASSERT_NO_FATAL_FAILURE(start({}));
  uint32_t version = 0;
  ASSERT_EQ(d.get_ability_ver(&version), 0);
  EXPECT_EQ(version, 0x101u);
  struct {
    uint32_t asked;
    int32_t result;
  } const cases[] = {{0x101, 0}, {0x100, 0}, {0x1FF, 0}, {0x201, -1}, {0x001, -1}, {0x10101, -1}};
  for (const auto& c : cases) {
    ApiAbilityRecord record{};
    record.version = c.asked;
    EXPECT_EQ(d.get_ability(&record), c.result) << std::hex << c.asked;
    if (c.result == 0) {
      EXPECT_EQ(record.resolution_count, 7u);
    }
  }
  EXPECT_EQ(d.get_ability_ver(nullptr), -1);
}

TEST_F(DeviceRoad, JobModeOrder) {
  ASSERT_NO_FATAL_FAILURE(start({0x2ac9, 4, true, true}));
  device->setJobId("00000042");
  // StartJob answered "PCScanning", then "RetryCommand": sent again after 100 ms.
  device->xmlError("PCScanning", 1);
  device->xmlError("RetryCommand", 1);
  ASSERT_EQ(setParameter(), 0);
  const Trace page = trace();
  ASSERT_GE(page.size(), 5u);
  EXPECT_EQ((Trace{page.begin(), page.begin() + 5}),
            (Trace{"StartJob[00000001]", "StartJob[00000001]", "StartJob[00000001]", "VendorCmd:ModeShift[00000042]",
                   "DB"}));
  // Inside the job the mode is shifted once: no further job commands on this page.
  EXPECT_EQ(std::count_if(page.begin() + 4, page.end(), [](const std::string& s) { return s[0] > 'F'; }), 0);
  EXPECT_EQ(page.back(), "D8");

  // The job ends with the release; an error answer to EndJob is dropped.
  device->clearLog();
  device->xmlError("IllegalJobID", 1);
  EXPECT_EQ(d.end_scan(), 0);
  EXPECT_EQ(trace(), (Trace{"EF", "EndJob[00000042]"}));
  EXPECT_EQ(status(), 0u);
}

TEST_F(DeviceRoad, JobModeWithoutAJobShiftsBeforeEachCommand) {
  ASSERT_NO_FATAL_FAILURE(start({0x2ac9, 4, true, true}));
  uint32_t calibrating = 7;
  EXPECT_EQ(d.get_calibration_status(&calibrating), 0);
  EXPECT_EQ(calibrating, 0u);
  EXPECT_EQ(trace(), (Trace{"VendorCmd:ModeShift[ ]", "DA"}));
}

}  // namespace

namespace {

using namespace dravix_e2e;

bool pluginLoaded(const char* file) {
  const std::string path = std::string(std::getenv("DRAVIX_LIB_DIR")) + "/" + file;
  void* h = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

TEST_F(DeviceRoad, InitAgainWithoutTerminateThenTerminate) {
  ASSERT_NO_FATAL_FAILURE(start({}));
  FlatbedInfoRecord info{};
  ASSERT_EQ(d.init_scanner(0x2ac3, 2, &info), 0);  // the first context is ended first
  EXPECT_EQ(info.highest_x_resolution, 2400u);
  EXPECT_FALSE(pluginLoaded("libdravixlld595c.so"));
  EXPECT_EQ(d.terminate(), 0);
  EXPECT_EQ(d.terminate(), -1);
  EXPECT_FALSE(pluginLoaded("libdravixlld595c.so"));
  EXPECT_EQ(device->exchangeCount(), 0u);
}

}  // namespace
