// Big-endian fields of device commands and answers. The two "Intel" names are
// big-endian as well: the device protocol has no little-endian words.
#ifndef DRAVIX_CORE_BYTE_ORDER_H
#define DRAVIX_CORE_BYTE_ORDER_H

#include <cstdint>

void set_DWORD(uint8_t* p, uint32_t v);
uint32_t get_DWORD(const uint8_t* p);
void set_WORD(uint8_t* p, uint16_t v);
uint16_t get_WORD(const uint8_t* p);
void set_Intel_WORD(uint8_t* p, uint16_t v);
uint16_t get_Intel_WORD(const uint8_t* p);

#endif
