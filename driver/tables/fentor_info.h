// Query state of the model tables and the small lookups over the plug-in's answers.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "ability_types.h"
#include "dravix_codec.h"

// Answer buffers of the driver side; the plug-in refuses larger answers.
constexpr int kMainTextRows = DRAVIX_FT_TEXT_ROWS;
constexpr int kMainValueRows = DRAVIX_FT_VALUE_ROWS;
constexpr uint32_t kTextScratchBytes = 1584;
constexpr uint32_t kValueScratchBytes = 3159;
constexpr uint32_t kTableNameBytes = 512;
constexpr uint32_t kTableDirBytes = 1024;
constexpr int kResolutionIdCount = 37;

struct FENTORINFO {
  int32_t FormatType;
  char* pTableName;
  char* pTableDir;
  InfoStringRow* pTextScratch;
  tagFTCommonV* pValueScratch;
  InfoStringRow* pMainTexts;
  tagFTCommonV* pMainValues;
  int32_t ResolutionCount;
  RESOLUTION* pResolutionList;
  uint16_t ErrorCategory;
  uint16_t ErrorDetail;
  int16_t MainTextCount;
  int16_t MainValueCount;
  uint32_t ConversionResolution;
};

int allocFentorParam(FENTORINFO** p);
void deallocFentorParam(FENTORINFO** p);

int allocFTCommonValue(tagFTCommonV** keys, int n);
void deallocFTCommonValue(tagFTCommonV** keys);
void setFTCommonValue(tagFTCommonV* triple, int32_t id, int32_t value, int32_t flag);

int getResFromID(RESOLUTION* pair, int id);
int getIDFromRes(const RESOLUTION* pair);

uint16_t convErrToLLD(int16_t codecError);

int getMainInfoS(FENTORINFO* info, const char** text, int32_t id);
int getMainInfoV(FENTORINFO* info, int32_t* value, int32_t id);
int supporttMainInfoV(FENTORINFO* info, int32_t id, int32_t value);
int getValFromSet1(FENTORINFO* info, int32_t id, int32_t* value);
uint8_t GetResCnt(FENTORINFO* info, int source, int keyValue94, int* failed);

// Stores a failure in the query state: category and detail, or only the category.
void setFentorError(FENTORINFO* info, uint8_t category, uint8_t detail);
void setFentorCategory(FENTORINFO* info, uint8_t category);

// One category query key {index: value}.
struct QueryKey {
  int32_t index;
  int32_t value;
};

// Runs a value (or text) category query with the given keys; extraZeroKeys appends
// zero triples. On success *rows holds the number of answer rows in the scratch;
// on failure the converted error is in info and 0 is returned.
int queryCategoryV(FENTORINFO* info, int category, std::initializer_list<QueryKey> keys,
                   int* rows, int extraZeroKeys = 0);
int queryCategoryS(FENTORINFO* info, int category, std::initializer_list<QueryKey> keys,
                   int* rows);

// Walks the value answer rows; only rows with flag 1 unless anyFlag.
template <typename F>
void forEachValueRow(const FENTORINFO* info, int rows, F&& fn, bool anyFlag = false) {
  for (int i = 0; i < rows; ++i) {
    const tagFTCommonV& r = info->pValueScratch[i];
    if (anyFlag || r.flag == 1) fn(r);
  }
}

// Copies text into a fixed field, always terminated.
void copyBoundedText(char* dst, uint32_t dstSize, const char* src);
