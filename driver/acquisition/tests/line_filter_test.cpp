// The line filter against a masked convolution over the whole image.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "driver/acquisition/error_code.h"
#include "driver/acquisition/line_filter.h"

namespace dravix::acquisition {
namespace {

// Samples are kept as 32-bit numbers at either depth, so the reference needs one code path. The
// accessor does not check its coordinates; callers skip positions outside the image first.
struct Image {
  uint32_t width, height, samples;  // samples per pixel
  bool wide;                        // 16-bit samples
  std::vector<uint32_t> v;          // row by row
  uint32_t at(int64_t y, int64_t x, uint32_t c) const { return v[(y * width + x) * samples + c]; }
};

// out(y, x) = sum of weight x sample over the taps inside the image, divided by the
// sum of those weights (as unsigned numbers, clamped); the sample itself when the
// weights inside sum to 0 or less. Window rows r map to image line y + r - (R - hr),
// columns j to pixel x + j - (hc - 1).
Image Reference(const Image& in, const FilterParam& p) {
  Image out = in;
  // An image no taller than the window comes out unchanged, even when its height equals the row
  // count, as with 3 rows on 3 lines.
  if (in.height <= p.rows) return out;
  // For 3 columns and 5 rows, hc is 2 and hr is 3, so the window spans x - 1 to x + 1 and y - 2 to
  // y + 2. Even sizes are lopsided: 2 x 2 covers x to x + 1 and y - 1 to y.
  const int hc = (p.columns + 1) / 2, hr = (p.rows + 1) / 2;
  const uint32_t maximum = in.wide ? 65535 : 255;
  for (int64_t y = 0; y < in.height; ++y) {
    for (int64_t x = 0; x < in.width; ++x) {
      for (uint32_t c = 0; c < in.samples; ++c) {
        int64_t sum = 0, div = 0;
        for (int r = 0; r < p.rows; ++r) {
          for (int j = 0; j < p.columns; ++j) {
            const int64_t yy = y + r - (p.rows - hr), xx = x + j - (hc - 1);
            // Taps outside the image add to neither the sum nor the divisor, so border pixels are
            // averaged over fewer taps and do not darken.
            if (yy < 0 || yy >= in.height || xx < 0 || xx >= in.width) continue;
            sum += p.weight[r][j] * static_cast<int64_t>(in.at(yy, xx, c));
            div += p.weight[r][j];
          }
        }
        uint32_t v = in.at(y, x, c);
        if (div > 0) {
          // The cast decides what a negative sum gives: -100 over 10 becomes 4294967196 / 10, far
          // above the maximum, and is clamped to it.
          v = static_cast<uint32_t>(sum) / static_cast<uint32_t>(div);
          if (v > maximum) v = maximum;
        }
        out.v[(y * in.width + x) * in.samples + c] = v;
      }
    }
  }
  return out;
}

std::vector<uint8_t> LineBytes(const Image& img, uint32_t y) {
  const uint32_t n = img.width * img.samples;
  std::vector<uint8_t> line(n * (img.wide ? 2 : 1));
  for (uint32_t s = 0; s < n; ++s) {
    const uint32_t v = img.v[y * n + s];
    if (img.wide) {
      const uint16_t w = static_cast<uint16_t>(v);
      // Copied bytewise in the machine's own byte order, because a byte buffer gives no promise of
      // 16-bit alignment.
      std::memcpy(&line[2 * s], &w, 2);
    } else {
      line[s] = static_cast<uint8_t>(v);
    }
  }
  return line;
}

// The stage functions of the 9 x 9 form and of the older 7 x 7 form.
struct NewerForm {
  using Param = FilterParam;
  static uint32_t Init(void** h, const Param* p, int w, int l, int c, int b, int lb) {
    return Filter_Initialize(h, p, w, l, c, b, lb);
  }
  static uint32_t Set(void* h, const unsigned char* line) { return Filter_set_line(h, line); }
  static uint32_t Get(void* h, unsigned char* out) { return Filter_get_line(h, out); }
  static void End(void** h) { Filter_Terminate(h); }
};
struct OlderForm {
  using Param = older::FilterParam;
  static uint32_t Init(void** h, const Param* p, int w, int l, int c, int b, int lb) {
    // The older form takes one more argument after the handle, passed as null here. The rest of
    // the interface matches, so one runner serves both.
    return older::Filter_Initialize(h, nullptr, p, w, l, c, b, lb);
  }
  static uint32_t Set(void* h, const unsigned char* line) { return older::Filter_set_line(h, line); }
  static uint32_t Get(void* h, unsigned char* out) { return older::Filter_get_line(h, out); }
  static void End(void** h) { older::Filter_Terminate(h); }
};

// Runs the stage in its calling order and collects the lines that come out.
template <typename Form = NewerForm>
Image RunStage(const Image& in, const typename Form::Param& p) {
  void* handle = nullptr;
  const int bits = in.wide ? 16 : 8;
  const int lineBytes = static_cast<int>(in.width * in.samples * bits / 8);
  EXPECT_EQ(Form::Init(&handle, &p, static_cast<int>(in.width), static_cast<int>(in.height),
                       static_cast<int>(in.samples), bits, lineBytes),
            0u);
  // The copy supplies the dimensions. Lines that never come out would keep the input's samples,
  // which is why the line count is checked at the end.
  Image out = in;
  uint32_t produced = 0;
  std::vector<uint8_t> buffer(lineBytes);
  // Drains the stage: 1 means that a line was delivered, 0 that none is ready yet, and anything
  // else is an error.
  auto take = [&] {
    uint32_t r;
    while ((r = Form::Get(handle, buffer.data())) == 1) {
      EXPECT_LT(produced, in.height);
      // Stops before writing behind the image if the stage delivers too many lines; the
      // expectation alone would not end the loop.
      if (produced >= in.height) return;
      for (uint32_t s = 0; s < in.width * in.samples; ++s) {
        uint16_t w = 0;
        if (in.wide) std::memcpy(&w, &buffer[2 * s], 2); else w = buffer[s];
        out.v[produced * in.width * in.samples + s] = w;
      }
      ++produced;
    }
    EXPECT_EQ(r, 0u);
  };
  for (uint32_t y = 0; y < in.height; ++y) {
    // Finished lines are taken before the next one goes in. The first call comes before any input
    // and has to answer 0.
    take();
    const auto line = LineBytes(in, y);
    EXPECT_EQ(Form::Set(handle, line.data()), 0u);
  }
  // The bottom lines are held back while their windows fill, so one more drain is needed after the
  // last input line.
  take();
  EXPECT_EQ(produced, in.height);
  Form::End(&handle);
  EXPECT_EQ(handle, nullptr);
  return out;
}

// A fixed seed gives the same image on each run, so a failure can be repeated.
Image RandomImage(uint32_t w, uint32_t h, uint32_t samples, bool wide, uint32_t seed) {
  Image img{w, h, samples, wide, {}};
  std::mt19937 rng(seed);
  img.v.resize(static_cast<size_t>(w) * h * samples);
  for (auto& v : img.v) v = rng() & (wide ? 0xFFFF : 0xFF);
  return img;
}

// Weights are listed row by row and narrowed to signed bytes, so they have to lie between -128 and
// 127.
FilterParam Matrix(int columns, int rows, std::vector<int> weights) {
  FilterParam p;
  p.columns = static_cast<uint8_t>(columns);
  p.rows = static_cast<uint8_t>(rows);
  for (int r = 0; r < rows; ++r)
    for (int j = 0; j < columns; ++j) p.weight[r][j] = static_cast<int8_t>(weights[r * columns + j]);
  return p;
}

// Both limits are inclusive; equal limits give a constant matrix, as 127 and 127 do in the test of
// the largest sums.
FilterParam Uniform(int columns, int rows, uint32_t seed, int low, int high) {
  std::mt19937 rng(seed);
  std::vector<int> w(columns * rows);
  for (int& v : w) v = low + static_cast<int>(rng() % (high - low + 1));
  return Matrix(columns, rows, w);
}

TEST(LineFilter, MatchesTheMaskedConvolution) {
  struct Case {
    int columns, rows;
    uint32_t width, height;
  };
  // Besides ordinary sizes, the table has even windows, windows wider than the image (9 columns on
  // 5 pixels, 5 on 1), and images with no more lines than the window has rows.
  const Case cases[] = {{1, 1, 9, 4}, {3, 3, 17, 9},  {3, 5, 12, 11}, {5, 5, 40, 23}, {9, 9, 33, 30},
                        {2, 2, 10, 7}, {4, 3, 11, 8}, {7, 9, 20, 12}, {9, 9, 5, 10},  {5, 5, 1, 8},
                        {3, 3, 6, 3},  {5, 5, 6, 5},  {3, 3, 6, 1}};
  uint32_t seed = 7;
  for (const Case& c : cases) {
    for (uint32_t samples : {1u, 3u}) {
      for (bool wide : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows << " " << c.width << "x"
                                        << c.height << " samples " << samples << " wide " << wide);
        const FilterParam p = Uniform(c.columns, c.rows, seed, 0, 20);
        // The seed advances once per combination, after matrix and image have both used it, so
        // each combination gets its own data.
        const Image in = RandomImage(c.width, c.height, samples, wide, seed++);
        const Image want = Reference(in, p);
        const Image got = RunStage(in, p);
        ASSERT_EQ(got.v, want.v);
      }
    }
  }
}

TEST(LineFilter, OlderSevenBySevenFormFromTheSameEngine) {
  const struct {
    int columns, rows;
    uint32_t width, height;
  } cases[] = {{1, 1, 9, 4}, {3, 5, 12, 11}, {7, 7, 20, 15}, {5, 7, 9, 6}, {7, 3, 6, 9}};
  uint32_t seed = 21;
  for (const auto& c : cases) {
    for (uint32_t samples : {1u, 3u}) {
      for (bool wide : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows << " samples " << samples << " wide " << wide);
        const FilterParam p = Uniform(c.columns, c.rows, seed, 0, 20);
        older::FilterParam p7;
        p7.columns = p.columns;
        p7.rows = p.rows;
        for (int r = 0; r < c.rows; ++r)
          for (int j = 0; j < c.columns; ++j) p7.weight[r][j] = p.weight[r][j];
        const Image in = RandomImage(c.width, c.height, samples, wide, seed++);
        // Compared with the same reference as the newer form, so window placement, border handling
        // and rounding have to agree between the two.
        ASSERT_EQ(RunStage<OlderForm>(in, p7).v, Reference(in, p).v);
      }
    }
  }
  // Counts outside 1..7, read as signed bytes, leave no handle.
  for (uint8_t bad : {0, 8, 9, 128, 200, 255}) {
    // Each bad count is tried once as rows and once as columns, with 3 in the other place. As
    // signed bytes, 128, 200 and 255 are -128, -56 and -1.
    for (bool rows : {false, true}) {
      older::FilterParam p7;
      p7.columns = p7.rows = 3;
      (rows ? p7.rows : p7.columns) = bad;
      // Starts as a non-null value, so a null afterwards shows that the refusal itself cleared the
      // handle.
      void* handle = reinterpret_cast<void*>(1);
      // The result is a sum of two codes: the stage's open failure and the engine's reason.
      EXPECT_EQ(older::Filter_Initialize(&handle, nullptr, &p7, 8, 8, 1, 8, 8), kFilterStageOpenFailed + kFilterBadArgument)
          << int(bad);
      EXPECT_EQ(handle, nullptr);
    }
  }
  // The newer form takes 8 and 9 but refuses the negative counts too.
  FilterParam negative = Uniform(3, 3, 1, 1, 1);
  negative.rows = 200;
  void* handle = nullptr;
  EXPECT_EQ(Filter_Initialize(&handle, &negative, 8, 8, 1, 8, 8), kFilterStageOpenFailed + kFilterBadArgument);
  EXPECT_EQ(handle, nullptr);
}

