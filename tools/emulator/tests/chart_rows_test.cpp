// The emulator's row-at-a-time drawing against its sample-at-a-time form: the test
// chart's rows, and raw lines of every sensor arrangement.
#include <gtest/gtest.h>

#include <vector>

#include "tools/emulator/page_device.h"
#include "tools/emulator/scan_layout/scan_layout.h"

namespace dravix::emu {
namespace {

TEST(ChartRows, RowsGiveTheChartSampleBySample) {
  struct Case {
    uint16_t dpi;
    uint8_t bits;
    int rowStep;
  };
  for (const Case k : {Case{75, 24, 1}, Case{150, 8, 1}, Case{150, 48, 1}, Case{600, 24, 29}, Case{600, 8, 53}, Case{1200, 48, 97}}) {
    PageRequest page;
    page.xResolution = page.yResolution = k.dpi;
    page.bitsPerPixel = k.bits;
    // Goes a few samples past 8.5 by 11.7 inches, so the chart's outer edge is compared too: at 75
    // dpi, 637 + 8 = 645 pixels.
    const uint32_t width = uint32_t(8.5 * k.dpi) + 8, height = uint32_t(11.7 * k.dpi) + 4;
    std::vector<uint16_t> row(width);
    // Rows -3 to -1 lie above the page and are each checked; from row 0 on, rowStep thins out the
    // rows.
    for (int64_t y = -3; y < int64_t(height); y += (y < 0 ? 1 : k.rowStep)) {
      for (int c = 0; c < 3; ++c) {
        TestChartRow(page, y, 0, width, c, row.data());
        for (uint32_t x = 0; x < width; ++x)
          ASSERT_EQ(row[x], TestChart(page, y, x, c)) << "dpi " << k.dpi << " bits " << int(k.bits) << " y " << y
                                                      << " x " << x << " c " << c;
      }
    }
  }
}

TEST(ChartRows, RowWriterGivesTheRawLinesOfEveryArrangement) {
  using scan_layout::Arrangement;
  // The cast wraps modulo 65536, so negative lines have defined values too: line -1 at x 0, colour
  // 0 gives 11314.
  auto sample = [](int64_t y, int64_t x, int c) { return uint16_t(y * 1031 + x * 257 + c * 7919 + 12345); };
  auto row = [&](int64_t y, int64_t x0, uint32_t count, int c, uint16_t* out, uint64_t) -> uint64_t {
    for (uint32_t i = 0; i < count; ++i) out[i] = sample(y, x0 + i, c);
    // Token 0 marks no row as shared, so Fill places every pixel of each line anew.
    return 0;
  };
  for (Arrangement a : {Arrangement::kPlain, Arrangement::kTwoRow, Arrangement::kFourRow})
    for (uint8_t mode = 0; mode < 4; ++mode)
      for (uint32_t bits : {8u, 24u, 48u})
        for (bool cis : {false, true}) {
          scan_layout::SensorLayout s;
          s.bitsPerPixel = bits;
          s.cis = cis;
          s.arrangement = a;
          // PlacePixel treats two-row modes 2 and 3 alike, as four segments; the mode 3 pass still
          // differs by its colour order below.
          s.divisionMode = a == Arrangement::kTwoRow && mode == 3 ? 2 : mode;
          s.width = 256;
          s.deviceLeft = 40;
          // Even modes give red, green, blue delays of 0, 4, 7; odd modes give 7, 3, 0.
          scan_layout::ColourDelays(3, mode % 2, 0, 1, s.colourDelay);
          s.staggerDistance = 3;
          // Four different distances, so a pixel taken from the wrong sensor row reads another
          // page line.
          const uint32_t rows[4] = {1, 3, 2, 4};
          for (int i = 0; i < 4; ++i) s.rowDistance[i] = rows[i];
          // Built only once the layout is complete, because the constructor copies it and works
          // out every placement from it.
          scan_layout::RowLineWriter writer(s);
          std::vector<uint8_t> got(s.width * bits / 8);
          for (int64_t n = 0; n < 12; ++n) {
            writer.Fill(n, row, got.data());
            // 8-bit sample values keep their low byte, as the sample-by-sample form does.
            ASSERT_EQ(got, scan_layout::RawLine(s, n, sample))
                << "arrangement " << int(a) << " mode " << int(mode) << " bits " << bits << " cis " << cis << " n " << n;
          }
        }
}

}  // namespace
}  // namespace dravix::emu
