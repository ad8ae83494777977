// The bounded helpers never write past their destination.
#include "driver/core/operations/platform_wrappers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

// Checks the bounded copy, format and file helpers by their results and by the bytes around the
// written range, with buffers small enough to force truncation.
TEST(PlatformWrappers, BoundedCopies) {
  char small[6];
  std::memset(small, 'x', sizeof small);
  // Size 4 holds three characters and the terminator, so abcdef is cut to abc and the result is
  // still 0; the x kept at index 4 shows that writing stopped at the given size.
  EXPECT_EQ(strcpy_s(small, 4, "abcdef"), 0);
  EXPECT_STREQ(small, "abc");
  EXPECT_EQ(small[4], 'x');
  char cat[8] = "ab";
  strcat_s(cat, sizeof cat, "cdefghij");
  EXPECT_STREQ(cat, "abcdefg");
  char raw[4] = {'1', '2', '3', '4'};
  // Copying ab would put its terminator at index 2, so the 3 found there shows that size 0
  // suppresses that write too.
  strncpy_s(raw, 0, "ab", 2);
  EXPECT_EQ(raw[2], '3');
  uint8_t dst[3] = {};
  const uint8_t src[5] = {1, 2, 3, 4, 5};
  memcpy_s(dst, sizeof dst, src, sizeof src);
  EXPECT_EQ(dst[2], 3);
  EXPECT_EQ(strnlen_s("abcdef", 3), 3u);
  EXPECT_EQ(strnlen_s(nullptr, 3), 0u);
}

TEST(PlatformWrappers, FormattedOutputWithinSize) {
  char b[8];
  EXPECT_EQ(sprintf_s(b, sizeof b, "%d", 1234), 4);
  EXPECT_STREQ(b, "1234");
  EXPECT_EQ(sprintf_s(b, sizeof b, "%s", "too long text"), -1);
  EXPECT_EQ(b[7], '\0');
}

TEST(PlatformWrappers, Files) {
  FILE* f = nullptr;
  EXPECT_EQ(fopen_s(&f, "/nonexistent/dravix", "rb"), 22);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(getFileSize("/nonexistent/dravix"), 0u);
  char name[] = "/tmp/dravix-wrappers-XXXXXX";
  // mkstemp replaces the X characters in place, so name has to be a writable array.
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "12345", 5), 5);
  close(fd);
  EXPECT_EQ(getFileSize(name), 5u);
  ASSERT_EQ(fopen_s(&f, name, "rb"), 0);
  std::fclose(f);
  std::remove(name);
}

}  // namespace