TEST(LineFilter, CornerOfTheFiveRowExample) {
  // At the top left corner the first two rows and the left column of the window fall outside. What
  // remains is 10, 1, 2, 1, 1 and 0, which gives the divisor 15.
  const FilterParam p = Matrix(3, 5, {0, 1, 0, 1, 2, 1, 1, 10, 1, 1, 2, 1, 0, 1, 0});
  Image in = RandomImage(8, 8, 1, false, 3);
  const Image got = RunStage(in, p);
  const uint32_t corner = (10 * in.at(0, 0, 0) + in.at(0, 1, 0) + 2 * in.at(1, 0, 0) +
                           in.at(1, 1, 0) + in.at(2, 0, 0)) / 15;
  EXPECT_EQ(got.v[0], corner);
}

TEST(LineFilter, ZeroAndNegativeWeights) {
  // Weights summing to 0 inside the window pass the sample through; negative sums
  // divided as unsigned numbers clamp to the maximum.
  const FilterParam zero = Matrix(3, 3, {1, -2, 1, -2, 4, -2, 1, -2, 1});
  // Inside the image this matrix sums to 50 - 40 = 10, but a dark pixel among bright ones still
  // gives a negative total. The zero matrix sums to 0 inside and along the edges, yet to 4 - 2 - 2
  // + 1 = 1 in a corner, so corners are filtered.
  const FilterParam negative = Matrix(3, 3, {-5, -5, -5, -5, 50, -5, -5, -5, -5});
  for (const FilterParam& p : {zero, negative}) {
    for (bool wide : {false, true}) {
      const Image in = RandomImage(13, 9, 3, wide, 11);
      ASSERT_EQ(RunStage(in, p).v, Reference(in, p).v);
    }
  }
}

