// One thread, 5100-pixel lines: every lookup-table stage in samples per second, and the
// resize of 16-bit RGB lines (the crop chain's format) in pixels per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_table.h"
#include "dravix_imgproc.h"
#include "dravix_imgproc_gray16.h"
#include "imgproc/engine/profile.h"
#include "imgproc/engine/zoom.h"

#ifdef DRAVIX_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace dravix::img {
// Supplies the profile that the dravix::img code linked into this benchmark asks for. The object
// is a function-local static constexpr, so the returned reference stays valid for the whole run.
const EngineProfile& ActiveProfile() {
  static constexpr EngineProfile p{kModelFileTable, kModelFileTableRows, true, true};
  return p;
}
}  // namespace dravix::img

namespace {

// An RGB line is 15300 samples: 15300 bytes at 8 bits a sample, 30600 at 16.
constexpr int kWidth = 5100;

// The seed is fixed, so every run and both resize benchmarks work on the same samples. The cast
// keeps the low 16 bits of each 32-bit draw.
std::vector<uint16_t> RandomLine16(size_t samples) {
  std::mt19937 rng(5);
  std::vector<uint16_t> v(samples);
  for (auto& s : v) s = static_cast<uint16_t>(rng());
  return v;
}

// Three tables of 65536 entries in one malloc block, channel after channel. The distinct ones hold
// i * (c + 1) modulo 65536: entry 30000 of the third is 90000 - 65536 = 24464. Otherwise all three
// are the same inverted ramp, 65535 - i.
uint16_t* Tables16(bool distinct) {
  auto* t = static_cast<uint16_t*>(std::malloc(3 * 65536 * 2));
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 65536; ++i) t[c * 65536 + i] = static_cast<uint16_t>(distinct ? (i * (c + 1)) : 65535 - i);
  return t;
}

// The index runs on across the three tables, yet they come out equal for the sizes used here: with
// n a multiple of 256, i * 7 repeats modulo 256 from one table to the next. Entry 40 is 280 - 256
// = 24 in each.
uint8_t* Tables8(size_t n) {
  auto* t = static_cast<uint8_t*>(std::malloc(3 * n));
  for (size_t i = 0; i < 3 * n; ++i) t[i] = static_cast<uint8_t>(i * 7);
  return t;
}

