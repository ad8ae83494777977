/*
 * Fills a scanner ability record from the model tables in a FENTORINFO and frees the blocks such a
 * record owns. Texts, ports and scan methods come first, then the sensor kind, support flags and
 * sorted resolution list, then the source records, and last the film holders. The order matters:
 * the method bits choose which sources are built, and the source records store indexes into the
 * resolution list. Query answers are read from the shared pValueScratch, so a row found there is
 * used before the next query. Blocks are hung on the record as they are built, so
 * releaseAbilityBlocks can free a partly built one.
 */
#include "driver/tables/ability_record.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/core/policies.h"

namespace {

bool earlierRecord() { return dravix::activePolicies().discovery.earlier_ability_record; }

constexpr uint8_t kTableError = 151;
constexpr uint8_t kNoMemory = 152;
constexpr int32_t kCcdFlatbedHeight = 0x1B680;  // 297 mm at 9600 per inch
constexpr int32_t kFeederWidth = 0x13F00;        // 216 mm
constexpr int32_t kFeederHeight = 0x20D00;       // 14 inches

// Blocks come from calloc because releaseAbilityBlocks returns them with std::free; the zero fill
// also gives a defined value to fields that no table row sets.
template <typename T>
T* newZeroed(size_t count = 1) {
  return static_cast<T*>(std::calloc(count, sizeof(T)));
}

// Anything but CIS counts, so the plain CCD code and both white LED codes get the same flatbed
// height.
bool isCcdKind(uint8_t sensor) { return sensor != kSensorCIS; }

// Last row with this id and flag 1 (or any flag), or null.
const tagFTCommonV* lastRow(const FENTORINFO* info, int rows, int32_t id, bool anyFlag = false) {
  const tagFTCommonV* found = nullptr;
  for (int i = 0; i < rows; ++i) {
    const tagFTCommonV& r = info->pValueScratch[i];
    if (r.id == id && (anyFlag || r.flag == 1)) found = &r;
  }
  return found;
}

// Counterpart of lastRow: in an answer listed in ascending order the two give the lowest and the
// highest entry, which is how buildScanInfo finds its resolution range.
const tagFTCommonV* firstRow(const FENTORINFO* info, int rows, int32_t id) {
  for (int i = 0; i < rows; ++i) {
    const tagFTCommonV& r = info->pValueScratch[i];
    if (r.id == id && r.flag == 1) return &r;
  }
  return nullptr;
}

// First index of the list whose pair has the wanted y and x equal to the wanted x or
// twice it (the list holds y = 2x pairs widened to square ones); 0 when none.
uint8_t indexOfPair(const SCANNERABILITYXP* a, RESOLUTION want) {
  for (int i = 0; i < a->ResolutionCount; ++i) {
    const RESOLUTION& p = a->pResolutionList[i];
    // A wanted 600 x 1200 finds the entry 1200 x 1200, because buildResolutionList widened that
    // pair before storing it.
    if (p.y == want.y && (p.x == want.x || p.x == 2 * want.x)) return static_cast<uint8_t>(i);
  }
  return 0;
}

// Pair of a resolution id answer; invalid ids are refused. A missing row gives no
// pair ({0, 0}), which the index lookup maps to index 0.
bool pairOfIdRow(const tagFTCommonV* row, RESOLUTION* pair) {
  if (!row) {
    *pair = RESOLUTION{};
    return true;
  }
  // The id is the low byte of the value; an answer other than 1 makes the caller give up the
  // source.
  return getResFromID(pair, row->value & 0xFF) == 1;
}

// Table values count pixels at resolution r; multiplying by conv / r turns them into conversion
// units. With conv 9600 and r.x 300 the factor is 32, so a width of 2550 becomes 81600.
bool buildAreaFromResolution(FENTORINFO* info, int s, int f, RESOLUTION last, SCAN_INFO* si) {
  // The resolution of the area query is the entry of the table list equal to the
  // source's highest pair (the first entry when absent).
  if (info->ResolutionCount < 1 || !info->pResolutionList) return false;
  RESOLUTION r = info->pResolutionList[0];
  for (int i = 0; i < info->ResolutionCount; ++i) {
    if (info->pResolutionList[i].x == last.x && info->pResolutionList[i].y == last.y) {
      r = info->pResolutionList[i];
      break;
    }
  }
  // Both members are divisors below.
  if (r.x == 0 || r.y == 0) return false;
  int rows = 0;
  if (!queryCategoryV(info, 2, {{2, s}, {75, f}, {36, getIDFromRes(&r)}}, &rows)) return false;
  const int64_t conv = info->ConversionResolution;
  auto value = [&](int32_t id) -> int64_t {
    const tagFTCommonV* row = lastRow(info, rows, id);
    return row ? row->value : 0;
  };
  // Rows 62 and 63 fill the first two members, rows 60 and 61 the width and height in area[2] and
  // area[3]. A missing row counts as 0.
  si->area[0] = static_cast<int32_t>(value(62) * (conv / r.x));
  si->area[1] = static_cast<int32_t>(value(63) * (conv / r.y));
  si->area[2] = static_cast<int32_t>(value(60) * (conv / r.x));
  si->area[3] = static_cast<int32_t>(value(61) * (conv / r.y));
  return true;
}

// Film areas are given at the optical resolution, so one factor serves both axes: 9600 / 4800
// makes it 2. Rows 66 to 69 go to area[0] to area[3] in that order.
bool buildFilmArea(FENTORINFO* info, int k, SCAN_INFO* si) {
  int32_t optical = 0;
  if (!getMainInfoV(info, &optical, 90)) return false;
  if (optical <= 0) return false;
  const int64_t unit = info->ConversionResolution / optical;
  int rows = 0;
  if (!queryCategoryV(info, 3, {{94, k}}, &rows)) return false;
  for (int i = 0; i < 4; ++i) {
    const tagFTCommonV* row = lastRow(info, rows, 66 + i);
    si->area[i] = static_cast<int32_t>((row ? row->value : 0) * unit);
  }
  return true;
}

// Builds one source record (table source s, key 94 value k, key 75 value f).
SCAN_INFO* buildScanInfo(FENTORINFO* info, SCANNERABILITYXP* a, int s, int k, int f,
                         SCAN_INFO** slot) {
  // The block is put in the slot before the first query, so a later null return leaves it with the
  // record, where releaseAbilityBlocks finds it. Callers must not free it themselves.
  SCAN_INFO* si = newZeroed<SCAN_INFO>();
  if (!si) {
    setFentorCategory(info, kNoMemory);
    return nullptr;
  }
  *slot = si;
  int rows = 0;
  RESOLUTION pair{};

  if (!queryCategoryV(info, 5, {{2, s}}, &rows)) return nullptr;
  if (!pairOfIdRow(lastRow(info, rows, 36), &pair)) return nullptr;
  si->PreviewRes = indexOfPair(a, pair);

  // The lowest and highest resolutions are the first and last flagged rows 36 of one answer, so
  // they depend on the row order of the table and not on a comparison.
  if (!queryCategoryV(info, 6, {{2, s}, {94, k}}, &rows)) return nullptr;
  RESOLUTION lowest{}, highest{};
  if (!pairOfIdRow(firstRow(info, rows, 36), &lowest)) return nullptr;
  if (!pairOfIdRow(lastRow(info, rows, 36), &highest)) return nullptr;
  si->LowestResIndex = indexOfPair(a, lowest);
  si->HighestResIndex = indexOfPair(a, highest);

  // Source 3 is film, and k 1 is its infrared pass, which previews at its lowest resolution. This
  // must follow the LowestResIndex assignment above.
  if (s == 3) {
    if (k == 1) si->PreviewRes = si->LowestResIndex;
    if (!buildFilmArea(info, k, si)) return nullptr;
  } else if (!buildAreaFromResolution(info, s, f, highest, si)) {
    return nullptr;
  }

  if (!queryCategoryV(info, 12, {{2, s}, {75, f}}, &rows)) return nullptr;
  const tagFTCommonV* centring = lastRow(info, rows, 40);
  const int32_t centringValue = centring ? centring->value : 0;
  // Only 1 and 5 are accepted. A missing row reads as 0 and so fails the whole source.
  if (centringValue == 1) {
    si->Centering = 0;
  } else if (centringValue == 5) {
    si->Centering = 1;
  } else {
    return nullptr;
  }
  // Rotation from the same answer; rows 43 and 44 whatever their flag.
  const tagFTCommonV* rot = lastRow(info, rows, 43, true);
  const tagFTCommonV* rotLow = lastRow(info, rows, 44, true);
  uint8_t rotation = 0;
  // The high four bits take row 43 and the low four row 44, each value 2 to 5 choosing one bit.
  // Values 3 and 4 give 0x20 and 0x04, together 0x24. Without a valid row 43 the low half is left
  // out too.
  if (rot && rot->value >= 2 && rot->value <= 5) rotation = static_cast<uint8_t>(0x10 << (rot->value - 2));
  if (rotation && rotLow && rotLow->value >= 2 && rotLow->value <= 5) {
    rotation |= static_cast<uint8_t>(0x01 << (rotLow->value - 2));
  }

  // The infrared pass has a fixed depth mask and skips the query.
  if (s == 3 && k == 1) {
    si->BitDepths = 1;
  } else {
    if (!queryCategoryV(info, 18, {{2, s}, {94, k}, {75, f}}, &rows)) return nullptr;
    uint8_t depths = 0;
    for (int i = 0; i < rows; ++i) {
      const tagFTCommonV& r = info->pValueScratch[i];
      if (r.id != 37 || r.flag != 1) continue;
      // Each value adds a bit, so rows 1 and 3 give 0x05; value 5 goes to the top bit, not to
      // 0x10. An unknown value refuses the source instead of being dropped.
      switch (r.value) {
        case 1: depths |= 0x01; break;
        case 2: depths |= 0x02; break;
        case 3: depths |= 0x04; break;
        case 4: depths |= 0x08; break;
        case 5: depths |= 0x80; break;
        default: return nullptr;
      }
    }
    si->BitDepths = depths;
  }

  if (!queryCategoryV(info, 8, {{2, s}, {94, k}, {75, f}}, &rows)) return nullptr;
  const tagFTCommonV* p = lastRow(info, rows, 45);
  const tagFTCommonV* q = lastRow(info, rows, 46);
  const tagFTCommonV* r = lastRow(info, rows, 47);
  // The three rows are matched as a triple. If one is missing or the triple is not listed,
  // ColorToGray keeps the 0 of the zeroed block, the same as for 3, 6, 1.
  if (p && q && r) {
    const int32_t t[3] = {p->value, q->value, r->value};
    auto is = [&](int32_t a0, int32_t a1, int32_t a2) { return t[0] == a0 && t[1] == a1 && t[2] == a2; };
    if (is(3, 6, 1)) si->ColorToGray = 0;
    else if (is(3, 5, 2)) si->ColorToGray = 2;
    else if (is(0, 1, 0)) si->ColorToGray = 1;
    else if (is(1, 1, 1)) si->ColorToGray = 3;
  }
  si->Rotation = rotation;
  return si;
}

// Returns 0 only when the query fails; a missing row 57 is a success with 0 in out, which the
// caller takes as no white LED.
int readWhiteLed(FENTORINFO* info, int s, int w, uint8_t* out) {
  int rows = 0;
  if (!queryCategoryV(info, 10, {{2, s}, {78, w}}, &rows, 1)) return 0;
  const tagFTCommonV* row = lastRow(info, rows, 57);
  *out = row ? static_cast<uint8_t>(row->value & 0xFF) : 0;
  return 1;
}

// Works in three passes: list the sizes of the holder, count the frames of each size, then read
// each frame's four values. The count must be known first because pFrames is allocated once.
int readFilmHolder(FENTORINFO* info, int kind, FilmHolderInfo* h) {
  int32_t optical = 0;
  if (!getMainInfoV(info, &optical, 90)) return 0;
  if (optical <= 0 || info->ConversionResolution == 0) return 0;
  const int64_t unit = info->ConversionResolution / optical;

  int rows = 0;
  if (!queryCategoryV(info, 17, {{71, kind}}, &rows)) return 0;
  // Size ids are copied out because the queries of the next pass reuse the scratch rows.
  std::vector<int32_t> sizeIds;
  forEachValueRow(info, rows, [&](const tagFTCommonV& r) {
    if (r.id == 72) sizeIds.push_back(r.value);
  });
  // A holder that lists no sizes is still asked for its frames, under size id 0.
  if (sizeIds.empty()) sizeIds.push_back(0);
  if (sizeIds.size() > 255) return 0;  // SizeNumber is 8 bits
  h->SizeNumber = static_cast<uint8_t>(sizeIds.size());

  std::vector<int32_t> framesPerSize;
  int64_t total = 0;
  for (size_t i = 0; i < sizeIds.size(); ++i) {
    if (!queryCategoryV(info, 13, {{71, kind}, {72, sizeIds[i]}}, &rows)) return 0;
    int32_t n = 0;
    forEachValueRow(info, rows, [&](const tagFTCommonV& r) {
      if (r.id == 77) n = r.value;
      // Bit i marks size i, so the third size sets 0x04; sizes from the ninth on set no bit.
      if (r.id == 74 && r.value == 2 && i < 8) h->Rotation |= static_cast<uint16_t>(1u << i);
    });
    if (n < 0) return 0;
    framesPerSize.push_back(n);
    total += n;
    if (total > 255) return 0;  // the frame count is 8 bits: refuse, never wrap
  }
  h->FrameCount = static_cast<uint8_t>(total);
  // A holder without frames is valid and keeps its pFrames as it was.
  if (total == 0) return 1;
  h->pFrames = newZeroed<FilmFrame>(static_cast<size_t>(total));
  if (!h->pFrames) {
    setFentorCategory(info, kNoMemory);
    return 0;
  }
  // Frames lie in one flat array, size after size: with 6 and 3 frames, the first frame of the
  // second size is at index 6. Both loops use the counts that made up total, so next stays within
  // the block.
  int next = 0;
  for (size_t i = 0; i < sizeIds.size(); ++i) {
    for (int32_t j = 1; j <= framesPerSize[i]; ++j) {
      if (!queryCategoryV(info, 4, {{71, kind}, {72, sizeIds[i]}, {76, j}}, &rows)) return 0;
      int32_t v[4] = {};
      for (int c = 0; c < 4; ++c) {
        const tagFTCommonV* row = lastRow(info, rows, 66 + c);
        v[c] = row ? static_cast<int32_t>(row->value * unit) : 0;
      }
      h->pFrames[next++] = FilmFrame{v[0], v[1], v[2], v[3]};
    }
  }
  return 1;
}

// Must run before buildScanInfo, whose indexes refer to this list. Pairs with y = 2x are made
// square first, so 600 x 1200 and a real 1200 x 1200 end up as one entry.
bool buildResolutionList(FENTORINFO* info, SCANNERABILITYXP* a) {
  std::vector<RESOLUTION> list;
  for (int i = 0; i < info->ResolutionCount && info->pResolutionList; ++i) {
    RESOLUTION p = info->pResolutionList[i];
    if (p.y == 2 * p.x) p.x = static_cast<uint16_t>(2 * p.x);
    list.push_back(p);
  }
  std::sort(list.begin(), list.end(), [](RESOLUTION l, RESOLUTION r) {
    return l.x != r.x ? l.x < r.x : l.y < r.y;
  });
  // std::unique removes only neighbouring duplicates, so the sort has to come first.
  list.erase(std::unique(list.begin(), list.end(),
                         [](RESOLUTION l, RESOLUTION r) { return l.x == r.x && l.y == r.y; }),
             list.end());
  if (list.empty()) return false;  // a model without resolutions has no maximum
  a->pResolutionList = newZeroed<RESOLUTION>(list.size());
  if (!a->pResolutionList) {
    setFentorCategory(info, kNoMemory);
    return false;
  }
  std::copy(list.begin(), list.end(), a->pResolutionList);
  a->ResolutionCount = static_cast<uint16_t>(list.size());
  return true;
}

int copyMainText(FENTORINFO* info, int32_t id, char* field, uint32_t size) {
  const char* text = nullptr;
  if (!getMainInfoS(info, &text, id)) return 0;
  copyBoundedText(field, size, text);
  return 1;
}

// Replaces the height from the tables for sensors other than CIS. For pFlatbed_Ex it has to run
// before the row 99 growth, or that growth would be lost.
void applyCcdHeight(const SCANNERABILITYXP* a, SCAN_INFO* si) {
  if (isCcdKind(a->SensorType)) si->area[3] = kCcdFlatbedHeight;
}

}  // namespace

