// Strings and byte ranges, checked against their C library equivalents.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "druz.h"

// Calls the string, byte-range, endian and memory functions of the layer and checks each result
// against the C library, a plain scan written in the test, or values worked out by hand. The tests
// share no state: each fills its own buffers, so they can run in any order. Failure results are
// checked as the literal -128 rather than by a constant's name.
TEST(RuntimeStrings, MatchLibc) {
  char buf[64] = "abc";
  EXPECT_EQ(DRUZGetLenOfString("hello"), 5);
  EXPECT_EQ(DRUZGetLenOfString(nullptr), -128);
  EXPECT_EQ(DRUZCatString("def", buf), 6);  // source first
  EXPECT_STREQ(buf, "abcdef");
  EXPECT_EQ(DRUZCopyString("xy", buf), 2);
  EXPECT_STREQ(buf, "xy");
  EXPECT_EQ(DRUZCopyString(nullptr, buf), -128);
  EXPECT_EQ(DRUZCatString("a", nullptr), -128);

  // The "\x80" row pins the unsigned comparison: 0x80 counts as 128, above 'a' at 97, so the
  // result is 1. A signed comparison would see -128 and give -1.
  struct Case { const char* a; const char* b; int want; };
  for (const Case& c : {Case{"a", "a", 0}, Case{"a", "b", -1}, Case{"b", "a", 1},
                        Case{"ab", "a", 1}, Case{"\x80", "a", 1}, Case{"", "a", -1}}) {
    EXPECT_EQ(DRUZCompString(c.a, c.b), c.want) << c.a << " vs " << c.b;
  }
  EXPECT_EQ(DRUZCompString(nullptr, "a"), -128);
}

// The fixed seed gives the same 300 bytes on every run, so a mismatch can be reproduced. The
// expected pointers come from a simple loop, which keeps the check independent of the functions
// under test.
TEST(RuntimeBytes, SearchesMatchNaiveScan) {
  std::mt19937 rng(7);
  std::vector<unsigned char> data(300);
  // The bytes stay in 0 to 3, while the loop below also looks for 4. That last round leaves both
  // expected pointers null and so covers the value that is not found.
  for (auto& b : data) b = rng() % 4;
  const unsigned char pat[3] = {1, 2, 3};
  auto* p = data.data();
  int n = static_cast<int>(data.size());
  for (unsigned char v = 0; v < 5; ++v) {
    void* first = nullptr;
    void* last = nullptr;
    // The first pointer is set once and the last one is overwritten at each match, so a single
    // pass gives the answer for both directions.
    for (int i = 0; i < n; ++i)
      if (p[i] == v) { if (!first) first = p + i; last = p + i; }
    EXPECT_EQ(DRUZForwardSearchByte(p, n, v), first);
    EXPECT_EQ(DRUZReverseSearchByte(p, n, v), last);
  }
  void* first = nullptr;
  void* last = nullptr;
  for (int i = 0; i + 3 <= n; ++i)
    if (std::memcmp(p + i, pat, 3) == 0) { if (!first) first = p + i; last = p + i; }
  EXPECT_EQ(DRUZForwardSearchData(p, n, pat, 3), first);
  EXPECT_EQ(DRUZReverseSearchData(p, n, pat, 3), last);
  // The pattern may end exactly at the last byte.
  EXPECT_EQ(DRUZForwardSearchData(pat, 3, pat, 3), pat);
  // A pattern longer than the range cannot match; the search must return null without reading past
  // the two bytes.
  EXPECT_EQ(DRUZForwardSearchData(p, 2, pat, 3), nullptr);
  EXPECT_EQ(DRUZForwardSearchData(p, n, pat, 0), nullptr);
  EXPECT_EQ(DRUZForwardSearchByte(p, 0, 1), nullptr);
  EXPECT_EQ(DRUZReverseSearchByte(nullptr, 3, 1), nullptr);
}