// Runs a stage's line operation over fresh copies of a random line.
template <typename Line, typename H>
void RunLine(benchmark::State& state, H* h, Line line, size_t inBytes, size_t bufBytes, int64_t samples) {
  // Rounded up to whole 16-bit samples, so that an odd inBytes still has enough source behind the
  // memcpy: 5 bytes would take 3 samples.
  std::vector<uint16_t> src = RandomLine16((inBytes + 1) / 2);
  // Sized apart from the input because a stage may leave a longer line than it was given, as the
  // grey-to-RGB ones do.
  std::vector<uint8_t> buf(bufBytes);
  for (auto _ : state) {
    // The stage works on this buffer itself, so the input must be restored before each pass. The
    // copy lies inside the timed loop and is part of the reported rate.
    std::memcpy(buf.data(), src.data(), inBytes);
    line(h, buf.data());
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetItemsProcessed(state.iterations() * samples);
}

void BM_Gamma16(benchmark::State& state) {
  gamma_16* h = nullptr;
  gamma_16_initialize(&h, 2.2, kWidth, 1, 3);
  RunLine(state, h, gamma_16_set_and_get_line, kWidth * 6, kWidth * 6, kWidth * 3);
  gamma_16_terminate(&h);
}
BENCHMARK(BM_Gamma16);

void BM_UserGamma(benchmark::State& state) {
  user_gamma* h = nullptr;
  user_gamma_initialize(&h, Tables16(true), kWidth, 1, 3, 3);
  RunLine(state, h, user_gamma_set_and_get_line, kWidth * 6, kWidth * 6, kWidth * 3);
  user_gamma_terminate(&h);
}
BENCHMARK(BM_UserGamma);

void BM_Tone16OneTable(benchmark::State& state) {
  tone_16* h = nullptr;
  uint16_t* t = Tables16(false);
  std::memcpy(t + 65536, t, 65536 * 2);
  std::memcpy(t + 2 * 65536, t, 65536 * 2);
  tone_16_initialize(&h, t, kWidth, 1, 3, 3);
  RunLine(state, h, tone_16_set_and_get_line, kWidth * 6, kWidth * 6, kWidth * 3);
  tone_16_terminate(&h);
}
BENCHMARK(BM_Tone16OneTable);

void BM_Tone16To8(benchmark::State& state) {
  tone_16_8* h = nullptr;
  // A 16-bit sample can take 65536 values, so each channel needs that many one-byte entries, where
  // the 8-bit stage below needs 256.
  tone_16_8_initialize(&h, Tables8(65536), kWidth, 1, 3, 3);
  RunLine(state, h, tone_16_8_set_and_get_line, kWidth * 6, kWidth * 6, kWidth * 3);
  tone_16_8_terminate(&h);
}
BENCHMARK(BM_Tone16To8);

void BM_Tone8(benchmark::State& state) {
  tone_8* h = nullptr;
  tone_8_initialize(&h, Tables8(256), kWidth, 1, 3, 3);
  RunLine(state, h, tone_8_set_and_get_line, kWidth * 3, kWidth * 3, kWidth * 3);
  tone_8_terminate(&h);
}
BENCHMARK(BM_Tone8);

void BM_Tone8Gray(benchmark::State& state) {
  tone_8* h = nullptr;
  auto* t = static_cast<uint8_t*>(std::malloc(65536));
  // Whichever entry a lookup reads, it gives 9.
  std::memset(t, 9, 65536);
  tone_8_gray_initialize(&h, t, kWidth, 1, 3);
  RunLine(state, h, tone_8_gray_set_and_get_line, kWidth * 3, kWidth * 3, kWidth * 3);
  tone_8_gray_terminate(&h);
}
BENCHMARK(BM_Tone8Gray);

void BM_Degamma(benchmark::State& state) {
  degamma* h = nullptr;
  degamma_initialize(&h, 2.2, kWidth, 1, 3);
  // Input is one byte a sample, but the buffer has room for two: 15300 bytes in, 30600 available.
  RunLine(state, h, degamma_set_and_get_line, kWidth * 3, kWidth * 6, kWidth * 3);
  degamma_terminate(&h);
}
BENCHMARK(BM_Degamma);

void BM_Conv16To8(benchmark::State& state) {
  conv16to8* h = nullptr;
  conv16to8_initialize(&h, kWidth, 1, 3);
  RunLine(state, h, conv16to8_set_and_get_line, kWidth * 6, kWidth * 6, kWidth * 3);
  conv16to8_terminate(&h);
}
BENCHMARK(BM_Conv16To8);

void BM_RgbToGray16(benchmark::State& state) {
  rgbToGray* h = nullptr;
  rgbToGray_initialize(&h, 0, kWidth, 1, 16, 1);
  // The rate counts the three input samples of each pixel, not the grey result.
  RunLine(state, h, rgbToGray_set_and_get_line, kWidth * 6, kWidth * 6, kWidth * 3);
  rgbToGray_terminate(&h);
}
BENCHMARK(BM_RgbToGray16);

void BM_BlackWhite(benchmark::State& state) {
  blackwhite* h = nullptr;
  // The width passed is 15300 with a single channel, so the line has as many 16-bit samples as an
  // RGB line and the rates compare directly.
  blackwhite_initialize(&h, kWidth * 3, 1, 1, 128, 0, 16);
  RunLine(state, h, blackwhite_set_and_get_line, kWidth * 6, kWidth * 6, kWidth * 3);
  blackwhite_terminate(&h);
}
BENCHMARK(BM_BlackWhite);

void BM_Gray2Rgb(benchmark::State& state) {
  gray2rgb* h = nullptr;
  gray2rgb_initialize(&h, kWidth, 3);
  // Here the output samples are counted: 5100 grey bytes go in, 15300 samples are credited.
  RunLine(state, h, gray2rgb_set_and_get_line, kWidth, kWidth * 3, kWidth * 3);
  gray2rgb_terminate(&h);
}
BENCHMARK(BM_Gray2Rgb);

void BM_Gray2Rgb16(benchmark::State& state) {
  gray2rgb* h = nullptr;
  gray2rgb_initialize(&h, kWidth, 3);
  RunLine(state, h, gray2rgb_set_and_get_line16, kWidth * 2, kWidth * 6, kWidth * 3);
  gray2rgb_terminate(&h);
}
BENCHMARK(BM_Gray2Rgb16);

// Three tables of 256 entries: equal ones, or one per channel.
uint8_t* ToneTables8(bool distinct) {
  // The channel offset makes the tables differ: entry 100 is 700 modulo 256 = 188 in the first and
  // 750 modulo 256 = 238 in the second. CvLut frees this block itself, while Tone8InPlace hands it
  // to tone_8_initialize.
  auto* t = static_cast<uint8_t*>(std::malloc(3 * 256));
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 256; ++i) t[c * 256 + i] = static_cast<uint8_t>(i * 7 + (distinct ? c * 50 : 0));
  return t;
}