TEST(LineFilter, LargestSumsStayExact) {
  // 16-bit samples at their maximum with 81 weights of 127: sums need 32 bits.
  FilterParam p = Uniform(9, 9, 1, 127, 127);
  // The largest total is 65535 x 81 x 127 = 674158545, within a signed 32-bit number. Equal
  // weights on a flat image return that image, borders included, since the divisor shrinks with
  // the window.
  Image in{30, 20, 3, true, std::vector<uint32_t>(30 * 20 * 3, 65535)};
  EXPECT_EQ(RunStage(in, p).v, in.v);
}

TEST(LineFilter, EngineRefusesBadStateAndArguments) {
  // A zeroed record counts as not open, so send, close and read all have to refuse it.
  FilterInfo info{};
  uint32_t ready = 0;
  uint8_t line[16] = {};
  EXPECT_EQ(kImg_FilterSend(&info, line, &ready), kFilterNotOpen);
  EXPECT_EQ(kImg_FilterClose(&info), -1);
  EXPECT_EQ(kImg_FilterRead(&info, line, &ready), kFilterNotOpen);
  FilterParam big = Uniform(3, 3, 1, 1, 1);
  big.columns = 10;
  EXPECT_EQ(kImg_FilterOpen(&info, 16, 16, 10, 1, &big), kFilterBadArgument);
  // A refused open leaves the record unmarked, so later calls still see it as not open.
  EXPECT_EQ(info.magic, 0u);
  const FilterParam p = Uniform(3, 3, 1, 1, 1);
  EXPECT_EQ(kImg_FilterOpen(&info, 17, 16, 10, 1, &p), kFilterBadArgument);  // line longer than width
  ASSERT_EQ(kImg_FilterOpen(&info, 16, 16, 10, 1, &p), kFilterOk);
  // An open filter without any input is no error state: the read has its own answer for having
  // nothing to deliver yet.
  EXPECT_EQ(kImg_FilterRead(&info, line, &ready), kFilterNothingReady);
  EXPECT_EQ(kImg_FilterClose(&info), 0);
  // The first close takes the record back to not open, so a second one is refused.
  EXPECT_EQ(kImg_FilterClose(&info), -1);
  EXPECT_EQ(Filter_set_line(nullptr, line), kFilterNotOpen);
}

