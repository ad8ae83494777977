// Film-or-document judgement on synthetic previews of 638 x 79 pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver/acquisition/auto_scan.h"

namespace dravix::acquisition {
namespace {

constexpr uint32_t kW = 638, kH = 79;

struct Preview {
  // Starts black, so a case paints only the areas that matter to it.
  std::vector<uint8_t> v = std::vector<uint8_t>(kW * kH, 0);
  // Both ends are inclusive: rows 41 to 44 are four rows. Nothing checks the bounds, so x must
  // stay below kW and y below kH.
  void Fill(uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1, uint8_t value) {
    for (uint32_t y = y0; y <= y1; ++y)
      for (uint32_t x = x0; x <= x1; ++x) v[y * kW + x] = value;
  }
};

// A film holder: dark outer areas, the centre area at 120, a bright run along the
// middle row (rows 41 to 44) from x0 to x1.
Preview Film(uint32_t x0, uint32_t x1) {
  Preview p;
  p.Fill(x0, x1, 41, 44, 120);
  return p;
}

// True means document, false means film. The size has to be set before the lines, and all lines
// have to be in before anything is measured.
bool Judge(const Preview& p, uint32_t* window = nullptr) {
  AutoScanHandler_Wrap h;
  EXPECT_EQ(h.SetImageInfo(kW, kH), 1u);
  for (uint32_t y = 0; y < kH; ++y) EXPECT_EQ(h.SetImage(&p.v[y * kW], y), 1u);
  if (window != nullptr) *window = h.measurementFilmWindow();
  return h.judgeFilmOrBook();
}

TEST(AutoScan, DecidesFilmAndDocument) {
  struct Case {
    const char* name;
    Preview preview;
    bool document;
  };
  std::vector<Case> cases;
  cases.push_back({"all dark", Preview{}, true});
  cases.push_back({"film window of about 110 pixels", Film(190, 299), false});
  cases.push_back({"window of 130 pixels", Film(180, 309), true});
  // With 110 pixels accepted and 80 and 130 refused, these cases hold the window width from both
  // sides.
  cases.push_back({"window of 80 pixels", Film(220, 299), true});
  Preview early = Film(200, 305);
  early.Fill(171, 172, 41, 42, 200);  // bright first block, then dark
  cases.push_back({"early falling edge", early, true});
  cases.push_back({"run to the end of the profile", Film(250, 360), true});
  Preview brightCorner = Film(190, 299);
  // 90 exceeds the upper bound of 50 for area 0. The window itself is the accepted one, so the
  // corner alone turns the answer to document.
  brightCorner.Fill(112, 125, 8, 11, 90);  // area 0 above its bound
  cases.push_back({"bright outer area", brightCorner, true});
  Preview centreTooBright = Film(190, 299);
  // 200 exceeds the centre's upper bound of 180, while the run along the row keeps its accepted
  // width.
  centreTooBright.Fill(259, 272, 41, 44, 200);
  cases.push_back({"centre area too bright", centreTooBright, true});
  Preview document;
  document.Fill(0, kW - 1, 0, kH - 1, 230);  // a white page
  cases.push_back({"white page", document, true});
  for (const Case& c : cases) EXPECT_EQ(Judge(c.preview), c.document) << c.name;

  uint32_t window = 0;
  Judge(Film(190, 299), &window);
  // The 110 bright pixels from 190 to 299 measure as 112, so the width is not an exact pixel
  // count.
  EXPECT_EQ(window, 112u);
}

TEST(AutoScan, AreasAndBounds) {
  AutoScanHandler h;
  ASSERT_EQ(h.SetImageInfo(kW, kH), 1u);
  unsigned short upper = 0, lower = 0;
  // True means that the area's value lies outside its bounds; the bounds are handed back in either
  // case.
  EXPECT_TRUE(h.getjudgeValue(4, &upper, &lower));  // centre 0 is below 80
  EXPECT_EQ(upper, 180);
  EXPECT_EQ(lower, 80);
  EXPECT_FALSE(h.getjudgeValue(0, &upper, &lower));
  EXPECT_EQ(upper, 50);
  EXPECT_EQ(h.getjudgeAreaValue(9), 0);
  EXPECT_EQ(h.getPointImage(kW, 0), 0);
  EXPECT_EQ(h.SetImage(std::vector<uint8_t>(kW).data(), kH), 0u);  // outside the image
}

TEST(AutoScan, PreviewLinesAreWalkedWithinTheBuffer) {
  uint32_t w = 0, h = 0;
  // The preview keeps its size whatever resolution is passed in; only 0 gives an empty width.
  for (uint32_t o : {600u, 1200u, 2400u, 4800u, 9600u}) {
    AutoPreviewImageSize(o, &w, &h);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
  }
  AutoPreviewImageSize(0, &w, &h);
  EXPECT_EQ(w, 0u);

  // 48-bit lines: the middle sample of each pixel, scaled to 8 bits.
  AutoScanHandler handler;
  ASSERT_EQ(handler.SetImageInfo(kW, kH), 1u);
  std::vector<uint16_t> line(kW * 3);
  // The largest value is 637 x 100 = 63700, which still fits 16 bits. The outer two samples stay
  // 0, so reading the wrong one shows.
  for (uint32_t x = 0; x < kW; ++x) line[3 * x + 1] = static_cast<uint16_t>(x * 100);
  std::vector<uint8_t> buffer;
  for (uint32_t y = 0; y < 10; ++y) {  // only ten lines arrived
    const auto* bytes = reinterpret_cast<const uint8_t*>(line.data());
    buffer.insert(buffer.end(), bytes, bytes + line.size() * 2);
  }
  buffer.push_back(0);  // unaligned tail byte
  EXPECT_EQ(FillJudgementImage(handler, buffer.data() + 0, buffer.size(), true), 10u);
  EXPECT_EQ(handler.getPointImage(100, 9), 100 * 100 * 255 / 65535);
  EXPECT_EQ(handler.getPointImage(100, 10), 0);

  std::vector<uint8_t> rgb(kW * 3 * 2);
  for (uint32_t x = 0; x < kW; ++x) rgb[3 * x + 1] = static_cast<uint8_t>(x);
  // One byte short of two lines: the incomplete second line is not counted.
  EXPECT_EQ(FillJudgementImage(handler, rgb.data(), rgb.size() - 1, false), 1u);
  EXPECT_EQ(handler.getPointImage(77, 0), 77);

  uint8_t out[4] = {9, 9, 9, 9};
  const uint16_t samples[7] = {0, 65535, 0, 0, 32768, 0, 5};
  // 14 bytes are seven samples, so two whole pixels and a leftover. The middle samples 65535 and
  // 32768 become 255 and 127 (127.5 cut down), and out[2] keeps its 9.
  EXPECT_EQ(AutoScanHandler::MakeGlayImageForIR(0, 14, samples, out), 2u);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[1], 127);
  EXPECT_EQ(out[2], 9);
  EXPECT_EQ(AutoScanHandler::MakeGlayImageForIR(0, 1, samples, out), 0u);
}

}  // namespace
}  // namespace dravix::acquisition