// 8-bit tone stages on a line in place, beside cv::LUT from one line into another:
// one table for all three channels, then three tables.
void Tone8InPlace(benchmark::State& state, bool three) {
  tone_8* h = nullptr;
  uint8_t* t = ToneTables8(three);
  tone_8_initialize(&h, t, kWidth, 1, 3, 3);
  std::vector<uint8_t> line(kWidth * 3);
  for (size_t i = 0; i < line.size(); ++i) line[i] = static_cast<uint8_t>(i * 13);
  for (auto _ : state) {
    // No fresh copy here, unlike RunLine: each pass maps the result of the one before. The tables
    // are permutations of 0 to 255, since 7 is odd, so repeated mapping does not collapse the line
    // to a few values.
    tone_8_set_and_get_line(h, line.data());
    benchmark::DoNotOptimize(line.data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * 3);
  tone_8_terminate(&h);
}
void BM_Tone8OneTable(benchmark::State& state) { Tone8InPlace(state, false); }
void BM_Tone8ThreeTables(benchmark::State& state) { Tone8InPlace(state, true); }
BENCHMARK(BM_Tone8OneTable);
BENCHMARK(BM_Tone8ThreeTables);

#ifdef DRAVIX_BENCH_OPENCV
void CvLut(benchmark::State& state, bool three) {
  // Holds OpenCV to one thread, to match the single-threaded stage it is set against.
  cv::setNumThreads(1);
  uint8_t* t = ToneTables8(three);
  // A three-channel table makes cv::LUT look each channel up in its own column, so the planar
  // tables are interleaved below. A one-channel table serves all channels.
  cv::Mat lut = three ? cv::Mat(1, 256, CV_8UC3) : cv::Mat(1, 256, CV_8U);
  for (int i = 0; i < 256; ++i) {
    if (three)
      for (int c = 0; c < 3; ++c) lut.at<cv::Vec3b>(i)[c] = t[c * 256 + i];
    else
      lut.at<uint8_t>(i) = t[i];
  }
  std::free(t);
  // The output already has the right size and type, so cv::LUT does not allocate within the timed
  // loop.
  cv::Mat in(1, kWidth, CV_8UC3), out(1, kWidth, CV_8UC3);
  for (int i = 0; i < kWidth * 3; ++i) in.data[i] = static_cast<uint8_t>(i * 13);
  for (auto _ : state) {
    cv::LUT(in, lut, out);
    benchmark::DoNotOptimize(out.data);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * 3);
}
void BM_Tone8OneTable_cvLUT(benchmark::State& state) { CvLut(state, false); }
void BM_Tone8ThreeTables_cvLUT(benchmark::State& state) { CvLut(state, true); }
BENCHMARK(BM_Tone8OneTable_cvLUT);
BENCHMARK(BM_Tone8ThreeTables_cvLUT);
#endif

// Resize of a 5100 x 64 16-bit RGB block by factor (percent) on both axes.
constexpr int kRows = 64;

void BM_Resize16RGB(benchmark::State& state) {
  // Fractions are cut off. 75 percent gives 3825 x 48, 50 percent 2550 x 32 and 150 percent 7650 x
  // 96.
  const int dw = static_cast<int>(kWidth * state.range(0) / 100), dh = static_cast<int>(kRows * state.range(0) / 100);
  std::vector<uint16_t> src = RandomLine16(static_cast<size_t>(kWidth) * kRows * 3);
  // The whole destination image is written, as cv::resize writes its own.
  std::vector<uint16_t> out(static_cast<size_t>(dw) * dh * 3);
  for (auto _ : state) {
    // Opened and closed in every iteration, so set-up and tear-down count in the time.
    zoom* z = nullptr;
    kImg_ZoomOpen(&z, dw, dh, kWidth, kRows, 48);
    uint16_t* next = out.data();
    for (int y = 0; y < kRows; ++y) {
      int32_t ready = 0, left = 0;
      kImg_ZoomSend(z, src.data() + static_cast<size_t>(y) * kWidth * 3, &ready);
      // A source line may complete no output line, one or several, so everything ready is drained
      // before the next is sent. The buffer has room for dh lines in total, and next relies on the
      // zoom yielding no more.
      while (ready > 0) {
        kImg_ZoomRead(z, next, &left);
        next += static_cast<size_t>(dw) * 3;
        ready = left;
      }
    }
    benchmark::DoNotOptimize(out.data());
    kImg_ZoomClose(&z);
  }
  // Source pixels, 326400 an iteration, whatever the factor, so the rates at 50, 75 and 150
  // percent share one basis.
  state.SetItemsProcessed(state.iterations() * kWidth * kRows);
  state.SetLabel("source pixels");
}
BENCHMARK(BM_Resize16RGB)->Arg(50)->Arg(75)->Arg(150)->Unit(benchmark::kMillisecond);

#ifdef DRAVIX_BENCH_OPENCV
void BM_OpenCvResize16RGB(benchmark::State& state) {
  cv::setNumThreads(1);
  const int dw = static_cast<int>(kWidth * state.range(0) / 100), dh = static_cast<int>(kRows * state.range(0) / 100);
  std::vector<uint16_t> src = RandomLine16(static_cast<size_t>(kWidth) * kRows * 3);
  // The matrix wraps src without copying it, so src must outlive the loop. The empty out is
  // allocated by the first resize and reused by later ones.
  cv::Mat in(kRows, kWidth, CV_16UC3, src.data()), out;
  // Area averaging when shrinking, linear interpolation when enlarging.
  const int interpolation = state.range(0) < 100 ? cv::INTER_AREA : cv::INTER_LINEAR;
  for (auto _ : state) {
    cv::resize(in, out, cv::Size(dw, dh), 0, 0, interpolation);
    benchmark::DoNotOptimize(out.data);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kRows);
  state.SetLabel("source pixels");
}
BENCHMARK(BM_OpenCvResize16RGB)->Arg(50)->Arg(75)->Arg(150)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

// Each row pairs two benchmarks by their registered names, so renaming a function or changing an
// Arg, which adds the "/50" part, must be repeated here. The cv names exist only when
// DRAVIX_BENCH_OPENCV is defined.
int main(int argc, char** argv) {
  using R = bench_table::Row;
  return bench_table::Main(argc, argv, {
      R{"8-bit tone stage, one table", "BM_Tone8OneTable", "BM_Tone8OneTable_cvLUT", "cv::LUT", "items_per_second", 1.2, false},
      R{"8-bit tone stage, three tables", "BM_Tone8ThreeTables", "BM_Tone8ThreeTables_cvLUT", "cv::LUT", "items_per_second", 1.2, false},
      R{"resize 16-bit RGB to 50%", "BM_Resize16RGB/50", "BM_OpenCvResize16RGB/50", "cv::resize", "items_per_second", 0, false},
      R{"resize 16-bit RGB to 75%", "BM_Resize16RGB/75", "BM_OpenCvResize16RGB/75", "cv::resize", "items_per_second", 0, false},
      R{"resize 16-bit RGB to 150%", "BM_Resize16RGB/150", "BM_OpenCvResize16RGB/150", "cv::resize", "items_per_second", 0, false},
  });
}
