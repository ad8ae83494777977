// Line-stage forms of the oldest image library: the unsharp mask and the colour
// conversion call their modules directly (no plug-in infos), the unsharp mask takes
// its geometry as a record and the colour conversion keeps its P file in the job's
// work record. Same names as the newer forms, other signatures, so they live here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imgproc/filters/filter_modules.h"

namespace dravix::older {

// Image geometry of the unsharp-mask stage: seven words.
struct AusmGeometry {
  int32_t width;
  int32_t height;
  int32_t channels;
  int32_t bits;
  int32_t xResolution;
  int32_t yResolution;
  int32_t bytesPerLine;
};

// 0, 0x05010000 or 0x05000000 | module error. The mode comes from the arguments:
// selector A for type 3..7, B for scan kind 0, 1 or 3, C for type 3 or 5, D for a
// nonzero flag.
int32_t ausm_initialize(void** out, const AusmGeometry* geometry, int32_t sourceClass, uint32_t type,
                        int32_t scanKind, int32_t flag, const uint8_t* data, uint32_t size, const char* product);
// One line of output room per call: each line and each flush gives at most one row.
// The stored error, or the rows the line gave.
int32_t ausm_set_line(void* handle, const uint8_t* line);

enum { kPFilePathSize = 4096 };

// The P file of one job.
struct PFileRecord {
  char path[kPFilePathSize];
  uint8_t* file;  // owned by the work record
  size_t size;
};

// Loads the file named by the record's path: 0, or the loader's result (-1).
int32_t startIJFSHLIB(PFileRecord* record);
// Three-channel lines only. Type 3 adds 0x2000 to the mode word, type 4 0x4000, any
// other type 0x8000. 0, 0x50010000 (no memory, no entry, or an entry list, offset or
// table outside the file) or FSHAlloc's result.
int32_t ijfshlib_initialize(void** out, const PFileRecord* pfile, int32_t type, int32_t modeWord, int32_t width,
                            int32_t height, int32_t bits);
int32_t ijfshlib_set_and_get_line(void* handle, uint16_t* line);
void ijfshlib_terminate(void** handle);

}  // namespace dravix::older
