// The table objects and raw linearity readers that libdravixlld595 exports by name,
// reached with dlsym as a host that calls them directly would.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using RawReader = bool (*)(unsigned short*, unsigned char*);

// Loads the library afresh for each test and keeps a list of the temporary files, so that they are
// removed even when an assertion ends the test early.
class ExportedTables : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = std::string(std::getenv("DRAVIX_LIB_DIR")) + "/libdravixlld595.so";
    lib_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib_, nullptr) << dlerror();
  }
  void TearDown() override {
    if (lib_) dlclose(lib_);
    for (const std::string& f : files_) std::remove(f.c_str());
  }
  // A file of `count` host-order values v[i] = i * 7 + 3.
  std::string rawFile(size_t count) {
    // The process id keeps parallel runs apart, and the count of files so far keeps the files of
    // one test apart.
    const std::string name = (std::filesystem::temp_directory_path() /
                              ("dravix-raw-" + std::to_string(getpid()) + "-" + std::to_string(files_.size())))
                                 .string();
    std::vector<unsigned short> v(count);
    // Values wrap at 16 bits: index 9362 gives 65537, stored as 1. The reader's result is compared
    // with the same cast.
    for (size_t i = 0; i < count; ++i) v[i] = static_cast<unsigned short>(i * 7 + 3);
    FILE* f = std::fopen(name.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f) {
      std::fwrite(v.data(), sizeof(unsigned short), v.size(), f);
      std::fclose(f);
    }
    files_.push_back(name);
    return name;
  }
  void* lib_ = nullptr;
  std::vector<std::string> files_;
};

TEST_F(ExportedTables, DG22TableIsThe22Curve) {
  const auto* t = static_cast<const unsigned short*>(dlsym(lib_, "DG22Table"));
  ASSERT_NE(t, nullptr);
  // Entry i is 65535 x (i / 255)^2.2 with the fraction dropped: entry 3 is about 3.7 and stored as
  // 3, entry 254 about 64970.9 and stored as 64970.
  const unsigned short head[8] = {0, 0, 1, 3, 7, 11, 17, 24};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(t[i], head[i]) << i;
  EXPECT_EQ(t[252], 63850);
  EXPECT_EQ(t[253], 64409);
  EXPECT_EQ(t[254], 64970);
  EXPECT_EQ(t[255], 65535);
}

struct RawCase {
  const char* symbol;
  size_t values;
};

TEST_F(ExportedTables, RawLinearityReadersTakeWholeFilesOnly) {
  for (const RawCase& c : {RawCase{"ReadLinerityTbl_RJ13", 3 * 65536}, RawCase{"ReadLinerityTbl_RJ14", 6 * 65536}}) {
    SCOPED_TRACE(c.symbol);
    const auto read = reinterpret_cast<RawReader>(dlsym(lib_, c.symbol));
    ASSERT_NE(read, nullptr);
    // Four extra values behind the expected count keep 0xBEEF unless the reader writes too far.
    std::vector<unsigned short> buffer(c.values + 4, 0xBEEF);
    // Not const, because the reader takes its path as a pointer to writable bytes.
    std::string whole = rawFile(c.values);
    ASSERT_TRUE(read(buffer.data(), reinterpret_cast<unsigned char*>(whole.data())));
    for (size_t i = 0; i < c.values; ++i) ASSERT_EQ(buffer[i], static_cast<unsigned short>(i * 7 + 3)) << i;
    for (size_t i = c.values; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xBEEF) << "past the tables";

    // A short file is refused and leaves the buffer as it was.
    std::vector<unsigned short> untouched(c.values, 0x1234);
    // One value short of the full count, the smallest shortfall in whole values.
    std::string shortFile = rawFile(c.values - 1);
    EXPECT_FALSE(read(untouched.data(), reinterpret_cast<unsigned char*>(shortFile.data())));
    EXPECT_EQ(untouched.front(), 0x1234);
    EXPECT_EQ(untouched.back(), 0x1234);
    std::string missing = whole + ".missing";
    EXPECT_FALSE(read(untouched.data(), reinterpret_cast<unsigned char*>(missing.data())));
    // The file is a complete one here, so the null buffer alone must cause the refusal.
    EXPECT_FALSE(read(nullptr, reinterpret_cast<unsigned char*>(whole.data())));
  }
}

}  // namespace
