// Line filter on 5100-pixel 24-bit lines with a 5 x 5 and a 9 x 9 matrix, beside
// a naive per-pixel masked window. Reported: output bytes per second.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "driver/acquisition/line_filter.h"

namespace {

using namespace dravix::acquisition;

// Three bytes per pixel and no padding between lines: a line is 15300 bytes and the 64-line page
// 979200 bytes.
constexpr uint32_t kWidth = 5100, kLines = 64, kBytes = kWidth * 3;

// The fixed seed gives both benchmarks the same weights for a given size. Weights run from 1 to
// 20, so they fit int8_t and a window with at least one pixel on the page has a positive divisor.
FilterParam Matrix(int size) {
  FilterParam p;
  p.columns = p.rows = static_cast<uint8_t>(size);
  std::mt19937 rng(1);
  for (int r = 0; r < size; ++r)
    for (int j = 0; j < size; ++j) p.weight[r][j] = static_cast<int8_t>(1 + rng() % 20);
  return p;
}

std::vector<uint8_t> Page() {
  std::vector<uint8_t> page(static_cast<size_t>(kBytes) * kLines);
  std::mt19937 rng(2);
  for (auto& v : page) v = static_cast<uint8_t>(rng());
  return page;
}

void BM_Filter(benchmark::State& state) {
  const FilterParam p = Matrix(static_cast<int>(state.range(0)));
  const std::vector<uint8_t> page = Page();
  std::vector<uint8_t> out(kBytes);
  uint64_t bytes = 0;
  for (auto _ : state) {
    void* handle = nullptr;
    Filter_Initialize(&handle, &p, kWidth, kLines, 3, 8, kBytes);
    // Finished lines are drained before the next input line goes in, and the loop after the last
    // input fetches what the filter still holds. Bytes are counted per line returned, not per line
    // fed. Set-up and teardown of the handle fall inside the timed loop.
    for (uint32_t y = 0; y < kLines; ++y) {
      while (Filter_get_line(handle, out.data()) == 1) bytes += kBytes;
      Filter_set_line(handle, page.data() + static_cast<size_t>(y) * kBytes);
    }
    while (Filter_get_line(handle, out.data()) == 1) bytes += kBytes;
    benchmark::DoNotOptimize(out.data());
    Filter_Terminate(&handle);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_Filter)->Arg(5)->Arg(9)->Unit(benchmark::kMillisecond);

// Every pixel: gather the window, mask it against the image edges, divide.
void BM_NaiveReference(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const FilterParam p = Matrix(size);
  const std::vector<uint8_t> page = Page();
  std::vector<uint8_t> out(static_cast<size_t>(kBytes) * kLines);
  const int half = (size + 1) / 2;
  for (auto _ : state) {
    for (int y = 0; y < static_cast<int>(kLines); ++y) {
      for (int x = 0; x < static_cast<int>(kWidth); ++x) {
        for (int c = 0; c < 3; ++c) {
          int32_t sum = 0, div = 0;
          for (int r = 0; r < size; ++r) {
            // For size 5, half is 3, so rows run from y - 2 to y + 2 and columns from x - 2 to x +
            // 2. At the top left pixel r and j below 2 are skipped, which leaves 9 of the 25
            // weights in both sum and div.
            const int yy = y + r - (size - half);
            if (yy < 0 || yy >= static_cast<int>(kLines)) continue;
            for (int j = 0; j < size; ++j) {
              const int xx = x + j - (half - 1);
              if (xx < 0 || xx >= static_cast<int>(kWidth)) continue;
              sum += p.weight[r][j] * page[(static_cast<size_t>(yy) * kWidth + xx) * 3 + c];
              div += p.weight[r][j];
            }
          }
          // Dividing by the weights that were really used keeps edge pixels at full brightness.
          // With these positive weights the mean cannot pass 255.
          const uint32_t v = div > 0 ? static_cast<uint32_t>(sum) / static_cast<uint32_t>(div) : 0;
          out[(static_cast<size_t>(y) * kWidth + x) * 3 + c] = static_cast<uint8_t>(v > 255 ? 255 : v);
        }
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes * kLines);
}
BENCHMARK(BM_NaiveReference)->Arg(5)->Arg(9)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
