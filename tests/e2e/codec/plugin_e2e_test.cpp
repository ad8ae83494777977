// The codec plug-in loaded with dlopen as a driver loads it, queried through its
// exported functions on table files written by the fixture writer.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "dravix_codec.h"
#include "tablecodec/byte_io.h"
#include "tools/fixtures/table_writer/codec_plugin.h"
#include "tools/fixtures/table_writer/lzw_encoder.h"
#include "tools/fixtures/table_writer/model_description.h"
#include "tools/fixtures/table_writer/scrambler.h"
#include "tools/fixtures/table_writer/temp_dir.h"

using namespace dravix::fixtures;
namespace bytes = dravix::bytes;

namespace {

// As a key in a row this matches whatever value the caller gives.
constexpr int32_t W = -32768;

// The plug-in of the build, from DRAVIX_LIB_DIR.
struct Plugin : CodecPluginBinding {
  explicit Plugin(const char* file = "libdravixlld514c.so") {
    // Without the variable the path is relative, so the test then has to run from the directory
    // that contains build/lib.
    const char* dir = std::getenv("DRAVIX_LIB_DIR");
    load(std::string(dir ? dir : "build/lib") + "/" + file);
  }
};

class CodecPlugin : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the bodies can call through p
  // without checking it.
  void SetUp() override { ASSERT_TRUE(p.ok()) << dlerror(); }

  // The result points into name_, which the next put overwrites: use it before writing another
  // file. The counter gives each file its own name, so a later query cannot meet an earlier file's
  // contents.
  const char* put(const std::vector<uint8_t>& bytes) {
    name_ = "m" + std::to_string(files_++) + ".tbl";
    dir.put(name_, bytes);
    return name_.c_str();
  }
  const char* put(const ModelDescription& m) { return put(table_bytes(m)); }

  // Value answer buffer of the driver's size, answers as triples.
  std::vector<tagFTCommonV> values(const char* name, int category, std::vector<tagFTCommonV> keys,
                                   int* result) {
    // The buffer has the driver's full size. Afterwards it is cut to the rows reported, and an
    // error code gives an empty vector while *result keeps the code.
    std::vector<tagFTCommonV> out(DRAVIX_FT_VALUE_ROWS);
    *result = p.category_v(name, dir.c_str(), category, keys.data(), out.data(), short(keys.size()));
    out.resize(*result > 0 ? size_t(*result) : 0);
    return out;
  }

  Plugin p;
  TempDir dir;
  std::string name_;
  int files_ = 0;
};

ModelDescription base_model(int format) {
  ModelDescription m;
  m.format_type = format;
  m.main_texts = {{84, "KT293 series"}, {85, "second text"}};
  // Id 36 appears twice, the second time with its flag given as 0, so a reader that merges ids or
  // fills in flags would be noticed.
  m.main_values = {{27, 3}, {36, 7}, {36, -9, 0}};
  return m;
}

CategoryRecord record(std::vector<int32_t> key_ids, std::vector<RecordRow> rows, uint16_t type = 4) {
  CategoryRecord r;
  r.key_ids = std::move(key_ids);
  r.rows = std::move(rows);
  r.element_type = type;
  return r;
}

ModelDescription with_table(TreeSpec tree, std::vector<std::pair<int32_t, int32_t>> keys = {}) {
  ModelDescription m = base_model(1);
  BinaryTable t;
  // The table is stored under category 14, and the keys are pairs of key id and value that a
  // caller has to match to get it.
  t.category = 14;
  t.keys = std::move(keys);
  t.tree = std::move(tree);
  m.binary_tables = {t};
  return m;
}

