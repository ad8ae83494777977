/*
 * Reads, checks and rewrites the smoothing and sharpening settings that a binary data block holds
 * for a product. AusmParamAccess finds the product's sub-block, ParseAuppsb checks its frame and
 * works out where its lists begin, and FindEntry picks the entry that fits the mode and
 * resolution. Op 1 loads that entry and builds the lookup tables, op 0 checks the caller's
 * settings and stores them, and op 2 reloads just a curve. The list offsets hold only after
 * ParseAuppsb has succeeded, so it must run before any other access to the sub-block.
 */
#include "imgproc/filters/ausm_param.h"

#include <cmath>
#include <cstring>

#include "imgproc/filters/byte_order.h"
#include "imgproc/filters/filter_desc.h"
#include "imgproc/filters/param_walk.h"

namespace dravix::filters {
namespace {

constexpr size_t kHeader = 48;
constexpr size_t kTrailer = 16;
constexpr size_t kSourceItem = 16;
constexpr size_t kCurveItem = 32;
constexpr size_t kEntry = 96;
// Start of each channel's values inside an entry: six 16-bit words, so 12 of the 16 bytes are
// used.
constexpr size_t kChannelOffsets[3] = {48, 64, 80};

// trunc(v) as an integer when it is a finite number inside [lo, hi].
bool TruncWithin(double v, double lo, double hi) {
  if (!std::isfinite(v)) return false;
  double t = std::trunc(v);
  return t >= lo && t <= hi;
}

// The fraction is dropped before comparing, so 1000.4 equals 1000 and -0.4 equals 0.
bool TruncEquals(double v, double want) { return std::isfinite(v) && std::trunc(v) == want; }

// Truncates toward zero. The value must fit int32_t, which the validity checks made before
// StoreEntry ensure.
uint16_t ToU16(double v) { return uint16_t(int32_t(v)); }

}  // namespace

// Each offset points at a list's first item, and that list's count sits 16 bytes before it. With
// count1 = 2, l2 = 48 + 32 + 16 = 96 and count2 is read at 80; with count2 = 1, l3 = 96 + 16 + 16
// = 128. On failure out stays cleared.
int32_t ParseAuppsb(const uint8_t* sub, size_t size, AuppsbLayout* out) {
  *out = AuppsbLayout{};
  if (size < kHeader + kTrailer) return kErrSubBlock;
  if (std::memcmp(sub, "AUPPSB  ", 8) != 0 || ReadLE32(sub + 8) != 0x20000) return kErrSubBlock;
  if (ReadLE32(sub + 12) != size) return kErrSubSize;
  const uint8_t* t = sub + size - kTrailer;
  if (std::memcmp(t, "AUPPSB  ", 8) != 0 || ReadLE32(t + 8) != 0xFFFFFFFFu ||
      std::memcmp(t + 12, "/end", 4) != 0)
    return kErrSubBlock;
  // Lists must end before the trailer. The sums are 64-bit, so a huge 32-bit count cannot wrap
  // past the checks, and each offset is checked before the next count is read through it.
  const uint64_t end = size - kTrailer;
  uint64_t count1 = ReadLE32(sub + 32);
  uint64_t l2 = kHeader + count1 * 16 + 16;
  if (l2 > end) return kErrSubBlock;
  uint64_t count2 = ReadLE32(sub + l2 - 16);
  uint64_t l3 = l2 + count2 * kSourceItem + 16;
  if (l3 > end) return kErrSubBlock;
  uint64_t count3 = ReadLE32(sub + l3 - 16);
  uint64_t l4 = l3 + count3 * kCurveItem + 16;
  if (l4 > end) return kErrSubBlock;
  uint64_t count4 = ReadLE16(sub + l4 - 16);
  if (l4 + count4 * kEntry > end) return kErrSubBlock;
  *out = {sub, size, count2, count3, count4, size_t(l2), size_t(l3), size_t(l4)};
  return 0;
}

// Requires x to run from 0 to 1 in strictly rising order, which also keeps the divisor in
// BuildGainTable from being zero.
bool CurveValid(const AusmCurvePoint c[5]) {
  for (int i = 0; i < 5; ++i)
    if (!TruncWithin(c[i].y * 1000.0, 0, 1000)) return false;
  if (!TruncEquals(c[0].x * 1000.0, 0)) return false;
  // Written as a negated "less than" so that NaN is rejected too.
  for (int i = 0; i < 4; ++i)
    if (!(c[i].x < c[i + 1].x)) return false;
  return TruncEquals(c[4].x * 1000.0, 1000);
}

// Applied even when smoothOn is 0, so a disabled part must still hold valid values. The number is
// tested before the curve, which LoadEntry leaves unfilled for a bad number.
bool SmoothPartValid(const AusmSmoothPart& s, uint64_t curveCount) {
  if (!(s.smoothRadius >= 1.5 && s.smoothRadius <= 16.0)) return false;
  if (s.curveNumber >= curveCount) return false;
  return CurveValid(s.curve);
}

bool SharpenPartValid(const AusmSharpenPart& s) {
  if (!TruncWithin(s.sharpenRadius * 10.0, 15, 160)) return false;
  for (const AusmChannelPart& c : s.channel) {
    // The unsigned casts make negative amounts fail the same upper limit.
    if (uint32_t(c.lowAmount) > 100 || c.middleAmount != 0 || uint32_t(c.highAmount) > 400) return false;
    if (!TruncWithin(c.lowThreshold * 10.0, 0, 2550)) return false;
    // Equal thresholds are allowed: BuildAmountTables then never enters the empty interval and so
    // never divides by its zero width.
    if (!(c.lowThreshold <= c.middleThreshold && c.middleThreshold <= c.highThreshold)) return false;
    if (!TruncWithin(c.highThreshold * 10.0, 0, 2550)) return false;
  }
  return true;
}

// Maps index i to position i / 765 and interpolates between the curve points around it, as a
// percentage. With points (0, 0) and (0.4, 1.0), entry 153 is position 0.2 and gets 100 x 0.2 /
// 0.4 = 50.
void BuildGainTable(AusmSmoothPart* s) {
  const AusmCurvePoint* c = s->curve;
  for (int i = 0; i < AUSM_GAIN_ENTRIES; ++i) {
    double v = double(i) / 765.0;
    int k = 4;
    for (int j = 1; j <= 4; ++j)
      if (c[j].x >= v) {
        k = j;
        break;
      }
    double g = 100.0 * (c[k - 1].y + (c[k].y - c[k - 1].y) * (v - c[k - 1].x) / (c[k].x - c[k - 1].x));
    s->gain[i] = uint8_t(int32_t(g));
  }
}

// The amount rises from -lowAmount at the low threshold through 0 at the middle one to highAmount
// at the high one, and is flat outside. With divisor 24, thresholds 10, 20, 30 and amounts 50 and
// 100, entry 360 is 15 and gives -25; entry 600 is 25 and gives 50.
void BuildAmountTables(AusmSharpenPart* s) {
  const double divisor = s->kernelKind == 1 ? 12.0 : 24.0;
  for (AusmChannelPart& c : s->channel) {
    for (int i = 0; i < AUSM_AMOUNT_ENTRIES; ++i) {
      double v = double(i) / divisor;
      int32_t a;
      if (v >= c.highThreshold)
        a = c.highAmount;
      else if (v >= c.middleThreshold)
        a = int32_t((v - c.middleThreshold) * c.highAmount / (c.highThreshold - c.middleThreshold));
      else if (v >= c.lowThreshold)
        a = int32_t(-c.lowAmount + (v - c.lowThreshold) * c.lowAmount / (c.middleThreshold - c.lowThreshold));
      else
        a = -c.lowAmount;
      c.amount[i] = a;
    }
  }
}

namespace {

// An item holds five y words at byte 0 and five x words at byte 16, in thousandths. The number
// must be below count3.
void LoadCurve(const AuppsbLayout& l, uint32_t number, AusmCurvePoint curve[5]) {
  const uint8_t* item = l.sub + l.list3 + size_t(number) * kCurveItem;
  for (int i = 0; i < 5; ++i) {
    curve[i].y = ReadLE16(item + 2 * i) / 1000.0;
    curve[i].x = ReadLE16(item + 16 + 2 * i) / 1000.0;
  }
}

// Converts without judging; the caller must run both validity checks before using the result.
void LoadEntry(const AuppsbLayout& l, const uint8_t* e, AusmParam* p) {
  AusmSmoothPart& s = p->smooth;
  s.smoothOn = e[16] != 0 ? 1 : 0;
  s.smoothRadius = ReadLE16(e + 18) / 10.0;
  s.curveNumber = ReadLE32(e + 20);
  if (s.curveNumber < l.count3) LoadCurve(l, s.curveNumber, s.curve);
  AusmSharpenPart& h = p->sharpen;
  h.sharpenOn = e[32] != 0 ? 1 : 0;
  h.sharpenRadius = ReadLE16(e + 34) / 10.0;
  h.kernelKind = e[36];
  for (int ch = 0; ch < 3; ++ch) {
    const uint8_t* c = e + kChannelOffsets[ch];
    AusmChannelPart& out = h.channel[ch];
    out.lowAmount = int32_t(ReadLE16(c));
    out.middleAmount = int32_t(ReadLE16(c + 2));
    out.highAmount = int32_t(ReadLE16(c + 4));
    out.lowThreshold = ReadLE16(c + 6) / 10.0;
    out.middleThreshold = ReadLE16(c + 8) / 10.0;
    out.highThreshold = ReadLE16(c + 10) / 10.0;
  }
}

// The curve goes into the shared list, so every entry with the same curve number changes with it.
// The number must already be known to be below count3.
void StoreEntry(const AuppsbLayout& l, uint8_t* e, const AusmParam& p) {
  const AusmSmoothPart& s = p.smooth;
  e[16] = s.smoothOn == 1 ? 1 : 0;
  WriteLE16(e + 18, ToU16(s.smoothRadius * 10.0));
  WriteLE32(e + 20, int32_t(s.curveNumber));
  uint8_t* item = const_cast<uint8_t*>(l.sub) + l.list3 + size_t(s.curveNumber) * kCurveItem;
  for (int i = 0; i < 5; ++i) {
    WriteLE16(item + 2 * i, ToU16(s.curve[i].y * 1000.0));
    WriteLE16(item + 16 + 2 * i, ToU16(s.curve[i].x * 1000.0));
  }
  const AusmSharpenPart& h = p.sharpen;
  e[32] = h.sharpenOn == 1 ? 1 : 0;
  WriteLE16(e + 34, ToU16(h.sharpenRadius * 10.0));
  e[36] = uint8_t(h.kernelKind);
  for (int ch = 0; ch < 3; ++ch) {
    uint8_t* c = e + kChannelOffsets[ch];
    const AusmChannelPart& in = h.channel[ch];
    WriteLE16(c, in.lowAmount);
    WriteLE16(c + 2, in.middleAmount);
    WriteLE16(c + 4, in.highAmount);
    WriteLE16(c + 6, ToU16(in.lowThreshold * 10.0));
    WriteLE16(c + 8, ToU16(in.middleThreshold * 10.0));
    WriteLE16(c + 10, ToU16(in.highThreshold * 10.0));
  }
}

// Only the top four bits of a 16-bit class count: 0x3245 is looked up as 0x3000. An unlisted class
// gives 0, which FindEntry then matches like any other number.
uint32_t ClassNumber(const AuppsbLayout& l, uint32_t sourceClass) {
  for (uint64_t i = 0; i < l.count2; ++i) {
    const uint8_t* item = l.sub + l.list2 + i * kSourceItem;
    if (ReadLE16(item) == (sourceClass & 0xF000)) return item[2];
  }
  return 0;
}

// The first match wins. The resolution stored in an entry is an upper bound, so smaller bounds
// must come first: with 300 then 600, an image at 400 takes the second entry and one at 700 finds
// none.
const uint8_t* FindEntry(const AuppsbLayout& l, const AusmMode& m, uint32_t classNumber,
                         uint32_t xResolution) {
  for (uint64_t i = 0; i < l.count4; ++i) {
    const uint8_t* e = l.sub + l.list4 + i * kEntry;
    if (e[0] != m.selectorA) continue;
    // selectorB and selectorC matter only when selectorA is 1.
    if (m.selectorA == 1 && (e[1] != m.selectorC || e[2] != m.selectorB)) continue;
    if (e[3] != classNumber || e[4] != m.selectorD) continue;
    if (ReadLE32(e + 6) < xResolution) continue;
    if (e[10] != m.selectorE) continue;
    return e;
  }
  return nullptr;
}

}  // namespace
}  // namespace dravix::filters

