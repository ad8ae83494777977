// Static state of the exported driver layer: exactly one scanner per process.
#ifndef DRAVIX_CORE_EXPORT_STATE_H
#define DRAVIX_CORE_EXPORT_STATE_H

#include <cstdint>

#include "dravix_driver.h"
#include "driver/core/operation_table.h"

namespace dravix {

// Gray pages on colour-only sensors: the device scans colour, the driver converts.
struct GrayConversion {
  uint32_t active;
  uint32_t gray_line_bytes;
  uint32_t data_status[3];  // device line bytes, lines, device value
  uint8_t* colour_line;     // one device line
};

struct ExportState {
  OperationTable ops;
  uint32_t ability_valid;
  LLDContext* handle;
  ApiAbilityRecord ability;
  uint16_t last_status;  // what the last retry test fetched; category in the high byte
  int32_t page_counter;
  uint32_t locked;
  uint32_t scan_started;
  uint32_t parameters_set;  // the current page's set-parameter call succeeded
  int32_t colour_mode;      // 2 gray
  uint8_t channels;
  uint8_t output16;
  GrayConversion gray;
};

ExportState& exportState();

// The 564-byte record from the ability; false for an unknown sensor type.
bool condenseAbility(const SCANNERABILITYXP& ability, ApiAbilityRecord* out);
// The flatbed facts; false when the ability has no flatbed.
bool fillFlatbedInfo(const SCANNERABILITYXP& ability, FlatbedInfoRecord* out);
// One gray line from one colour line of 8- or 16-bit samples.
void grayFromColour(const uint8_t* colour, uint8_t* gray, uint32_t gray_bytes, bool sixteen_bit);

}  // namespace dravix

#endif
