/*
 * Validates a host scan request against the abilities of the model and copies request records.
 * CheckScanParameter tests the resolution first, then source and area, then depth and mode
 * options, and returns at the first rule broken, so the order decides which code the host sees. It
 * converts positions to optical pixels before comparing them, while areaInsideSource compares in
 * the request's own units. Neither check changes the request or stores an error; the caller must
 * do that with the result.
 */
#include "driver/core/operations/scan_request.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint16_t kInvalid = 151;

// Category in the high byte, detail in the low one: detail 100 gives 151 * 256 + 100 = 38756.
uint16_t refuse(uint16_t detail) { return static_cast<uint16_t>((kInvalid << 8) | (detail & 0xFF)); }

struct FeederMinimum {
  int64_t width = 0, height = 0;            // one side
  int64_t duplex_width = 0, duplex_height = 0;  // both sides
};

// Sizes are in optical pixels, to match the scaled W and H in CheckScanParameter. They shrink with
// the optical resolution: 27268 at 4800 is 13634 at 2400 and 6817 at 1200. A zero means no
// minimum, which is the case for duplex at 1200 and for other resolutions.
FeederMinimum feederMinimum(const SCANNERABILITYXP* a) {
  FeederMinimum m;
  if (!(a->SupportMethod & (kMethodFeeder | kMethodFeederDuplex))) return m;
  switch (a->OpticalResolution) {
    case 4800: m = {27268, 27268, 38688, 51480}; break;
    case 2400: m = {13634, 13634, 19344, 25740}; break;
    case 1200: m = {6817, 6817, 0, 0}; break;
    default: break;
  }
  return m;
}

// Each axis is searched alone, so X and Y may match different entries of the list.
bool inList(const SCANNERABILITYXP* a, uint16_t value, bool y) {
  for (uint32_t i = 0; i < a->ResolutionCount; ++i) {
    if ((y ? a->pResolutionList[i].y : a->pResolutionList[i].x) == value) return true;
  }
  return false;
}

}  // namespace

// Copies field by field, so a member added to SCANPARAMETER must be added here as well, or the
// working and requested copies will lack it.
void cpScanParam(SCANPARAMETER* d, const SCANPARAMETER* s) {
  d->XResolution = s->XResolution;
  d->YResolution = s->YResolution;
  d->Left = s->Left;
  d->Top = s->Top;
  d->Width = s->Width;
  d->Height = s->Height;
  d->Source = s->Source;
  d->BitsPerPixel = s->BitsPerPixel;
  d->Byte22 = s->Byte22;
  d->FilmFlag = s->FilmFlag;
  d->FilmType = s->FilmType;
  d->Option25 = s->Option25;
  d->Option26 = s->Option26;
  d->ScanMode = s->ScanMode;
  std::memcpy(d->ModeBytes, s->ModeBytes, sizeof d->ModeBytes);
  d->Byte37 = s->Byte37;
  d->Output16Bit = s->Output16Bit;
  std::memcpy(d->Tail, s->Tail, sizeof d->Tail);
}

void cpDirectionControl(DIRECTIONCONTROL* d, const DIRECTIONCONTROL* s) { *d = *s; }

namespace dravix::ops {

bool resolutionInRange(const SCANNERABILITYXP* a, const SCAN_INFO* info, uint16_t x, uint16_t y) {
  if (!a || !info || !a->pResolutionList || a->ResolutionCount == 0) return false;
  const uint32_t low = info->LowestResIndex;
  uint32_t high = info->HighestResIndex;
  if (low > high) return false;
  // The last index is cut to the list: with 5 entries, a range of 1 to 9 searches 1 to 4. If the
  // first index is also past the end, the loop does not run and the result is false.
  if (high >= a->ResolutionCount) high = a->ResolutionCount - 1u;
  bool x_found = false, y_found = false;
  for (uint32_t i = low; i <= high; ++i) {
    if (a->pResolutionList[i].x == x) x_found = true;
    if (a->pResolutionList[i].y == y) y_found = true;
  }
  // As in inList, the two axes may be found in different entries, but here only within the
  // source's own index range.
  return x_found && y_found;
}

// Picks the area of the source, preferring the extended flatbed one, and requires all four edges
// to lie inside it. An unknown source or a missing area counts as outside.
bool areaInsideSource(const SCANNERABILITYXP* a, const SCANPARAMETER& p) {
  if (!a) return false;
  const SCAN_INFO* s = nullptr;
  switch (p.Source) {
    case kSourceFlatbed: s = a->pFlatbed_Ex ? a->pFlatbed_Ex : a->pFlatbed; break;
    case kSourceFeeder: s = a->pADF; break;
    case kSourceFeederDuplex:
    case kSourceFeederDuplex2: s = a->pADF_W; break;
    case kSourceFilm: s = a->pTPU_RGB; break;
    default: break;
  }
  if (!s) return false;
  const int64_t left = s->area[0], top = s->area[1];
  const int64_t right = left + s->area[2], bottom = top + s->area[3];
  // The sums are made in 64 bits so that a large Left plus Width cannot wrap round and appear to
  // fit. With an area from 0 of width 2550, Left 100 and Width 2450 just fits.
  return int64_t{p.Left} >= left && int64_t{p.Top} >= top && int64_t{p.Left} + p.Width <= right &&
         int64_t{p.Top} + p.Height <= bottom;
}

}  // namespace dravix::ops

