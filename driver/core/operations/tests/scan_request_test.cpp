// The scan request check against a small ability record, one case per rule.
#include "driver/core/operations/scan_request.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

// Builds an ability record with known limits and runs CheckScanParameter on requests derived from
// a valid one. Ability supplies the record, request() a flatbed request it accepts, and refused()
// the code expected for a detail number, while 0 means accepted. Where a request breaks several
// rules, the first rule tested decides the code, so the expected details also fix the order of the
// checks. The last test covers the two structure copies instead.
struct Ability {
  // The pair 100 x 200 sits at index 5, above the highest index of the sources built here. It lets
  // a case ask for an x resolution of 200, a number the list holds only as a y value.
  std::vector<ResolutionPair> list{{75, 75}, {150, 150}, {300, 300}, {600, 600}, {1200, 1200}, {100, 200}};
  SCAN_INFO flatbed{}, flatbed_ex{}, feeder{}, duplex{}, film{};
  SCANNERABILITYXP a{};

  explicit Ability(uint16_t optical = 1200, uint8_t method = 0x0F) {
    auto info = [](SCAN_INFO& s, int32_t w, int32_t h, uint8_t high) {
      s.area[0] = 0, s.area[1] = 0, s.area[2] = w, s.area[3] = h;
      s.LowestResIndex = 0;
      // The index counts from 0 into list: 4 ends at 1200 x 1200 and 3 at 600 x 600. That is why
      // 1200 passes the flatbed's range but is refused for the feeder.
      s.HighestResIndex = high;
      s.BitDepths = 0x8F;
    };
    info(flatbed, 10200, 14040, 4);
    info(flatbed_ex, 10200, 14040, 4);
    info(feeder, 10200, 16800, 3);
    info(duplex, 10200, 16800, 3);
    info(film, 2400, 9600, 4);
    a.OpticalResolution = optical;
    a.ConversionResolution = 1200;
    a.SupportMethod = method;
    a.ResolutionCount = static_cast<uint16_t>(list.size());
    // The record points into this object's own members. A copied Ability would still point at the
    // original's list and sources, so build it in place and keep it alive while its record is
    // used.
    a.pResolutionList = list.data();
    a.pFlatbed = &flatbed;
    a.pFlatbed_Ex = &flatbed_ex;
    a.pADF = &feeder;
    a.pADF_W = &duplex;
    a.pTPU_RGB = &film;
  }
};

SCANPARAMETER request() {
  SCANPARAMETER p{};
  p.XResolution = p.YResolution = 300;
  p.Left = 0;
  p.Top = 0;
  // At resolution 300 and a conversion resolution of 1200, four units make one pixel: 1200 units
  // are 300 pixels, while the cases with 3 units come to 0 pixels and are refused.
  p.Width = 1200;
  p.Height = 1200;
  p.Source = 0;
  p.BitsPerPixel = 24;
  p.Byte22 = 0xFF;
  return p;
}

// Category 151 goes in the high byte and the detail in the low byte, so refused(105) is 0x9769. A
// detail above 255 would spill into the category.
constexpr uint16_t refused(uint16_t detail) { return static_cast<uint16_t>((151 << 8) | detail); }

struct Case {
  const char* name;
  std::function<void(SCANPARAMETER&)> change;
  uint16_t expected;
};

