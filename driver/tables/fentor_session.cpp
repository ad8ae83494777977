/*
 * Opens a model table into a new query state and does the reads that need more than a single
 * lookup. fentorOpen must succeed first, since the later reads search the main rows it stored and
 * query with the table name and directory it copied. fentorReadFmt2 collects its results in an
 * attribute record, and applyFmt2ToAbility carries the areas and the sensor type from there into
 * the ability record. Category answers share one value scratch, so each is used up before the next
 * query goes out.
 */
#include "driver/tables/fentor_session.h"

#include <cstdlib>
#include <cstring>

#include "driver/tables/fentor_loader.h"

namespace {

constexpr uint8_t kNoMemory = 152;
constexpr uint8_t kDetailKeys = 43;

// The walk order of the resolution ids.
constexpr int kResolutionWalk[kResolutionIdCount] = {1,  2,  3,  4,  5,  6,  31, 32, 7,  33, 8,  34, 9,
                                                     35, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 36, 37,
                                                     20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};

uint16_t code(uint8_t category, uint8_t detail) { return static_cast<uint16_t>(category << 8 | detail); }

}  // namespace

int fentorOpen(FENTORINFO** out, const char* tableName, const char* tableDir, uint16_t* error) {
  *error = 0;
  FENTORINFO* info = nullptr;
  if (!allocFentorParam(&info)) {
    deallocFentorParam(&info);
    *error = code(kNoMemory, kDetailKeys);
    return 0;
  }
  // Testing this one pointer is enough for the main info call below too, because loadDLL leaves
  // its five functions either all bound or all null.
  const int format = Call_FTGetTableFormatType ? Call_FTGetTableFormatType(tableName, tableDir) : -2006;
  if (format < 0) {
    *error = convErrToLLD(static_cast<int16_t>(format < -32768 ? -1 : format));
    setFentorError(info, *error >> 8, *error & 0xFF);
    deallocFentorParam(&info);
    return 0;
  }
  info->FormatType = format;
  // The state keeps its own copies, cut to the buffer sizes, so later queries do not depend on the
  // caller's strings.
  copyBoundedText(info->pTableName, kTableNameBytes, tableName);
  copyBoundedText(info->pTableDir, kTableDirBytes, tableDir);
  short textCount = 0, valueCount = 0;
  const int answer = Call_FTGetMainInfo(info->pTableName, info->pTableDir, info->pMainTexts,
                                        info->pMainValues, &textCount, &valueCount);
  // Counts beyond the answer buffers are refused, never read past.
  if (answer != 0 || textCount < 0 || textCount > kMainTextRows || valueCount < 0 ||
      valueCount > kMainValueRows) {
    *error = convErrToLLD(static_cast<int16_t>(answer < -32768 || answer > 0 ? 0 : answer));
    // *out has not been written yet, so the caller does not see the freed state. An answer of 0
    // with refused counts is reported as 151 with detail 10.
    deallocFentorParam(&info);
    return 0;
  }
  info->MainTextCount = textCount;
  info->MainValueCount = valueCount;
  *out = info;
  return 1;
}

int fentorBuildResolutionList(FENTORINFO* info) {
  int32_t declared = 0;
  if (!getMainInfoV(info, &declared, 27)) return 0;
  // An earlier list is dropped and its pointer and count are reset first, so that a failed
  // allocation leaves an empty list and not a dangling one.
  std::free(info->pResolutionList);
  info->pResolutionList = nullptr;
  info->ResolutionCount = 0;
  // The declared count sizes both the buffer and the loop: 50 becomes 37, and -3 becomes 0.
  int limit = declared < 0 ? 0 : (declared > kResolutionIdCount ? kResolutionIdCount : declared);
  info->pResolutionList = static_cast<RESOLUTION*>(std::calloc(limit > 0 ? limit : 1, sizeof(RESOLUTION)));
  if (!info->pResolutionList) {
    setFentorError(info, kNoMemory, kDetailKeys);
    return 0;
  }
  int n = 0;
  // The walk, not the order of the table rows, decides the order of the list: ids 7, 33 and 8 come
  // out as 300 x 300, 400 x 200 and 400 x 400. Each id is walked once, so repeated rows add no
  // duplicates. If more ids are supported than declared, the later ones in the walk are left out.
  for (int id : kResolutionWalk) {
    if (n >= limit) break;
    if (supporttMainInfoV(info, 36, id)) getResFromID(&info->pResolutionList[n++], id);
  }
  // The list holds only the pairs found, whatever main value 27 claims.
  info->ResolutionCount = n;
  return 1;
}

