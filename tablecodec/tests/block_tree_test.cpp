/*
 * Checks the block tree functions on trees built in memory by the fixture writer. Most tests
 * describe a tree as a TreeSpec, build its bytes, run one function and compare the result with the
 * bytes built from the expected spec, or with a return code. Others patch single words of a built
 * tree to reach states the writer was not asked for. Besides the decoded bytes they pin down which
 * pointer comes back: the input itself for work in place, a new buffer after expansion, null for a
 * refusal.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "druz.h"
#include "tablecodec/block_tree.h"
#include "tablecodec/byte_io.h"
#include "tools/fixtures/table_writer/block_tree_writer.h"
#include "tools/fixtures/table_writer/lzw_encoder.h"

using namespace dravix::codec;
using namespace dravix::fixtures;
namespace bytes = dravix::bytes;

namespace {

// Holds an array of each element width (4, 2 and 1 bytes), a byte run and an opaque block, so one
// tree takes a function through several block kinds.
TreeSpec sample_tree() {
  TreeSpec t;
  t.blocks = {TreeBlock::array(4, {3, 3, 0x80000001u}), TreeBlock::array(2, {0xFFFF, 2, 7}),
              TreeBlock::array(1, {1, 1, 1, 1, 1}), TreeBlock::byte_run({1, 1, 1, 1, 1}),
              TreeBlock::opaque({0xDE, 0xAD, 0xBE, 0xEF})};
  return t;
}

uint32_t cap(const std::vector<uint8_t>& v) { return uint32_t(v.size()); }

// Every combination of the three codings, in both byte orders.
struct Coding {
  bool delta, scrambled, big;
};

class PlainMaking : public ::testing::TestWithParam<Coding> {};

}  // namespace

TEST_P(PlainMaking, StoredTreeBecomesItsPlainForm) {
  TreeSpec spec = sample_tree();
  TreeSpec nested = sample_tree();
  nested.delta = GetParam().delta;
  // The nested tree is scrambled exactly when its parent is not, so each level has to be handled
  // by its own flags.
  nested.scrambled = !GetParam().scrambled;
  spec.blocks.push_back(TreeBlock::tree(nested));
  spec.delta = GetParam().delta;
  spec.scrambled = GetParam().scrambled;
  spec.big_endian = GetParam().big;
  std::vector<uint8_t> tree = build_tree(spec);
  const std::vector<uint8_t> expected = build_tree(plain_form(spec));
  // The pointer check proves that the work was done in place; only then does comparing the vector
  // say anything about the result.
  ASSERT_EQ(BePlainBlockTree(tree.data(), cap(tree)), tree.data());
  EXPECT_EQ(tree, expected);
}

// The four little-endian cases cover each mix of delta and scrambling; big-endian trees run with
// neither and with both.
INSTANTIATE_TEST_SUITE_P(AllCodings, PlainMaking,
                         ::testing::Values(Coding{false, false, false}, Coding{true, false, false},
                                           Coding{false, true, false}, Coding{true, true, false},
                                           Coding{false, false, true}, Coding{true, true, true}));

TEST(BlockTree, DeltaDecodingSumsAndWraps) {
  TreeSpec spec;
  spec.blocks = {TreeBlock::byte_run({1, 0, 0, 0, 0}), TreeBlock::array(2, {0xFFFF, 2})};
  spec.blocks[0].bytes = {1, 1, 1, 1, 1};  // stored differences
  spec.blocks[1].elements = {0xFFFF, 2};
  std::vector<uint8_t> tree = build_tree(spec);  // not delta-coded by the writer
  // Sets the delta flag by hand in the word at offset 12. The writer stored the values as they
  // stand, so they now count as differences.
  bytes::store_le32(tree.data() + 12, 0x20000000u);
  ASSERT_EQ(DesubBlockTree(tree.data(), cap(tree)), 0);
  // Block entries start at offset 16 and take 8 bytes, descriptor first and data offset second.
  // Entry 0 therefore has its offset at 20 and entry 1 at 28, both relative to the start of the
  // tree.
  const uint32_t run = bytes::load_le32(tree.data() + 20);
  EXPECT_EQ(std::vector<uint8_t>(tree.begin() + run, tree.begin() + run + 5),
            (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  const uint32_t arr = bytes::load_le32(tree.data() + 28);
  EXPECT_EQ(bytes::load_le16(tree.data() + arr), 0xFFFF);
  // 0xFFFF + 2 is 0x10001, of which a 16-bit element keeps 1.
  EXPECT_EQ(bytes::load_le16(tree.data() + arr + 2), 1);
  // The flag must be gone after decoding, or a second pass would sum the values again.
  EXPECT_EQ(bytes::load_le32(tree.data() + 12), 0u);
}

TEST(BlockTree, DeltaRefusesOtherFlagBitsAndTheTreeIsNotMadePlain) {
  TreeSpec spec = sample_tree();
  spec.delta = true;
  // One more flag bit beside delta is enough for the -2, and BePlainBlockTree turns that refusal
  // into null.
  spec.extra_flags = 1;
  std::vector<uint8_t> tree = build_tree(spec);
  EXPECT_EQ(DesubBlockTree(tree.data(), cap(tree)), -2);
  EXPECT_EQ(BePlainBlockTree(tree.data(), cap(tree)), nullptr);
}

TEST(BlockTree, PlainTreePassesUnchanged) {
  std::vector<uint8_t> tree = build_tree(sample_tree());
  const auto before = tree;
  EXPECT_EQ(BePlainBlockTree(tree.data(), cap(tree)), tree.data());
  EXPECT_EQ(tree, before);
}

TEST(BlockTree, BigEndianTreeIsMadePlainInItsStoredOrder) {
  TreeSpec spec = sample_tree();
  spec.big_endian = true;
  spec.delta = true;
  std::vector<uint8_t> tree = build_tree(spec);
  ASSERT_EQ(BePlainBlockTree(tree.data(), cap(tree)), tree.data());
  EXPECT_EQ(tree, build_tree(plain_form(spec)));
  // The first word still reads correctly as big endian, so making a tree plain does not change its
  // byte order.
  EXPECT_EQ(bytes::load_be32(tree.data()), 0x50178516u);
}

TEST(BlockTree, SwapTogglesBetweenTheTwoOrders) {
  TreeSpec spec = sample_tree();
  spec.blocks.push_back(TreeBlock::tree(sample_tree()));
  std::vector<uint8_t> little = build_tree(spec);
  std::vector<uint8_t> big = build_tree(other_order(spec));
  // The top level swaps; a nested tree is left for RecursiveProcBlockTree.
  std::vector<uint8_t> t = little;
  ASSERT_EQ(RecursiveProcBlockTree(t.data(), cap(t), SwapBlockTree), 0);
  EXPECT_EQ(t, big);
  ASSERT_EQ(RecursiveProcBlockTree(t.data(), cap(t), SwapBlockTree), 0);
  EXPECT_EQ(t, little);
  // Swapping to host order leaves a little-endian tree alone and turns a big-endian one round, so
  // these expectations hold on a little-endian host.
  ASSERT_EQ(RecursiveProcBlockTree(t.data(), cap(t), SwapBlockTreeToHost), 0);
  EXPECT_EQ(t, little);
  std::vector<uint8_t> b = big;
  ASSERT_EQ(RecursiveProcBlockTree(b.data(), cap(b), SwapBlockTreeToHost), 0);
  EXPECT_EQ(b, little);
}

TEST(BlockTree, SwapRefusesTreesThatAreNotPlain) {
  TreeSpec spec = sample_tree();
  spec.delta = true;
  std::vector<uint8_t> tree = build_tree(spec);
  EXPECT_EQ(SwapBlockTree(tree.data(), cap(tree)), -2);
  // The code of the callback comes back unchanged through the recursive walk.
  EXPECT_EQ(RecursiveProcBlockTree(tree.data(), cap(tree), SwapBlockTree), -2);
}

TEST(BlockTree, RecursiveProcVisitsTheTreeAndItsDirectNestedTrees) {
  TreeSpec inner = sample_tree();
  TreeSpec middle = sample_tree();
  middle.blocks.push_back(TreeBlock::tree(inner));
  TreeSpec top;
  top.blocks = {TreeBlock::tree(middle), TreeBlock::tree(sample_tree())};
  std::vector<uint8_t> tree = build_tree(top);
  // A lambda without captures can use a static local but not an automatic one. It is reset by hand
  // because it outlives a single run of the test.
  static int visits;
  visits = 0;
  auto count = [](unsigned char*, uint32_t) {
    ++visits;
    return 0;
  };
  EXPECT_EQ(RecursiveProcBlockTree(tree.data(), cap(tree), count), 0);
  // The visits are top, middle and the second nested tree. inner lies two levels down and is not
  // visited; a full walk would count 4.
  EXPECT_EQ(visits, 3);
  auto refuse = [](unsigned char*, uint32_t) { return 7; };
  EXPECT_EQ(RecursiveProcBlockTree(tree.data(), cap(tree), refuse), 7);
}

TEST(BlockTree, DeeplyNestedTreesAreMadePlainUpToTheDepthLimit) {
  // Wraps a delta-coded tree in depth scrambled parents, each holding the one before as its last
  // block. nest(8) thus has nine levels, which all become plain, while nest(40) is refused.
  auto nest = [](int depth) {
    TreeSpec t = sample_tree();
    t.delta = true;
    for (int i = 0; i < depth; ++i) {
      TreeSpec parent = sample_tree();
      parent.scrambled = true;
      parent.blocks.push_back(TreeBlock::tree(t));
      t = parent;
    }
    return t;
  };
  TreeSpec ok = nest(8);
  std::vector<uint8_t> tree = build_tree(ok);
  ASSERT_EQ(BePlainBlockTree(tree.data(), cap(tree)), tree.data());
  EXPECT_EQ(tree, build_tree(plain_form(ok)));
  std::vector<uint8_t> deep = build_tree(nest(40));
  EXPECT_EQ(BePlainBlockTree(deep.data(), cap(deep)), nullptr);
}

TEST(BlockTree, BlocksOutsideTheTreeAreRefused) {
  std::vector<uint8_t> tree = build_tree(sample_tree());
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
  };
  // at is a byte offset into the tree: 8 is the entry count, 16 and 20 are the descriptor and data
  // offset of entry 0, and 40 is the descriptor of entry 3, the byte run.
  const Case cases[] = {
      {"array offset past the end", 20, 0x7FFFFFF0u},
      {"array count past the end", 16, (3u << 26) | 0x03FFFFFFu},
      {"byte run past the end", 40, 0x9A00FFFFu},
      {"nested tree pointing at its parent", 16, 0xDC000000u},
      {"entry count past the size", 8, 1000},
      {"negative entry count", 8, 0xFFFFFFFFu},
      {"invalid descriptor", 16, 0x81000000u},
  };
  for (const Case& c : cases) {
    // Each case patches a fresh copy, so only one kind of damage is present at a time.
    std::vector<uint8_t> t = tree;
    bytes::store_le32(t.data() + c.at, c.value);
    // This case needs a second word: data offset 0 makes the nested tree start at the first byte
    // of its parent. Following it without a check would never end.
    if (std::strcmp(c.what, "nested tree pointing at its parent") == 0) bytes::store_le32(t.data() + 20, 0);
    EXPECT_EQ(BePlainBlockTree(t.data(), cap(t)), nullptr) << c.what;
    EXPECT_NE(SwapBlockTree(t.data(), cap(t)), 0) << c.what;
  }
  // A size field larger than the record that holds the tree.
  EXPECT_EQ(BePlainBlockTree(tree.data(), cap(tree) - 8), nullptr);
}

TEST(BlockTree, CompressedTreeIsExpandedIntoANewBuffer) {
  TreeSpec spec = sample_tree();
  spec.compressed = true;
  spec.delta = true;
  spec.scrambled = true;
  std::vector<uint8_t> tree = build_tree(spec);
  unsigned char* plain = BePlainBlockTree(tree.data(), cap(tree));
  ASSERT_NE(plain, nullptr);
  // Expansion cannot happen in place, so a different address is expected, and the new buffer has
  // to be released by the caller with DRUZDisposePTR.
  ASSERT_NE(plain, tree.data());
  const auto expected = build_tree(plain_form(spec));
  // Asserted before the copy below, which reads expected.size() bytes from plain.
  ASSERT_EQ(bytes::load_le32(plain + 4), expected.size());
  EXPECT_EQ(std::vector<uint8_t>(plain, plain + expected.size()), expected);
  DRUZDisposePTR(plain);
}

// Expansion yields a separate buffer, while a nested tree is found by an offset inside its parent,
// so the whole parent is refused.
TEST(BlockTree, CompressedNestedTreeFailsItsParent) {
  TreeSpec nested = sample_tree();
  nested.compressed = true;
  TreeSpec top = sample_tree();
  top.blocks.push_back(TreeBlock::tree(nested));
  std::vector<uint8_t> tree = build_tree(top);
  EXPECT_EQ(BePlainBlockTree(tree.data(), cap(tree)), nullptr);
}

TEST(BlockTree, ExpandReturnsAnUncompressedTreeItself) {
  std::vector<uint8_t> tree = build_tree(sample_tree());
  // Getting the same address back tells a caller that there is no second buffer to release.
  EXPECT_EQ(ExpandBlockTree(tree.data(), cap(tree)), tree.data());
}

TEST(BlockTree, LzwBombIsCutOffByTheDecoderCap) {
  std::vector<uint8_t> tree(16, 0);
  const std::vector<uint8_t> stream = lzw_bomb(8);
  tree.insert(tree.end(), stream.begin(), stream.end());
  // Pads the tree to a multiple of 8 bytes: a total of 21 becomes 28 / 8 * 8 = 24. The size field
  // is written afterwards so that it includes the padding.
  tree.resize((tree.size() + 7) / 8 * 8, 0);
  bytes::store_le32(tree.data(), 0x50178516u);
  bytes::store_le32(tree.data() + 4, uint32_t(tree.size()));
  bytes::store_le32(tree.data() + 8, 1);
  // Marks the tree as compressed, so the bytes after the 16-byte header are handed to the decoder.
  bytes::store_le32(tree.data() + 12, 0x40000000u);
  EXPECT_EQ(ExpandBlockTree(tree.data(), cap(tree)), nullptr);
  EXPECT_EQ(BePlainBlockTree(tree.data(), cap(tree)), nullptr);
}
