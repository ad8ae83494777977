// The records derived from a model's tables, over the answers of a fake plug-in that
// serves the default model descriptions (and altered copies of them).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "driver/tables/ability_record.h"
#include "driver/tables/device_info.h"
#include "driver/tables/fentor_session.h"
#include "driver/tables/resolution_info.h"
#include "driver/tables/tests/fake_plugin.h"
#include "tools/fixtures/models/model_tables.h"

namespace {

using dravix::fixtures::ModelDescription;
using dravix::fixtures::find_scanner_model;
using dravix::fixtures::table_description;

// Stands in a row's key for any value: the single category 4 row of the film holder test uses it
// to answer for both sizes.
constexpr int32_t kWild = -32768;

// Everything discovery derives, released at the end.
struct Derived {
  FENTORINFO* info = nullptr;
  SCANNERABILITYXP ability{};
  DeviceInfo_struct device{};
  std::vector<ResolutionInfo_struct> records;
  // Kept apart from info because a failed fentorOpen releases the state, and its error code with
  // it.
  uint16_t openError = 0;

  // Runs after a failed step as well; the initializers above leave null whatever that step did not
  // reach. The fake plug-in is removed last, after the state that was opened through it.
  ~Derived() {
    releaseAbilityBlocks(&ability);
    releaseParamInfo(&device.pLineHookParam);
    releaseParamInfo(&device.pLinearityParam);
    for (auto& r : records) std::free(r.pFilterMatrix);
    deallocFentorParam(&info);
    fake_plugin::uninstall();
  }
  // Joins category and detail in one number, so 151 and 82 read as 151 << 8 | 82 = 38738. It needs
  // a state that was opened.
  uint16_t error() const { return static_cast<uint16_t>(info->ErrorCategory << 8 | info->ErrorDetail); }
};

// Runs the derivation steps in discovery's order; the first failing step's number.
int derive(const ModelDescription& d, Derived& out, const char* port = "USB") {
  fake_plugin::install(&d);
  if (!fentorOpen(&out.info, "qrt.tbl", "", &out.openError)) return 1;
  if (!fentorBuildResolutionList(out.info)) return 2;
  if (!GetScannerAbilityXpFromFentor(&out.ability, out.info)) return 3;
  if (!GetDeviceInfoFromFentor(&out.device, out.info, port)) return 4;
  int n = 0;
  if (!resolutionRecordCount(out.info, &n)) return 5;
  // The records must start zeroed: setJaggy frees an earlier pFilterMatrix before it stores a new
  // one, so a stray pointer there would be freed.
  out.records.assign(static_cast<size_t>(n), ResolutionInfo_struct{});
  if (!GetResolutionInfoFromFentor(out.records.data(), out.info)) return 6;
  // The format-2 areas replace those of the ability, so this step has to come after the ability
  // has been built.
  if (out.info->FormatType > 1) {
    Fmt2Attributes a;
    if (!fentorReadFmt2(out.info, &a)) return 7;
    applyFmt2ToAbility(a, &out.ability);
  }
  return 0;
}

ModelDescription describe(int32_t pid) { return table_description(*find_scanner_model(pid)); }

std::vector<std::pair<int, int>> pairs(const SCANNERABILITYXP& a) {
  std::vector<std::pair<int, int>> v;
  for (int i = 0; i < a.ResolutionCount; ++i) v.emplace_back(a.pResolutionList[i].x, a.pResolutionList[i].y);
  return v;
}

// Changes every main value with this id; an id that is not in the description changes nothing and
// raises no error.
void setMainValue(ModelDescription& d, int32_t id, int32_t value) {
  for (auto& v : d.main_values) {
    if (v.id == id) v.value = value;
  }
}

// The pointer leads into the description's own vector, so adding a category afterwards can leave
// it dangling. It is null for a number the model lacks, which the helpers below do not expect.
dravix::fixtures::Category* category(ModelDescription& d, int number) {
  for (auto& c : d.value_categories) {
    if (c.number == number) return &c;
  }
  return nullptr;
}

// Sets the value of every row of a category with this id.
void setRows(ModelDescription& d, int number, int32_t id, int32_t value) {
  // A row keeps its id in values[0] and its value in values[1]; only the first record of the
  // category is touched.
  for (auto& r : category(d, number)->records[0].rows) {
    if (r.values[0] == id) r.values[1] = value;
  }
}

TEST(Derivation, CcdFlatbedWithTallResolution) {
  Derived x;
  ASSERT_EQ(derive(describe(0x2ac3), x), 0) << x.error();
  const SCANNERABILITYXP& a = x.ability;
  EXPECT_STREQ(a.VendorName, "DRAVIX");
  EXPECT_STREQ(a.ModelName, "KW693");
  EXPECT_STREQ(a.FirmVersion, "3.1.0");
  EXPECT_EQ(a.SensorType, kSensorCCD);
  EXPECT_EQ(a.SupportMethod, kMethodFlatbed);
  EXPECT_EQ(a.SupportPortType, 0x1A);
  EXPECT_EQ(a.MaxWaitTime_Calibration, 90);
  EXPECT_EQ(a.MaxWaitTime_Warmup, 40);
  // 1200 x 2400 becomes 2400 x 2400 in the ability list only.
  const std::vector<std::pair<int, int>> want = {{75, 75}, {150, 150}, {200, 200}, {300, 300},
                                                 {600, 600}, {1200, 1200}, {2400, 2400}};
  EXPECT_EQ(pairs(a), want);
  EXPECT_EQ(x.info->ResolutionCount, 7);
  EXPECT_EQ(x.info->pResolutionList[6].x, 1200);
  EXPECT_EQ(a.MaximumResolution, 2400);
  EXPECT_EQ(a.OpticalResolution, 2400);
  EXPECT_EQ(a.ConversionResolution, 9600);
  ASSERT_NE(a.pFlatbed, nullptr);
  EXPECT_EQ(a.pFlatbed->area[2], 81600);
  EXPECT_EQ(a.pFlatbed->area[3], 112256);
  EXPECT_EQ(a.pFlatbed->PreviewRes, 1);
  EXPECT_EQ(a.pFlatbed->LowestResIndex, 0);
  // The range is given as indices, so 6 is the last of the seven pairs, 2400 x 2400.
  EXPECT_EQ(a.pFlatbed->HighestResIndex, 6);
  EXPECT_EQ(a.pFlatbed->Centering, 0);
  EXPECT_EQ(a.pFlatbed->BitDepths, 0x0F);
  EXPECT_EQ(a.pFlatbed->ColorToGray, 1);
  EXPECT_EQ(a.pFlatbed->Rotation, 0);
  // Extended flatbed: 480 more lines at 9600 / 2400.
  EXPECT_EQ(a.pFlatbed_Ex->area[3], 112256 + 4 * 480);
  EXPECT_EQ(a.pADF, nullptr);
  EXPECT_EQ(a.pTPU_RGB, nullptr);
  EXPECT_EQ(a.pSupport->ManualCalibration, 1);
  EXPECT_EQ(a.pSupport->SilentMode, 1);
  EXPECT_EQ(a.pSupport->CarriageLock, 0);

  const DeviceInfo_struct& di = x.device;
  EXPECT_EQ(di.ProductID, 0x2ac3u);
  EXPECT_EQ(di.LensAdjust, 1);
  EXPECT_EQ(di.MinResponseLength, 8);
  EXPECT_EQ(di.ReadRequestSize16, 0x10000u);
  EXPECT_EQ(di.PollInterval8, 50);
  EXPECT_EQ(di.PollInterval16, 100);
  EXPECT_EQ(di.NetworkPollInterval, 0);
  EXPECT_EQ(di.LineOrder[0], 0);
  EXPECT_EQ(di.pLinearityParam, nullptr);
  EXPECT_EQ(di.pLineHookParam, nullptr);

  // Flatbed records only; 1200 x 2400 is stored doubled with its geometry of id 22.
  ASSERT_EQ(x.records.size(), 7u);
  const ResolutionInfo_struct& tall = x.records[6];
  EXPECT_EQ(tall.SourceKey, kSourceKeyFlatbed);
  EXPECT_EQ(tall.XResolution, 2400);
  EXPECT_EQ(tall.YResolution, 2400);
  EXPECT_EQ(tall.SideMultiple, 1);
  EXPECT_EQ(tall.ColorLineDistance, 24u);
  // The stored mode is one lower than the table's value, so 2 comes from a row value of 3.
  EXPECT_EQ(tall.DivisionMode, 2);  // four segments
  ASSERT_NE(tall.pFilterMatrix, nullptr);
  EXPECT_EQ(tall.FilterRows, 3u);
  EXPECT_EQ(tall.FilterColumns, 3u);
  // Element 4 is the centre of the 3 x 3 matrix, row 1 and column 1 counted from 0.
  EXPECT_EQ(tall.pFilterMatrix[4], 4);
  EXPECT_EQ(x.records[0].pFilterMatrix, nullptr);
  EXPECT_EQ(x.records[0].DivisionMode, 0);
  EXPECT_EQ(x.records[0].ColorLineDistance, 1u);
}

TEST(Derivation, CisWithFeederOnFormat2Tables) {
  Derived x;
  // The format-2 step runs as well for this model, so a result of 0 covers all seven failure
  // numbers of derive().
  ASSERT_EQ(derive(describe(0x2ac6), x), 0) << x.error();
  const SCANNERABILITYXP& a = x.ability;
  EXPECT_EQ(a.SensorType, kSensorCIS);
  EXPECT_EQ(a.SupportMethod, kMethodFlatbed | kMethodFeeder);
  EXPECT_EQ(a.pFlatbed->area[3], 111840);  // a CIS keeps the height of its tables
  ASSERT_NE(a.pADF, nullptr);
  EXPECT_EQ(a.pADF->area[2], 81664);
  EXPECT_EQ(a.pADF->area[3], 134400);
  EXPECT_EQ(a.pADF->Centering, 1);
  EXPECT_EQ(a.pADF->LowestResIndex, 0);
  // Indices 0 to 4 are the five feeder resolutions that turn up again as five records below.
  EXPECT_EQ(a.pADF->HighestResIndex, 4);
  EXPECT_EQ(a.pADF->ColorToGray, 0);
  EXPECT_EQ(a.pADF_W, nullptr);
  EXPECT_EQ(x.device.LensAdjust, 0);
  // Flatbed (6) then feeder (5) records.
  ASSERT_EQ(x.records.size(), 11u);
  EXPECT_EQ(x.records[6].SourceKey, kSourceKeyFeeder);
  EXPECT_EQ(x.records[6].XResolution, 75);
  EXPECT_EQ(x.records[5].ColorLineDistance, 0u);
}

TEST(Derivation, WhiteLedCcdWithDuplexFeeder) {
  Derived x;
  ASSERT_EQ(derive(describe(0x2ac9), x), 0) << x.error();
  EXPECT_EQ(x.ability.SensorType, kSensorCCD_WLED1);
  // The duplex flag comes on top of the plain feeder flag, and pADF_W, null for the simplex model
  // above, is now present.
  EXPECT_EQ(x.ability.SupportMethod, kMethodFlatbed | kMethodFeeder | kMethodFeederDuplex);
  ASSERT_NE(x.ability.pADF_W, nullptr);
  EXPECT_EQ(x.ability.pADF_W->area[3], 112256);
  EXPECT_EQ(x.ability.pFlatbed->area[3], 112256);
  EXPECT_EQ(x.device.LineOrder[0], 1);
}

TEST(Derivation, ResolutionListHoldsOnlyThePairsFound) {
  struct Case {
    int32_t declared;
    int32_t listed;
  };
  // The model has seven pairs. A declared 40 is limited to the 7 found, 3 keeps three of them, and
  // 0 or a negative count gives an empty list without making the step fail.
  for (const Case& c : {Case{40, 7}, Case{3, 3}, Case{0, 0}, Case{-5, 0}}) {
    ModelDescription d = describe(0x2ac3);
    setMainValue(d, 27, c.declared);
    Derived x;
    // The steps are called one by one because derive() would go on to the ability, and the list
    // itself is what is looked at here.
    fake_plugin::install(&d);
    ASSERT_EQ(fentorOpen(&x.info, "t", "", &x.openError), 1);
    ASSERT_EQ(fentorBuildResolutionList(x.info), 1);
    EXPECT_EQ(x.info->ResolutionCount, c.listed) << c.declared;
    if (c.listed == 0) {
      // No resolution: the ability has no maximum and the derivation fails.
      EXPECT_EQ(GetScannerAbilityXpFromFentor(&x.ability, x.info), 0);
    }
  }
}

TEST(Derivation, RefusesWhatTheRecordCannotHold) {
  struct Case {
    const char* what;
    void (*alter)(ModelDescription&);
    int failingStep;
    uint16_t error;
  };
  // failingStep is the number derive() returns, and error joins category and detail; 0 means that
  // the step refused without setting an error. In the case of the extra flatbed lines, 0x7FFFFFFF
  // lines times 9600 / 2400 = 4 no longer fit into 32 bits.
  const Case cases[] = {
      {"main value 27 missing",
       [](ModelDescription& d) { std::erase_if(d.main_values, [](auto& v) { return v.id == 27; }); }, 2,
       151 << 8 | 82},
      {"model selector 1", [](ModelDescription& d) { setMainValue(d, 91, 1); }, 3, 151 << 8},
      {"sensor text", [](ModelDescription& d) { d.main_texts[3].text = "LED"; }, 3, 151 << 8},
      {"optical 0", [](ModelDescription& d) { setMainValue(d, 90, 0); }, 3, 0},
      {"resolution id 0 as preview", [](ModelDescription& d) { setRows(d, 5, 36, 0); }, 3, 0},
      {"resolution id 38 in a range", [](ModelDescription& d) { setRows(d, 6, 36, 38); }, 3, 0},
      {"centring 2", [](ModelDescription& d) { setRows(d, 12, 40, 2); }, 3, 0},
      {"bit depth 6", [](ModelDescription& d) { setRows(d, 18, 37, 6); }, 3, 0},
      {"extra flatbed lines past 32 bits", [](ModelDescription& d) { setRows(d, 1, 99, 0x7FFFFFFF); }, 3,
       151 << 8},
      {"answer header of 7", [](ModelDescription& d) { setRows(d, 1, 103, 7); }, 4, 151 << 8},
      {"category query fails", [](ModelDescription&) { fake_plugin::failCategory(12, -2023); }, 3,
       151 << 8 | 19},
  };
  for (const Case& c : cases) {
    ModelDescription d = describe(0x2ac3);
    Derived x;
    // Installed ahead of alter because one alteration injects its failure into the fake itself.
    fake_plugin::install(&d);
    c.alter(d);
    // derive() reinstalls the fake; keep the injected failure.
    if (std::string(c.what) == "category query fails") {
      fake_plugin::install(&d);
      fake_plugin::failCategory(12, -2023);
      ASSERT_EQ(fentorOpen(&x.info, "t", "", &x.openError), 1);
      ASSERT_EQ(fentorBuildResolutionList(x.info), 1);
      EXPECT_EQ(GetScannerAbilityXpFromFentor(&x.ability, x.info), 0);
      // The plug-in's answer -2023 is reported as category 151, detail 19.
      EXPECT_EQ(x.error(), c.error);
      continue;
    }
    EXPECT_EQ(derive(d, x), c.failingStep) << c.what;
    // error() reads through info, which is null when opening failed.
    if (x.info) {
      EXPECT_EQ(x.error(), c.error) << c.what;
    }
  }
}

// Removes every row of a category with this id.
void eraseRows(ModelDescription& d, int number, int32_t id) {
  // Leaves the row out altogether, which the derivation treats differently from a row with value
  // 0.
  std::erase_if(category(d, number)->records[0].rows, [id](const auto& r) { return r.values[0] == id; });
}

// Values that only their use can judge: the read request size of a port is checked
// when a page is read through that port, a missing resolution id row is index 0.
TEST(Derivation, AcceptsWhatOnlyItsUseDecides) {
  struct Case {
    const char* what;
    void (*alter)(ModelDescription&);
    void (*check)(const Derived&);
  };
  const Case cases[] = {
      {"USB only, no network read sizes",
       [](ModelDescription& d) {
         // Rows 25 and 26 feed ReadRequestSize8 and ReadRequestSize16; without them both stay 0
         // and the derivation still succeeds.
         eraseRows(d, 1, 25);
         eraseRows(d, 1, 26);
       },
       [](const Derived& x) {
         EXPECT_EQ(x.device.ReadRequestSize, 0x10000u);
         EXPECT_EQ(x.device.ReadRequestSize8, 0u);
         EXPECT_EQ(x.device.ReadRequestSize16, 0u);
       }},
      {"read size 0", [](ModelDescription& d) { setRows(d, 1, 24, 0); },
       [](const Derived& x) { EXPECT_EQ(x.device.ReadRequestSize2, 0u); }},
      {"read size too large", [](ModelDescription& d) { setRows(d, 1, 26, 0x7FFFFFFF); },
       [](const Derived& x) { EXPECT_EQ(x.device.ReadRequestSize16, 0x7FFFFFFFu); }},
      {"no preview resolution row", [](ModelDescription& d) { eraseRows(d, 5, 36); },
       [](const Derived& x) {
         ASSERT_NE(x.ability.pFlatbed, nullptr);
         // With the row missing, the preview falls back to index 0, which is 75 x 75. A row that
         // is present but holds resolution id 0 is refused in the test above.
         EXPECT_EQ(x.ability.pFlatbed->PreviewRes, 0);
         EXPECT_EQ(x.ability.pFlatbed->HighestResIndex, 6);
       }},
      {"no resolution range rows", [](ModelDescription& d) { eraseRows(d, 6, 36); },
       [](const Derived& x) {
         ASSERT_NE(x.ability.pFlatbed, nullptr);
         // The preview comes from category 5 and the range from category 6, so losing the range
         // rows leaves the preview index at 1.
         EXPECT_EQ(x.ability.pFlatbed->PreviewRes, 1);
         EXPECT_EQ(x.ability.pFlatbed->LowestResIndex, 0);
         EXPECT_EQ(x.ability.pFlatbed->HighestResIndex, 0);
       }},
  };
  for (const Case& c : cases) {
    // The checks are shared lambdas, so the trace is what names the case when one of them fails.
    SCOPED_TRACE(c.what);
    ModelDescription d = describe(0x2ac3);
    c.alter(d);
    Derived x;
    ASSERT_EQ(derive(d, x), 0) << x.error();
    c.check(x);
  }
}

TEST(Derivation, TextsAreBoundedToTheirFields) {
  ModelDescription d = describe(0x2ac3);
  d.main_texts[1].text = "A vendor name much longer than its field";
  d.main_texts[4].text = "A model name longer than twenty characters";
  Derived x;
  ASSERT_EQ(derive(d, x), 0);
  // Eleven characters and the terminator fill a field of 12 bytes.
  EXPECT_STREQ(x.ability.VendorName, "A vendor na");
  // Nineteen characters and the terminator make 20 bytes.
  EXPECT_STREQ(x.ability.ModelName, "A model name longer");
}

TEST(Derivation, FilterTablesAreCheckedAgainstTheirSize) {
  struct Case {
    const char* what;
    size_t word;
    uint32_t value;
    bool ok;
  };
  // A word number stands for byte 24 + 4 x word of the table: word 3 is the columns at 36, word 5
  // the rows at 44 and word 11 the values offset at 68. An offset of 4000 lies past the table, 3 x
  // 0x7FFFFFFF cells exceed the cell limit, and 0xFFFFFFFF reads as -1 columns.
  for (const Case& c : {Case{"values past the end", 11, 4000, false}, Case{"rows overflow", 5, 0x7FFFFFFF, false},
                        Case{"negative columns", 3, 0xFFFFFFFF, false}, Case{"1 x 1", 5, 1, true},
                        Case{"12 x 3 kept", 3, 1, true}}) {
    ModelDescription d = describe(0x2ac3);
    for (auto& t : d.binary_tables) {
      auto& words = t.tree.blocks[0].elements;
      words[c.word] = c.value;
      // The case itself sets the rows; the columns must become 1 too, since the product of both
      // decides.
      if (std::string(c.what) == "1 x 1") words[3] = 1;
      // Puts both counts to 3, overwriting the 1 just stored in word 3, so this case runs with a 3
      // x 3 matrix that must be accepted.
      if (std::string(c.what) == "12 x 3 kept") {
        words[3] = 3;
        words[5] = 3;
      }
    }
    Derived x;
    EXPECT_EQ(derive(d, x) == 0, c.ok) << c.what;
    if (c.ok && std::string(c.what) == "1 x 1") {
      // The counts are recorded although no matrix is kept, so a null matrix does not mean that
      // the counts are 0.
      EXPECT_EQ(x.records[6].pFilterMatrix, nullptr);
      EXPECT_EQ(x.records[6].FilterRows, 1u);
    }
  }
  ModelDescription d = describe(0x2ac3);
  Derived x;
  fake_plugin::install(&d);
  // Set after the install, and the steps below are called singly, because derive() would install
  // the fake again and lose this failure.
  fake_plugin::failTables(true);
  ASSERT_EQ(fentorOpen(&x.info, "t", "", &x.openError), 1);
  ASSERT_EQ(fentorBuildResolutionList(x.info), 1);
  int n = 0;
  ASSERT_EQ(resolutionRecordCount(x.info, &n), 1);
  x.records.assign(static_cast<size_t>(n), ResolutionInfo_struct{});
  // The record step fails as a whole when a filter table that its rows announce cannot be fetched.
  EXPECT_EQ(GetResolutionInfoFromFentor(x.records.data(), x.info), 0);
}

TEST(Derivation, NetworkPollIntervalFollowsThePortKind) {
  DeviceInfo_struct di{};
  di.PollInterval8 = 50;
  di.PollInterval16 = 100;
  // Port kind 2 leaves the interval at 0, while kinds 8 and 16 copy PollInterval8 and
  // PollInterval16.
  chooseNetworkPollInterval(&di, 2);
  EXPECT_EQ(di.NetworkPollInterval, 0);
  chooseNetworkPollInterval(&di, 8);
  EXPECT_EQ(di.NetworkPollInterval, 50);
  chooseNetworkPollInterval(&di, 16);
  EXPECT_EQ(di.NetworkPollInterval, 100);
}

// Linearity masks name a file in the parameter directory (the working directory).
class LinearityTest : public ::testing::Test {
 protected:
  // The working directory belongs to the whole process, so the old one is remembered for TearDown.
  // The process id in the name keeps test runs at the same time apart.
  void SetUp() override {
    old_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() / ("dravix-lin-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    // The directory has to be left before it is removed, and later tests need the old one back.
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  // Adds the two rows that belong together: the mask row in category 11 and the text row 56 that
  // names the file to load.
  static ModelDescription withLinearity(const std::string& name) {
    ModelDescription d = describe(0x2ac3);
    auto& rec = category(d, 11)->records[0];
    rec.rows.push_back(dravix::fixtures::value_row({1, 4}, {38, 1, 1}));
    d.text_categories[1].records[0].rows.push_back(dravix::fixtures::text_row({}, {56, name, 1}));
    return d;
  }
  // Writes a zeroed file with the entry count at byte 20 and one entry at byte 24, whose three
  // offsets at bytes 28, 32 and 36 point to the same table. The size must be at least 40, or these
  // writes leave the buffer.
  static void writeFile(const char* name, int32_t count, uint32_t offset, size_t size) {
    std::vector<unsigned char> bytes(size, 0);
    std::memcpy(&bytes[20], &count, 4);
    for (int t = 0; t < 3; ++t) std::memcpy(&bytes[24 + 4 + 4 * t], &offset, 4);
    FILE* f = std::fopen(name, "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  std::filesystem::path old_, dir_;
};

TEST_F(LinearityTest, LoadsAPlainFileNameFromTheParameterDirectory) {
  // The smallest valid file: 24 header bytes, one entry of 16, and a 131072-byte table at offset
  // 40 that ends exactly at the end of the file.
  writeFile("lin.bin", 1, 40, 40 + 131072);
  ModelDescription d = withLinearity("lin.bin");
  Derived x;
  ASSERT_EQ(derive(d, x), 0) << x.error();
  // The added row is keyed {1, 4}, and 1 << 4 is 0x10.
  EXPECT_EQ(x.device.LinearityMask[0], 0x10);
  ASSERT_NE(x.device.pLinearityParam, nullptr);
  EXPECT_STREQ(x.device.pLinearityParam->path, "lin.bin");
  EXPECT_NE(x.device.pLinearityParam->data, nullptr);
}

TEST_F(LinearityTest, RefusesPathsAndBrokenFiles) {
  writeFile("short.bin", 1, 40, 100);  // the table lies past the end
  // Large enough for a table, so the entry count of 0 is the reason for the refusal.
  writeFile("none.bin", 0, 40, 40 + 131072);
  struct Case {
    const char* name;
    uint16_t error;
  };
  // A name with a directory in it is refused with category 151, apart from the plain names, where
  // a bad layout and a missing file give the same 252 and 21.
  for (const Case& c : {Case{"../lin.bin", 151 << 8}, Case{"/etc/passwd", 151 << 8},
                        Case{"short.bin", 252 << 8 | 21}, Case{"none.bin", 252 << 8 | 21},
                        Case{"missing.bin", 252 << 8 | 21}}) {
    ModelDescription d = withLinearity(c.name);
    Derived x;
    EXPECT_EQ(derive(d, x), 4) << c.name;
    EXPECT_EQ(x.error(), c.error) << c.name;
  }
  // Without a device the file is not read.
  ModelDescription d = withLinearity("missing.bin");
  Derived x;
  EXPECT_EQ(derive(d, x, "FT_NODEVICE"), 0);
  // The parameter entry is still created without a device; only its data stays null.
  EXPECT_EQ(x.device.pLinearityParam->data, nullptr);
}

TEST(Derivation, FilmHoldersCountTheirFramesInEightBits) {
  // A film unit with one holder kind whose sizes add up to more than 255 frames.
  ModelDescription d = describe(0x2ac3);
  // Main value 71 declares the holder kind that the keys of the three new categories refer to.
  d.main_values.push_back({71, 1});
  dravix::fixtures::Category c17{17, {}}, c13{13, {}}, c4{4, {}};
  dravix::fixtures::CategoryRecord r17, r13, r4;
  r17.key_ids = {71};
  r13.key_ids = {71, 72};
  r4.key_ids = {71, 72, 76};
  for (int32_t size : {1, 2}) {
    r17.rows.push_back(dravix::fixtures::value_row({1}, {72, size, 1}));
    // Row 77 gives the number of frames, 6 for size 1 and 4 for size 2, which makes the 10 frames
    // expected below.
    r13.rows.push_back(dravix::fixtures::value_row({1, size}, {77, size == 1 ? 6 : 4, 1}));
    // Row 74 decides the rotation: value 1 leaves size 1 upright and value 2 rotates size 2.
    r13.rows.push_back(dravix::fixtures::value_row({1, size}, {74, size, 1}));
  }
  r4.rows.push_back(dravix::fixtures::value_row({1, kWild, kWild}, {68, 100, 1}));
  c17.records = {r17};
  c13.records = {r13};
  c4.records = {r4};
  d.value_categories.insert(d.value_categories.end(), {c17, c13, c4});
  {
    // The inner scope ends the first derivation, and removes its fake, before the description is
    // altered.
    Derived x;
    ASSERT_EQ(derive(d, x), 0) << x.error();
    EXPECT_EQ(x.ability.Sleeve135.SizeNumber, 2);
    EXPECT_EQ(x.ability.Sleeve135.FrameCount, 10);
    EXPECT_EQ(x.ability.Sleeve135.Rotation, 2);  // size 2 (index 1) is rotated
    // Frame 9 is the last of 6 + 4 and so belongs to size 2; its width of 100 comes from the
    // wildcard row and is scaled by 4.
    EXPECT_EQ(x.ability.Sleeve135.pFrames[9].width, 100 * 4);
  }
  // Category 13 is second from the end because c17, c13 and c4 were appended in that order.
  for (auto& row : d.value_categories[d.value_categories.size() - 2].records[0].rows) {
    // Two sizes of 200 frames make 400, more than the 255 an eight-bit count can hold, so the
    // ability step must fail.
    if (row.values[0] == 77) row.values[1] = 200;
  }
  Derived x;
  EXPECT_EQ(derive(d, x), 3);
}

}  // namespace
