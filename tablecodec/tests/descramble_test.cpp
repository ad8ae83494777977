/*
 * Checks the record decoder and the block-tree decoder against the fixture writer and against
 * committed golden files. Most record tests build plain bytes, pass them through scrambled() and
 * let TableDecode undo that in the caller's buffer, so a test that needs the stored form later
 * keeps a copy. The tree tests describe a TreeSpec, build it twice with different flags, and
 * expect decoding the first to give the second byte for byte. The golden files tie both sides to
 * fixed bytes, which a round trip alone cannot do if writer and decoder share the same mistake.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "golden.h"
#include "tablecodec/block_tree.h"
#include "tablecodec/descramble.h"
#include "tools/fixtures/table_writer/block_tree_writer.h"
#include "tools/fixtures/table_writer/scrambler.h"

using namespace dravix::codec;
using namespace dravix::fixtures;

TEST(Descramble, RoundTripsForManyLengths) {
  std::mt19937 rng(7);
  // The lengths are multiples of four, because TableDecode refuses others; 4 is the shortest one
  // accepted here.
  for (size_t length : {4u, 8u, 12u, 80u, 84u, 1000u, 4096u}) {
    std::vector<uint8_t> plain(length);
    for (auto& b : plain) b = uint8_t(rng());
    std::vector<uint8_t> stored = scrambled(plain);
    // A 4-byte record has nothing after its first word to scramble, so a difference is required
    // only from 8 bytes up.
    if (length > 4) {
      EXPECT_NE(stored, plain) << length;
    }
    ASSERT_EQ(TableDecode(stored.data(), int(stored.size())), 0);
    EXPECT_EQ(stored, plain) << length;
  }
}

TEST(Descramble, ReScramblingTheDecodedRecordGivesTheStoredBytes) {
  // The opposite direction to the round trip above: it starts from stored bytes, so the writer has
  // to reproduce scrambling that it did not choose itself.
  std::vector<uint8_t> stored = read_golden("record_scrambled.hex");
  std::vector<uint8_t> copy = stored;
  ASSERT_EQ(TableDecode(copy.data(), int(copy.size())), 0);
  EXPECT_EQ(scrambled(copy), stored);
}

TEST(Descramble, GoldenRecord) {
  std::vector<uint8_t> stored = read_golden("record_scrambled.hex");
  const std::vector<uint8_t> plain = read_golden("record_plain.hex");
  // 80 bytes of header, then three rows of 20: two 4-byte keys and three 4-byte elements.
  ASSERT_EQ(stored.size(), 80u + 3 * 20);
  ASSERT_EQ(plain.size(), stored.size());
  // The plain record is readable as it stands: kind 3, two key columns {1, 2},
  // element type 4, three elements, three rows; the first row {5, 1 : 60, 10200, 1}.
  EXPECT_EQ(plain[0], 3);
  EXPECT_EQ(plain[4], 2);
  EXPECT_EQ(plain[6], 3);
  EXPECT_EQ(plain[8], 4);
  EXPECT_EQ(plain[10], 3);
  EXPECT_EQ(plain[16], 1);
  EXPECT_EQ(plain[20], 2);
  EXPECT_EQ(plain[80], 5);
  EXPECT_EQ(plain[88], 60);
  // The value is little-endian and the shift binds tighter than the OR: 0xD8 | 0x27 << 8 = 0x27D8
  // = 10200.
  EXPECT_EQ(plain[92] | plain[93] << 8, 10200);
  EXPECT_EQ(scrambled(plain), stored);
  ASSERT_EQ(TableDecode(stored.data(), int(stored.size())), 0);
  EXPECT_EQ(stored, plain);
}

TEST(Descramble, FourByteRecordHasNoBodyAndRoundTrips) {
  std::vector<uint8_t> plain = {0x11, 0x22, 0x33, 0x44};
  std::vector<uint8_t> stored = scrambled(plain);
  ASSERT_EQ(TableDecode(stored.data(), 4), 0);
  EXPECT_EQ(stored, plain);
}

TEST(Descramble, BadLengthsFailAndLeaveTheRecordAlone) {
  std::vector<uint8_t> bytes(16, 0xA5);
  // 6 and 3 are not multiples of four, while 0 and -4 are and must be refused for not being
  // positive.
  for (int length : {0, 6, -4, 3}) {
    EXPECT_EQ(TableDecode(bytes.data(), length), -1) << length;
    EXPECT_EQ(bytes, std::vector<uint8_t>(16, 0xA5));
  }
  // The length 8 is valid, so the null pointer alone causes the failure.
  EXPECT_EQ(TableDecode(nullptr, 8), -1);
}

TEST(DecryptBlockTree, ClearsOnlyTheScrambledFlag) {
  TreeSpec spec;
  spec.scrambled = true;
  // An unrelated flag is set too, so the comparison with the plain tree shows that decoding keeps
  // it.
  spec.extra_flags = 0x1;
  spec.blocks = {TreeBlock::byte_run({9, 8, 7, 6, 5, 4, 3})};
  std::vector<uint8_t> stored = build_tree(spec);
  TreeSpec plain = spec;
  plain.scrambled = false;
  ASSERT_EQ(DecryptBlockTree(stored.data(), uint32_t(stored.size())), 0);
  EXPECT_EQ(stored, build_tree(plain));
}

TEST(DecryptBlockTree, TreeWithoutTheFlagIsUnchanged) {
  TreeSpec spec;
  spec.blocks = {TreeBlock::array(4, {1, 2, 3})};
  std::vector<uint8_t> tree = build_tree(spec);
  const auto before = tree;
  EXPECT_EQ(DecryptBlockTree(tree.data(), uint32_t(tree.size())), 0);
  EXPECT_EQ(tree, before);
}

TEST(DecryptBlockTree, RefusesBadHeaders) {
  TreeSpec spec;
  spec.scrambled = true;
  spec.blocks = {TreeBlock::array(4, {1, 2, 3})};
  std::vector<uint8_t> tree = build_tree(spec);
  EXPECT_EQ(DecryptBlockTree(nullptr, 0), -2);
  // The cases that change bytes work on copies, so tree itself is still intact for the last check.
  auto no_magic = tree;
  no_magic[0] ^= 0xFF;
  EXPECT_EQ(DecryptBlockTree(no_magic.data(), uint32_t(no_magic.size())), -32);
  auto minus_one = tree;
  // Bytes 4 to 7 are the size field, which now reads 0xFFFFFFFF, or -1 as a signed number.
  for (int i = 4; i < 8; ++i) minus_one[i] = 0xFF;
  EXPECT_EQ(DecryptBlockTree(minus_one.data(), uint32_t(minus_one.size())), -2);
  // A size field larger than the buffer holding the tree.
  EXPECT_EQ(DecryptBlockTree(tree.data(), uint32_t(tree.size() - 8)), -2);
}

TEST(GoldenTree, DeltaCodedScrambledTreeBecomesItsPlainForm) {
  std::vector<uint8_t> stored = read_golden("tree_stored.hex");
  const std::vector<uint8_t> plain = read_golden("tree_plain.hex");
  ASSERT_EQ(stored.size(), plain.size());
  // Plain form as written out by hand: the byte run at 0x40 is 1..5, the 16-bit array
  // at 0x38 is 0xFFFF, 1, 2, 0x8000; flags 0.
  EXPECT_EQ(std::vector<uint8_t>(plain.begin() + 0x40, plain.begin() + 0x45),
            (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  // Little-endian 16-bit elements: 0x8000 is stored as 00 80, and the four elements fill the 8
  // bytes up to the byte run at 0x40.
  EXPECT_EQ(std::vector<uint8_t>(plain.begin() + 0x38, plain.begin() + 0x40),
            (std::vector<uint8_t>{0xFF, 0xFF, 0x01, 0x00, 0x02, 0x00, 0x00, 0x80}));
  EXPECT_EQ(plain[15] | plain[14] | plain[13] | plain[12], 0);
  // Byte 15 is the top byte of the little-endian flags word, so 0xA0 here means flags 0xA0000000.
  EXPECT_EQ(stored[15], 0xA0);  // scrambled and delta-coded
  // The returned pointer must be the one passed in: the tree is converted in place, and stored is
  // compared afterwards.
  ASSERT_EQ(BePlainBlockTree(stored.data(), uint32_t(stored.size())), stored.data());
  EXPECT_EQ(stored, plain);
}

TEST(GoldenTree, WriterStillProducesTheStoredBytes) {
  TreeSpec t;
  t.delta = true;
  t.scrambled = true;
  // The values are given in plain form; the writer applies the delta coding and the scrambling
  // that the flags ask for.
  t.blocks = {TreeBlock::array(4, {3, 3}), TreeBlock::array(2, {0xFFFF, 1, 2, 0x8000}),
              TreeBlock::byte_run({1, 2, 3, 4, 5}), TreeBlock::array(4, {100, 50, 0xFFFFFFF0u, 7})};
  EXPECT_EQ(build_tree(t), read_golden("tree_stored.hex"));
  EXPECT_EQ(build_tree(plain_form(t)), read_golden("tree_plain.hex"));
}
