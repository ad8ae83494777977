// Scanner operations beyond the operation table's slots, and their records. Those
// marked DRAVIX_API are exported by name for a host that calls them directly.
#ifndef DRAVIX_CORE_OPERATIONS_SCANNER_OPERATIONS_H
#define DRAVIX_CORE_OPERATIONS_SCANNER_OPERATIONS_H

#include <cstdint>

#include "driver/core/context.h"
#include "dravix_export.h"

// Button set-up of the model.
struct ButtonInfoRecord {
  uint32_t flags;
  uint16_t count;
  uint16_t second;
};

// Data-status and read-status records (32-bit words).
struct DataStatusRecord {
  uint32_t bytes_per_line;
  uint32_t lines;
  uint32_t device_value;
};

struct ReadStatusRecord {
  uint32_t page_end;
  uint32_t length;
  uint32_t reserved[2];
};

extern "C" {
DRAVIX_API int GetLampStatus(LLDContext* ctx, uint8_t mode);
DRAVIX_API int GetCropStatus(LLDContext* ctx, uint8_t* crop);
DRAVIX_API int GetReadStatus(LLDContext* ctx, ReadStatusRecord* record);
DRAVIX_API int ReadPushButton(LLDContext* ctx, uint8_t kind, uint8_t* index64);
DRAVIX_API int InitialButton(LLDContext* ctx, ButtonInfoRecord* info);
DRAVIX_API int SetErrorToDevice(LLDContext* ctx, uint16_t kind);
}

#endif
