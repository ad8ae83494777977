// Conversions, predicates, the page's resolution record and the line conversions.
#include "driver/core/operations/scan_utilities.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Checks the helpers that turn a scan request into pixel counts, pick the page's resolution record
// and convert image lines. Ctx links a zeroed context to its own ability, request and flag block,
// so a test sets only the fields its helper reads; because of those links it must not be copied.
// The line conversions take plain buffers and need no context. Expected values are small enough to
// work out by hand, and several tests place a marker or an unsupported depth to show where a
// helper stops.
struct Ctx {
  LLDContext ctx{};
  SCANNERABILITYXP ability{};
  SCANPARAMETER param{};
  FlagBlock flags;
  Ctx() {
    ability.ConversionResolution = 600;
    ctx.ability = &ability;
    ctx.scan_param = &param;
    ctx.flags = &flags;
  }
};

TEST(ScanUtilities, ConversionsAreTotal) {
  Ctx c;
  // 1000 base units at 600 per inch become 1000 * 300 / 600 = 500 at resolution 300.
  EXPECT_EQ(CalDWORDToScanResFromBaseRes(&c.ctx, 1000, 300), 500u);
  EXPECT_EQ(conv_unit_pixel(&c.ctx, 1000, 300), 500u);
  EXPECT_EQ(CalDWORDToScanResFromBaseRes(&c.ctx, 1000, 0), 0u);
  EXPECT_EQ(CalDWORDToScanResFromBaseRes(&c.ctx, 1000, 1200), 0u);  // above the base
  // The base resolution is the divisor, so a zero has to give 0 without dividing.
  c.ability.ConversionResolution = 0;
  EXPECT_EQ(CalDWORDToScanResFromBaseRes(&c.ctx, 1000, 300), 0u);
  EXPECT_EQ(CalDWORDToScanResFromBaseRes(nullptr, 1000, 300), 0u);
}

TEST(ScanUtilities, OriginalWidthCountsTheOddPixel) {
  Ctx c;
  c.param.Width = 600;
  c.param.XResolution = 300;
  EXPECT_EQ(LLD_CalOriginalWidth_PXL(&c.ctx), 300u);
  // The width converts to 600 * 300 / 600 = 300 pixels, and the flag adds one more.
  c.flags.odd_width = 1;
  EXPECT_EQ(LLD_CalOriginalWidth_PXL(&c.ctx), 301u);
}

TEST(ScanUtilities, Predicates) {
  EXPECT_EQ(ADFOrNot(1), 1);
  EXPECT_EQ(ADFOrNot(3), 1);
  EXPECT_EQ(ADFOrNot(4), 0);
  EXPECT_EQ(ADFOrNot(0), 0);
  EXPECT_EQ(cmp150x150to75x75orNot(0, 75, 75, 48), 1);
  EXPECT_EQ(cmp150x150to75x75orNot(0, 75, 75, 24), 0);
  EXPECT_EQ(cmp150x150to75x75orNot(1, 75, 75, 48), 0);
  EXPECT_EQ(jrOrNot(0), 0);
  EXPECT_EQ(jrOrNot(2), 1);
  ResolutionInfo_struct r{};
  r.FilterRows = 1;
  // A 1 x 1 filter counts as no filter; one dimension above 1 is enough to change the answer.
  r.FilterColumns = 1;
  EXPECT_EQ(jgyOrNot(&r), 0);
  r.FilterColumns = 2;
  EXPECT_EQ(jgyOrNot(&r), 1);
}

TEST(ScanUtilities, SideMultipleNeedsSquareResolutions) {
  Ctx c;
  ResolutionInfo_struct records[2]{};
  records[0].SourceKey = 0, records[0].XResolution = 300, records[0].YResolution = 600, records[0].SideMultiple = 1;
  records[1].SourceKey = 0, records[1].XResolution = 600, records[1].YResolution = 600, records[1].SideMultiple = 1;
  c.ctx.resolutions = records;
  c.ctx.resolution_count = 2;
  // The record matches and has its flag set, but 300 x 600 is not square, so the flag alone does
  // not decide.
  EXPECT_EQ(sideMultiple(&c.ctx, 0, 300, 600), 0);
  EXPECT_EQ(sideMultiple(&c.ctx, 0, 600, 600), 1);
  EXPECT_EQ(sideMultiple(&c.ctx, 1, 600, 600), 0);
}