// Returns 0 for an acceptable request, otherwise category 151 with a detail that names the failed
// rule.
uint16_t CheckScanParameter(const SCANPARAMETER* p, const SCANNERABILITYXP* a) {
  if (!p || !a) return refuse(0);
  const FeederMinimum minimum = feederMinimum(a);

  if (a->ResolutionCount == 0 || !a->pResolutionList) return refuse(0);
  if (!inList(a, p->XResolution, false) || !inList(a, p->YResolution, true)) return refuse(0);
  // A zero resolution or conversion base leaves the area without a scale.
  if (p->XResolution == 0 || p->YResolution == 0 || a->ConversionResolution == 0) return refuse(0);

  // With an optical resolution of 4800 and a base of 1200 the scale is 4, so a Left of 10 becomes
  // 40. Fractions are rounded down.
  const double scale = static_cast<double>(a->OpticalResolution) / a->ConversionResolution;
  auto scaled = [scale](int64_t v) { return static_cast<int64_t>(std::floor(static_cast<double>(v) * scale)); };
  const int64_t L = scaled(p->Left), T = scaled(p->Top), W = scaled(p->Width), H = scaled(p->Height);
  // The optical pixels that make up one requested pixel: 4800 / 600 = 8. The later tests of m
  // against W and H refuse areas smaller than one output pixel. A resolution above the optical one
  // would give 0 and is raised to 1.
  int64_t m = a->OpticalResolution / p->XResolution;
  if (m < 1) m = 1;

  const uint8_t mode = p->ScanMode;
  const uint8_t density = p->ModeBytes[1];
  const SCAN_INFO* format_source = nullptr;

  // These mode and density pairs are checked for source support only; the area, range and minimum
  // size tests belong to the other branch.
  if (mode >= 1 && mode <= 3 && (density == 1 || density == 2)) {
    switch (p->Source) {
      case kSourceFlatbed:
        if (!(a->SupportMethod & kMethodFlatbed)) return refuse(101);
        break;
      case kSourceFeeder:
        if (!(a->SupportMethod & kMethodFeeder)) return refuse(102);
        break;
      case kSourceFilm:
        if (!(a->SupportMethod & kMethodFilm)) return refuse(103);
        break;
      case kSourceFeederDuplex:
      case kSourceFeederDuplex2:
        if (!(a->SupportMethod & kMethodFeederDuplex)) return refuse(104);
        break;
      default:
        break;
    }
  } else {
    auto area = [&](const SCAN_INFO* s, int64_t out[4]) {
      for (int i = 0; i < 4; ++i) out[i] = scaled(s->area[i]);
    };
    int64_t ar[4];
    switch (p->Source) {
      case kSourceFlatbed: {
        // Two records are needed here: pFlatbed supplies the resolution range and bit depths,
        // pFlatbed_Ex the area.
        if (!(a->SupportMethod & kMethodFlatbed) || !a->pFlatbed || !a->pFlatbed_Ex) return refuse(111);
        if (!dravix::ops::resolutionInRange(a, a->pFlatbed, p->XResolution, p->YResolution)) return refuse(100);
        area(a->pFlatbed_Ex, ar);
        // The left edge must stay 32 optical pixels short of the area's end: for an area from 0 of
        // width 10200 the last allowed value is 10168.
        if (L < ar[0] || L > ar[0] + ar[2] - 32) return refuse(105);
        if (T < ar[1] || T > ar[1] + ar[3] - 1) return refuse(106);
        if (ar[2] < L + W) return refuse(107);
        if (H == 0 || ar[3] < T + H) return refuse(108);
        if (m > W) return refuse(109);
        if (m > H) return refuse(110);
        format_source = a->pFlatbed;
        break;
      }
      case kSourceFeeder: {
        if (!(a->SupportMethod & kMethodFeeder) || !a->pADF) return refuse(118);
        area(a->pADF, ar);
        if (!dravix::ops::resolutionInRange(a, a->pADF, p->XResolution, p->YResolution)) return refuse(181);
        if (L < ar[0] || L > ar[0] + ar[2] - 32) return refuse(112);
        if (T < ar[1] || T > ar[1] + ar[3] - 1) return refuse(113);
        if (W < 32 || ar[2] < L + W) return refuse(114);
        if (H == 0 || ar[3] < T + H) return refuse(115);
        if (m > W) return refuse(116);
        if (m > H) return refuse(117);
        // The feeder minimum reuses details 114 and 115, so those codes mean either a poor fit in
        // the area or a size below the minimum.
        if (minimum.width > W) return refuse(114);
        if (minimum.height > H) return refuse(115);
        format_source = a->pADF;
        break;
      }
      case kSourceFeederDuplex:
      case kSourceFeederDuplex2: {
        if (!(a->SupportMethod & kMethodFeederDuplex) || !a->pADF_W) return refuse(132);
        area(a->pADF_W, ar);
        if (!dravix::ops::resolutionInRange(a, a->pADF_W, p->XResolution, p->YResolution)) return refuse(183);
        if (L < ar[0] || L > ar[0] + ar[2] - 32) return refuse(126);
        if (T < ar[1] || T > ar[1] + ar[3] - 1) return refuse(127);
        if (W < 32 || ar[2] < L + W) return refuse(128);
        if (H == 0 || ar[3] < T + H) return refuse(129);
        if (m > W) return refuse(130);
        if (m > H) return refuse(131);
        if (minimum.duplex_width > W) return refuse(128);
        if (minimum.duplex_height > H) return refuse(129);
        format_source = a->pADF_W;
        break;
      }
      case kSourceFilm: {
        if (!(a->SupportMethod & kMethodFilm) || !a->pTPU_RGB) return refuse(125);
        area(a->pTPU_RGB, ar);
        if (!dravix::ops::resolutionInRange(a, a->pTPU_RGB, p->XResolution, p->YResolution)) return refuse(182);
        // An 8-bit film page is exempt from the horizontal position and right-edge tests, but its
        // vertical limits and the one-pixel minimum still apply.
        const bool eight = p->BitsPerPixel == 8;
        if (!eight && (L < ar[0] || L > ar[0] + ar[2] - 32)) return refuse(119);
        if (T < ar[1] || T > ar[1] + ar[3] - 1) return refuse(120);
        if (!eight && L + W > ar[0] + ar[2]) return refuse(121);
        if (H == 0 || ar[1] + ar[3] < T + H) return refuse(122);
        if (m > W) return refuse(123);
        if (m > H) return refuse(124);
        format_source = a->pTPU_RGB;
        break;
      }
      default:
        return refuse(133);
    }
  }

  if (mode == 0) {
    // Mode 0 always takes the branch above that sets format_source or returns, so the depths come
    // from the record of the chosen source.
    const uint8_t formats = format_source ? format_source->BitDepths : 0;
    switch (p->BitsPerPixel) {
      case 1: if (!(formats & 0x80)) return refuse(134); break;
      // Two bits are accepted here, 0x01 and 0x08. As 0x08 is also the 48-bit flag, a source that
      // offers 48 bits passes for 8 bits too.
      case 8: if (!(formats & 0x09)) return refuse(135); break;
      case 16: if (!(formats & 0x02)) return refuse(136); break;
      case 24: if (!(formats & 0x04)) return refuse(137); break;
      case 48: if (!(formats & 0x08)) return refuse(138); break;
      default: return refuse(139);
    }
  }

  if (p->FilmFlag > 1) return refuse(140);
  if (p->FilmType != 0 && p->FilmType != 1 && p->FilmType != 4 && p->FilmType != 5) return refuse(141);
  if (p->Option25 > 1) return refuse(142);
  if (p->Option26 > 1) return refuse(143);
  // Film is limited to mode 0, while the other sources may use modes up to 3.
  if (p->Source == kSourceFilm && mode != 0) return refuse(144);
  if (p->Source != kSourceFilm && mode > 3) return refuse(145);
  if (p->ModeBytes[0] > 7) return refuse(146);
  if (mode != 0) {
    if (density > 2) return refuse(148);
    for (int i = 0; i < 6; ++i) {
      // The detail identifies the byte: i = 3 gives 156 for ModeBytes[5]. Nonzero modes use the
      // even numbers 150 to 160, and mode 0 uses the odd ones 149 to 159 in the loop below.
      if (p->ModeBytes[2 + i] > 3) return refuse(static_cast<uint16_t>(150 + 2 * i));
    }
    if (p->ModeBytes[8] != 1 && p->ModeBytes[8] != 2) return refuse(162);
  } else {
    // In mode 0 the density, the six bytes after it and ModeBytes[8] must all be zero, so
    // leftovers from another mode are refused and not ignored.
    if (density != 0) return refuse(147);
    for (int i = 0; i < 6; ++i) {
      if (p->ModeBytes[2 + i] != 0) return refuse(static_cast<uint16_t>(149 + 2 * i));
    }
    if (p->ModeBytes[8] != 0) return refuse(161);
  }
  if (p->Byte37 > 1) return refuse(164);
  if (p->Output16Bit > 1) return refuse(165);
  return 0;
}
