// Whole-file loading of the sensor's linearity table.
#pragma once

#include <cstdint>

// 0, or -1 (empty or unknown size, no memory), -2 (cannot open), -3 (short read).
// The caller owns *data.
int LoadFileToMemory(const char* path, unsigned char** data, int* size);

// Loads the file and checks its layout (entry count at least 1, every table inside
// the file); true on success, *data then owns the file's bytes.
bool ReadLinerityTbl(void** data, const char* path);

// Layout check of a loaded linearity file.
bool linearityFileValid(const unsigned char* data, int size);