TEST(ScanUtilities, ResolutionRecordSelection) {
  int32_t matrix[6] = {1, 2, 3, 4, 5, 6};
  SubResList_struct tail{nullptr, 24, 600, 600};
  // The source list runs 48, then 24. The two kinds differ so that the order of the copy can be
  // checked.
  SubResList_struct head{&tail, 48, 300, 300};
  ResolutionInfo_struct records[3]{};
  records[0].SourceKey = 0, records[0].XResolution = 600, records[0].YResolution = 600;
  records[0].SideMultiple = 1, records[0].ColorLineDistance = 8;
  records[0].FilterRows = 2, records[0].FilterColumns = 3, records[0].pFilterMatrix = matrix;
  records[0].pSubResList = &head;
  records[1].SourceKey = 5, records[1].XResolution = 300, records[1].YResolution = 300;
  records[1].ColorLineDistance = 3;
  records[2].SourceKey = 1, records[2].XResolution = 300, records[2].YResolution = 300;

  // It must start zeroed: selecting a record frees what the previous one allocated, and stray
  // pointers here would be freed too.
  ResolutionInfo_struct current{};
  SCANPARAMETER p{};
  p.XResolution = p.YResolution = 600;
  bool found = false;
  ASSERT_EQ(setResDependParam(&current, records, 3, &p, &found), 1);
  EXPECT_TRUE(found);
  EXPECT_EQ(current.ColorLineDistance, 8);
  ASSERT_NE(current.pFilterMatrix, nullptr);
  // The address has to differ because the copy is freed later, while matrix is a local array that
  // must not be. The 2 x 3 filter has six values, so index 5 checks the last one.
  EXPECT_NE(current.pFilterMatrix, matrix);
  EXPECT_EQ(current.pFilterMatrix[5], 6);
  ASSERT_NE(current.pSubResList, nullptr);  // copied in reverse order
  EXPECT_EQ(current.pSubResList->kind, 24);
  ASSERT_NE(current.pSubResList->next, nullptr);
  EXPECT_EQ(current.pSubResList->next->kind, 48);

  // 300 x 600 with only a 600 x 600 side-multiple record: copied with the flag cleared
  // and without the list; the previous record's allocations are freed (ASan checks).
  p.XResolution = 300;
  ASSERT_EQ(setResDependParam(&current, records, 3, &p, &found), 1);
  EXPECT_TRUE(found);
  EXPECT_EQ(current.SideMultiple, 0);
  EXPECT_EQ(current.pSubResList, nullptr);
  // The record keeps its own 600 although the request asked for 300, so a caller cannot take the
  // requested resolution from it.
  EXPECT_EQ(current.XResolution, 600);

  // Film type 0 selects key 5; both sides select key 1.
  p.XResolution = p.YResolution = 300;
  p.Source = 2;
  p.FilmType = 0;
  ASSERT_EQ(setResDependParam(&current, records, 3, &p, &found), 1);
  EXPECT_EQ(current.SourceKey, 5);
  p.Source = 4;
  ASSERT_EQ(setResDependParam(&current, records, 3, &p, &found), 1);
  EXPECT_EQ(current.SourceKey, 1);

  // No record: nothing changes, and the caller learns it.
  p.XResolution = p.YResolution = 1200;
  // The call still returns 1 when nothing matches; only found tells the two outcomes apart.
  ASSERT_EQ(setResDependParam(&current, records, 3, &p, &found), 1);
  EXPECT_FALSE(found);
  EXPECT_EQ(current.SourceKey, 1);
  clearResDependParam(&current);
}