// Covers every block form used here: elements of 4, 2 and 1 bytes, a byte run and a tree inside
// the tree. Values such as 0xFFFFFFFE and 0x8000 have the top bit set, so differences between
// neighbours wrap around.
TreeSpec filter_tree() {
  TreeSpec t;
  t.blocks = {TreeBlock::array(4, {3, 3, 0xFFFFFFFEu}), TreeBlock::array(2, {1, 0x8000, 65535}),
              TreeBlock::byte_run({9, 8, 7}), TreeBlock::array(1, {1, 2, 3, 4, 5, 6, 7})};
  TreeSpec nested;
  nested.blocks = {TreeBlock::array(4, {10, 20, 30})};
  // The nested tree has a delta flag of its own, so decoding has to reach inside it even when the
  // outer tree is plain.
  nested.delta = true;
  t.blocks.push_back(TreeBlock::tree(nested));
  return t;
}

// The tree in the host's order as the plain form of the description says.
std::vector<uint8_t> expected_plain(const TreeSpec& spec) {
  // plain_form drops the stored coding. The byte order is set afterwards, because the plug-in
  // delivers tables in the order of the machine it runs on.
  TreeSpec plain = plain_form(spec);
  plain.big_endian = bytes::host_is_big_endian();
  return build_tree(plain);
}

}  // namespace

TEST_F(CodecPlugin, FormatTypeOfBothFormats) {
  EXPECT_EQ(p.format(put(base_model(1)), dir.c_str()), 1);
  EXPECT_EQ(p.format(put(base_model(2)), dir.c_str()), 2);
  EXPECT_EQ(p.format("missing.tbl", dir.c_str()), FT_ERR_OPEN);
}

TEST_F(CodecPlugin, MainInformationComesBackAsWritten) {
  // Both text layouts are read: rows of type 264 carry an id, and rows of type 256 have none and
  // come back with id 0.
  for (uint16_t type : {uint16_t(264), uint16_t(256)}) {
    ModelDescription m = base_model(2);
    m.main_text_type = type;
    const char* name = put(m);
    std::vector<InfoStringRow> texts(DRAVIX_FT_TEXT_ROWS);
    std::vector<tagFTCommonV> vals(DRAVIX_FT_VALUE_ROWS);
    // The counts start at -1 so that a call which forgets to set them is noticed.
    short nt = -1, nv = -1;
    ASSERT_EQ(p.main_info(name, dir.c_str(), texts.data(), vals.data(), &nt, &nv), 0);
    ASSERT_EQ(nt, 2);
    EXPECT_STREQ(texts[0].text, "KT293 series");
    EXPECT_STREQ(texts[1].text, "second text");
    EXPECT_EQ(texts[0].id, type == 264 ? 84 : 0);
    EXPECT_EQ(texts[0].last, 1);
    ASSERT_EQ(nv, 3);
    EXPECT_EQ(vals[2].id, 36);
    EXPECT_EQ(vals[2].value, -9);
    EXPECT_EQ(vals[2].flag, 0);
  }
}

TEST_F(CodecPlugin, MainInformationFailures) {
  std::vector<InfoStringRow> texts(DRAVIX_FT_TEXT_ROWS);
  std::vector<tagFTCommonV> vals(DRAVIX_FT_VALUE_ROWS);
  short nt = -1, nv = -1;
  EXPECT_EQ(p.main_info("missing.tbl", dir.c_str(), texts.data(), vals.data(), &nt, &nv), FT_ERR_OPEN);
  // Both counts go from -1 to 0 although the file could not be opened, so a caller that loops over
  // them does nothing.
  EXPECT_EQ(nt, 0);
  EXPECT_EQ(nv, 0);
  ModelDescription bad = base_model(1);
  bad.format_value0 = 1;
  EXPECT_EQ(p.main_info(put(bad), dir.c_str(), texts.data(), vals.data(), &nt, &nv), FT_ERR_FORMAT_VALUE);
  ModelDescription empty = base_model(1);
  // Texts alone are not enough: without values the main information fails as a whole.
  empty.main_values.clear();
  EXPECT_EQ(p.main_info(put(empty), dir.c_str(), texts.data(), vals.data(), &nt, &nv), FT_ERR_MAIN_INFO);
  // More texts than the driver's six rows hold are refused, nothing written past them.
  ModelDescription many = base_model(1);
  // Seven more texts make nine, against the six rows of the buffer.
  for (int i = 0; i < 7; ++i) many.main_texts.push_back({100 + i, "x"});
  // One extra row past the driver's size holds a marker, which must survive the refused call.
  std::vector<InfoStringRow> guarded(DRAVIX_FT_TEXT_ROWS + 1);
  guarded.back().id = 0x5A5A;
  EXPECT_EQ(p.main_info(put(many), dir.c_str(), guarded.data(), vals.data(), &nt, &nv), FT_ERR_MAIN_INFO);
  EXPECT_EQ(guarded.back().id, 0x5A5A);
}

