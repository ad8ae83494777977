// The block tree container: 16-byte header {magic, size, entry count, flags}, then
// entry count x {descriptor, offset from the tree's first byte}, then the blocks.
// A tree may be stored in either byte order; its magic tells which.
#pragma once

#include <cstdint>

namespace dravix::codec {

inline constexpr uint32_t kTreeMagic = 0x50178516u;
inline constexpr uint32_t kTreeHeaderBytes = 16;
inline constexpr uint32_t kTreeEntryBytes = 8;
inline constexpr uint32_t kFlagScrambled = 0x80000000u;
inline constexpr uint32_t kFlagCompressed = 0x40000000u;
inline constexpr uint32_t kFlagDelta = 0x20000000u;

inline constexpr uint32_t kTopByteByteRun = 0x9A;
inline constexpr uint32_t kTopByteNested = 0xDC;
inline constexpr uint32_t kTopByteOpaque = 0xF8;

struct TreeHeader {
  bool big_endian = false;  // byte order the tree is stored in
  uint32_t size = 0;        // total bytes including the header
  int32_t count = 0;        // entry count
  uint32_t flags = 0;
};

// Reads the header when at least 16 bytes are there and the magic is found in one
// of the two byte orders; no other check.
bool read_tree_header(const unsigned char* tree, uint32_t capacity, TreeHeader& header);
void write_tree_header(unsigned char* tree, const TreeHeader& header);

// Size field usable: not -1, a multiple of 8, at least 16 and inside the buffer.
bool tree_size_valid(const TreeHeader& header, uint32_t capacity);

// True when the tree is stored in the host's byte order.
bool tree_in_host_order(const TreeHeader& header);

enum class BlockKind { Array, ByteRun, Nested, Opaque, Invalid };

struct Descriptor {
  BlockKind kind = BlockKind::Invalid;
  uint32_t element_size = 0;  // arrays: 1 to 16
  uint32_t count = 0;         // arrays: elements; byte runs: bytes
};

Descriptor decode_descriptor(uint32_t descriptor);

struct TreeEntry {
  Descriptor descriptor;
  uint32_t offset = 0;
};

// Reads entry i (the entry table must have been checked to lie inside the tree).
TreeEntry read_tree_entry(const unsigned char* tree, const TreeHeader& header, int32_t i);

// Entry table inside the tree: count not negative and 16 + 8 x count <= size.
bool entries_fit(const TreeHeader& header);

// Bytes of an array or byte run, or 0 for other blocks.
uint64_t block_bytes(const Descriptor& d);

// The block of an entry lies inside the tree (arrays and byte runs whole; opaque
// blocks start inside; nested trees start past the parent's header with room for a
// header of their own, their size is checked when they are visited).
bool block_fits(const TreeEntry& entry, const TreeHeader& header);

}  // namespace dravix::codec