TEST(ScanUtilities, StretchDoublesTheWidth) {
  const uint8_t line[2] = {10, 21};
  uint8_t out[4];
  ASSERT_EQ(strechImageLine(8, 2, line, 4, out), 1);
  // Each sample is followed by its average with the next one, rounded down: (10 + 21) / 2 is 15.
  // The last sample has no neighbour and is repeated.
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{10, 15, 21, 21}));

  const uint16_t rgb16[6] = {100, 200, 300, 201, 401, 601};
  uint16_t out16[12];
  // Lengths are in bytes: two pixels of three 16-bit samples are 12, doubled to 24. Averages stay
  // within a channel, so out16[3] is (100 + 201) / 2 = 150 and out16[9] repeats the last pixel's
  // first channel.
  ASSERT_EQ(strechImageLine(48, 12, reinterpret_cast<const uint8_t*>(rgb16), 24, reinterpret_cast<uint8_t*>(out16)), 1);
  EXPECT_EQ(out16[3], 150);
  EXPECT_EQ(out16[5], 450);
  EXPECT_EQ(out16[9], 201);

  // The output length bounds every write.
  uint8_t small[5] = {0, 0, 0, 0, 0xAA};
  // Only three of the four possible bytes are asked for, so the output ends with 21 at index 2 and
  // the 0xAA marker has to survive.
  ASSERT_EQ(strechImageLine(8, 2, line, 3, small), 1);
  EXPECT_EQ(small[2], 21);
  EXPECT_EQ(small[4], 0xAA);

  uint8_t none[4] = {1, 1, 1, 1};
  // A depth of 12 is not converted: the output is zeroed and the call still returns 1, so the
  // result does not reveal it.
  ASSERT_EQ(strechImageLine(12, 2, line, 4, none), 1);
  EXPECT_EQ(std::vector<uint8_t>(none, none + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(ScanUtilities, CompressionAveragesWholeSamples) {
  // Two source lines of two 48-bit pixels; the output is one pixel.
  uint16_t src[12] = {0x00FF, 0, 0, 0x0101, 0, 0, 0x00FF, 0, 0, 0x0101, 0, 0};
  uint16_t out[3] = {};
  ASSERT_EQ(ImageCompression(reinterpret_cast<uint8_t*>(src), 6, reinterpret_cast<uint8_t*>(out), 48), 1);
  // The sum is 255 + 257 + 255 + 257 = 1024, and a quarter of it is 256. Neighbours on either side
  // of a byte boundary make a lost carry visible.
  EXPECT_EQ(out[0], (0x00FF + 0x0101 + 0x00FF + 0x0101) / 4);  // 0x0100, not byte-wise 0x00C0
  EXPECT_EQ(ImageCompression(reinterpret_cast<uint8_t*>(src), 6, reinterpret_cast<uint8_t*>(out), 24), 0);
}

TEST(ScanUtilities, InfraredGray) {
  // The three channels of each pixel are equal, so the result does not hinge on how they are
  // weighted. 16 bits are reduced to 8 by dropping the low byte: 768 / 256 is 3 and 65535 gives
  // 255.
  const uint16_t px[6] = {768, 768, 768, 65535, 65535, 65535};
  uint8_t out[2];
  EXPECT_EQ(MakeGrayImageForIR(out, reinterpret_cast<const uint8_t*>(px), 12), 2u);
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(out[1], 255);
}

TEST(ScanUtilities, MaxRequestSizeByPort) {
  Ctx c;
  DeviceInfo_struct d{};
  // Each size equals the number in its field's name, and the plain field holds 1, so reading the
  // wrong field gives a wrong number.
  d.ReadRequestSize = 1, d.ReadRequestSize2 = 2, d.ReadRequestSize4 = 4, d.ReadRequestSize8 = 8;
  d.ReadRequestSize16 = 16;
  c.ctx.device_info = &d;
  // 0xFF stands for a port type without a field of its own, which falls back to ReadRequestSize.
  const uint8_t ports[] = {2, 4, 8, 16, 0xFF};
  const uint32_t sizes[] = {2, 4, 8, 16, 1};
  for (int i = 0; i < 5; ++i) {
    c.ability.PortType = ports[i];
    EXPECT_EQ(CalMaxRequestSize(&c.ctx), sizes[i]);
  }
}

}  // namespace
