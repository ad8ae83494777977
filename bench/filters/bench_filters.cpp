// Filter modules on a 4960 x 7016 page, one thread, megapixels per second, beside
// the nearest peer where one is installed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_table.h"
#include "imgproc/filters/filter_modules.h"
#include "imgproc/filters/tests/param_fixture.h"

#ifdef DRAVIX_BENCH_LCMS2
#include <lcms2.h>
#endif
#ifdef DRAVIX_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

using namespace filters_test;

namespace {

// About 34.8 megapixels, the amount of work ReportPixels assumes for one iteration.
constexpr uint32_t kWidth = 4960, kHeight = 7016;
// The modules receive the name padded with spaces, while the parameter files below are built from
// the bare name.
const char* kProduct = "KT683           ";

// Random bytes from a fixed seed. A module and its peer pass the same seed and so work on the same
// picture.
std::vector<uint8_t> Page(size_t bytes, uint32_t seed) {
  std::vector<uint8_t> p(bytes);
  std::mt19937 rng(seed);
  for (size_t i = 0; i < bytes; i += 4) {
    uint32_t v = rng();
    // Four bytes come from each draw; the minimum stops the last copy at the end of the page when
    // the size is not a multiple of 4.
    std::memcpy(&p[i], &v, std::min<size_t>(4, bytes - i));
  }
  return p;
}

void ReportPixels(benchmark::State& st) {
  // The invariant rate multiplies by the iteration count and divides by the time, so an iteration
  // must cover the whole page. At 0.1 s per page the figure is 348 Mpx/s. The summary table finds
  // the counter by this exact name.
  st.counters["Mpx/s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Runs an initialised band module over the page in bands of 64 rows.
template <typename Exec>
void RunPage(Exec exec, std::vector<uint8_t>& page, uint32_t stride, uint8_t ch, uint8_t bits,
             std::vector<uint8_t>& out) {
  FilterImageDesc band{kWidth, stride, 64, 300, 300, ch, bits, 0, 0}, written{};
  std::vector<uint8_t> src(size_t(64) * stride);
  uint32_t y = 0;
  while (y < kHeight) {
    // 7016 rows make 109 full bands and a last one of 40. The copy into src is part of the
    // measured time.
    band.height = std::min<uint32_t>(64, kHeight - y);
    std::memcpy(src.data(), &page[size_t(y) * stride], size_t(band.height) * stride);
    exec(src.data(), uint32_t(src.size()), &band, out.data(), uint32_t(out.size()), &written);
    y += band.height;
  }
  // A height of 0 tells the module that the input has ended. It is called again until it reports
  // no rows written, which collects the rows it held back while waiting for those below. Skipping
  // this would leave the page incomplete.
  band.height = 0;
  do exec(src.data(), uint32_t(src.size()), &band, out.data(), uint32_t(out.size()), &written);
  while (written.height > 0);
}

// ---- Unsharp mask, disc kind, both passes ----
void BM_UnsharpMaskDisc(benchmark::State& st) {
  // The radius is in tenths of a pixel, so 20 means 2.0 and 80 means 8.0. Both passes use the same
  // one.
  const uint16_t r10 = uint16_t(st.range(0));
  AuEntry e;
  e.smoothOn = 1, e.smoothR10 = r10, e.sharpenOn = 1, e.sharpenR10 = r10, e.kind = 0;
  for (auto& c : e.ch) c = {40, 0, 150, 10, 40, 120};
  Bytes file = BuildParamFile(0x10100, "KT683", BuildAuppsb({e}, {AuCurve{}}));
  const uint32_t stride = kWidth * 3;
  auto page = Page(size_t(stride) * kHeight, 1);
  std::vector<uint8_t> out(size_t(stride) * 128);
  FilterImageDesc d{kWidth, stride, kHeight, 300, 300, 3, 8, 0, 0};
  AusmMode mode{0, 0, 0, 0, 0, 0, 1};
  for (auto _ : st) {
    // Init and End surround each page, so their cost is in the figure and no rows carry over from
    // one iteration to the next.
    AusmInit(file.data(), uint32_t(file.size()), kProduct, &mode, &d, &d);
    RunPage(AusmExec, page, stride, 3, 8, out);
    AusmEnd();
  }
  ReportPixels(st);
}
// The fixed iteration count becomes part of the reported name, as in
// BM_UnsharpMaskDisc/20/iterations:3. Changing it means changing the table in main too.
BENCHMARK(BM_UnsharpMaskDisc)->Arg(20)->Arg(80)->Unit(benchmark::kMillisecond)->Iterations(3);

#ifdef DRAVIX_BENCH_OPENCV
// The same arithmetic as whole-page OpenCV calls: a ring filter2D for the
// smoothing pass, then the disc mean (filter2D), the contrast (absdiff), the
// amount (LUT) and c + (c - mean) x amount / 100.
cv::Mat RingKernel(double radius) {
  // Centre, four axis points at r and four diagonal points at c. Radius 2.0 gives r = 2 and c = 1;
  // radius 8.0 gives r = 8 and c = 5.
  int r = int(radius), c = int(std::sqrt(radius * radius * 0.5));
  cv::Mat k = cv::Mat::zeros(2 * r + 1, 2 * r + 1, CV_32F);
  const int pts[9][2] = {{0, 0}, {0, -r}, {0, r}, {-r, 0}, {r, 0}, {-c, -c}, {c, c}, {-c, c}, {c, -c}};
  // Added rather than assigned because points can coincide: at radius 1.0 c is 0, the diagonals
  // fall on the centre, and it gets 5/9. The weights still sum to 1.
  for (auto& p : pts) k.at<float>(p[1] + r, p[0] + r) += 1.0f / 9;
  return k;
}

// Equal weights over the pixels within the radius, divided by their number so that flat areas keep
// their value. Radius 2.0 covers 13 pixels of the 5 x 5 square.
cv::Mat DiscKernel(double radius) {
  int r = int(radius);
  cv::Mat k = cv::Mat::zeros(2 * r + 1, 2 * r + 1, CV_32F);
  int n = 0;
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx)
      if (double(dx * dx + dy * dy) <= radius * radius) k.at<float>(dy + r, dx + r) = 1, ++n;
  return k / n;
}

void BM_UnsharpMaskDisc_opencv(benchmark::State& st) {
  cv::setNumThreads(1);
  const double radius = st.range(0) / 10.0;
  auto page = Page(size_t(kWidth) * 3 * kHeight, 1);
  // The Mat uses the page's memory without copying it, so page must outlive src.
  cv::Mat src(int(kHeight), int(kWidth), CV_8UC3, page.data());
  cv::Mat lut(1, 256, CV_8U);
  // The amount is twice the contrast, capped at 150 from a contrast of 75 on.
  for (int i = 0; i < 256; ++i) lut.at<uint8_t>(i) = uint8_t(std::min(150, i * 2));
  cv::Mat ring = RingKernel(radius), disc = DiscKernel(radius);
  cv::Mat smooth, mean, contrast, amount, delta, out;
  for (auto _ : st) {
    cv::filter2D(src, smooth, -1, ring, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    cv::filter2D(smooth, mean, -1, disc, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    cv::absdiff(smooth, mean, contrast);
    cv::LUT(contrast, lut, amount);
    // Signed 16-bit, because an 8-bit result would cut negative differences to 0 and lose the
    // darkening side. For smooth 120 and mean 100 the contrast is 20, the amount 40 and the delta
    // 20 x 40 / 100 = 8, which gives 128. The final add clips to 0..255.
    cv::subtract(smooth, mean, delta, cv::noArray(), CV_16S);
    cv::multiply(delta, amount, delta, 1.0 / 100, CV_16S);
    cv::add(smooth, delta, out, cv::noArray(), CV_8U);
    benchmark::DoNotOptimize(out.data);
  }
  ReportPixels(st);
}
BENCHMARK(BM_UnsharpMaskDisc_opencv)->Arg(20)->Arg(80)->Unit(benchmark::kMillisecond)->Iterations(3);
#endif

// ---- Peak-and-valley smoothing ----
void BM_Smoothing(benchmark::State& st) {
  const uint8_t strength = uint8_t(st.range(0)), bits = uint8_t(st.range(1));
  Bytes file = BuildParamFile(0x10F00, "KT683", SimpleSmppsb(strength));
  // Bytes per row: 14880 at 8 bits and 29760 at 16.
  const uint32_t stride = kWidth * 3 * bits / 8;
  auto page = Page(size_t(stride) * kHeight, 2);
  std::vector<uint8_t> out(size_t(stride) * 128);
  FilterImageDesc d{kWidth, stride, kHeight, 300, 300, 3, bits, 0, 0};
  SmacMode mode{1, 0, 0};
  for (auto _ : st) {
    SmacInit(file.data(), uint32_t(file.size()), kProduct, &mode, &d, &d);
    RunPage(SmacExec, page, stride, 3, bits, out);
    SmacEnd();
  }
  ReportPixels(st);
}
BENCHMARK(BM_Smoothing)->Args({1, 8})->Args({2, 8})->Args({1, 16})->Args({2, 16})->Unit(benchmark::kMillisecond)->Iterations(2);

// ---- 3-D table, 17^3, 16-bit RGB ----
std::vector<uint16_t> RandomClut(int n) {
  // Three output values for each of the n x n x n grid points, 14739 entries for n = 17.
  std::vector<uint16_t> t(size_t(n) * n * n * 3);
  std::mt19937 rng(5);
  for (auto& v : t) v = uint16_t(rng());
  return t;
}

void BM_ColorTable(benchmark::State& st) {
  const int n = 17;
  auto clut = RandomClut(n);
  void* h = nullptr;
  FSHHeader hd{0xF101, 16, 3, {n, n, n}, {}};
  // The handle is made once outside the loop, so the figure covers the conversion and the line
  // copy, not the set-up.
  FSHAlloc(&h, &hd);
  auto page = Page(size_t(kWidth) * 6 * kHeight, 3);
  std::vector<uint16_t> line(size_t(kWidth) * 3);
  for (auto _ : st) {
    for (uint32_t y = 0; y < kHeight; ++y) {
      // The conversion works in place, so each row is copied out first. The page stays unchanged
      // and later iterations convert the same pixels.
      std::memcpy(line.data(), &page[size_t(y) * kWidth * 6], kWidth * 6);
      FSHExec(&h, line.data(), line.data(), clut.data(), kWidth, 3, 3);
    }
    benchmark::DoNotOptimize(line.data());
  }
  FSHFree(&h);
  ReportPixels(st);
}
BENCHMARK(BM_ColorTable)->Unit(benchmark::kMillisecond)->Iterations(2);

#ifdef DRAVIX_BENCH_LCMS2
void BM_ColorTable_lcms2(benchmark::State& st) {
  const int n = 17;
  auto clut = RandomClut(n);
  cmsContext ctx = cmsCreateContext(nullptr, nullptr);
  cmsPipeline* pipe = cmsPipelineAlloc(ctx, 3, 3);
  // The pipeline takes over the stage, which is freed along with it.
  cmsPipelineInsertStage(pipe, cmsAT_BEGIN, cmsStageAllocCLut16bit(ctx, n, 3, 3, clut.data()));
  // The table is wrapped in a device link profile, RGB on both sides, so the transform needs no
  // second profile and applies just this table.
  cmsHPROFILE link = cmsCreateProfilePlaceholder(ctx);
  cmsSetDeviceClass(link, cmsSigLinkClass);
  cmsSetColorSpace(link, cmsSigRgbData);
  cmsSetPCS(link, cmsSigRgbData);
  cmsWriteTag(link, cmsSigAToB0Tag, pipe);
  // Without these flags lcms2 could swap the table for an optimised form or reuse the result of a
  // repeated pixel, and the comparison would no longer be of plain table lookups.
  cmsHTRANSFORM xf = cmsCreateTransformTHR(ctx, link, TYPE_RGB_16, nullptr, TYPE_RGB_16, INTENT_PERCEPTUAL,
                                           cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
  auto page = Page(size_t(kWidth) * 6 * kHeight, 3);
  std::vector<uint16_t> line(size_t(kWidth) * 3);
  // A missing transform marks the run as failed; the checks on xf below keep a null handle out of
  // the conversion and the cleanup.
  if (xf == nullptr) st.SkipWithError("lcms2 transform not created");
  for (auto _ : st) {
    for (uint32_t y = 0; y < kHeight && xf; ++y) {
      std::memcpy(line.data(), &page[size_t(y) * kWidth * 6], kWidth * 6);
      cmsDoTransform(xf, line.data(), line.data(), kWidth);
    }
    benchmark::DoNotOptimize(line.data());
  }
  if (xf) cmsDeleteTransform(xf);
  cmsCloseProfile(link);
  cmsPipelineFree(pipe);
  cmsDeleteContext(ctx);
  ReportPixels(st);
}
BENCHMARK(BM_ColorTable_lcms2)->Unit(benchmark::kMillisecond)->Iterations(2);
#endif

// ---- Moire, factor 2 both ways, a general 13 x 13 kernel, 16-bit RGB ----
void BM_Moire(benchmark::State& st) {
  MoKernel k(169);
  std::mt19937 rng(9);
  // Weights from 1 to 200 fit a byte. The OpenCV version draws from the same seed in the same row
  // order, so both use one kernel.
  for (auto& w : k) w = uint8_t(1 + rng() % 200);
  Bytes file = BuildParamFile(0x10200, "KT683", BuildMoppsb({600}, {{600, 600, 2, 2, 0}}, {k}));
  const uint32_t stride = kWidth * 6;
  auto page = Page(size_t(stride) * kHeight, 4);
  std::vector<uint8_t> out(size_t(kWidth / 2) * 6 * 64);
  for (auto _ : st) {
    uint32_t y = 0;
    while (y < kHeight) {
      uint32_t rows = std::min<uint32_t>(64, kHeight - y);
      MoireImage s{3, 16, kWidth, stride, rows, 600, 600, 1}, d{0, 0, 0, 0, 0, 0, 0, 1};
      // The two flags mark the first and last band of the page. Bands must come in order from the
      // top, and the last one has 40 rows.
      MoireExecute(&d, out.data(), &s, &page[size_t(y) * stride], 2, 2, y == 0, y + rows == kHeight, file.data(),
                   uint32_t(file.size()), kProduct);
      y += rows;
    }
  }
  ReportPixels(st);
}
BENCHMARK(BM_Moire)->Unit(benchmark::kMillisecond)->Iterations(3);

#ifdef DRAVIX_BENCH_OPENCV
// filter2D with the same normalised 13 x 13 kernel, then every second pixel of
// every second row.
void BM_Moire_opencv(benchmark::State& st) {
  cv::setNumThreads(1);
  std::mt19937 rng(9);
  cv::Mat k(13, 13, CV_32F);
  double sum = 0;
  // The assignment stores the weight and yields it for the sum. Dividing by that sum afterwards
  // makes the weights add up to 1.
  for (int i = 0; i < 169; ++i) sum += k.at<float>(i / 13, i % 13) = float(1 + rng() % 200);
  k /= sum;
  auto page = Page(size_t(kWidth) * 6 * kHeight, 4);
  cv::Mat src(int(kHeight), int(kWidth), CV_16UC3, page.data());
  cv::Mat filtered, out;
  for (auto _ : st) {
    // Filters all pixels at full size, although the resize then keeps one in four.
    cv::filter2D(src, filtered, -1, k, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    cv::resize(filtered, out, cv::Size(int(kWidth / 2), int(kHeight / 2)), 0, 0, cv::INTER_NEAREST);
    benchmark::DoNotOptimize(out.data);
  }
  ReportPixels(st);
}
BENCHMARK(BM_Moire_opencv)->Unit(benchmark::kMillisecond)->Iterations(3);
#endif

}  // namespace

int main(int argc, char** argv) {
  using R = bench_table::Row;
  // Names carry the arguments and the iteration suffix. With true the goal is a fixed 300 Mpx/s,
  // about 0.116 s per page, and the peer's figure is shown for comparison alone. The moire row has
  // goal 0, so it gets no verdict. A peer that is not built in shows as a dash.
  return bench_table::Main(argc, argv, {
      R{"unsharp mask, disc r2.0, 8-bit RGB", "BM_UnsharpMaskDisc/20/iterations:3", "BM_UnsharpMaskDisc_opencv/20/iterations:3", "OpenCV", "Mpx/s", 300, true},
      R{"unsharp mask, disc r8.0, 8-bit RGB", "BM_UnsharpMaskDisc/80/iterations:3", "BM_UnsharpMaskDisc_opencv/80/iterations:3", "OpenCV", "Mpx/s", 300, true},
      R{"smoothing, strength 1, 8-bit RGB", "BM_Smoothing/1/8/iterations:2", "", "", "Mpx/s", 300, true},
      R{"smoothing, strength 2, 8-bit RGB", "BM_Smoothing/2/8/iterations:2", "", "", "Mpx/s", 300, true},
      R{"smoothing, strength 1, 16-bit RGB", "BM_Smoothing/1/16/iterations:2", "", "", "Mpx/s", 300, true},
      R{"smoothing, strength 2, 16-bit RGB", "BM_Smoothing/2/16/iterations:2", "", "", "Mpx/s", 300, true},
      R{"3-D table 17^3, 16-bit RGB", "BM_ColorTable/iterations:2", "BM_ColorTable_lcms2/iterations:2", "lcms2", "Mpx/s", 300, true},
      R{"moire, factor 2, 13 x 13, 16-bit RGB", "BM_Moire/iterations:3", "BM_Moire_opencv/iterations:3", "OpenCV", "Mpx/s", 0, false},
  });
}