TEST_F(CodecPlugin, ValueCategoriesMatchKeys) {
  ModelDescription m = base_model(2);
  Category c1{1, {record({}, {value_row({}, {7, 1}), value_row({}, {8, 300})})}};
  // Category 2 has two records, and the answer joins the matches of both in record order. Keys 2 =
  // 1 and 75 = 0 give 100 from the first and 5 from the second.
  Category c2{2, {record({2, 75}, {value_row({1, 0}, {60, 100}), value_row({1, 1}, {60, 101}),
                                   value_row({W, 2}, {60, 102}), value_row({2, W}, {61, 200})}),
                  record({2}, {value_row({1}, {62, 5}), value_row({2}, {62, 6})})}};
  // Rows keyed on key id 1 match the category itself, unless a caller key replaces it.
  Category c3{3, {record({1, 94}, {value_row({3, 0}, {66, 1}), value_row({4, 0}, {66, 2})})}};
  m.value_categories = {c1, c2, c3};
  const char* name = put(m);
  int n = 0;
  auto rows = values(name, 1, {}, &n);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(rows[1].value, 300);

  struct Case {
    std::vector<tagFTCommonV> keys;
    std::vector<int32_t> values;
  };
  // In the third case only {W, 2} matches, and the second record has no row for 7. In the last
  // case key 75 is not given: no row of the first record matches, and just the second one answers.
  const Case cases[] = {
      {{{2, 1, 1}, {75, 0, 1}}, {100, 5}},
      {{{2, 1, 1}, {75, 1, 1}}, {101, 5}},
      {{{2, 7, 1}, {75, 2, 1}}, {102}},
      {{{2, 2, 1}, {75, 9, 1}}, {200, 6}},
      {{{2, 1, 1}}, {5}},
  };
  for (const Case& c : cases) {
    rows = values(name, 2, c.keys, &n);
    ASSERT_EQ(n, int(c.values.size()));
    for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(rows[i].value, c.values[i]);
  }
  // Key 1 is not passed, so it holds the category 3; with 94 = 0 that selects the row {3, 0} and
  // value 1.
  rows = values(name, 3, {{94, 0, 1}}, &n);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(rows[0].value, 1);
  // Key 1 = 4 replaces category 3 in the key array (the index still uses category 3).
  tagFTCommonV replace[2] = {{94, 0, 1}, {1, 4, 1}};
  std::vector<tagFTCommonV> out(DRAVIX_FT_VALUE_ROWS);
  // No category 4 was written, so with key 1 = 4 there is no index row to find, although category
  // 3 has a data row for {4, 0}.
  EXPECT_EQ(p.category_v(name, dir.c_str(), 3, replace, out.data(), 2), FT_ERR_NO_CATEGORY_ROW);
  values(name, 9, {}, &n);
  EXPECT_EQ(n, FT_ERR_NO_CATEGORY_ROW);
  // Key id 300 lies outside the key array. It is refused with an index error and not ignored.
  tagFTCommonV outside[1] = {{300, 1, 1}};
  EXPECT_EQ(p.category_v(name, dir.c_str(), 2, outside, out.data(), 1), FT_ERR_CATEGORY_INDEX);
}