// Runs the table against one shared ability record. Some rows show precedence: the feeder request
// at resolution 1200 is also too narrow, yet it expects 181 and not 114, so the resolution is
// tested before the width. In the row names, byte 28 is ModeBytes[0], so byte 36 is ModeBytes[8].
TEST(CheckScanParameter, RulesInOrder) {
  const std::vector<Case> cases = {
      {"valid flatbed", [](SCANPARAMETER&) {}, 0},
      {"x only in the list as y", [](SCANPARAMETER& p) { p.XResolution = 200; p.YResolution = 300; }, refused(0)},
      {"x not in the list", [](SCANPARAMETER& p) { p.XResolution = 301; }, refused(0)},
      {"left at the last position", [](SCANPARAMETER& p) { p.Left = 10200 - 32; p.Width = 32; }, 0},
      {"left one past it", [](SCANPARAMETER& p) { p.Left = 10200 - 31; p.Width = 1; }, refused(105)},
      {"top past the area", [](SCANPARAMETER& p) { p.Top = 14040; }, refused(106)},
      {"too wide", [](SCANPARAMETER& p) { p.Left = 100; p.Width = 10200; }, refused(107)},
      {"zero height", [](SCANPARAMETER& p) { p.Height = 0; }, refused(108)},
      {"narrower than a pixel", [](SCANPARAMETER& p) { p.Width = 3; }, refused(109)},
      {"lower than a line", [](SCANPARAMETER& p) { p.Height = 3; }, refused(110)},
      {"feeder valid", [](SCANPARAMETER& p) { p.Source = 1; p.Width = 7000; p.Height = 7000; }, 0},
      {"feeder below the minimum width", [](SCANPARAMETER& p) { p.Source = 1; p.Height = 7000; }, refused(114)},
      {"feeder 31 wide", [](SCANPARAMETER& p) { p.Source = 1; p.Width = 31; }, refused(114)},
      {"feeder resolution out of range", [](SCANPARAMETER& p) { p.Source = 1; p.XResolution = p.YResolution = 1200; },
       refused(181)},
      {"feeder left", [](SCANPARAMETER& p) { p.Source = 1; p.Left = 10200; }, refused(112)},
      {"both sides valid", [](SCANPARAMETER& p) { p.Source = 3; }, 0},
      {"both sides too low", [](SCANPARAMETER& p) { p.Source = 4; p.Height = 3; }, refused(131)},
      {"film 8 bits skips left and width", [](SCANPARAMETER& p) { p.Source = 2; p.BitsPerPixel = 8; p.Left = 5000; }, 0},
      {"film 24 bits left", [](SCANPARAMETER& p) { p.Source = 2; p.Left = 5000; }, refused(119)},
      {"film height", [](SCANPARAMETER& p) { p.Source = 2; p.Top = 9000; p.Height = 1200; }, refused(122)},
      {"other source", [](SCANPARAMETER& p) { p.Source = 6; }, refused(133)},
      {"1 bit without bit 7", [](SCANPARAMETER& p) { p.BitsPerPixel = 1; }, refused(134)},
      {"12 bits", [](SCANPARAMETER& p) { p.BitsPerPixel = 12; }, refused(139)},
      {"film flag 2", [](SCANPARAMETER& p) { p.FilmFlag = 2; }, refused(140)},
      {"film type 2", [](SCANPARAMETER& p) { p.FilmType = 2; }, refused(141)},
      {"byte 25 is 2", [](SCANPARAMETER& p) { p.Option25 = 2; }, refused(142)},
      {"byte 26 is 2", [](SCANPARAMETER& p) { p.Option26 = 2; }, refused(143)},
      {"film in a special mode", [](SCANPARAMETER& p) { p.Source = 2; p.ScanMode = 1; p.ModeBytes[8] = 1; },
       refused(144)},
      {"mode 4", [](SCANPARAMETER& p) { p.ScanMode = 4; }, refused(145)},
      {"byte 28 is 8", [](SCANPARAMETER& p) { p.ModeBytes[0] = 8; }, refused(146)},
      {"normal mode with byte 29", [](SCANPARAMETER& p) { p.ModeBytes[1] = 3; }, refused(147)},
      {"normal mode with byte 32", [](SCANPARAMETER& p) { p.ModeBytes[4] = 1; }, refused(153)},
      {"normal mode with byte 36", [](SCANPARAMETER& p) { p.ModeBytes[8] = 1; }, refused(161)},
      {"special mode byte 29 is 3", [](SCANPARAMETER& p) { p.ScanMode = 1; p.ModeBytes[1] = 3; }, refused(148)},
      {"special mode byte 35 is 4",
       [](SCANPARAMETER& p) { p.ScanMode = 1; p.ModeBytes[7] = 4; p.ModeBytes[8] = 1; }, refused(160)},
      {"special mode byte 36 is 0", [](SCANPARAMETER& p) { p.ScanMode = 1; }, refused(162)},
      {"special shortcut skips area and format",
       [](SCANPARAMETER& p) {
         // On a normal flatbed request this left edge would give 105 and 12 bits would give 139.
         // The expected 0 shows that this mode is accepted before either rule is reached.
         p.ScanMode = 2; p.ModeBytes[1] = 1; p.ModeBytes[8] = 2; p.Left = 99999; p.BitsPerPixel = 12;
       },
       0},
      {"byte 37 is 2", [](SCANPARAMETER& p) { p.Byte37 = 2; }, refused(164)},
      {"16-bit output 2", [](SCANPARAMETER& p) { p.Output16Bit = 2; }, refused(165)},
  };
  Ability ab;
  // The depths are read from the flatbed record, while the area comes from flatbed_ex. Dropping
  // bit 7 turns 0x8F into 0x0F, which refuses 1 bit and still accepts the 24 bits of the other
  // rows.
  ab.flatbed.BitDepths = 0x0F;  // no 1-bit format on the flatbed
  for (const Case& c : cases) {
    // Each row starts from a fresh request, so a change cannot leak into the next one.
    SCANPARAMETER p = request();
    c.change(p);
    EXPECT_EQ(CheckScanParameter(&p, &ab.a), c.expected) << c.name;
  }
}

