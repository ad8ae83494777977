/*
 * Decodes and checks the header and entry table of a block tree in whichever byte order it is
 * stored. read_tree_header finds the order from the magic, and the other functions take it from
 * the TreeHeader. Reading and checking are separate: callers run tree_size_valid, then
 * entries_fit, before read_tree_entry, and block_fits before using an offset.
 */
#include "tablecodec/block_tree_format.h"

#include "tablecodec/byte_io.h"

namespace dravix::codec {

using bytes::load32;
using bytes::store32;

// Sets header only on success; on false it keeps its former contents.
bool read_tree_header(const unsigned char* tree, uint32_t capacity, TreeHeader& header) {
  if (!tree || capacity < kTreeHeaderBytes) return false;
  bool big;
  if (bytes::load_le32(tree) == kTreeMagic) {
    big = false;
  } else if (bytes::load_be32(tree) == kTreeMagic) {
    big = true;
  } else {
    return false;
  }
  header.big_endian = big;
  header.size = load32(tree + 4, big);
  header.count = static_cast<int32_t>(load32(tree + 8, big));
  header.flags = load32(tree + 12, big);
  return true;
}

void write_tree_header(unsigned char* tree, const TreeHeader& header) {
  store32(tree, kTreeMagic, header.big_endian);
  store32(tree + 4, header.size, header.big_endian);
  store32(tree + 8, static_cast<uint32_t>(header.count), header.big_endian);
  store32(tree + 12, header.flags, header.big_endian);
}

bool tree_size_valid(const TreeHeader& header, uint32_t capacity) {
  return header.size != 0xFFFFFFFFu && header.size % 8 == 0 && header.size >= kTreeHeaderBytes &&
         header.size <= capacity;
}

bool tree_in_host_order(const TreeHeader& header) {
  return header.big_endian == bytes::host_is_big_endian();
}

Descriptor decode_descriptor(uint32_t d) {
  Descriptor out;
  // Without this test a zero descriptor would pass as an empty array of one-byte elements.
  if (d == 0) return out;
  if ((d & 0x80000000u) == 0) {
    out.kind = BlockKind::Array;
    // Bits 26 to 29 hold the element size less one, the low 26 bits the count: 0x0C000005 is 5
    // elements of 4 bytes.
    out.element_size = ((d >> 26) & 0xF) + 1;
    out.count = d & 0x03FFFFFFu;
    return out;
  }
  switch (d >> 24) {
    case kTopByteByteRun:
      out.kind = BlockKind::ByteRun;
      out.element_size = 1;
      out.count = d & 0x00FFFFFFu;
      break;
    case kTopByteNested:
      out.kind = BlockKind::Nested;
      break;
    case kTopByteOpaque:
      out.kind = BlockKind::Opaque;
      break;
    default:
      break;
  }
  return out;
}

TreeEntry read_tree_entry(const unsigned char* tree, const TreeHeader& header, int32_t i) {
  const unsigned char* e = tree + kTreeHeaderBytes + uint32_t(i) * kTreeEntryBytes;
  TreeEntry entry;
  entry.descriptor = decode_descriptor(load32(e, header.big_endian));
  entry.offset = load32(e + 4, header.big_endian);
  return entry;
}

bool entries_fit(const TreeHeader& header) {
  if (header.count < 0) return false;
  // Summed in 64 bits because a large count times 8 would wrap in 32. Three entries need a size of
  // at least 40.
  return kTreeHeaderBytes + uint64_t(header.count) * kTreeEntryBytes <= header.size;
}

uint64_t block_bytes(const Descriptor& d) {
  if (d.kind == BlockKind::Array || d.kind == BlockKind::ByteRun)
    return uint64_t(d.element_size) * d.count;
  return 0;
}

bool block_fits(const TreeEntry& entry, const TreeHeader& header) {
  const uint64_t off = entry.offset;
  switch (entry.descriptor.kind) {
    case BlockKind::Array:
    case BlockKind::ByteRun:
      // 64-bit arithmetic keeps a high offset plus a long block from wrapping to a small number
      // that seems to fit.
      return off + block_bytes(entry.descriptor) <= header.size;
    case BlockKind::Opaque:
      return off <= header.size;
    case BlockKind::Nested:
      // Strictly inside the parent: never the parent itself, never its header.
      return off >= kTreeHeaderBytes && off + kTreeHeaderBytes <= header.size;
    case BlockKind::Invalid:
      return false;
  }
  return false;
}

}  // namespace dravix::codec
