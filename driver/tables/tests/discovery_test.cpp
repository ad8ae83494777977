// Discovery reading the model tables through the built codec plug-in, in process:
// the error each missing piece leaves in the device context.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "dravix_driver.h"
#include "driver/core/context.h"
#include "driver/core/operations.h"
#include "driver/core/table_path.h"
#include "driver/tables/fentor_access.h"
#include "driver/tables/fentor_loader.h"
#include "tools/fixtures/models/model_tables.h"

namespace {

namespace fs = std::filesystem;

class Discovery : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin_ = std::string(std::getenv("DRAVIX_LIB_DIR")) + "/libdravixlld514c.so";
    dir_ = fs::temp_directory_path() / ("dravix-discovery-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    std::strncpy(fentor_path, dir_.c_str(), sizeof(fentor_path) - 1);
    rows_[0] = {0x2ac6, "KW763 series", plugin_.c_str(), "qrt2ac6d.tbl"};
    rows_[1] = {0x2ac3, "KW693 series", "libdravix-no-such-plugin.so", "qrt2ac3d.tbl"};
    rows_[2] = {0x2ac9, "KW803 series", std::getenv("DRAVIX_BROKEN_PLUGIN"), "qrt2ac9d.tbl"};
    profile_ = {"test", rows_, 3, &hooks_};
    dravix::setDriverProfile(&profile_);
  }
  void TearDown() override {
    dravix::setDriverProfile(nullptr);
    std::memset(fentor_path, 0, sizeof(fentor_path));
    fs::remove_all(dir_);
  }
  void write(int32_t pid, const dravix::fixtures::ModelDescription& d) {
    std::string error;
    ASSERT_TRUE(dravix::fixtures::write_file((dir_ / dravix::fixtures::table_file_name(pid)).string(),
                                             dravix::fixtures::table_bytes(d), &error));
  }
  // Runs discovery; the context's last error, the context terminated afterwards.
  int run(uint16_t pid, uint16_t* category, uint16_t* detail) {
    LLDContext* ctx = nullptr;
    const int ok = FindScannerEx(&ctx, "USB", pid);
    *category = ctx ? ctx->last_error.category() : 0;
    *detail = ctx ? ctx->last_error.detail() : 0;
    EXPECT_FALSE(pluginLoaded() && ok);
    TerminateScanner(&ctx);
    EXPECT_FALSE(pluginLoaded());
    return ok;
  }
  std::string plugin_;
  fs::path dir_;
  dravix::DriverModelRow rows_[3];
  const dravix::CoreHooks hooks_{dravix::modelTableHooks(), {}};
  dravix::DriverProfile profile_{};
};

TEST_F(Discovery, ReadsTheTablesAndUnloadsThePlugin) {
  write(0x2ac6, dravix::fixtures::table_description(*dravix::fixtures::find_scanner_model(0x2ac6)));
  LLDContext* ctx = nullptr;
  iom_usb_speed = -1;  // a network device, as tolvi_init_scanner records it
  ASSERT_EQ(FindScannerEx(&ctx, "NET", 0x2ac6), 1);
  iom_usb_speed = 0;
  EXPECT_FALSE(pluginLoaded());
  EXPECT_EQ(ctx->ability->PortType, 8);  // wired network first
  EXPECT_EQ(ctx->device_info->NetworkPollInterval, ctx->device_info->PollInterval8);
  EXPECT_EQ(ctx->format_type, 2u);
  EXPECT_EQ(ctx->extended->flatbed_area[3], 111840);
  EXPECT_EQ(ctx->job->button_count, 2);
  EXPECT_EQ(ctx->resolution_count, 11u);
  EXPECT_EQ(ctx->fentor, nullptr);
  TerminateScanner(&ctx);
}

TEST_F(Discovery, EachMissingPieceLeavesItsCategory) {
  uint16_t category = 0, detail = 0;
  // No table file: the plug-in cannot open it.
  EXPECT_EQ(run(0x2ac6, &category, &detail), 0);
  EXPECT_EQ(category, 252);
  EXPECT_EQ(detail, 1);
  // A plug-in that does not load.
  EXPECT_EQ(run(0x2ac3, &category, &detail), 0);
  EXPECT_EQ(category, 252);
  EXPECT_EQ(detail, 40);
  // A plug-in that loads but lacks FTGetTable, with a table file in place.
  write(0x2ac9, dravix::fixtures::table_description(*dravix::fixtures::find_scanner_model(0x2ac9)));
  EXPECT_EQ(run(0x2ac9, &category, &detail), 0);
  EXPECT_EQ(category, 252);
  EXPECT_EQ(detail, 40);
  // A table without main value 27.
  auto d = dravix::fixtures::table_description(*dravix::fixtures::find_scanner_model(0x2ac6));
  std::erase_if(d.main_values, [](const auto& v) { return v.id == 27; });
  write(0x2ac6, d);
  EXPECT_EQ(run(0x2ac6, &category, &detail), 0);
  EXPECT_EQ(category, 151);
  EXPECT_EQ(detail, 82);
}

}  // namespace
