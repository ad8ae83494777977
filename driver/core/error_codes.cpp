/*
 * Packs a category and a detail into one 16-bit code and splits it again: 155 and 50 give 0x9B32.
 */
#include "driver/core/error_codes.h"

uint16_t CreateDetailErrorCode(uint16_t category, uint16_t detail) {
  return static_cast<uint16_t>(((category & 0xFFu) << 8) | (detail & 0xFFu));
}

uint8_t GetHighByte(uint16_t code) { return static_cast<uint8_t>((code >> 8) & 0xFFu); }

uint8_t GetLowByte(uint16_t code) { return static_cast<uint8_t>(code & 0xFFu); }
