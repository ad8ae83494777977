// Explicit little- and big-endian access to byte spans: file formats are decoded by
// offset, never by casting structs, so no alignment or aliasing assumptions.
#pragma once

#include <cstdint>
#include <cstring>

namespace dravix::bytes {

inline uint32_t load_le32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint32_t load_be32(const unsigned char* p) {
  return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}
inline uint16_t load_le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint16_t load_be16(const unsigned char* p) { return uint16_t(p[1] | p[0] << 8); }

inline void store_le32(unsigned char* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
inline void store_be32(unsigned char* p, uint32_t v) {
  p[3] = uint8_t(v);
  p[2] = uint8_t(v >> 8);
  p[1] = uint8_t(v >> 16);
  p[0] = uint8_t(v >> 24);
}
inline void store_le16(unsigned char* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void store_be16(unsigned char* p, uint16_t v) {
  p[1] = uint8_t(v);
  p[0] = uint8_t(v >> 8);
}

// 32- and 16-bit values in a chosen order (big = true for big-endian).
inline uint32_t load32(const unsigned char* p, bool big) { return big ? load_be32(p) : load_le32(p); }
inline uint16_t load16(const unsigned char* p, bool big) { return big ? load_be16(p) : load_le16(p); }
inline void store32(unsigned char* p, uint32_t v, bool big) {
  big ? store_be32(p, v) : store_le32(p, v);
}
inline void store16(unsigned char* p, uint16_t v, bool big) {
  big ? store_be16(p, v) : store_le16(p, v);
}

// Host-order values written into answer buffers of unknown alignment.
inline void store_host32(void* p, int32_t v) { std::memcpy(p, &v, 4); }
inline int32_t load_host32(const void* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline bool host_is_big_endian() {
  const uint16_t probe = 0x0102;
  unsigned char first;
  std::memcpy(&first, &probe, 1);
  return first == 0x01;
}

}  // namespace dravix::bytes
