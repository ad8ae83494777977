// Resolution ids, codec error conversion, the model table lookup and the loader.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/tables/fentor_info.h"
#include "dravix_driver.h"
#include "driver/tables/fentor_loader.h"

namespace {

TEST(ResolutionIds, MapBothWaysAndRefuseOutsideTheTable) {
  // Ids 3 and 31 have unequal x and y, so swapping the two would show.
  struct Case {
    int id;
    uint16_t x, y;
  };
  for (const Case& c : {Case{1, 75, 75}, Case{3, 100, 66}, Case{20, 600, 1200}, Case{31, 300, 75},
                        Case{37, 400, 800}, Case{17, 9600, 9600}}) {
    RESOLUTION p{};
    ASSERT_EQ(getResFromID(&p, c.id), 1) << c.id;
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
    EXPECT_EQ(getIDFromRes(&p), c.id);
  }
  // Starts from values no lookup here would produce, so that a write by a refused call is noticed.
  RESOLUTION p{1, 2};
  EXPECT_EQ(getResFromID(&p, 0), 0);
  EXPECT_EQ(getResFromID(&p, 38), 0);
  EXPECT_EQ(getResFromID(nullptr, 1), 0);
  EXPECT_EQ(p.x, 1);  // untouched
  // Both numbers occur in the table, but not as this pair. The answer 0 cannot be mistaken for an
  // id, since getResFromID() refuses 0.
  RESOLUTION odd{300, 100};
  EXPECT_EQ(getIDFromRes(&odd), 0);
  EXPECT_EQ(getIDFromRes(nullptr), 0);
}

TEST(CodecErrors, ConvertThroughOneTable) {
  struct Case {
    int16_t codec;
    uint16_t driver;
  };
  // The category goes in the high byte and the detail in the low one: 151 << 8 | 11 is 38656 + 11
  // = 38667. The last case, -1, gets the same 151 and 10 as -2008.
  for (const Case& c : {Case{-2001, 151 << 8 | 11}, Case{-2004, 152 << 8 | 10}, Case{-2006, 252 << 8 | 1},
                        Case{-2007, 252 << 8 | 2}, Case{-2008, 151 << 8 | 10}, Case{-2010, 151 << 8 | 16},
                        Case{-2030, 151 << 8 | 22}, Case{-1, 151 << 8 | 10}}) {
    EXPECT_EQ(convErrToLLD(c.codec), c.driver) << c.codec;
  }
}

const dravix::DriverModelRow kRows[] = {{0x2ac3, "KW693 series", "libdravix-no-such-plugin.so", "qrt2ac3d.tbl"},
                                        {0x2ac6, "KW763 series", "libdravix-other.so", "qrt2ac6d.tbl"}};
const dravix::DriverProfile kProfile{"test", kRows, 2, nullptr};

TEST(ModelTable, LookupFindsOnlyItsOwnIds) {
  dravix::setDriverProfile(&kProfile);
  char* name = getFentorTblName(nullptr, 0x2ac6);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "qrt2ac6d.tbl");
  // Compares addresses: the selection points into the profile's own rows, so these have to stay
  // alive while it is in use.
  EXPECT_EQ(selectedModelRow(), &kRows[1]);
  std::free(name);
  EXPECT_EQ(getFentorTblName(nullptr, 0x2aae), nullptr);
  // A failed lookup also drops the earlier selection, so a later load cannot pick up the previous
  // model's row.
  EXPECT_EQ(selectedModelRow(), nullptr);
  dravix::setDriverProfile(nullptr);
  EXPECT_EQ(getFentorTblName(nullptr, 0x2ac3), nullptr);
}

TEST(ModelTable, TableDirectoryIsCutTo1023Characters) {
  EXPECT_EQ(tolvi_set_tblpath(nullptr), -1);
  const std::string longDir(1500, 'd');
  ASSERT_EQ(tolvi_set_tblpath(longDir.c_str()), 0);
  char* dir = getFentorTblDir(nullptr, 0);
  ASSERT_NE(dir, nullptr);
  EXPECT_EQ(std::string(dir), longDir.substr(0, 1023));
  std::free(dir);
  ASSERT_EQ(tolvi_set_tblpath("/tables"), 0);
  dir = getFentorTblDir(nullptr, 0);
  EXPECT_STREQ(dir, "/tables");
  std::free(dir);
  // The directory is kept between calls, so the test does not leave its own path behind for later
  // ones.
  tolvi_set_tblpath("");
}

TEST(Loader, MissingPluginFailsAndTerminateIsHarmless) {
  dravix::setDriverProfile(&kProfile);
  EXPECT_EQ(loadDLL(), 0);  // nothing selected
  // Called for its side effect: the lookup selects the row that loadDLL() opens. The name itself
  // is a heap copy and is freed at once.
  char* name = getFentorTblName(nullptr, 0x2ac3);
  std::free(name);
  EXPECT_EQ(loadDLL(), 0);
  EXPECT_FALSE(pluginLoaded());
  EXPECT_EQ(Call_FTGetMainInfo, nullptr);
  // Unloading reports 1 even with nothing loaded, and does so again when repeated.
  EXPECT_EQ(unloadDLL(), 1);
  EXPECT_EQ(unloadDLL(), 1);
  dravix::setDriverProfile(nullptr);
}