TEST_F(CodecPlugin, CallerKeyWithIndexOneReplacesTheCategory) {
  ModelDescription m = base_model(1);
  // The four values tell the possible mix-ups apart: 55 means no replacement, 56 only in the data
  // rows, 65 only in the index, and 66 in both.
  Category five{5, {record({1}, {value_row({5}, {1, 55}), value_row({6}, {1, 56})})}};
  Category six{6, {record({1}, {value_row({5}, {1, 65}), value_row({6}, {1, 66})})}};
  m.value_categories = {five, six};
  const char* name = put(m);
  int n = 0;
  auto rows = values(name, 5, {}, &n);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(rows[0].value, 55);
  // Key 1 = 6 takes the place of category 5 in the index and in the data rows.
  rows = values(name, 5, {{1, 6, 1}}, &n);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(rows[0].value, 66);
}

TEST_F(CodecPlugin, TextCategoriesAndStringsThroughTheValueQuery) {
  ModelDescription m = base_model(1);
  // Type 264 stores an id with each text, so 56 and 57 must come back beside the strings.
  Category t{10, {record({}, {text_row({}, {56, "USB 2.0"}), text_row({}, {57, "LAN"})}, 264)}};
  m.text_categories = {t};
  Category v{11, {record({}, {text_row({}, {0, "a plain text"})}, 256)}};
  m.value_categories = {v};
  const char* name = put(m);
  std::vector<InfoStringRow> out(DRAVIX_FT_TEXT_ROWS);
  ASSERT_EQ(p.category_s(name, dir.c_str(), 10, nullptr, out.data(), 0), 2);
  EXPECT_EQ(out[1].id, 57);
  EXPECT_STREQ(out[1].text, "LAN");
  EXPECT_EQ(out[1].last, 1);
  // The value query can also answer with text rows, so the buffer is sized from the answer's byte
  // limit. The extra row covers the remainder of the division.
  std::vector<InfoStringRow> big(DRAVIX_FT_VALUE_ANSWER_BYTES / sizeof(InfoStringRow) + 1);
  ASSERT_EQ(p.category_v(name, dir.c_str(), 11, nullptr, big.data(), 0), 1);
  EXPECT_STREQ(big[0].text, "a plain text");
  EXPECT_EQ(big[0].id, 0);
  EXPECT_EQ(big[0].last, 1);
}

TEST_F(CodecPlugin, AnswersLargerThanTheDriversBuffersAreRefused) {
  ModelDescription m = base_model(1);
  Category texts{10, {}};
  CategoryRecord r = record({}, {}, 264);
  // Seven texts are one more than the text buffer holds.
  for (int i = 0; i < 7; ++i) r.rows.push_back(text_row({}, {i, "t"}));
  texts.records = {r};
  m.text_categories = {texts};
  // Two records of 150 triples: 300 rows, more than the 263 the driver holds.
  Category many{12, {}};
  // Each record fits the 200-row scratch by itself, so the refusal must come from the running
  // total across records.
  for (int k = 0; k < 2; ++k) {
    CategoryRecord v = record({}, {});
    for (int i = 0; i < 150; ++i) v.rows.push_back(value_row({}, {i, k}));
    many.records.push_back(v);
  }
  // Triples through the text query: 1584 bytes hold 132 of them.
  Category triples_in_text{13, {}};
  CategoryRecord v = record({}, {});
  // 133 triples of 12 bytes need 1596 bytes, just over the 1584. The error is the one for value
  // data, although the text query was called.
  for (int i = 0; i < 133; ++i) v.rows.push_back(value_row({}, {i, i}));
  triples_in_text.records = {v};
  m.value_categories = {many};
  m.text_categories.push_back(triples_in_text);
  const char* name = put(m);
  std::vector<InfoStringRow> t(DRAVIX_FT_TEXT_ROWS);
  EXPECT_EQ(p.category_s(name, dir.c_str(), 10, nullptr, t.data(), 0), FT_ERR_STRING_DATA);
  std::vector<tagFTCommonV> out(DRAVIX_FT_VALUE_ROWS);
  EXPECT_EQ(p.category_v(name, dir.c_str(), 12, nullptr, out.data(), 0), FT_ERR_VALUE_DATA);
  EXPECT_EQ(p.category_s(name, dir.c_str(), 13, nullptr, t.data(), 0), FT_ERR_VALUE_DATA);
}

