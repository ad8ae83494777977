// The context-free steps of reading a model's tables: open the query state with the
// main information, build the resolution list, read the format-2 attributes.
#pragma once

#include <cstdint>

#include "driver/tables/fentor_info.h"

// Allocates the query state and reads format type and main information. On failure
// the state is released and *error holds the driver error code (0 when none).
int fentorOpen(FENTORINFO** info, const char* tableName, const char* tableDir, uint16_t* error);

// The resolution list from main value 27 and the main triples {36, id}: at most
// min(main value 27, pairs found) pairs.
int fentorBuildResolutionList(FENTORINFO* info);

// Device attributes of format-2 tables.
struct Fmt2Attributes {
  uint8_t jobMode = 0;        // job block byte 0
  uint8_t jobModeAlt = 0;     // byte 1
  uint8_t byte2 = 0;
  uint8_t buttonCount = 0;    // byte 3
  uint8_t buttons[11] = {};
  uint8_t byte8 = 0;
  uint8_t byte9 = 0;
  uint8_t multiTG = 0;        // byte 10
  uint8_t byte11 = 0;
  int32_t extWord0 = 0;       // extended model data word 0 (main value 123)
  uint8_t paramCheck = 0;     // extended byte 4
  int32_t areas[3][4] = {};   // extended bytes 8, 24, 40
};

// Steps of the format-2 reading over the main information and categories 1 and 21.
// The attributes start from what the job block already holds.
int fentorReadFmt2(FENTORINFO* info, Fmt2Attributes* out);

// Replaces the ability's areas from the format-2 records and raises a CCD's sensor
// type from job block bytes 8 and 9.
void applyFmt2ToAbility(const Fmt2Attributes& a, SCANNERABILITYXP* ability);
