// libdravixlld595 opened by a front end: tolvi_init_scanner reads each model's table
// file through the plug-in, hands out the ability record, unloads the plug-in and
// sends nothing to the device.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dravix_driver.h"
#include "tools/fixtures/models/model_tables.h"

namespace {

namespace fs = std::filesystem;
using dravix::fixtures::ScannerModel;

// The callbacks are plain functions with no context argument, so both count here. SetUp sets it
// back to 0, and the tests expect it still to be 0 after their last init.
int g_traffic = 0;
// Counts before it fails, so an attempt shows even when the driver handles the -1 quietly. The
// buffer and the length are left as they were.
int32_t countingRead(uint8_t*, uint32_t*) {
  ++g_traffic;
  return -1;
}
int32_t countingWrite(const uint8_t*, uint32_t) {
  ++g_traffic;
  return -1;
}

// One loaded copy of the driver and its exported functions.
struct Driver {
  void* lib = nullptr;
  int32_t (*setTblPath)(const char*) = nullptr;
  int32_t (*initDriver)(DravixReadCallback, DravixWriteCallback) = nullptr;
  int32_t (*initScanner)(int32_t, int32_t, FlatbedInfoRecord*) = nullptr;
  int32_t (*getAbility)(ApiAbilityRecord*) = nullptr;
  int32_t (*getStatus)(uint32_t*) = nullptr;
  int32_t (*terminate)() = nullptr;