extern "C" int32_t AusmParamAccess(AusmParam* param, const FilterImageDesc* image,
                                   const AusmMode* mode, const char* product, uint8_t* data,
                                   uint32_t size, uint32_t op) {
  using namespace dravix::filters;
  if (data == nullptr) return kErrNoData;
  if (op > 2) return kErrState;
  if (param == nullptr || image == nullptr || mode == nullptr) return kErrState;
  if (product == nullptr) return kErrProduct;

  ProductSubBlock where;
  if (int32_t rc = FindProductSubBlock(data, size, kAusmModuleId, product, kAnySubId, &where)) return rc;
  AuppsbLayout l;
  if (int32_t rc = ParseAuppsb(data + where.subOffset, where.subSize, &l)) return rc;
  uint8_t* entryWordAt = data + where.entryOffset + 16;

  const uint8_t* found = FindEntry(l, *mode, ClassNumber(l, mode->sourceClass), image->xResolution);
  if (found == nullptr) return kErrSubBlock;
  // Rebuilds the pointer from its offset to get a writable one, which op 0 needs.
  uint8_t* e = data + (found - data);

  switch (op) {
    case 1:
      LoadEntry(l, e, param);
      // By now param is already overwritten, so after an error its contents must not be used.
      if (!SmoothPartValid(param->smooth, l.count3) || !SharpenPartValid(param->sharpen)) return kErrSubBlock;
      BuildGainTable(&param->smooth);
      BuildAmountTables(&param->sharpen);
      param->entryWord = ReadLE32(entryWordAt);
      return 0;
    case 0:
      // Checked before the first write, so rejected settings leave data unchanged.
      if (!SmoothPartValid(param->smooth, l.count3) || !SharpenPartValid(param->sharpen)) return kErrState;
      StoreEntry(l, e, *param);
      WriteLE32(entryWordAt, int32_t(param->entryWord));
      return 0;
    default:
      // Op 2 takes the curve number from the caller's param. It refreshes the points and entryWord
      // but not the gain table, which keeps its earlier values.
      if (param->smooth.curveNumber >= l.count3) return kErrSubBlock;
      LoadCurve(l, param->smooth.curveNumber, param->smooth.curve);
      if (!CurveValid(param->smooth.curve)) return kErrSubBlock;
      param->entryWord = ReadLE32(entryWordAt);
      return 0;
  }
}