TEST(CheckScanParameter, MissingSourcesGiveTheirNotSupportedDetail) {
  Ability ab;
  SCANPARAMETER p = request();
  // The pointers stay null once cleared. Each later step selects another source, so its detail
  // shows that the check looks at the selected source and not at the ones removed before.
  ab.a.pFlatbed_Ex = nullptr;
  EXPECT_EQ(CheckScanParameter(&p, &ab.a), refused(111));
  p.Source = 1;
  ab.a.pADF = nullptr;
  EXPECT_EQ(CheckScanParameter(&p, &ab.a), refused(118));
  p.Source = 3;
  ab.a.pADF_W = nullptr;
  EXPECT_EQ(CheckScanParameter(&p, &ab.a), refused(132));
  p.Source = 2;
  ab.a.pTPU_RGB = nullptr;
  EXPECT_EQ(CheckScanParameter(&p, &ab.a), refused(125));
  // The feeder record is present in this new ability, so the refusal comes from the support method
  // alone.
  Ability no_method(1200, 0x01);
  p.Source = 1;
  EXPECT_EQ(CheckScanParameter(&p, &no_method.a), refused(118));
}

TEST(CheckScanParameter, FeederMinimumsApplyToFeederSourcesOnly) {
  Ability ab(4800, 0x07);  // scale 4: 1200 base units = 4800 scaled
  SCANPARAMETER p = request();
  // The minimum of 27268 scaled units is 6817 base units at scale 4. A width of 6000 is therefore
  // too small for the feeder, while 7000 gives 28000 and lets the check go on to the height.
  p.Width = 6000;  // 24000 scaled, below the 27268 feeder minimum
  EXPECT_EQ(CheckScanParameter(&p, &ab.a), 0);
  p.Source = 1;
  EXPECT_EQ(CheckScanParameter(&p, &ab.a), refused(114));
  p.Width = 7000;
  p.Height = 6000;
  EXPECT_EQ(CheckScanParameter(&p, &ab.a), refused(115));
}

TEST(CheckScanParameter, IndicesAndScalesAreBounded) {
  Ability ab;
  // The list has six entries, so the search has to stop at its end and not at index 200;
  // resolution 300 is found at index 2 before that.
  ab.flatbed.HighestResIndex = 200;  // beyond the list
  SCANPARAMETER p = request();
  EXPECT_EQ(CheckScanParameter(&p, &ab.a), 0);
  // The lowest index now lies past both the highest one and the list, which has its own detail,
  // 100, apart from the 0 of a resolution that is not found.
  ab.flatbed.LowestResIndex = 201;
  EXPECT_EQ(CheckScanParameter(&p, &ab.a), refused(100));
  Ability zero;
  // The scale divides by the conversion resolution, as in 4800 / 1200 = 4, so zero has to be
  // refused before the division.
  zero.a.ConversionResolution = 0;
  EXPECT_EQ(CheckScanParameter(&p, &zero.a), refused(0));
  Ability empty;
  empty.a.ResolutionCount = 0;
  EXPECT_EQ(CheckScanParameter(&p, &empty.a), refused(0));
  // A source narrower than 32 units: a0 + a2 - 32 is negative, nothing wraps.
  Ability narrow;
  // 0 + 16 - 32 is -16, so even a left edge of 0 is past the last position. Computed as unsigned
  // 32-bit it would be 4294967280 and the request would pass this rule.
  narrow.flatbed_ex.area[2] = 16;
  EXPECT_EQ(CheckScanParameter(&p, &narrow.a), refused(105));
}

TEST(ScanRequest, CopiesAllFields) {
  SCANPARAMETER p = request();
  // The target starts zeroed, so a field that was not copied shows up only if its source value is
  // nonzero. These four are set because request() leaves them at 0.
  p.FilmType = 4;
  p.ModeBytes[5] = 2;
  p.Tail[4] = 9;
  p.Output16Bit = 1;
  SCANPARAMETER q{};
  cpScanParam(&q, &p);
  EXPECT_EQ(std::memcmp(&p, &q, sizeof p), 0);
  DIRECTIONCONTROL d{}, e{};
  d.Cancel = 1;
  d.NextPage = 1;
  cpDirectionControl(&e, &d);
  EXPECT_EQ(e.Cancel, 1);
  EXPECT_EQ(e.NextPage, 1);
}

}  // namespace
