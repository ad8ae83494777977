// Per source and resolution facts: line distances, segments and the filter matrix.
#pragma once

#include <cstdint>

#include "driver/core/model_records.h"
#include "driver/tables/fentor_info.h"

enum : uint8_t {
  kSourceKeyFlatbed = 0,
  kSourceKeyFeeder = 1,
  kSourceKeyFilmPositive = 2,  // film type 1 or 5
  kSourceKeyFilmNegative = 5,  // film type 0 or 4
};

// Byte positions of a filter table's words.
constexpr uint32_t kFilterColumnsAt = 36;
constexpr uint32_t kFilterRowsAt = 44;
constexpr uint32_t kFilterValuesAt = 68;

int GetResolutionInfoFromFentor(ResolutionInfo_struct* records, FENTORINFO* info);
int setLineChidoriAdjust(FENTORINFO* info, ResolutionInfo_struct* r);
// Fills the matrices of all count records (the count discovery allocated).
int setJaggy(FENTORINFO* info, ResolutionInfo_struct* records, int count);
int32_t getFilterParam(const signed char* p);

// Number of records the model needs: flatbed + feeder + twice the film unit.
int resolutionRecordCount(FENTORINFO* info, int* count);
