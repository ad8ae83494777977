// File functions: path building, open modes, sizes and temporary files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "druz.h"

namespace {

// Exercises the file functions on real files in a fresh directory under /tmp, which is created
// before each test and removed with its contents afterwards. Files are written, closed and opened
// again, so the results depend on what reached the disk and not on one stream's state. Paths are
// passed as directory and name, since joining the two is part of what is checked.
class RuntimeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the template must be a writable array and not
    // a string literal.
    char templ[] = "/tmp/druz_files_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string dir_;
};

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

TEST_F(RuntimeFiles, PathWithAndWithoutSeparator) {
  FILE* f = DRUZOpenFile(dir_.c_str(), "a.bin", 2);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(DRUZWriteFile(f, "12345", 5), 5);
  EXPECT_EQ(DRUZCloseFile(f), 0);
  std::string slashed = dir_ + "/";
  // The same file must be found when the directory already ends with a slash.
  f = DRUZOpenFile(slashed.c_str(), "a.bin", 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(DRUZGetSizeOfFile(f), 5);
  char buf[8] = {};
  // Eight bytes are asked for and five exist, so the count returned is the number read. The zeroed
  // buffer supplies the terminator for the string check.
  EXPECT_EQ(DRUZReadFile(f, buf, 8), 5);
  EXPECT_STREQ(buf, "12345");
  EXPECT_EQ(DRUZReadFile(f, buf, -1), -138);
  DRUZCloseFile(f);
  // No directory: the name alone is the path.
  std::string full = dir_ + "/a.bin";
  f = DRUZOpenFile(nullptr, full.c_str(), 0);
  ASSERT_NE(f, nullptr);
  DRUZCloseFile(f);
}

TEST_F(RuntimeFiles, LongestPathIs287Characters) {
  // A deep directory so that the file name itself stays short enough for the system.
  std::string deep = dir_ + "/" + std::string(200, 'd');
  ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  // The name fills the path up to exactly 287 characters. The directory from mkdtemp has 22, the
  // deep one 22 + 1 + 200 = 223, and 287 - 223 - 1 leaves 63 for the name.
  std::string name287(287 - deep.size() - 1, 'n');
  std::string name288 = name287 + "n";
  FILE* f = DRUZOpenFile(deep.c_str(), name287.c_str(), 2);
  ASSERT_NE(f, nullptr);
  DRUZCloseFile(f);
  EXPECT_EQ(DRUZDeleteFile(deep.c_str(), name287.c_str()), 0);
  // One character more is refused as a bad argument, not passed on to the system.
  EXPECT_EQ(DRUZDeleteFile(deep.c_str(), name288.c_str()), -128);
  EXPECT_EQ(DRUZOpenFile(deep.c_str(), name288.c_str(), 2), nullptr);
}

TEST_F(RuntimeFiles, ModesSeekAndPosition) {
  EXPECT_EQ(DRUZOpenFile(dir_.c_str(), "missing", 0), nullptr);
  EXPECT_EQ(DRUZOpenFile(dir_.c_str(), "missing", 1), nullptr);
  EXPECT_EQ(DRUZOpenFile(dir_.c_str(), "x", 4), nullptr);
  FILE* f = DRUZOpenFile(dir_.c_str(), "u.bin", 3);  // created
  ASSERT_NE(f, nullptr);
  // The result is the number of characters written: "42-ab" has five.
  EXPECT_EQ(DRUZWriteFileAsString(f, "%d-%s", 42, "ab"), 5);
  DRUZCloseFile(f);
  f = DRUZOpenFile(dir_.c_str(), "u.bin", 3);  // reopened at its end
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(DRUZGetPosOfFile(f), 5);
  EXPECT_EQ(DRUZSeekFile(f, 1, 0), 0);
  EXPECT_EQ(DRUZGetSizeOfFile(f), 5);
  EXPECT_EQ(DRUZGetPosOfFile(f), 1);  // size leaves the position alone
  // The origins run from 0 to 2, so 3 is refused.
  EXPECT_EQ(DRUZSeekFile(f, 0, 3), -138);
  EXPECT_EQ(DRUZWriteFileAsString(nullptr, "x"), -138);
  DRUZCloseFile(f);
  // The size includes the terminator, hence 4 for three characters.
  EXPECT_EQ(DRUZGetPathDescSize("abc"), 4);
  EXPECT_EQ(DRUZDeleteFile(dir_.c_str(), "u.bin"), 0);
  EXPECT_FALSE(exists(dir_ + "/u.bin"));
  // Deleting a file that is already gone also counts as success.
  EXPECT_EQ(DRUZDeleteFile(dir_.c_str(), "u.bin"), 0);
}

TEST_F(RuntimeFiles, TempFileNameComesBack) {
  char name[40] = "scan";
  FILE* f = DRUZOpenTempFile(dir_.c_str(), name, 2);
  ASSERT_NE(f, nullptr);
  // Eight characters are added to the four of "scan". The full name is written back into the
  // caller's array, which therefore needs room beyond the prefix.
  EXPECT_EQ(std::strlen(name), 12u);
  EXPECT_EQ(std::strncmp(name, "scan", 4), 0);
  EXPECT_TRUE(exists(dir_ + "/" + name));
  DRUZCloseFile(f);
  char other[40] = "scan";
  EXPECT_EQ(DRUZOpenTempFile(dir_.c_str(), other, 0), nullptr);  // mode must be 2
  EXPECT_EQ(DRUZOpenTempFile("", other, 2), nullptr);             // empty directory
  char empty[40] = "";
  EXPECT_EQ(DRUZOpenTempFile(dir_.c_str(), empty, 2), nullptr);
  char longname[40] = "abcdefghijklmnopqrstuvwx";  // 24 characters
  EXPECT_EQ(DRUZOpenTempFile(dir_.c_str(), longname, 2), nullptr);
}
