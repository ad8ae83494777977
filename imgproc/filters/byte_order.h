// Little-endian field readers and writers for the parameter sub-blocks; byte-wise,
// so any alignment and any host order works.
#pragma once
#include <cstdint>

namespace dravix::filters {

inline uint32_t ReadLE16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t ReadLE32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void WriteLE16(uint8_t* p, int32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(uint32_t(v) >> 8);
}
inline void WriteLE32(uint8_t* p, int32_t v) {
  uint32_t u = uint32_t(v);
  p[0] = uint8_t(u);
  p[1] = uint8_t(u >> 8);
  p[2] = uint8_t(u >> 16);
  p[3] = uint8_t(u >> 24);
}
// Record tags of the smoothing sub-block are stored high byte first.
inline uint32_t ReadBE16(const uint8_t* p) { return uint32_t(p[0]) << 8 | uint32_t(p[1]); }

}  // namespace dravix::filters