// The category index row is read into a list of 40 tags: a row that fills it
// (39 tags and the ending 0, or 40 tags and no 0) is answered in full; a longer
// row is refused before any data record is read.
TEST_F(CodecPlugin, CategoryIndexRowHoldsAtMostFortyTags) {
  // 40 one-row data records (tags 2000..2039), listed under the text index only,
  // so that each case below can write its own value index over them.
  ModelDescription m = base_model(1);
  Category data{1, {}};
  // Record i holds the value 100 + i, so the answer shows both which records were read and in what
  // order.
  for (int i = 0; i < 39; ++i) data.records.push_back(record({}, {value_row({}, {i, 100 + i})}));
  m.text_categories = {data};
  struct Case {
    int tags;
    bool ending_zero;
    int result;
  };
  const Case cases[] = {
      {39, true, 39},
      {40, false, 40},
      {40, true, FT_ERR_CATEGORY_INDEX},
      {60, true, FT_ERR_CATEGORY_INDEX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tags);
    TableFileWriter w = table_for(m);
    RecordSpec extra;
    extra.rows = {value_row({}, {39, 139})};
    // The fortieth data record is added by hand with value 139, so the model's own index lists 39
    // tags.
    w.add_record(8, kFirstDataTag + 39, extra);
    RecordSpec index;
    index.kind = 2;
    index.key_ids = {1};
    RecordRow row;
    row.keys = {1};
    // The remainder repeats tags, so all 60 refer to records that exist and the refusal can only
    // come from the length of the row.
    for (int i = 0; i < c.tags; ++i) row.values.push_back(kFirstDataTag + i % 40);
    if (c.ending_zero) row.values.push_back(0);
    // The ending 0 counts as an element, which is why 40 tags plus a 0 make a row of 41 and no
    // longer fit.
    index.element_count = uint16_t(row.values.size());
    index.rows = {row};
    // Tag 1003 under base 8 is the value index; this hand-made row is what the query for category
    // 1 reads.
    w.add_record(8, 1003, index);
    std::vector<tagFTCommonV> out(DRAVIX_FT_VALUE_ROWS);
    const int n = p.category_v(put(w.build()), dir.c_str(), 1, nullptr, out.data(), 0);
    ASSERT_EQ(n, c.result);
    // After a refusal n is negative and the loop does not run.
    for (int i = 0; i < n; ++i) EXPECT_EQ(out[size_t(i)].value, 100 + i);
  }
}

TEST_F(CodecPlugin, BinaryTablesComeBackPlainInHostOrder) {
  struct Case {
    const char* what;
    bool delta, scrambled, big;
  };
  const Case cases[] = {{"plain", false, false, false},
                        {"delta-coded", true, false, false},
                        {"scrambled", false, true, false},
                        {"delta-coded and scrambled", true, true, false},
                        {"stored big-endian, delta-coded and scrambled", true, true, true}};
  for (const Case& c : cases) {
    // The nested tree is delta-coded in all five cases, so the one called plain still has
    // something to decode.
    TreeSpec tree = filter_tree();
    tree.delta = c.delta;
    tree.scrambled = c.scrambled;
    tree.big_endian = c.big;
    const char* name = put(with_table(tree, {{36, 9}}));
    tagFTCommonV keys[1] = {{36, 9, 1}};
    void* t = p.table(name, dir.c_str(), 14, keys, 1);
    ASSERT_NE(t, nullptr) << c.what;
    // The expected bytes come from the description and not from the stored file, so all five
    // storage forms are held to the same plain result.
    const std::vector<uint8_t> expected = expected_plain(tree);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(t), static_cast<uint8_t*>(t) + expected.size()),
              expected)
        << c.what;
    // The table belongs to the plug-in's allocator and goes back through its own free function.
    p.free_table(t);
    tagFTCommonV other[1] = {{36, 10, 1}};
    // The file has this table for 36 = 9 only; a key value of 10 gives null and not the nearest
    // table.
    EXPECT_EQ(p.table(name, dir.c_str(), 14, other, 1), nullptr);
  }
}

