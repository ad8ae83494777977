// Linearity table files of the sensor and the whole-file loader.
//
// Layout (little-endian): bytes 0-19 not read; int32 entry count n at 20; n entries
// of 16 bytes from 24: uint16 kind, 2 bytes, three uint32 offsets of 65536-entry
// uint16 tables (red, green, blue).
#pragma once

#include <cstdint>

#include "dravix_export.h"

namespace dravix::acquisition {

inline constexpr uint32_t kLinearityHeaderBytes = 24;
inline constexpr uint32_t kLinearityEntryBytes = 16;
inline constexpr uint32_t kLinearityTableBytes = 65536 * 2;

// 0 for a file whose count is 1 <= n <= (size - 24) / 16 and whose every table lies
// inside it; (252, 21) otherwise.
uint16_t CheckLinearityFile(const uint8_t* data, uint32_t size);

// The bytes a file that passed the check covers: its header, entries and tables.
uint32_t LinearityFileExtent(const uint8_t* data);

struct LinearityEntryView {
  uint16_t kind;
  uint32_t tableOffset[3];
};

// The first entry of the kind, else the last one. The file must have passed the check.
LinearityEntryView FindLinearityEntry(const uint8_t* data, uint16_t kind);

// Loads a whole file: 0; -1 empty or unknown size or no memory; -2 cannot open;
// -3 short read. The caller frees *data with free().
int LoadFileToMemory(const char* path, unsigned char** data, int* size);

// Loads a linearity file and checks its layout; false (nothing kept) when it cannot
// be loaded or fails the check. size may be null.
bool ReadLinerityTbl(void** data, const char* path, uint32_t* size = nullptr);

}  // namespace dravix::acquisition

extern "C" {
// Raw tables of the earlier scheme: 3 x 65536 (RJ13) or 6 x 65536 (RJ14) uint16 values
// in host order. False, with the buffer untouched, for a file shorter than that.
DRAVIX_API bool ReadLinerityTbl_RJ13(unsigned short* buffer, unsigned char* path);
DRAVIX_API bool ReadLinerityTbl_RJ14(unsigned short* buffer, unsigned char* path);
}
