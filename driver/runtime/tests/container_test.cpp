// Table-file container readers over small files built byte by byte here.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "druz.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Builds small table files in memory, writes them to temporary files and reads them back through
// the container functions. The helpers store little-endian 32-bit words, build() lays out one
// group from a list of entries, and the fixture turns the bytes into an open stream. Broken files
// are made by overwriting single words of a good one, so each case differs from a valid file in
// one known place.
void put32(Bytes& b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

size_t append32(Bytes& b, uint32_t v) {
  size_t at = b.size();
  put32(b, at, v);
  return at;
}

struct Entry { uint32_t id1, id2; Bytes record; bool empty_record = false; };

// A file with one group at `base`: base -> list offset; list; records.
Bytes build(uint32_t base, const std::vector<Entry>& entries) {
  // The word at base comes first and the list follows directly. With base 8 the list starts at 12,
  // its count is the word at 12 and the first entry starts at 16.
  Bytes b(base + 4, 0);
  size_t list = b.size();
  put32(b, base, static_cast<uint32_t>(list));
  append32(b, static_cast<uint32_t>(entries.size()));
  std::vector<size_t> offset_slots;
  for (const Entry& e : entries) {
    append32(b, e.id1);
    append32(b, e.id2);
    // The record's position is not known yet, so a zero is written and its place remembered until
    // the records are appended.
    offset_slots.push_back(append32(b, 0));
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    // The current end of the buffer is where this record starts, so it goes into the reserved slot
    // before the length word is appended.
    put32(b, offset_slots[i], static_cast<uint32_t>(b.size()));
    append32(b, static_cast<uint32_t>(entries[i].record.size()));
    b.insert(b.end(), entries[i].record.begin(), entries[i].record.end());
  }
  return b;
}

// Keeps every stream it opens and closes them after the test, so the test bodies need no cleanup
// of their own, even when an ASSERT leaves them early.
class RuntimeContainer : public ::testing::Test {
 protected:
  FILE* open(const Bytes& data) {
    // A tmpfile stream is removed by the system when it is closed, so no path has to be tracked.
    FILE* f = std::tmpfile();
    std::fwrite(data.data(), 1, data.size(), f);
    // The write leaves the position at the end; the readers get the stream at its start.
    std::rewind(f);
    files_.push_back(f);
    return f;
  }
  void TearDown() override {
    for (FILE* f : files_) std::fclose(f);
  }
  std::vector<FILE*> files_;
};

}  // namespace

TEST_F(RuntimeContainer, TagListAndRecordsByIds) {
  FILE* f = open(build(8, {{8, 1000, {1, 2, 3, 4}}, {8, 1001, {9}}, {8, 1001, {7, 7}}}));
  int32_t n = 0;
  TableTagEntry* list = DRUZLoadTagListOfTable(f, 8, &n);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(list[0].id1, 8u);
  EXPECT_EQ(list[1].id2, 1001u);
  // The list is a block of its own, handed back through its own free function; the stream stays
  // usable for the record calls below.
  DRUZFreeTagList(list);

  int32_t len = 0;
  auto* rec = static_cast<unsigned char*>(DRUZLoadTablePTR(f, 8, 1000, &len));
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(len, 4);
  EXPECT_EQ(rec[3], 4);
  DRUZFreeTablePTR(rec);
  rec = static_cast<unsigned char*>(DRUZLoadTablePTR(f, 8, 1001, &len));  // first of two
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(len, 1);
  EXPECT_EQ(rec[0], 9);
  DRUZFreeTablePTR(rec);
  EXPECT_EQ(DRUZLoadTablePTR(f, 8, 1234, &len), nullptr);
  // The length output doubles as the error code: -1 for an id pair that is not in the list, -128
  // for a bad argument.
  EXPECT_EQ(len, -1);
  EXPECT_EQ(DRUZLoadTablePTR(f, 8, -2, &len), nullptr);
  EXPECT_EQ(len, -128);
  EXPECT_EQ(DRUZLoadTablePTR(nullptr, 8, 1, &len), nullptr);
  EXPECT_EQ(len, -128);
}