TEST_F(CodecPlugin, BinaryTableIndexMustHaveExactlyTwoKnownRows) {
  // Build tables whose index has one row, three rows, or an unknown row id.
  const std::vector<std::vector<RecordRow>> bad = {
      {value_row({14}, {80, 8, 0})},
      {value_row({14}, {80, 8, 0}), value_row({14}, {81, 3000, 0}), value_row({14}, {81, 3000, 0})},
      {value_row({14}, {80, 8, 0}), value_row({14}, {82, 3000, 0})},
      {value_row({14}, {80, 0, 0}), value_row({14}, {81, 3000, 0})},
  };
  // The row with id 80 gives the base of the tree and the one with id 81 its tag, here 8 and 3000.
  // The last set has both rows but names base 0, where no tree is stored.
  for (const auto& rows : bad) {
    ModelDescription plain = base_model(1);
    TableFileWriter w = table_for(plain);
    RecordSpec index;
    index.key_ids = {1};
    index.rows = rows;
    w.add_record(8, 1005, index);
    // The tree is valid and sits where a correct index would point, so the null answer is due to
    // the index rows.
    w.add(8, 3000, build_tree(filter_tree()));
    EXPECT_EQ(p.table(put(w.build()), dir.c_str(), 14, nullptr, 0), nullptr);
  }
}

TEST_F(CodecPlugin, CompressedTablesAreNotDelivered) {
  TreeSpec tree = filter_tree();
  tree.compressed = true;
  EXPECT_EQ(p.table(put(with_table(tree)), dir.c_str(), 14, nullptr, 0), nullptr);
  // An LZW bomb: a small stream that would expand far beyond any table. It is
  // refused without being expanded.
  std::vector<uint8_t> bomb(16, 0);
  // The stream goes behind 16 bytes left free for the tree header, which is filled in after
  // padding because it contains the final size.
  const std::vector<uint8_t> stream = lzw_bomb(64);
  bomb.insert(bomb.end(), stream.begin(), stream.end());
  // Rounds up to a multiple of 8, so that 21 bytes would become 24.
  bomb.resize((bomb.size() + 7) / 8 * 8, 0);
  bytes::store_le32(bomb.data(), 0x50178516u);
  // The size field covers header, stream and padding together and agrees with the record, so the
  // refusal is not caused by a size mismatch.
  bytes::store_le32(bomb.data() + 4, uint32_t(bomb.size()));
  bytes::store_le32(bomb.data() + 8, 1);
  bytes::store_le32(bomb.data() + 12, 0x40000000u);
  const ModelDescription m = with_table(filter_tree());
  const std::vector<uint8_t> file = [&] {
    // Same model, with the tree record replaced by the bomb.
    ModelDescription none = m;
    // Without its binary tables the model brings no tree of its own, and the index and tree below
    // are the only ones in the file.
    none.binary_tables.clear();
    TableFileWriter t = table_for(none);
    RecordSpec index;
    index.key_ids = {1};
    index.rows = {value_row({14}, {80, 8, 0}), value_row({14}, {81, 3000, 0})};
    t.add_record(8, 1005, index);
    t.add(8, 3000, bomb);
    return t.build();
  }();
  EXPECT_EQ(p.table(put(file), dir.c_str(), 14, nullptr, 0), nullptr);
}