  // RTLD_NOW makes an unresolved function symbol fail here and not at its first call; RTLD_LOCAL
  // keeps the driver's names from serving libraries loaded later. After a failed dlopen the
  // pointers stay null, which ok() reports.
  explicit Driver(const std::string& path) {
    lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    setTblPath = reinterpret_cast<decltype(setTblPath)>(dlsym(lib, "tolvi_set_tblpath"));
    initDriver = reinterpret_cast<decltype(initDriver)>(dlsym(lib, "tolvi_init_driver"));
    initScanner = reinterpret_cast<decltype(initScanner)>(dlsym(lib, "tolvi_init_scanner"));
    getAbility = reinterpret_cast<decltype(getAbility)>(dlsym(lib, "tolvi_get_ability"));
    getStatus = reinterpret_cast<decltype(getStatus)>(dlsym(lib, "tolvi_get_status"));
    terminate = reinterpret_cast<decltype(terminate)>(dlsym(lib, "tolvi_terminate_scanner"));
  }
  ~Driver() {
    if (lib) dlclose(lib);
  }
  bool ok() const { return lib && setTblPath && initDriver && initScanner && getAbility && getStatus && terminate; }
};

std::string libDir() { return std::getenv("DRAVIX_LIB_DIR"); }

// RTLD_NOLOAD gives a handle only when the library is already in the process and never loads it.
// The handle counts as a reference, so it is closed again, or the check would itself keep the
// plug-in loaded.
bool pluginStillLoaded(const std::string& dir, const char* file) {
  void* h = dlopen((dir + "/" + file).c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

class TablesE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's tables.
    tables_ = fs::temp_directory_path() / ("dravix-e2e-tables-" + std::to_string(getpid()));
    fs::create_directories(tables_);
    g_traffic = 0;
  }
  // Takes the isolated driver copies too, as they lie in subfolders of tables_; their Driver
  // objects are gone by then.
  void TearDown() override { fs::remove_all(tables_); }
  // A failed ASSERT leaves only this helper: the failure is recorded and the calling test goes on.
  void writeTable(const dravix::fixtures::ModelDescription& d, int32_t pid) {
    std::string error;
    ASSERT_TRUE(dravix::fixtures::write_file((tables_ / dravix::fixtures::table_file_name(pid)).string(),
                                             dravix::fixtures::table_bytes(d), &error))
        << error;
  }
  // Runs init on driver d; *category is what tolvi_get_status reports afterwards.
  int32_t init(Driver& d, int32_t pid, FlatbedInfoRecord* flatbed, uint32_t* category) {
    d.setTblPath(tables_.c_str());
    d.initDriver(countingRead, countingWrite);
    const int32_t r = d.initScanner(pid, 2, flatbed);
    *category = 0xDEAD;
    // 0xDEAD was stored first so that a status call that returns 0 without writing its result is
    // caught when the caller compares the category with 0.
    EXPECT_EQ(d.getStatus(category), 0);
    return r;
  }
  fs::path tables_;
};

// One model's row. The Low, High and Preview numbers are positions in xs and ys: for 0x2ac3, 6 is
// 2400 and preview 1 is 150. Widths and heights count 9600 to the inch, so 81600 is 8.5 inches. A
// feederWidth or duplexHeight of 0 means the record must report that unit absent.
struct Expected {
  int32_t pid;
  const char* plugin;
  uint32_t sensorClass;
  uint32_t method;
  uint32_t calibration, warmup;
  std::vector<uint32_t> xs, ys;
  uint32_t maximum;
  uint32_t flatWidth, flatHeight, flatLow, flatHigh, flatPreview;
  uint32_t feederWidth, feederHeight, feederHigh;
  uint32_t duplexHeight;
};

// Hand-computed from the model descriptions: the tall 1200 x 2400 of the KW693 is
// listed as 2400 x 2400; CCD flatbeds reach 112256 (297 mm at 9600 per inch); the
// KW763's CIS glass keeps its 111840; feeders take 216 mm by 14 in (one side) and
// 297 mm (both sides).
const Expected kExpected[] = {
    {0x2ac3, "libdravixlld595c.so", 1, 0x1, 90, 40, {75, 150, 200, 300, 600, 1200, 2400},
     {75, 150, 200, 300, 600, 1200, 2400}, 2400, 81600, 112256, 0, 6, 1, 0, 0, 0, 0},
    {0x2ac6, "libdravixlld598c.so", 2, 0x3, 45, 5, {75, 150, 200, 300, 600, 1200},
     {75, 150, 200, 300, 600, 1200}, 1200, 81600, 111840, 0, 5, 1, 81664, 134400, 4, 0},
    {0x2ac9, "libdravixlld601c.so", 1, 0x7, 90, 40, {75, 150, 200, 300, 600, 1200, 2400},
     {75, 150, 200, 300, 600, 1200, 2400}, 2400, 81600, 112256, 0, 6, 1, 81664, 134400, 4, 112256},
};

TEST_F(TablesE2E, EachModelOfTheDriverHandsOutItsAbilityRecord) {
  // One loaded driver serves all rows, so the test also covers initialising it again for another
  // model after terminate.
  Driver d(libDir() + "/libdravixlld595.so");
  ASSERT_TRUE(d.ok()) << dlerror();
  for (const Expected& e : kExpected) {
    SCOPED_TRACE(e.pid);
    std::string error;
    ASSERT_TRUE(dravix::fixtures::write_model_table(*dravix::fixtures::find_scanner_model(e.pid), tables_.string(), &error));
    FlatbedInfoRecord flat{};
    uint32_t category = 0;
    ASSERT_EQ(init(d, e.pid, &flat, &category), 0);
    EXPECT_EQ(category, 0u);
    // Asked while the driver is still initialised: the plug-in must be gone when init returns, not
    // only after terminate.
    EXPECT_FALSE(pluginStillLoaded(libDir(), e.plugin));
    ApiAbilityRecord r{};
    r.version = 0x101;
    ASSERT_EQ(d.getAbility(&r), 0);
    EXPECT_EQ(r.sensor_class, e.sensorClass);
    EXPECT_EQ(r.support_method, e.method);
    EXPECT_EQ(r.max_wait_calibration, e.calibration);
    EXPECT_EQ(r.max_wait_warmup, e.warmup);
    // An ASSERT, since the loop below would otherwise compare entries the driver never counted.
    // The loop walks ys with the size of xs, so both lists of a row need equal length.
    ASSERT_EQ(r.resolution_count, e.xs.size());
    for (size_t i = 0; i < e.xs.size(); ++i) {
      EXPECT_EQ(r.x_resolutions[i], e.xs[i]);
      EXPECT_EQ(r.y_resolutions[i], e.ys[i]);
    }
    EXPECT_EQ(r.conversion_resolution, 9600u);
    EXPECT_EQ(r.maximum_resolution, e.maximum);
    EXPECT_EQ(r.flatbed.present, 1u);
    EXPECT_EQ(r.flatbed.width, e.flatWidth);
    EXPECT_EQ(r.flatbed.height, e.flatHeight);
    EXPECT_EQ(r.flatbed.lowest_resolution_index, e.flatLow);
    EXPECT_EQ(r.flatbed.highest_resolution_index, e.flatHigh);
    EXPECT_EQ(r.flatbed.preview_resolution_index, e.flatPreview);
    EXPECT_EQ(r.flatbed.centring, 0u);
    EXPECT_EQ(r.feeder.present, e.feederWidth ? 1u : 0u);
    EXPECT_EQ(r.feeder.width, e.feederWidth);
    EXPECT_EQ(r.feeder.height, e.feederHeight);
    if (e.feederWidth) {
      EXPECT_EQ(r.feeder.highest_resolution_index, e.feederHigh);
      EXPECT_EQ(r.feeder.centring, 1u);
    }
    EXPECT_EQ(r.feeder_duplex.present, e.duplexHeight ? 1u : 0u);
    EXPECT_EQ(r.feeder_duplex.height, e.duplexHeight);
    EXPECT_EQ(r.silent_mode, 1u);
    EXPECT_EQ(r.manual_calibration, 0u);  // bit 1 of ManualCalibration

    // The record that init filled by itself, before get_ability was called, must agree with the
    // ability record.
    EXPECT_EQ(flat.conversion_resolution, 9600u);
    EXPECT_EQ(flat.second_x_resolution, 150u);
    EXPECT_EQ(flat.highest_y_resolution, e.maximum);
    EXPECT_EQ(flat.lowest_x_resolution, 75u);
    EXPECT_EQ(flat.area_height, e.flatHeight);
    EXPECT_EQ(flat.x_count, e.xs.size());
    EXPECT_EQ(d.terminate(), 0);
  }
  EXPECT_EQ(g_traffic, 0);
}

// Copies the driver into a folder of its own, so its plug-in is looked up there.
std::string isolatedDriver(const fs::path& dir, const char* pluginSource) {
  fs::create_directories(dir);
  // The copy is another file, so dlopen loads it as a separate library even when the original is
  // loaded.
  fs::copy_file(libDir() + "/libdravixlld595.so", dir / "libdravixlld595.so", fs::copy_options::overwrite_existing);
  if (pluginSource) {
    fs::copy_file(pluginSource, dir / "libdravixlld595c.so", fs::copy_options::overwrite_existing);
  }
  return (dir / "libdravixlld595.so").string();
}

// Init queries no status, so the host sees -1 and a status of 0: the categories stay in
// the device context, where the discovery test of the tables subsystem checks them.
TEST_F(TablesE2E, InitFailsWhenTablesOrPluginAreMissing) {
  const ScannerModel& m = *dravix::fixtures::find_scanner_model(0x2ac3);
  uint32_t category = 0;

  {  // No table file.
    // Has to come first: the fixture's folder is empty only until a case below writes a table.
    Driver d(libDir() + "/libdravixlld595.so");
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(init(d, 0x2ac3, nullptr, &category), -1);
    EXPECT_EQ(category, 0u);
    d.terminate();
    EXPECT_FALSE(pluginStillLoaded(libDir(), "libdravixlld595c.so"));
  }
  {  // A table without main value 27.
    auto desc = dravix::fixtures::table_description(m);
    std::erase_if(desc.main_values, [](const auto& v) { return v.id == 27; });
    writeTable(desc, 0x2ac3);
    Driver d(libDir() + "/libdravixlld595.so");
    EXPECT_EQ(init(d, 0x2ac3, nullptr, &category), -1);
    EXPECT_EQ(category, 0u);
    d.terminate();
  }
  std::string error;
  // Replaces the table lacking value 27 with a complete one, so that the next two cases fail on
  // the plug-in alone.
  ASSERT_TRUE(dravix::fixtures::write_model_table(m, tables_.string(), &error));
  {  // No plug-in beside the driver.
    Driver d(isolatedDriver(tables_ / "bare", nullptr));
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(init(d, 0x2ac3, nullptr, &category), -1);
    EXPECT_EQ(category, 0u);
    d.terminate();
  }
  {  // A plug-in that lacks FTGetTable.
    Driver d(isolatedDriver(tables_ / "broken", std::getenv("DRAVIX_BROKEN_PLUGIN")));
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(init(d, 0x2ac3, nullptr, &category), -1);
    EXPECT_EQ(category, 0u);
    d.terminate();
    EXPECT_FALSE(pluginStillLoaded((tables_ / "broken").string(), "libdravixlld595c.so"));
  }
  EXPECT_EQ(g_traffic, 0);
}

}  // namespace
