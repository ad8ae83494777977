/*
 * Stores and loads 16- and 32-bit fields one byte at a time, so host byte order and alignment do
 * not matter: 0x12345678 becomes 12 34 56 78.
 */
#include "driver/core/byte_order.h"

void set_DWORD(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

uint32_t get_DWORD(const uint8_t* p) {
  // Widened before shifting, since a top byte of 0x80 or more would overflow a signed int.
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

void set_WORD(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

uint16_t get_WORD(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

void set_Intel_WORD(uint8_t* p, uint16_t v) { set_WORD(p, v); }

uint16_t get_Intel_WORD(const uint8_t* p) { return get_WORD(p); }