TEST_F(CodecPlugin, CorruptFilesFailCleanly) {
  const std::vector<uint8_t> good = table_bytes(with_table(filter_tree()));
  std::vector<InfoStringRow> texts(DRAVIX_FT_TEXT_ROWS);
  std::vector<tagFTCommonV> vals(DRAVIX_FT_VALUE_ROWS);
  short nt, nv;
  // Truncated at every length: every call fails or answers, none crashes.
  for (size_t cut = 0; cut < good.size(); cut += 7) {
    const char* name = put(std::vector<uint8_t>(good.begin(), good.begin() + cut));
    const int f = p.format(name, dir.c_str());
    // A longer cut may still contain the whole format record, so the correct answer 1 is allowed
    // as well as an error.
    EXPECT_TRUE(f < 0 || f == 1);
    const int rc = p.main_info(name, dir.c_str(), texts.data(), vals.data(), &nt, &nv);
    EXPECT_TRUE(rc < 0 || rc == 0);
    void* t = p.table(name, dir.c_str(), 14, nullptr, 0);
    // A table can be delivered if the cut spared it, and then it has to be freed.
    if (t) p.free_table(t);
  }
  // Six bytes are enough to open the file but not to reach a format record, so the error is the
  // format one and not FT_ERR_OPEN.
  EXPECT_EQ(p.format(put(std::vector<uint8_t>(good.begin(), good.begin() + 6)), dir.c_str()), FT_ERR_FORMAT_TYPE);

  std::map<std::pair<int32_t, int32_t>, uint32_t> at;
  // Builds the same model again just to learn where each record starts, keyed by base and tag. The
  // offsets fit good as long as both builds lay the file out alike; tag -1 stands for the base's
  // tag count.
  table_for(with_table(filter_tree())).build(&at);
  // A tag count larger than the file.
  std::vector<uint8_t> counts = good;
  bytes::store_le32(counts.data() + at[{8, -1}], 0x10000000u);
  EXPECT_EQ(p.format(put(counts), dir.c_str()), FT_ERR_FORMAT_TYPE);
  // A record length larger than the file.
  std::vector<uint8_t> length = good;
  // The offset of a record is that of its length field, so this changes the length of record 1002
  // and leaves its contents alone.
  bytes::store_le32(length.data() + at[{8, 1002}], 0x7FFFFFF0u);
  EXPECT_EQ(p.main_info(put(length), dir.c_str(), texts.data(), vals.data(), &nt, &nv), FT_ERR_MAIN_INFO);
  // A tree entry past the tree's end.
  std::vector<uint8_t> entry = good;
  // Skips the 4-byte record length and the 16-byte tree header, then goes 4 bytes into the first
  // entry.
  bytes::store_le32(entry.data() + at[{8, 3000}] + 4 + 16 + 4, 0x00100000u);
  EXPECT_EQ(p.table(put(entry), dir.c_str(), 14, nullptr, 0), nullptr);
  // A tree size larger than its record.
  std::vector<uint8_t> size = good;
  // Skips the record length and the tree's first word to reach the tree's own size field.
  bytes::store_le32(size.data() + at[{8, 3000}] + 4 + 4, 0x00100000u);
  EXPECT_EQ(p.table(put(size), dir.c_str(), 14, nullptr, 0), nullptr);
}

TEST_F(CodecPlugin, SelfLinkingIndexFailsTheQuery) {
  ModelDescription m = base_model(1);
  TableFileWriter w = table_for(m);
  RecordSpec self;
  self.kind = 0;
  self.element_count = 2;
  RecordRow row;
  // The row names tag 1003 under base 8, which is the record itself, so following it never reaches
  // data.
  row.values = {1003, 8};
  self.rows = {row};
  w.add_record(8, 1003, self);
  std::vector<tagFTCommonV> out(DRAVIX_FT_VALUE_ROWS);
  // The caller sees the error of the step that failed, reading the category index, and not the
  // link error beneath it.
  EXPECT_EQ(p.category_v(put(w.build()), dir.c_str(), 1, nullptr, out.data(), 0), FT_ERR_CATEGORY_INDEX);
}