// Flags are only switched on here, apart from ContinuasScan, so those the caller has already set
// from the main information survive. Rows 8 and 9 share ManualCalibration and give 3 when both are
// 1.
int setSupport(FENTORINFO* info, SUPPORT* support) {
  int rows = 0;
  if (!queryCategoryV(info, 1, {}, &rows)) return 0;
  forEachValueRow(info, rows, [&](const tagFTCommonV& r) {
    if (r.value != 1) return;
    switch (r.id) {
      case 7: support->CarriageLock = 1; break;
      case 8: support->ManualCalibration |= 1; break;
      case 9: support->ManualCalibration |= 2; break;
      case 10: support->MultiTG = 1; break;
      case 11: support->PowerSavingMode = 1; break;
      case 12: support->SilentMode = 1; break;
      case 13: support->Diagonastic = 1; break;
      case 16: support->FrameSelect = 1; break;
      case 17: support->CalibrationArea = 1; break;
      default: break;
    }
  });
  support->ContinuasScan = 0;
  return 1;
}

// The record must come in zeroed: pointers are overwritten without being freed, holder rotation
// bits are ORed in, and members of unsupported sources are not touched.
int GetScannerAbilityXpFromFentor(SCANNERABILITYXP* a, FENTORINFO* info) {
  if (!a || !info) return 0;
  if (!copyMainText(info, 85, a->VendorName, sizeof(a->VendorName))) return 0;

  // Main value 91 decides which text is the model name: 2 takes text 88, 3 takes text 84, and
  // anything else is a table error.
  int32_t selector = 0;
  if (!getMainInfoV(info, &selector, 91)) return 0;
  if (selector == 2) {
    if (!copyMainText(info, 88, a->ModelName, sizeof(a->ModelName))) return 0;
  } else if (selector == 3) {
    if (!copyMainText(info, 84, a->ModelName, sizeof(a->ModelName))) return 0;
  } else {
    setFentorCategory(info, kTableError);
    return 0;
  }
  copyBoundedText(a->FirmVersion, sizeof(a->FirmVersion), earlierRecord() ? "1.0.0" : "3.1.0");
  if (!copyMainText(info, 86, a->SensorName, sizeof(a->SensorName))) return 0;

  a->SupportPortType = 0;
  // Port types 1 to 5 become bits 0 to 4, so types 1 and 4 give 0x09.
  for (int i = 0; i < 5; ++i) {
    if (supporttMainInfoV(info, 3, i + 1)) a->SupportPortType |= static_cast<uint8_t>(1u << i);
  }
  a->SupportMethod = 0;
  if (supporttMainInfoV(info, 2, 1)) a->SupportMethod |= kMethodFlatbed;
  if (supporttMainInfoV(info, 75, 1)) a->SupportMethod |= kMethodFeeder;
  if (supporttMainInfoV(info, 75, 2)) a->SupportMethod |= kMethodFeederDuplex;
  if (supporttMainInfoV(info, 2, 3)) a->SupportMethod |= kMethodFilm;
  if (supporttMainInfoV(info, 94, 1)) a->SupportMethod |= kMethodFilmInfrared;

  const char* sensor = nullptr;
  if (!getMainInfoS(info, &sensor, 87)) return 0;
  if (std::strcmp(sensor, "CCD") == 0) {
    a->SensorType = kSensorCCD;
    uint8_t ledA = 0, ledB = 0, ledC = 0;
    if ((a->SupportMethod & kMethodFlatbed) && !readWhiteLed(info, 1, 0, &ledA)) return 0;
    if (a->SupportMethod & kMethodFilm) {
      if (!readWhiteLed(info, 3, 2, &ledB) || !readWhiteLed(info, 3, 1, &ledC)) return 0;
    }
    // The film lamps count only when the flatbed has a white LED; without it the kind stays
    // kSensorCCD whatever ledB and ledC hold.
    if (ledA) {
      a->SensorType = kSensorCCD_WLED1;
      if (ledB || ledC) a->SensorType = kSensorCCD_WLED2;
    }
  } else if (std::strcmp(sensor, "CIS") == 0) {
    a->SensorType = kSensorCIS;
  } else {
    setFentorCategory(info, kTableError);
    return 0;
  }

  a->pSupport = newZeroed<SUPPORT>();
  if (!a->pSupport) {
    setFentorCategory(info, kNoMemory);
    return 0;
  }
  if (supporttMainInfoV(info, 10, 1)) a->pSupport->MultiTG = 1;
  if (supporttMainInfoV(info, 12, 1)) a->pSupport->SilentMode = 1;
  if (supporttMainInfoV(info, 11, 1)) a->pSupport->PowerSavingMode = 1;
  if (!setSupport(info, a->pSupport)) return 0;

  int rows = 0;
  if (!queryCategoryV(info, 1, {}, &rows)) return 0;
  const tagFTCommonV* cal = firstRow(info, rows, 20);
  const tagFTCommonV* warm = firstRow(info, rows, 21);
  a->MaxWaitTime_Calibration = cal ? static_cast<uint16_t>(cal->value) : 0;
  a->MaxWaitTime_Warmup = warm ? static_cast<uint16_t>(warm->value) : 0;

  if (!buildResolutionList(info, a)) return 0;

  int32_t optical = 0;
  if (!getMainInfoV(info, &optical, 90)) return 0;
  // This range lets the value fit 16 bits unchanged and keeps it usable as a divisor.
  if (optical <= 0 || optical > 0xFFFF) return 0;
  a->OpticalResolution = static_cast<uint16_t>(optical);
  // The list is sorted by x and holds at least one entry, so the last one has the greatest x; its
  // y is stored.
  a->MaximumResolution = a->pResolutionList[a->ResolutionCount - 1].y;
  a->ConversionResolution = static_cast<uint16_t>(info->ConversionResolution);
  // Tested after the narrowing to 16 bits, so a value such as 65536, which becomes 0, is refused
  // as well.
  if (a->ConversionResolution == 0) return 0;

  if (a->SupportMethod & kMethodFlatbed) {
    if (!buildScanInfo(info, a, 1, 0, 0, &a->pFlatbed)) return 0;
    applyCcdHeight(a, a->pFlatbed);
    if (!buildScanInfo(info, a, 1, 0, 0, &a->pFlatbed_Ex)) return 0;
    applyCcdHeight(a, a->pFlatbed_Ex);
    // Row 99 lengthens the extended flatbed only. It counts lines at the divisor resolution: with
    // base 9600 and divisor 4800, an extra of 100 adds 200 units.
    int32_t extra = 0;
    if (!getValFromSet1(info, 99, &extra)) return 0;
    uint32_t divisor = a->OpticalResolution;
    uint32_t base = a->ConversionResolution;
    if (earlierRecord()) {
      base = 9600;  // the earlier record grows the area in units of 9600 per inch
    } else if (info->FormatType > 1) {
      // Higher format types count row 99 at the preview resolution. An index outside the list
      // gives 0, which is refused below.
      divisor = a->pFlatbed->PreviewRes < a->ResolutionCount
                    ? a->pResolutionList[a->pFlatbed->PreviewRes].y
                    : 0;
    }
    if (divisor == 0) return 0;
    // A row 99 so large that the height leaves 32 bits is no table of a real bed.
    const int64_t height = int64_t{a->pFlatbed_Ex->area[3]} + int64_t{base / divisor} * extra;
    if (height < INT32_MIN || height > INT32_MAX) {
      setFentorCategory(info, kTableError);
      return 0;
    }
    a->pFlatbed_Ex->area[3] = static_cast<int32_t>(height);
  }
  if ((a->SupportMethod & kMethodFilm) && !buildScanInfo(info, a, 3, 2, 0, &a->pTPU_RGB)) return 0;
  if ((a->SupportMethod & kMethodFilmInfrared) && !buildScanInfo(info, a, 3, 1, 0, &a->pTPU_IR)) {
    return 0;
  }
  if (a->SupportMethod & kMethodFeeder) {
    if (!buildScanInfo(info, a, 2, 0, 1, &a->pADF)) return 0;
    // The fixed sheet size replaces the table's width and height; the origin in area[0] and
    // area[1] stays as read.
    a->pADF->area[2] = kFeederWidth;
    a->pADF->area[3] = kFeederHeight;
  }
  if (a->SupportMethod & kMethodFeederDuplex) {
    if (!buildScanInfo(info, a, 2, 0, 2, &a->pADF_W)) return 0;
    a->pADF_W->area[2] = kFeederWidth;
    a->pADF_W->area[3] = kCcdFlatbedHeight;
  }

  struct Holder {
    int kind;
    FilmHolderInfo* info;
  };
  // The number is the key 71 value used both to test for the holder and to query it, so each must
  // stay paired with its member.
  const Holder holders[] = {{1, &a->Sleeve135}, {3, &a->Mount}, {2, &a->Sleeve120}, {4, &a->Large}};
  for (const Holder& h : holders) {
    if (supporttMainInfoV(info, 71, h.kind) && !readFilmHolder(info, h.kind, h.info)) return 0;
  }
  return 1;
}

// Works on partly built records, since std::free accepts null, and a second call finds only null
// pointers. Counts such as ResolutionCount keep their values, so the pointers tell whether a block
// exists.
void releaseAbilityBlocks(SCANNERABILITYXP* a) {
  if (!a) return;
  auto drop = [](auto*& p) {
    std::free(p);
    p = nullptr;
  };
  drop(a->pSupport);
  drop(a->pResolutionList);
  drop(a->pFlatbed);
  drop(a->pFlatbed_Ex);
  drop(a->pTPU_RGB);
  drop(a->pTPU_IR);
  drop(a->pADF);
  drop(a->pADF_W);
  drop(a->pADF_WD);
  drop(a->Sleeve135.pFrames);
  drop(a->Mount.pFrames);
  drop(a->Sleeve120.pFrames);
  drop(a->Large.pFrames);
}
