/*
 * Exercises record lookup on real table files: how rows are chosen by keys, how links between
 * records are followed, and how malformed or oversized records are refused. A test describes
 * records, adds them to a TableFileWriter under a base and a tag, and the fixture writes and opens
 * the file. The query then takes a key array indexed by key id, and copies the matching rows into
 * a word buffer or into triples. The later tests go through SetInfoXx3 and GetTagID, which answer
 * from the same kind of records.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "dravix_codec_limits.h"
#include "druz.h"
#include "tablecodec/byte_io.h"
#include "tablecodec/codec_ops.h"
#include "tablecodec/keyed_records.h"
#include "tools/fixtures/table_writer/model_description.h"
#include "tools/fixtures/table_writer/scrambler.h"
#include "tools/fixtures/table_writer/temp_dir.h"

using namespace dravix::codec;
using namespace dravix::fixtures;
namespace bytes = dravix::bytes;

namespace {

// As a key in a row this matches any caller value; it is not meant as a value to look up.
constexpr int32_t W = -32768;

struct Keys {
  int32_t a[DRAVIX_FT_KEY_ARRAY_SIZE];
  // Starts from the array built without caller keys, so a test sets just the key ids it cares
  // about.
  Keys() { build_key_array(a, false, 0, nullptr, 0); }
  // Returns the object so that calls chain. In Keys().set(2, 1).a the temporary lives until the
  // end of the full expression, so the pointer stays valid during the query but must not be kept.
  Keys& set(int i, int32_t v) {
    a[i] = v;
    return *this;
  }
};

class KeyedRecords : public ::testing::Test {
 protected:
  // Call it once per test: file_ holds a single handle, and a second call would drop the first one
  // without closing it.
  FILE* open(const TableFileWriter& w) {
    dir_.put("t.tbl", w.build());
    file_ = DRUZOpenFile(dir_.c_str(), "t.tbl", 0);
    EXPECT_NE(file_, nullptr);
    return file_;
  }
  void TearDown() override {
    // Runs after a failed ASSERT as well, and before dir_ is destroyed. The handle is null if the
    // test never opened a file or the open failed.
    if (file_) DRUZCloseFile(file_);
  }
  TempDir dir_;
  FILE* file_ = nullptr;
};

RecordSpec keyed(std::vector<int32_t> key_ids, std::vector<RecordRow> rows, uint16_t kind = 3) {
  RecordSpec r;
  r.kind = kind;
  r.key_ids = std::move(key_ids);
  r.rows = std::move(rows);
  return r;
}

// Builds a kind-0 record whose rows hold a target instead of data. The target is written as tag,
// then base: {70, 108} leads to the record added with add_record(108, 70, ...), where the order is
// the other way round.
RecordSpec link(std::vector<int32_t> key_ids, std::vector<std::pair<std::vector<int32_t>, std::pair<int32_t, int32_t>>> rows) {
  RecordSpec r;
  r.kind = 0;
  r.key_ids = std::move(key_ids);
  r.element_count = 2;
  for (auto& [keys, target] : rows) {
    RecordRow row;
    row.keys = keys;
    row.values = {target.first, target.second};
    r.rows.push_back(row);
  }
  return r;
}

// A record whose plain bytes are patched after encoding.
std::vector<uint8_t> patched(const RecordSpec& spec, size_t at, uint32_t value, int width) {
  // The patch goes in before scrambling, so the record still descrambles and the bad field itself
  // is what the reader has to notice.
  std::vector<uint8_t> plain = encode_record(spec);
  if (width == 2)
    bytes::store_le16(plain.data() + at, uint16_t(value));
  else
    bytes::store_le32(plain.data() + at, value);
  return scrambled(plain);
}

int32_t word(const std::vector<int32_t>& out, size_t i) { return out[i]; }

}  // namespace

TEST_F(KeyedRecords, RowsMatchOnKeysAndWildcards) {
  TableFileWriter w;
  w.add_record(8, 50, keyed({2, 75}, {value_row({1, 0}, {60, 1}), value_row({2, W}, {60, 2}),
                                      value_row({W, 3}, {60, 3}), value_row({1, 1}, {60, 4})}));
  FILE* f = open(w);
  // The limit is in bytes and the buffer in 4-byte words, hence the division.
  std::vector<int32_t> out(DRAVIX_FT_STRING_SCRATCH_BYTES / 4);
  struct Case {
    int32_t source, k;
    std::vector<int32_t> values;
  };
  // Source 2 with k 9 is matched by {2, W}, and 5 with 3 by {W, 3}. Source 1 with k 3 also ends at
  // {W, 3}, since both exact rows for 1 want another k. 3 with 9 matches nothing, which is an
  // empty answer and not an error.
  const Case cases[] = {{1, 0, {1}}, {2, 9, {2}}, {5, 3, {3}}, {1, 3, {3}}, {1, 1, {4}}, {3, 9, {}}};
  for (const Case& c : cases) {
    Keys k;
    k.set(2, c.source).set(75, c.k);
    // Starting at -1 shows that the call writes both outputs, even when the count is 0.
    short count = -1, flag = -1;
    ASSERT_EQ(AccessTables(k.a, f, 50, 8, &count, &flag, out.data()), 0);
    ASSERT_EQ(count, short(c.values.size())) << c.source << "," << c.k;
    // A row comes back as three words, id, value and flag, so the value of row i is at i * 3 + 1.
    for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(word(out, i * 3 + 1), c.values[i]);
    EXPECT_EQ(flag, 0);
  }
  // Without a key array only rows whose keys are all wildcards match.
  short count = -1, flag = -1;
  ASSERT_EQ(AccessTables(nullptr, f, 50, 8, &count, &flag, out.data()), 0);
  EXPECT_EQ(count, 0);
}

TEST_F(KeyedRecords, LinkRecordsAreFollowedAcrossBases) {
  TableFileWriter w;
  // Key 1 matches both rows, and key 5 just the wildcard row that leads to tag 71.
  w.add_record(8, 60, link({2}, {{{1}, {70, 108}}, {{W}, {71, 108}}}));
  w.add_record(108, 70, keyed({}, {value_row({}, {1, 100})}));
  w.add_record(108, 71, keyed({}, {value_row({}, {1, 200})}));
  FILE* f = open(w);
  std::vector<int32_t> out(DRAVIX_FT_STRING_SCRATCH_BYTES / 4);
  short count = 0, flag = 0;
  ASSERT_EQ(AccessTables(Keys().set(2, 1).a, f, 60, 8, &count, &flag, out.data()), 0);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(out[1], 100);  // two rows match key 1: only the first is taken
  ASSERT_EQ(AccessTables(Keys().set(2, 5).a, f, 60, 8, &count, &flag, out.data()), 0);
  EXPECT_EQ(out[1], 200);
  TableRecordHeader h{};
  ASSERT_EQ(AccessTablesHeader(Keys().set(2, 5).a, f, 60, 8, &h), 0);
  // The header is that of the record at the end of the link: kind 3, where the link record itself
  // has kind 0.
  EXPECT_EQ(h.kind, 3);
  EXPECT_EQ(h.rowCount, 1);
}

TEST_F(KeyedRecords, LinkCyclesAndMissesAreRefused) {
  TableFileWriter w;
  w.add_record(8, 61, link({}, {{{}, {61, 8}}}));          // links to itself
  w.add_record(8, 62, link({}, {{{}, {63, 108}}}));        // cycle across two bases
  w.add_record(108, 63, link({}, {{{}, {62, 8}}}));
  w.add_record(8, 64, link({2}, {{{1}, {70, 8}}}));        // no row for key 2 = 3
  FILE* f = open(w);
  std::vector<int32_t> out(DRAVIX_FT_STRING_SCRATCH_BYTES / 4);
  short count = 0, flag = 0;
  Keys k;
  // Record 64 has a row for key 2 = 1 only, so with 3 there is no target to follow; its target 70
  // is never looked up.
  k.set(2, 3);
  EXPECT_EQ(AccessTables(k.a, f, 61, 8, &count, &flag, out.data()), FT_ERR_LINK);
  EXPECT_EQ(AccessTables(k.a, f, 62, 8, &count, &flag, out.data()), FT_ERR_LINK);
  EXPECT_EQ(AccessTables(k.a, f, 64, 8, &count, &flag, out.data()), FT_ERR_LINK);
  // Nothing was added under tag 99. A tag that is missing at the start has its own error, apart
  // from a link that leads nowhere.
  EXPECT_EQ(AccessTables(k.a, f, 99, 8, &count, &flag, out.data()), FT_ERR_RECORD_MISSING);
  // Read without keys, a kind-0 record is not a link: its first row is the answer.
  ASSERT_EQ(AccessTables(nullptr, f, 61, 8, &count, &flag, out.data()), 0);
  EXPECT_EQ(count, 1);
  // The row {61, 8} comes back as data, so the first word is the target's tag.
  EXPECT_EQ(out[0], 61);
}

TEST_F(KeyedRecords, MalformedRecordsAreRefused) {
  // The patches below use the plain header layout: key column count at 4, element count at 6, row
  // count at 10 and first key id at 16. The record has room for two rows, so claims of 200 rows or
  // 65535 elements run past its end.
  const RecordSpec good = keyed({2}, {value_row({1}, {5, 6}), value_row({1}, {7, 8})});
  TableFileWriter w;
  w.add(8, 1, patched(good, 4, 17, 2));           // 17 key columns
  w.add(8, 2, patched(good, 16, 300, 4));         // key id outside the key array
  w.add(8, 3, patched(good, 10, 200, 2));         // rows beyond the record
  w.add(8, 4, patched(good, 6, 0xFFFF, 2));       // elements beyond the record
  RecordSpec block;
  // For this kind the patch at 16 hits the position of the value block, where a kind-3 record has
  // its first key id.
  block.kind = 1;
  block.element_count = 1;
  block.rows.resize(2);
  w.add(8, 5, patched(block, 16, 0x7FFFFFFF, 4)); // value block beyond the record
  // 40 is a multiple of four, so this record passes the length rule of the descrambler and fails
  // for having no complete header.
  w.add(8, 6, scrambled(std::vector<uint8_t>(40, 0)));  // shorter than a header
  std::vector<uint8_t> odd = encode_record(good);
  odd.resize(odd.size() + 2);
  // Stored without scrambling, because the length alone must make the decode fail.
  w.add(8, 7, odd);                               // not a multiple of 4
  FILE* f = open(w);
  std::vector<int32_t> out(DRAVIX_FT_STRING_SCRATCH_BYTES / 4);
  short count = 0, flag = 0;
  // All seven give the same error, so the tag in the message is what tells which record failed the
  // check.
  for (int tag = 1; tag <= 7; ++tag)
    EXPECT_EQ(AccessTables(Keys().set(2, 1).a, f, tag, 8, &count, &flag, out.data()), FT_ERR_DESCRAMBLE)
        << tag;
}

TEST_F(KeyedRecords, AnswersLargerThanTheBufferAreRefused) {
  RecordSpec many = keyed({}, {});
  // 201 rows of three 4-byte words need 2412 bytes, one row more than the value scratch holds.
  for (int i = 0; i < 201; ++i) many.rows.push_back(value_row({}, {i, i}));
  TableFileWriter w;
  w.add_record(8, 80, many);
  FILE* f = open(w);
  // The vector is larger than the size passed to the call, so the word just past that size can
  // serve as a guard.
  std::vector<int32_t> out(DRAVIX_FT_STRING_SCRATCH_BYTES / 4, 0x55);
  AccessResult r;
  EXPECT_EQ(access_tables(nullptr, f, 80, 8, out.data(), DRAVIX_FT_VALUE_SCRATCH_BYTES, r), FT_ERR_DESCRAMBLE);
  EXPECT_EQ(out[DRAVIX_FT_VALUE_SCRATCH_BYTES / 4], 0x55);  // nothing past the buffer
  // The same record fits exactly when the call is told 2412 bytes: the limit is the size passed
  // in, and a full buffer is accepted.
  EXPECT_EQ(access_tables(nullptr, f, 80, 8, out.data(), 201 * 12, r), 0);
  EXPECT_EQ(r.count, 201);
  // Through the triples answer: 200 rows is the limit of the value scratch.
  std::vector<tagFTCommonV> triples(DRAVIX_FT_VALUE_ROWS);
  EXPECT_EQ(SetInfoXx3(0, 80, nullptr, triples.data(), 0, f, 4), -1);
}

TEST_F(KeyedRecords, TriplesFromOneAndTwoByteRowsAreSignExtended) {
  // In one byte -1 is stored as 0xFF and -128 as 0x80; without sign extension they would come back
  // as 255 and 128.
  RecordSpec bytes1 = keyed({}, {value_row({}, {-1, 127, -128}), value_row({}, {5, 6, 7})});
  bytes1.element_type = 1;
  RecordSpec bytes2 = keyed({}, {value_row({}, {-2, 32767, -32768})});
  bytes2.element_type = 2;
  TableFileWriter w;
  w.add_record(8, 81, bytes1);
  w.add_record(8, 82, bytes2);
  FILE* f = open(w);
  std::vector<tagFTCommonV> t(DRAVIX_FT_VALUE_ROWS);
  ASSERT_EQ(SetInfoXx3(0, 81, nullptr, t.data(), 0, f, 1), 2);
  EXPECT_EQ(t[0].id, -1);
  EXPECT_EQ(t[0].value, 127);
  EXPECT_EQ(t[0].flag, -128);
  EXPECT_EQ(t[1].flag, 7);
  // The fifth argument is the index of the first triple to write. Starting at 2 appends after the
  // two rows above, and the result counts the rows added, not the total.
  ASSERT_EQ(SetInfoXx3(0, 82, nullptr, t.data(), 2, f, 2), 1);
  EXPECT_EQ(t[2].id, -2);
  EXPECT_EQ(t[2].value, 32767);
  EXPECT_EQ(t[2].flag, -32768);
  EXPECT_EQ(SetInfoXx3(0, 82, nullptr, t.data(), 0, f, 4), -1);  // not the record's type
  // A start index equal to the capacity leaves no slot, so even a single row is refused.
  EXPECT_EQ(SetInfoXx3(0, 82, nullptr, t.data(), DRAVIX_FT_VALUE_ROWS, f, 2), -1);  // no room
}

TEST_F(KeyedRecords, GroupBasesComeFromTheGroupNumberOrTheLookup) {
  RecordSpec number;
  number.kind = 1;
  number.element_count = 1;
  number.rows.resize(2);
  // The group number sits in the second row of the value block. 3 gives base 120 and 4 gives 124,
  // a step of four per group.
  number.rows[1].values = {3};  // group number 3: candidate base 120
  TableFileWriter w;
  w.add_record(8, 1082, number);
  // The candidate base counts only if a list exists there, so an otherwise empty record is enough
  // to make 120 valid.
  w.add_record(120, 1, keyed({}, {}));
  FILE* f = open(w);
  // Group 0 gives base 8, a negative group is refused, and group 1 takes the number from record
  // 1082.
  EXPECT_EQ(GetTagID(0, f), 8);
  EXPECT_EQ(GetTagID(-1, f), -1);
  EXPECT_EQ(GetTagID(1, f), 120);

  TableFileWriter w2;
  number.rows[1].values = {4};  // candidate 124 holds no list: the lookup gives 200
  w2.add_record(8, 1082, number);
  // The lookup is keyed on key id 79 with the group number: 4 selects the second row and base 200.
  // Picking the first row would give 300, where nothing was written.
  w2.add_record(8, 1081, keyed({79}, {value_row({3}, {300, 0}), value_row({4}, {200, 0})}));
  w2.add_record(200, 1, keyed({}, {}));
  dir_.put("t2.tbl", w2.build());
  FILE* f2 = DRUZOpenFile(dir_.c_str(), "t2.tbl", 0);
  EXPECT_EQ(GetTagID(1, f2), 200);
  // TearDown closes only file_, so this second handle has to be closed here.
  DRUZCloseFile(f2);
}