TEST_F(CodecPlugin, FlaggedFormatRecordIsRefused) {
  TableFileWriter w;
  RecordSpec format;
  format.kind = 1;
  // Apart from this flag the record is complete and would give format 2, so the flag alone causes
  // the refusal.
  format.flag = 1;
  format.element_count = 1;
  format.rows.resize(2);
  format.rows[1].values = {2};
  w.add_record(8, 1000, format);
  EXPECT_EQ(p.format(put(w.build()), dir.c_str()), FT_ERR_FLAG);
}

TEST_F(CodecPlugin, EveryPluginFileNameIsTheSameLibrary) {
  // The second file name is loaded beside the first and must answer the same kind of query by
  // itself.
  Plugin other("libdravixlld547c.so");
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(other.format(put(base_model(2)), dir.c_str()), 2);
  // The symbol is the character array itself, so the address from dlsym is already the text and is
  // not dereferenced first.
  auto* druz = static_cast<const char*>(dlsym(p.handle, "DRUZversion"));
  auto* fentor = static_cast<const char*>(dlsym(p.handle, "FENTORversion"));
  ASSERT_NE(druz, nullptr);
  ASSERT_NE(fentor, nullptr);
  EXPECT_STREQ(druz, "MARLINES_DRUZ_1.50.01.001");
  EXPECT_STREQ(fentor, "MARLINES_FENTOR_1.01.01.001");
}

TEST_F(CodecPlugin, CommandLineWriterWritesADescribedModel) {
  const char* bin = std::getenv("DRAVIX_BIN_DIR");
  const std::string desc = dir.path() + "/model.txt";
  {
    std::ofstream d(desc);
    // The star is the wildcard key, which is why the query below matches with 75 = 4. The nested
    // tree closes with end, and 36=9 is the key needed to fetch the table.
    d << "# a small model\n"
         "format 2\n"
         "main-text 84 KT293 series\n"
         "main-value 27 2\n"
         "value-category 2\n"
         "  record keys 2 75\n"
         "  row 1 * : 60 10200\n"
         "binary-table 14 key 36=9 delta scrambled big-endian\n"
         "  array 4 3 3\n"
         "  bytes 1 2 3\n"
         "  tree delta\n"
         "    array 2 5 6 7\n"
         "  end\n";
  }
  const std::string out = dir.path() + "/cli.tbl";
  const std::string cmd = std::string(bin) + "/dravix-table-writer " + desc + " " + out;
  // The writer must exit with 0; otherwise there is no file to query.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  int n = 0;
  // The file was written straight into the fixture's directory, so it is opened by name without
  // going through put.
  auto rows = values("cli.tbl", 2, {{2, 1, 1}, {75, 4, 1}}, &n);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(rows[0].value, 10200);
  tagFTCommonV keys[1] = {{36, 9, 1}};
  void* t = p.table("cli.tbl", dir.c_str(), 14, keys, 1);
  ASSERT_NE(t, nullptr);
  uint32_t words[4];
  // Copied out as four header words, which are in host order because the table is delivered that
  // way.
  std::memcpy(words, t, sizeof words);
  EXPECT_EQ(words[0], 0x50178516u);
  // Three blocks: the array, the byte run and the nested tree, which counts as one.
  EXPECT_EQ(words[2], 3u);
  // The flags are 0 although the description asks for delta, scrambled and big-endian: the
  // delivered header describes the table as it now is.
  EXPECT_EQ(words[3], 0u);
  p.free_table(t);
  std::remove(out.c_str());
  std::remove(desc.c_str());
}