TEST_F(RuntimeContainer, ErrorCodesOfBrokenFiles) {
  struct Case { const char* name; Bytes data; int32_t base; int32_t list_code; };
  Bytes empty_list = build(8, {});
  Bytes huge_count = build(8, {{8, 1, {1}}});
  put32(huge_count, 12, 0x7FFFFFFF);  // no block can hold this list
  Bytes long_count = build(8, {{8, 1, {1}}});
  put32(long_count, 12, 1000);  // the file cannot hold this list
  Bytes truncated = build(8, {{8, 1, {1}}});
  // Ten bytes end in the middle of the base word, which takes up bytes 8 to 11.
  truncated.resize(10);
  Bytes list_past_end = build(8, {{8, 1, {1}}});
  // The word at 8 holds the list offset, so this sends the reader far beyond the end of the file.
  put32(list_past_end, 8, 1u << 30);
  const Case cases[] = {
      {"empty list", empty_list, 8, -108},
      {"count beyond any block", huge_count, 8, -108},
      {"count beyond the file", long_count, 8, -138},
      {"truncated", truncated, 8, -138},
      {"list offset past the end", list_past_end, 8, -138},
      {"negative base", empty_list, -1, -128},
  };
  for (const Case& c : cases) {
    FILE* f = open(c.data);
    int32_t n = 0;
    EXPECT_EQ(DRUZLoadTagListOfTable(f, c.base, &n), nullptr) << c.name;
    EXPECT_EQ(n, c.list_code) << c.name;
    int32_t len = 0;
    // The row with the negative base is read at base 8 here. Its data is the empty list, so the
    // lookup gives -108 where the list call gave -128.
    EXPECT_EQ(DRUZLoadTablePTR(f, c.base < 0 ? 8 : c.base, 1, &len), nullptr) << c.name;
    EXPECT_EQ(len, c.base < 0 ? -108 : c.list_code) << c.name;
  }
}

TEST_F(RuntimeContainer, RecordLengthChecks) {
  Bytes data = build(8, {{8, 1, {}}, {8, 2, {5, 6}}});
  FILE* f = open(data);
  int32_t len = 0;
  EXPECT_EQ(DRUZLoadTablePTR(f, 8, 1, &len), nullptr);
  // A record of length 0 exists in the list but is reported as an error, with a code of its own.
  EXPECT_EQ(len, -148);
  // Record 2's length rewritten past the end of the file.
  Bytes longer = data;
  // Record 2 is the last thing in the file: a four-byte length and two data bytes, so its length
  // word starts six bytes before the end.
  size_t rec2 = longer.size() - 2 - 4;
  put32(longer, rec2, 0x10000000);
  FILE* g = open(longer);
  EXPECT_EQ(DRUZLoadTablePTRByIndex(g, static_cast<int32_t>(rec2), &len), nullptr);
  EXPECT_EQ(len, -138);
  // The by-index call takes the record's file offset: a negative one is a bad argument, and one
  // past the end is a read error.
  EXPECT_EQ(DRUZLoadTablePTRByIndex(g, -4, &len), nullptr);
  EXPECT_EQ(len, -128);
  EXPECT_EQ(DRUZLoadTablePTRByIndex(g, 1 << 30, &len), nullptr);
  EXPECT_EQ(len, -138);
}

TEST_F(RuntimeContainer, TableHandlesLockAndFree) {
  FILE* f = open(build(8, {{8, 3, {1, 2, 3, 4, 5}}, {8, 4, {}}}));
  int32_t len = 0;
  void* h = DRUZLoadTableHNDL(f, 8, 3, &len);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(len, 5);
  DRUZFreeTableHNDL(&h);
  EXPECT_EQ(h, nullptr);

  EXPECT_EQ(DRUZLoadTable(f, 8, 4), nullptr);  // empty record
  void* t = DRUZLoadTable(f, 8, 3);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(DRUZGetSizeOfTable(t), 5);
  auto* p = static_cast<unsigned char*>(DRUZLockTable(t));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[4], 5);
  EXPECT_EQ(DRUZLockTable(t), p);  // locking twice gives the same bytes
  DRUZFreeTable(t);                // locked: left alone
  EXPECT_EQ(DRUZGetSizeOfTable(t), 5);
  // One unlock follows two locks, so the table is expected to be free to release after it: locks
  // are not counted.
  DRUZUnlockTable(t);
  EXPECT_EQ(DRUZGetSizeOfTable(t), 5);
  DRUZFreeTable(t);  // unlocked: freed (the leak checker sees the rest)
  EXPECT_EQ(DRUZGetSizeOfTable(nullptr), -128);
  EXPECT_EQ(DRUZLockTable(nullptr), nullptr);
}
