/*
 * Turns a stored block tree into one that can be read directly, and offers steps that work on the
 * plain result. BePlainBlockTree runs make_plain, which follows the header flags: descramble,
 * expand, undo the delta coding, then go down into nested trees through plain_nested. Each step
 * clears its own flag in the buffer, and the delta step and the functions for plain trees test the
 * flags exactly, so the order cannot be changed. Entries are checked against the tree size before
 * their blocks are touched.
 */
#include "tablecodec/block_tree.h"

#include <cstring>
#include <vector>

#include "dravix_codec_limits.h"
#include "druz.h"
#include "tablecodec/block_tree_format.h"
#include "tablecodec/byte_io.h"
#include "tablecodec/descramble.h"
#include "tablecodec/lzw_decoder.h"

namespace dravix::codec {
namespace {

using bytes::load16;
using bytes::load32;
using bytes::store16;
using bytes::store32;

// Capacity left for a nested tree at the entry's offset.
uint32_t nested_capacity(const TreeEntry& e, const TreeHeader& parent) { return parent.size - e.offset; }

// Every entry valid and inside the tree; arrays must have an element size that
// `sizes_ok` accepts.
template <typename SizeOk>
bool entries_valid(const unsigned char* tree, const TreeHeader& h, SizeOk sizes_ok) {
  for (int32_t i = 0; i < h.count; ++i) {
    const TreeEntry e = read_tree_entry(tree, h, i);
    if (!block_fits(e, h)) return false;
    // Only arrays carry a coded element size; decode_descriptor sets byte runs to 1, so they need
    // no test here.
    if (e.descriptor.kind == BlockKind::Array && !sizes_ok(e.descriptor.element_size)) return false;
  }
  return true;
}

// Undoes delta coding by adding to each element its already restored predecessor, so the walk must
// go upwards: bytes 3, 5, 2 become 3, 8, 10. Sums wrap at the element width, and a count of 0 or 1
// changes nothing.
void prefix_sum(unsigned char* p, uint32_t count, uint32_t size, bool big) {
  for (uint32_t i = 1; i < count; ++i) {
    unsigned char* cur = p + i * size;
    const unsigned char* prev = cur - size;
    switch (size) {
      case 1:
        cur[0] = uint8_t(cur[0] + prev[0]);
        break;
      case 2:
        // The sum is done on decoded values so that carries reach the right byte: big-endian 00 FF
        // plus 00 01 gives 01 00.
        store16(cur, uint16_t(load16(cur, big) + load16(prev, big)), big);
        break;
      case 4:
        store32(cur, load32(cur, big) + load32(prev, big), big);
        break;
    }
  }
}

// Swaps bytes inward from both ends of each element: 11 22 33 44 becomes 44 33 22 11. size must
// not be 0, because size - 1 would wrap.
void reverse_elements(unsigned char* p, uint32_t count, uint32_t size) {
  for (uint32_t i = 0; i < count; ++i) {
    unsigned char* e = p + i * size;
    for (uint32_t a = 0, b = size - 1; a < b; ++a, --b) {
      const unsigned char t = e[a];
      e[a] = e[b];
      e[b] = t;
    }
  }
}

// Declared ahead because make_plain and plain_nested call each other, one level deeper each time.
unsigned char* make_plain(unsigned char* tree, uint32_t capacity, int depth);

// Makes each nested tree plain in place; false on any failure.
bool plain_nested(unsigned char* tree, const TreeHeader& h, int depth) {
  for (int32_t i = 0; i < h.count; ++i) {
    const TreeEntry e = read_tree_entry(tree, h, i);
    if (!block_fits(e, h)) return false;
    if (e.descriptor.kind != BlockKind::Nested) continue;
    // The outermost tree has depth 0. This limit bounds the recursion however deeply the input
    // nests.
    if (depth + 1 > DRAVIX_FT_MAX_TREE_DEPTH) return false;
    unsigned char* nested = tree + e.offset;
    // A nested tree may reach to its parent's end, not to the end of the buffer. block_fits has
    // already ensured that the subtraction cannot wrap.
    const uint32_t cap = nested_capacity(e, h);
    TreeHeader nh;
    if (!read_tree_header(nested, cap, nh) || !tree_size_valid(nh, cap)) return false;
    // A nested tree can never be expanded in place: refuse it before any work.
    if (nh.flags & kFlagCompressed) return false;
    // Any pointer other than nested means failure, since the parent's offset can only refer to a
    // tree that stayed where it was.
    if (make_plain(nested, cap, depth + 1) != nested) return false;
  }
  return true;
}

// Returns tree itself if all steps worked in place, otherwise a new buffer. The input is not
// freed, and it may already be descrambled when null is returned.
unsigned char* make_plain(unsigned char* tree, uint32_t capacity, int depth) {
  TreeHeader h;
  if (!read_tree_header(tree, capacity, h) || !tree_size_valid(h, capacity)) return nullptr;
  if ((h.flags & kFlagScrambled) && DecryptBlockTree(tree, capacity) != 0) return nullptr;
  unsigned char* current = tree;
  uint32_t current_cap = capacity;
  if (h.flags & kFlagCompressed) {
    current = ExpandBlockTree(tree, capacity);
    if (!current) return nullptr;
    // ExpandBlockTree has just written this header, so no outside capacity is needed to read it;
    // its size field then becomes the exact capacity for the steps below.
    read_tree_header(current, ~0u, h);
    current_cap = h.size;
  }
  // Disposes only of a buffer made by the expansion; the caller's tree is left to the caller.
  auto fail = [&]() -> unsigned char* {
    if (current != tree) DRUZDisposePTR(current);
    return nullptr;
  };
  read_tree_header(current, current_cap, h);
  // DesubBlockTree wants the delta bit and no other, so the scrambled and compressed bits must be
  // gone by now.
  if ((h.flags & kFlagDelta) && DesubBlockTree(current, current_cap) != 0) return fail();
  read_tree_header(current, current_cap, h);
  // Must come before plain_nested, which reads as many entries as the header counts.
  if (!entries_fit(h)) return fail();
  if (!plain_nested(current, h, depth)) return fail();
  return current;
}

}  // namespace

// Compare the result with the argument to learn whether there is a second buffer to dispose of.
unsigned char* BePlainBlockTree(unsigned char* tree, uint32_t capacity) {
  return make_plain(tree, capacity, 0);
}

unsigned char* ExpandBlockTree(unsigned char* tree, uint32_t capacity) {
  TreeHeader h;
  if (!read_tree_header(tree, capacity, h) || !tree_size_valid(h, capacity)) return nullptr;
  void* decoder = OpenDecompressA();
  if (!decoder) return nullptr;
  // The decoder is already open here, so this path has to close it too.
  if ((h.flags & kFlagCompressed) == 0) {
    CloseDecompressA(decoder);
    return tree;
  }
  unsigned char* decoded = nullptr;
  const int32_t n = ProduceDecompressA(tree + kTreeHeaderBytes, int(h.size - kTreeHeaderBytes), &decoded,
                                       decoder);
  unsigned char* expanded = nullptr;
  // A multiple of 8 keeps the new size valid for tree_size_valid: 40 decoded bytes give a tree of
  // 56. The upper limit keeps the addition of the header within int32_t.
  if (n >= 0 && n % 8 == 0 && n <= INT32_MAX - int32_t(kTreeHeaderBytes)) {
    expanded = static_cast<unsigned char*>(DRUZNewPTR(n + int32_t(kTreeHeaderBytes)));
    if (expanded) {
      TreeHeader out = h;
      out.size = uint32_t(n) + kTreeHeaderBytes;
      // The other flags stay, so that a delta-coded tree is still decoded afterwards.
      out.flags &= ~kFlagCompressed;
      write_tree_header(expanded, out);
      if (n > 0) std::memcpy(expanded + kTreeHeaderBytes, decoded, size_t(n));
    }
    CompleteDecompressA(decoded, decoder);
  }
  CloseDecompressA(decoder);
  return expanded;
}

int DesubBlockTree(unsigned char* tree, uint32_t capacity) {
  TreeHeader h;
  if (!tree) return -2;
  if (!read_tree_header(tree, capacity, h)) return -32;
  if (!tree_size_valid(h, capacity) || h.flags != kFlagDelta || h.count < 0) return -2;
  if (!entries_fit(h)) return -32;
  auto handled = [](uint32_t s) { return s == 1 || s == 2 || s == 4; };
  // All entries are checked before the first sum, so a bad entry late in the table cannot leave
  // the tree half decoded.
  if (!entries_valid(tree, h, handled)) return -32;
  for (int32_t i = 0; i < h.count; ++i) {
    const TreeEntry e = read_tree_entry(tree, h, i);
    const Descriptor& d = e.descriptor;
    if (d.kind == BlockKind::Array || d.kind == BlockKind::ByteRun)
      prefix_sum(tree + e.offset, d.count, d.element_size, h.big_endian);
  }
  // With the flag cleared, a second call is refused with -2 instead of summing the data again.
  h.flags = 0;
  write_tree_header(tree, h);
  return 0;
}

int SwapBlockTree(unsigned char* tree, uint32_t capacity) {
  TreeHeader h;
  if (!read_tree_header(tree, capacity, h)) return -2;
  if (!tree_size_valid(h, capacity) || h.flags != 0) return -2;
  if (!entries_fit(h)) return -32;
  if (!entries_valid(tree, h, [](uint32_t) { return true; })) return -32;
  // Blocks go first, while the entries can still be read in the old order; the header and entry
  // table are turned last. They hold 4 words plus 2 per entry, so 3 entries make 10 words. Nested
  // trees keep their own order and magic.
  for (int32_t i = 0; i < h.count; ++i) {
    const TreeEntry e = read_tree_entry(tree, h, i);
    const Descriptor& d = e.descriptor;
    if (d.kind == BlockKind::Array && (d.element_size == 2 || d.element_size == 4))
      reverse_elements(tree + e.offset, d.count, d.element_size);
  }
  // Header and entry table: every word reversed.
  reverse_elements(tree, 4 + 2 * uint32_t(h.count), 4);
  return 0;
}

// Converts one level only. It has the signature of BlockTreeProc, so RecursiveProcBlockTree can
// apply it to a tree and its direct children.
int SwapBlockTreeToHost(unsigned char* tree, uint32_t capacity) {
  TreeHeader h;
  if (!read_tree_header(tree, capacity, h)) return -2;
  return tree_in_host_order(h) ? 0 : SwapBlockTree(tree, capacity);
}

int RecursiveProcBlockTree(unsigned char* tree, uint32_t capacity, BlockTreeProc fn) {
  TreeHeader h;
  if (!fn || !read_tree_header(tree, capacity, h)) return -2;
  if (!tree_size_valid(h, capacity) || h.flags != 0) return -2;
  if (!entries_fit(h)) return -32;
  std::vector<TreeEntry> entries;
  try {
    entries.reserve(size_t(h.count));
  } catch (...) {
    return -32;
  }
  // The entries are copied before fn runs, because fn may change the tree's byte order and h would
  // then misread the table.
  for (int32_t i = 0; i < h.count; ++i) {
    entries.push_back(read_tree_entry(tree, h, i));
    if (!block_fits(entries.back(), h)) return -32;
  }
  if (int r = fn(tree, h.size)) return r;
  for (const TreeEntry& e : entries) {
    if (e.descriptor.kind != BlockKind::Nested) continue;
    // fn gets the room up to the parent's end, not the nested tree's own size, and must read that
    // from the nested header.
    if (int r = fn(tree + e.offset, nested_capacity(e, h))) return r;
  }
  return 0;
}

}  // namespace dravix::codec