// Negative shifts move the block down and positive ones up, so both overlap directions are
// covered. The largest case ends at 16 + 7 + 33 = 56, inside the 64 bytes, and the lowest starts
// at 11.
TEST(RuntimeBytes, OverlappingCopiesMatchMemmove) {
  for (int shift : {-5, -1, 1, 3, 4, 7}) {
    for (int n : {1, 3, 4, 10, 33}) {
      std::vector<unsigned char> a(64), b(64);
      std::iota(a.begin(), a.end(), 0);
      b = a;
      DRUZCopyData(a.data() + 16, a.data() + 16 + shift, n);
      std::memmove(b.data() + 16 + shift, b.data() + 16, n);
      EXPECT_EQ(a, b) << "shift " << shift << " n " << n;
      // Only a is refilled. b still holds the memmove result, which serves as the expected value
      // for the second copy function too.
      std::iota(a.begin(), a.end(), 0);
      DRUZCopyDataX(a.data() + 16, a.data() + 16 + shift, static_cast<uint32_t>(n));
      EXPECT_EQ(a, b);
    }
  }
  // Moving up by one byte is the case where a simple ascending copy would spread the first 0 over
  // the whole array.
  unsigned char p[11] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  DRUZCopyData(p, p + 1, 10);
  const unsigned char want[11] = {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(std::memcmp(p, want, 11), 0);
  DRUZCopyData(p, p + 1, 0);  // nothing
  DRUZCopyData(p, p + 1, -3);
  EXPECT_EQ(std::memcmp(p, want, 11), 0);
}

TEST(RuntimeBytes, FillCompareSwap) {
  unsigned char p[9] = {};
  DRUZSetData(p + 1, 0xAB, 7);
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[1], 0xAB);
  EXPECT_EQ(p[7], 0xAB);
  EXPECT_EQ(p[8], 0);
  DRUZSetDataX(p, 1, 2);
  EXPECT_EQ(p[1], 1);
  unsigned char q[9];
  std::memcpy(q, p, 9);
  // The result is 1 for equal ranges and 0 for different ones, the opposite sense of memcmp.
  EXPECT_EQ(DRUZCompData(p, q, 9), 1);
  q[8] = 5;
  EXPECT_EQ(DRUZCompData(p, q, 9), 0);
  EXPECT_EQ(DRUZCompData(p, q, 0), 1);
  // The changed byte is at index 8, just outside the eight bytes compared here, so the ranges
  // still count as equal.
  EXPECT_EQ(DRUZCompDataX(p, q, 8), 1);
  EXPECT_EQ(DRUZCompData(nullptr, q, 1), -128);

  unsigned char w[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  DRUZSwapData(w, 2, 2);
  const unsigned char w2[8] = {2, 1, 4, 3, 5, 6, 7, 8};
  EXPECT_EQ(std::memcmp(w, w2, 8), 0);
  // The second argument is the unit size and the third the number of units. Reversing the units of
  // four turns 2 1 4 3 into 3 4 1 2, and 5 6 7 8 into 8 7 6 5.
  DRUZSwapData(w, 4, 2);
  const unsigned char w4[8] = {3, 4, 1, 2, 8, 7, 6, 5};
  EXPECT_EQ(std::memcmp(w, w4, 8), 0);
  DRUZSwapData(w, 3, 2);  // other sizes leave the data alone
  EXPECT_EQ(std::memcmp(w, w4, 8), 0);
}

TEST(RuntimeSystem, EndianAndSystemInfo) {
  EXPECT_EQ(DRUZCheckEndian(2, 0), 0);  // this host is little-endian
  EXPECT_EQ(DRUZCheckEndian(1, 0), 1);
  EXPECT_EQ(DRUZCheckEndian(1, 2), 1);
  EXPECT_EQ(DRUZCheckEndian(0, 0), 0);
  EXPECT_EQ(DRUZCheckEndian(3, 0), -128);
  EXPECT_EQ(DRUZCheckEndian(0, -1), -128);
  uint32_t v = 9;
  EXPECT_EQ(DRUZGetSystemInfo(1, &v), 0);
  EXPECT_EQ(v, 3u);
  EXPECT_EQ(DRUZGetSystemInfo(2, &v), -128);
  // A refused kind still writes the output, so the 3 from the call before is replaced by 0.
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(DRUZGetSystemInfo(1, nullptr), -128);
  EXPECT_EQ(DRUZGetSamplePerSec(), 1000000u);
}

TEST(RuntimeMemory, BlocksAreZeroedAndHandlesClear) {
  EXPECT_EQ(DRUZNewPTR(0), nullptr);
  EXPECT_EQ(DRUZNewPTR(-4), nullptr);
  EXPECT_EQ(DRUZNewPTRX(0), nullptr);
  auto* p = static_cast<unsigned char*>(DRUZNewPTR(16));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0);
  DRUZDisposePTR(p);
  void* h = DRUZNewHNDL(8);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(DRUZLockHNDL(h), h);
  DRUZUnlockHNDL(h);
  // Disposal takes the address of the handle so that it can clear the caller's variable as well as
  // free the block.
  DRUZDisposeHNDL(&h);
  EXPECT_EQ(h, nullptr);
  DRUZDisposeHNDL(&h);  // cleared handle: nothing
  DRUZDisposePTR(nullptr);
}