// The caller presets the record, and apart from the button slots a row value outside its accepted
// range leaves the preset in place. After a return of 0 the record may be partly updated and
// should be discarded.
int fentorReadFmt2(FENTORINFO* info, Fmt2Attributes* a) {
  const int n = info->MainValueCount > kMainValueRows ? kMainValueRows : info->MainValueCount;
  for (int i = 0; i < n; ++i) {
    const tagFTCommonV& v = info->pMainValues[i];
    uint8_t* target = v.id == 105 ? &a->jobMode : v.id == 106 ? &a->jobModeAlt : nullptr;
    if (!target) continue;
    // Values 0 and 1 both mean mode 0, and 2 means mode 1; other values change nothing.
    if (v.value == 0 || v.value == 1) *target = 0;
    if (v.value == 2) *target = 1;
  }
  int rows = 0;
  if (!queryCategoryV(info, 1, {}, &rows)) return 0;
  uint8_t buttons = 0;
  for (int i = 0; i < rows; ++i) {
    const tagFTCommonV& r = info->pValueScratch[i];
    if (r.flag != 1) continue;
    if (r.id >= 107 && r.id <= 117) {
      // Ids 107 to 117 fill slots 0 to 10, so id 109 with value 5 sets slot 2 to 5. A value
      // outside 1 to 11 stores 0, yet the row still counts as a button.
      a->buttons[r.id - 107] = (r.value >= 1 && r.value <= 11) ? static_cast<uint8_t>(r.value) : 0;
      ++buttons;
      continue;
    }
    switch (r.id) {
      case 118:
        // The values are reordered: 0 and 3 become 2, 1 becomes 0, and 2 becomes 1, the setting
        // applyFmt2ToAbility tests for.
        if (r.value >= 0 && r.value <= 3) a->byte8 = static_cast<uint8_t>(r.value == 0 ? 2 : r.value == 1 ? 0 : r.value == 2 ? 1 : 2);
        break;
      case 119:
        // Differs from id 118 at value 0, which becomes 0 here and 2 there.
        if (r.value >= 0 && r.value <= 3) a->byte9 = static_cast<uint8_t>(r.value <= 1 ? 0 : r.value == 2 ? 1 : 2);
        break;
      case 120:
        if (r.value == 0 || r.value == 1) a->multiTG = static_cast<uint8_t>(r.value);
        break;
      case 121:
        // Stored inverted, unlike ids 120 and 122, which keep their value.
        if (r.value == 0 || r.value == 1) a->byte2 = r.value == 0 ? 1 : 0;
        break;
      case 122:
        if (r.value == 0 || r.value == 1) a->byte11 = static_cast<uint8_t>(r.value);
        break;
      default: break;
    }
  }
  a->buttonCount = buttons;

  int32_t value = 0;
  // Main values 123 and 128 are both required; a table without either one fails the read.
  if (!getMainInfoV(info, &value, 123)) return 0;
  a->extWord0 = value;
  if (!getMainInfoV(info, &value, 128)) return 0;
  if (value == 1) a->paramCheck = 1;

  // Each pair gives the values for keys 2 and 75. The order fixes the index in areas, which
  // FT_GetData_Fmt2 copies out as flatbed, feeder and feeder duplex.
  const int32_t sides[3][2] = {{1, 0}, {2, 1}, {2, 2}};
  for (int k = 0; k < 3; ++k) {
    if (!queryCategoryV(info, 21, {{2, sides[k][0]}, {75, sides[k][1]}, {0, 0}}, &rows)) return 0;
    for (int w = 0; w < 4; ++w) {
      // Words 0 to 3 come from ids 124 to 127. A word without a row stays 0, and of several rows
      // the last one wins.
      a->areas[k][w] = 0;
      for (int i = 0; i < rows; ++i) {
        const tagFTCommonV& r = info->pValueScratch[i];
        if (r.id == 124 + w && r.flag == 1) a->areas[k][w] = r.value;
      }
    }
  }
  return 1;
}

void applyFmt2ToAbility(const Fmt2Attributes& a, SCANNERABILITYXP* ability) {
  if (ability->pFlatbed) {
    int32_t delta[4];
    for (int w = 0; w < 4; ++w) {
      // The difference is taken before the old value is overwritten, so the extended area moves by
      // the same amount: a word going from 100 to 120 turns an extended 130 into 150.
      delta[w] = a.areas[0][w] - ability->pFlatbed->area[w];
      ability->pFlatbed->area[w] = a.areas[0][w];
    }
    if (ability->pFlatbed_Ex) {
      for (int w = 0; w < 4; ++w) ability->pFlatbed_Ex->area[w] += delta[w];
    }
  }
  if (ability->pADF) std::memcpy(ability->pADF->area, a.areas[1], sizeof(a.areas[1]));
  if (ability->pADF_W) std::memcpy(ability->pADF_W->area, a.areas[2], sizeof(a.areas[2]));
  // Only the plain CCD type is refined, and only when byte8 is 1; a byte9 of 2 leaves it as it is.
  if (ability->SensorType == kSensorCCD) {
    if (a.byte8 == 1 && a.byte9 == 0) ability->SensorType = kSensorCCD_WLED1;
    if (a.byte8 == 1 && a.byte9 == 1) ability->SensorType = kSensorCCD_WLED2;
  }
}