TEST(LineFilter, SetupFromTheResolutionRecord) {
  // The 100 entries of m10 cover the 10-wide cases, so the refusal there comes from the size and
  // not from a short matrix.
  const std::vector<int32_t> m3(9, 1), m10(100, 1);
  struct Case {
    uint32_t rows, columns;
    const int32_t* matrix;
    uint32_t bits;
    bool infrared, wide;
    uint16_t result;
  };
  const Case cases[] = {
      {3, 3, m3.data(), 24, false, false, 0},
      {3, 3, m3.data(), 8, false, true, 0},
      {3, 3, m3.data(), 48, true, false, 0},
      {10, 10, m10.data(), 24, false, false, kErrFilterSetup},
      {3, 10, m10.data(), 24, false, false, kErrFilterSetup},
      {0, 3, m3.data(), 24, false, false, kErrFilterSetup},
      {3, 3, nullptr, 24, false, false, kErrFilterSetup},
      {3, 3, m3.data(), 1, false, false, kErrFilterSetup},  // no whole bytes per line
  };
  for (const Case& c : cases) {
    FilterSetupInputs in;
    in.filterRows = c.rows;
    in.filterColumns = c.columns;
    in.matrix = c.matrix;
    in.originalWidth = 100;
    in.lines = 50;
    in.bitsPerPixel = c.bits;
    in.infrared = c.infrared;
    in.output16Bit = c.wide;
    void* handle = nullptr;
    EXPECT_EQ(FLT_Initialize(in, &handle), c.result);
    // A handle exists exactly when the setup reports 0.
    EXPECT_EQ(handle != nullptr, c.result == 0);
    if (handle != nullptr) {
      // Opening again ends the filter still open (no leak under the sanitizer).
      EXPECT_EQ(FLT_Initialize(in, &handle), 0u);
      // 600 bytes hold 100 pixels of three 16-bit samples, the longest line among the accepted
      // cases.
      std::vector<uint8_t> line(600, 9), out(600);
      EXPECT_EQ(Filter_set_line(handle, line.data()), 0u);
      EXPECT_EQ(Filter_get_line(handle, out.data()), 0u);  // held back: window not filled
    }
    // Runs for the refused cases too, where the handle is null.
    Filter_Terminate(&handle);
  }
}

}  // namespace
}  // namespace dravix::acquisition
