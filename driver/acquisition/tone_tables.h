// Tone tables: power-law tables, the gamma estimate of a host table, the 8-to-16-bit
// degamma table and the composition of the sensor's linearity into the three
// 65536-entry tone tables.
#pragma once

#include <cstdint>

#include "dravix_export.h"

extern "C" {
DRAVIX_API extern const unsigned short DG22Table[256];
}

namespace dravix::acquisition {

// out[i] = low 16 bits of trunc((i / (entries - 1))^gamma x (levels - 1)). False for a
// null table or a single entry (no curve through one point); 0 entries write nothing.
bool createGammaTable(double gamma, unsigned long entries, unsigned long levels, unsigned short* out);

// Gamma of a 65536-entry host gamma table, rounded to two decimals, or -1.0.
double getDegamma(const unsigned short* hostTable);

// 256-entry degamma table from a host gamma table; both are uint16 arrays at byte
// addresses without alignment requirement.
bool createDegammaTable(const unsigned char* hostTable, unsigned char* out);

// Kind of linearity entry a scan source asks for.
uint16_t LinearityKind(uint32_t source, uint32_t filmType);

// Composes the linearity tables of the source's entry into the tone tables in place:
// tone[c][i] := linearity[c][tone[c][i]]. Returns 0, (152, 0) when the working copy
// cannot be allocated, or (252, 21) for a file that fails the layout check.
uint16_t lnrAdjust48(unsigned short* toneTables[3], const uint8_t* file, uint32_t fileSize,
                     uint32_t source, uint32_t filmType);

}  // namespace dravix::acquisition
