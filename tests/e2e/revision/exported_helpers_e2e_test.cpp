// getStringInfo, cpResolutionInfo, setErrFromGlovalForWin and the exported sense table
// of the earlier-revision deliverables, looked up by name in the loaded libraries.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "driver/core/model_records.h"

namespace {

// Looks for an exact entry in the comma-separated list, with no trimming of blanks. With the
// variable unset the list is empty, so every case is skipped instead of failing.
bool built(const std::string& name) {
  const char* list = std::getenv("DRAVIX_DRIVERS");
  std::stringstream in(list ? list : "");
  for (std::string item; std::getline(in, item, ',');) {
    if (item == name) return true;
  }
  return false;
}

// Owns the library handle for one test. Function pointers and table rows taken from it are valid
// only while this object lives, and lib is null when loading failed, so the test checks it first.
struct Opened {
  explicit Opened(const std::string& name) {
    const char* dir = std::getenv("DRAVIX_LIB_DIR");
    const std::string path = std::string(dir ? dir : ".") + "/lib" + name + ".so";
    lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  ~Opened() {
    if (lib) dlclose(lib);
  }
  template <class T>
  T symbol(const char* name) const {
    // dlsym gives null for a name the library does not export, which the test uses to prove
    // absence as well as presence.
    return reinterpret_cast<T>(dlsym(lib, name));
  }
  void* lib = nullptr;
};

// One exported sense row of the earlier layout as the host reads it: bytes 0-7 the
// match fields, a 32-bit number at byte 8, the message pointer after it.
struct HostSenseRow {
  // The eight single bytes put number at offset 8. With 64-bit pointers message lands at 16 and a
  // row takes 24 bytes, the stride that rows[n] relies on.
  uint8_t lun_class, flags[2], sense_key, asc, ascq, padding[2];
  int32_t number;
  const char* message;
};

struct Case {
  const char* name;
  size_t rows;          // before the end row
  bool exports_helpers;  // cpResolutionInfo, setErrFromGlovalForWin, FindScannerEx_Network
};

class RevisionExports : public ::testing::TestWithParam<Case> {};

TEST_P(RevisionExports, HelpersAndSenseTableByName) {
  const Case& c = GetParam();
  if (!built(c.name)) GTEST_SKIP() << c.name << " is not part of this build";
  Opened d(c.name);
  ASSERT_NE(d.lib, nullptr) << dlerror();

  auto copy = d.symbol<char* (*)(const char*)>("getStringInfo");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy(nullptr), nullptr);
  char* text = copy("ADF");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "ADF");
  // The copy belongs to the caller and is released with the C library's free.
  std::free(text);

  auto cp = d.symbol<void (*)(ResolutionInfo_struct*, const ResolutionInfo_struct*)>("cpResolutionInfo");
  auto hook = d.symbol<void (*)(uint16_t*)>("setErrFromGlovalForWin");
  auto network = d.symbol<int (*)(void**, const char*, uint16_t)>("FindScannerEx_Network");
  // Compared in both directions, so a deliverable that is not meant to have a helper fails if it
  // exports one.
  EXPECT_EQ(cp != nullptr, c.exports_helpers);
  EXPECT_EQ(hook != nullptr, c.exports_helpers);
  EXPECT_EQ(network != nullptr, c.exports_helpers);
  if (cp) {
    // A 5 x 5 source into a 3 x 3 destination: the record's values, not the matrix.
    int32_t big[25], small[9];
    // Source values 0 to 24 against a destination full of -1 make any copied element show. 25
    // values would not fit the 9 the destination holds.
    for (int i = 0; i < 25; ++i) big[i] = i;
    for (int& v : small) v = -1;
    ResolutionInfo_struct source{}, destination{};
    source.XResolution = 1200;
    source.FilterRows = source.FilterColumns = 5;
    source.pFilterMatrix = big;
    destination.FilterRows = destination.FilterColumns = 3;
    destination.pFilterMatrix = small;
    cp(&destination, &source);
    EXPECT_EQ(destination.XResolution, 1200);
    EXPECT_EQ(destination.FilterRows, 3u);
    EXPECT_EQ(destination.pFilterMatrix, small);
    for (int v : small) EXPECT_EQ(v, -1);
    // Now the dimensions agree, so the matrix values are copied too, into the destination's own
    // buffer.
    source.FilterRows = source.FilterColumns = 3;
    cp(&destination, &source);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(small[i], i);
  }
  if (hook) {
    uint16_t code = 0x9B00;
    hook(&code);
    // The hook has to leave the caller's code unchanged.
    EXPECT_EQ(code, 0x9B00);
  }
  if (network) {
    EXPECT_EQ(network(nullptr, "NET", 0x2aa5), 0);
  }

  if (!c.exports_helpers) return;  // the later layout's table (category and detail)
  const auto* rows = d.symbol<const HostSenseRow*>("ErrorNumberTable");
  ASSERT_NE(rows, nullptr);
  size_t n = 0;
  bool has_3a81 = false;
  // The end row has 0xFF in its first byte and is not counted, so n ends as the number of real
  // rows.
  while (rows[n].lun_class != 0xFF && n < 100) {
    EXPECT_STREQ(rows[n].message, "") << n;
    if (rows[n].sense_key == 3 && rows[n].asc == 0x3A && rows[n].ascq == 0x81 && rows[n].lun_class == 1) {
      has_3a81 = true;
      EXPECT_EQ(rows[n].number, 104);
    }
    ++n;
  }
  EXPECT_EQ(n, c.rows);
  // The row 3/3A/81 is present in the 73-row table and absent from the 72-row one.
  EXPECT_EQ(has_3a81, c.rows == 73);
  EXPECT_EQ(rows[0].number, 0);
  // Real rows carry an empty string as message; the end row has a null pointer instead.
  EXPECT_EQ(rows[n].message, nullptr);
}

// The library name becomes the test name, which gtest allows because it has only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Deliverables, RevisionExports,
                         ::testing::Values(Case{"dravixlld547", 73, true}, Case{"dravixlld514", 72, true},
                                           Case{"dravixlld568", 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