// RTLD_NOLOAD yields a handle only if the library is already in the process, and never loads it. A
// successful probe still adds a reference, which dlclose gives back; otherwise the probe itself
// would keep the library loaded and the checks after an unload would fail.
bool loadedNow(const std::string& path) {
  void* h = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

// The file a bound function was loaded from.
std::string fileOf(void* function) {
  // dladdr returns 0 for an address outside every loaded object, and the file name may be null;
  // both end as an empty string.
  Dl_info info{};
  return dladdr(function, &info) && info.dli_fname ? info.dli_fname : "";
}

bool allFiveBound() {
  return Call_FTGetTableFormatType && Call_FTGetMainInfo && Call_FTGetCategoryInfoS && Call_FTGetCategoryInfoV &&
         Call_FTGetTable;
}
// Not the negation of allFiveBound(): with only some pointers set, both return false, so a
// half-finished bind or unload fails either check.
bool noneBound() {
  return !Call_FTGetTableFormatType && !Call_FTGetMainInfo && !Call_FTGetCategoryInfoS && !Call_FTGetCategoryInfoV &&
         !Call_FTGetTable;
}

TEST(Loader, AnotherRowGetsItsOwnHandleAndUnloadClearsThePointers) {
  const std::string dir = std::getenv("DRAVIX_LIB_DIR");
  const std::string a = dir + "/libdravixlld595c.so", b = dir + "/libdravixlld598c.so";
  // The rows hold bare pointers into a and b, so both strings have to outlive the profile's use.
  const dravix::DriverModelRow rows[] = {{0x2ac3, "KW693 series", a.c_str(), "qrt2ac3d.tbl"},
                                         {0x2ac6, "KW763 series", b.c_str(), "qrt2ac6d.tbl"}};
  const dravix::DriverProfile profile{"test", rows, 2, nullptr};
  dravix::setDriverProfile(&profile);
  std::free(getFentorTblName(nullptr, 0x2ac3));
  ASSERT_EQ(loadDLL(), 1);
  EXPECT_TRUE(allFiveBound());
  EXPECT_TRUE(loadedNow(a));
  EXPECT_EQ(fileOf(reinterpret_cast<void*>(Call_FTGetTable)), a);

  // Selects the second row while the first library is still loaded. There is no unloadDLL() in
  // between, so loadDLL() has to close the old handle itself.
  std::free(getFentorTblName(nullptr, 0x2ac6));
  ASSERT_EQ(loadDLL(), 1);
  EXPECT_FALSE(loadedNow(a));  // A's handle was closed, not reused for B
  EXPECT_TRUE(loadedNow(b));
  EXPECT_TRUE(allFiveBound());
  EXPECT_EQ(fileOf(reinterpret_cast<void*>(Call_FTGetTable)), b);

  EXPECT_EQ(unloadDLL(), 1);
  EXPECT_TRUE(noneBound());
  EXPECT_FALSE(loadedNow(b));
  EXPECT_FALSE(pluginLoaded());
  dravix::setDriverProfile(nullptr);
}

// Fills the answer arrays by hand, so no plug-in is needed. The counts have to be set along with
// the entries.
TEST(MainInfo, LookupsOverTheAnswers) {
  FENTORINFO* info = nullptr;
  ASSERT_EQ(allocFentorParam(&info), 1);
  EXPECT_EQ(info->ConversionResolution, 9600u);
  info->pMainValues[0] = {27, 3, 1};
  info->pMainValues[1] = {36, 9, 1};
  info->MainValueCount = 2;
  info->pMainTexts[0].id = 85;
  std::strcpy(info->pMainTexts[0].text, "DRAVIX");
  info->MainTextCount = 1;
  int32_t v = 0;
  EXPECT_EQ(getMainInfoV(info, &v, 27), 1);
  EXPECT_EQ(v, 3);
  EXPECT_EQ(supporttMainInfoV(info, 36, 9), 1);
  // Id 36 is present with value 9, so asking for 7 gives 0: the value has to match as well as the
  // id.
  EXPECT_EQ(supporttMainInfoV(info, 36, 7), 0);
  // A missing id is also recorded in info, as category 151 and detail 82.
  EXPECT_EQ(getMainInfoV(info, &v, 90), 0);
  EXPECT_EQ(info->ErrorCategory, 151);
  EXPECT_EQ(info->ErrorDetail, 82);
  const char* text = nullptr;
  EXPECT_EQ(getMainInfoS(info, &text, 85), 1);
  EXPECT_STREQ(text, "DRAVIX");
  deallocFentorParam(&info);
  EXPECT_EQ(info, nullptr);
  // The first call set info to null, so this one checks that releasing twice is accepted.
  deallocFentorParam(&info);
}

}  // namespace
