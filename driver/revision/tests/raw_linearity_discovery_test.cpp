// Discovery's linearity with the raw reader bound: the six tables of a whole raw file
// arrive in a zeroed buffer; a short or missing file fails the device information with
// (252, 21), of which a single-number build keeps 252.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "driver/core/profile.h"
#include "driver/revision/line_linearity.h"
#include "driver/revision/policies.h"
#include "driver/tables/device_info.h"
#include "driver/tables/fentor_session.h"
#include "driver/tables/tests/fake_plugin.h"
#include "tools/fixtures/linearity_writer/linearity_writer.h"
#include "tools/fixtures/models/model_tables.h"

namespace {

using dravix::fixtures::ModelDescription;
using dravix::fixtures::RawLinearitySet;
namespace rev = dravix::revision;

// A model of the fixtures whose flatbed takes linearity at 48 bits from `name`.
ModelDescription withLinearity(const std::string& name) {
  // Works on its own copy of the fixture's description and appends rows, so the rows already in
  // the model stay in front of the new ones.
  ModelDescription d = dravix::fixtures::table_description(*dravix::fixtures::find_scanner_model(0x2ac3));
  for (auto& c : d.value_categories) {
    if (c.number == 11) c.records[0].rows.push_back(dravix::fixtures::value_row({1, 4}, {38, 1, 1}));
  }
  // Value categories are found by their number above, whereas this text category is taken by its
  // position in the list.
  d.text_categories[1].records[0].rows.push_back(dravix::fixtures::text_row({}, {56, name, 1}));
  return d;
}

// The working directory and the driver profile belong to the whole process, so SetUp changes them
// and TearDown must put them back before the next test.
class RawLinearityDiscovery : public ::testing::Test {
 protected:
  void SetUp() override {
    // The policies are bound before the profile that points to them is installed.
    rev::bindLineLinearity(policies_);
    setDriverProfile(&profile_);
    old_ = std::filesystem::current_path();
    // The process id keeps test processes that run at the same time out of each other's directory.
    dir_ = std::filesystem::temp_directory_path() / ("dravix-rawlin-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);  // the parameter directory
  }
  void TearDown() override {
    releaseParamInfo(&device_.pLineHookParam);
    releaseParamInfo(&device_.pLinearityParam);
    deallocFentorParam(&info_);
    fake_plugin::uninstall();
    // Leaves the directory before deleting it, so that the process is not left in one that no
    // longer exists.
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
    // The installed profile is a member of this fixture and must not stay registered once the
    // fixture is gone.
    dravix::setDriverProfile(nullptr);
  }
  // Device information of the model; the error as a code when it fails.
  bool derive(const std::string& name, uint16_t* error) {
    // The description is kept in a member because install receives its address and the calls below
    // still run against it.
    model_ = withLinearity(name);
    fake_plugin::install(&model_);
    uint16_t open_error = 0;
    // A failed open returns with *error untouched. The test's initial 0 then stays and cannot pass
    // for the expected pair.
    if (!fentorOpen(&info_, "qrt.tbl", "", &open_error)) return false;
    // The category goes into the high byte and the detail into the low byte, so one comparison
    // checks both.
    const bool ok = GetDeviceInfoFromFentor(&device_, info_, "USB") != 0;
    *error = static_cast<uint16_t>(info_->ErrorCategory << 8 | info_->ErrorDetail);
    return ok;
  }

  dravix::DriverPolicies policies_{};
  dravix::DriverProfile profile_{"earlier", nullptr, 0, nullptr, &policies_};
  ModelDescription model_;
  FENTORINFO* info_ = nullptr;
  DeviceInfo_struct device_{};
  std::filesystem::path old_, dir_;
};

TEST_F(RawLinearityDiscovery, WholeRawFileFillsTheSixTables) {
  ASSERT_TRUE(dravix::fixtures::WriteRawLinearityFile("lnr.bin", RawLinearitySet(0), RawLinearitySet(1)));
  uint16_t error = 0;
  ASSERT_TRUE(derive("lnr.bin", &error)) << error;
  ASSERT_NE(device_.pLinearityParam, nullptr);
  const auto* t = static_cast<const uint16_t*>(device_.pLinearityParam->data);
  ASSERT_NE(t, nullptr);
  // This is the last entry of set 1's first table, the fourth of the six; the next check reads the
  // third table, the last one of set 0.
  EXPECT_EQ(t[3 * 65536 + 65535], RawLinearitySet(1).tables[0][65535]);
  EXPECT_EQ(t[2 * 65536 + 1234], RawLinearitySet(0).tables[2][1234]);
}

class RefusedRawFile : public RawLinearityDiscovery, public ::testing::WithParamInterface<const char*> {};

TEST_P(RefusedRawFile, FailsTheDeviceInformation) {
  // The file lacks one whole table of 65536 values. It is written for both parameters, while
  // missing.bin is not created at all, so one test covers both refusals.
  ASSERT_TRUE(dravix::fixtures::WriteRawLinearityFile("short.bin", RawLinearitySet(0), RawLinearitySet(1),
                                                      rev::kLinearityValues - 65536));
  uint16_t error = 0;
  EXPECT_FALSE(derive(GetParam(), &error));
  // 252 * 256 + 21 = 64533.
  EXPECT_EQ(error, 252 << 8 | 21);
  // No partly filled table may remain after the refusal.
  EXPECT_EQ(device_.pLinearityParam->data, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Files, RefusedRawFile, ::testing::Values("short.bin", "missing.bin"));

}  // namespace
